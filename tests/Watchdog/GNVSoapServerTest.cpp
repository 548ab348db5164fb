// Tests of the watchdog's SOAP server and its operations, over loopback.
#include "GNVSoapServer.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <vector>

#include <QSettings>

#include "GNVDump.h"
#include "GNVScheduler.h"
#include "GNVWatchdogService.h"
#include "GThread.h"
#include "LoopbackSockets.h"
#include "SoapTestPeers.h"
#include "TestChildProcess.h"
#include "TestExceptions.h"
#include "WatchdogInstall.h"
#include "WatchdogTestSupport.h"

namespace {

using test::IdleConnection;
using test::PortHolder;

std::string Call(int port, const std::string& body) {
  return test::SendRaw(port, test::Envelope(body));
}

// StopMonitoringProcess for name, with an empty instance id.
std::string StopEnvelope(const std::string& name) {
  return test::Envelope("<GNV:StopMonitoringProcess><inProcessName>" + name +
                        "</inProcessName><inInstanceID></inInstanceID>"
                        "</GNV:StopMonitoringProcess>");
}

// The start of StopEnvelope(name), up to the end of name.
std::string StopEnvelopeUpTo(const std::string& name) {
  const std::string envelope = StopEnvelope(name);
  return envelope.substr(0, envelope.find("</inProcessName>"));
}

// envelope with a document type declaration after its XML declaration.
std::string WithDoctype(std::string envelope) {
  return envelope.insert(envelope.find("?>") + 2, "<!DOCTYPE SOAP-ENV:Envelope>");
}

// Fault texts as the answer writes them, '&' and '<' escaped.
const char* const kClientFault = "<faultcode>SOAP-ENV:Client</faultcode>";
const char* const kNotUtf8Fault =
    "<faultstring>Text that is not valid UTF-8 is refused</faultstring>";
const char* const kNulFault =
    "<faultstring>Text holding the character U+0000 is refused</faultstring>";
const char* const kReferenceFault =
    "<faultstring>Character references other than &amp;lt; &amp;gt; &amp;amp; &amp;quot; "
    "&amp;apos; and &amp;#N; or &amp;#xH; of an XML character in at most 8 characters are "
    "refused: send the character as UTF-8 and '&amp;' as &amp;amp;</faultstring>";
const char* const kMarkupFault =
    "<faultstring>Markup that is not well-formed XML, or a document type declaration, is "
    "refused</faultstring>";
const char* const kMultipartFault =
    "<faultstring>Multipart and DIME requests are refused</faultstring>";
const char* const kEndedFault =
    "<faultstring>The request ended before its envelope did</faultstring>";

// A request body and what it gets: the faultstring of a Client fault, or,
// when fault is null, the process name StopMonitoringProcess is called with.
struct BodyOutcome {
  std::string name;  // the process name sent, or what the body holds
  std::string body;
  const char* fault;
  std::string served;
};

BodyOutcome Refused(const std::string& name, const char* fault = kReferenceFault) {
  return {name, StopEnvelope(name), fault, ""};
}

BodyOutcome Served(const std::string& name, const std::string& served) {
  return {name, StopEnvelope(name), nullptr, served};
}

// How long a client waits for the next bytes of an answer: far below the
// SOAP time-out (30 s), so that a server waiting for more of a request fails
// the test instead of holding it up.
constexpr int kAnswerWaitMs = 5000;

// Reads what comes on the connection fd until the peer closes it (or nothing
// comes for kAnswerWaitMs), then closes fd.
std::string ReadUntilClosed(int fd) {
  std::string answer;
  char chunk[4096];
  pollfd readable{fd, POLLIN, 0};
  for (ssize_t n = 1; n > 0 && poll(&readable, 1, kAnswerWaitMs) == 1;) {
    n = recv(fd, chunk, sizeof chunk, 0);
    answer.append(chunk, static_cast<size_t>(std::max<ssize_t>(n, 0)));
  }
  close(fd);
  return answer;
}

// Sends each part to 127.0.0.1:port once the server has read every byte sent
// before (or has answered or closed), then, with halfClose, ends the
// client's half of the connection; returns the whole answer.
std::string SendInParts(int port, const std::vector<std::string>& parts, bool halfClose = false) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = test::LoopbackAddress(port);
  socklen_t length = sizeof address;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close(fd);
    return "";
  }
  char serverPort[8], clientPort[8];
  snprintf(serverPort, sizeof serverPort, ":%04X", port);
  snprintf(clientPort, sizeof clientPort, ":%04X", ntohs(address.sin_port));
  auto serverHasReadAll = [&] {
    // An answer, or the server's end closed: nothing more is read.
    pollfd answered{fd, POLLIN, 0};
    if (poll(&answered, 1, 0) == 1)
      return true;
    int unacknowledged = -1;
    if (ioctl(fd, SIOCOUTQ, &unacknowledged) != 0 || unacknowledged != 0)
      return false;
    std::ifstream table("/proc/net/tcp");
    std::string line, slot, local, remote, state, queues;
    std::getline(table, line);  // the column titles
    // Addresses as "address:port" and queues as "tx_queue:rx_queue", in hex.
    while (table >> slot >> local >> remote >> state >> queues) {
      if (local.ends_with(serverPort) && remote.ends_with(clientPort))
        return queues.ends_with(":00000000");
      std::getline(table, line);
    }
    return false;
  };
  for (const std::string& part : parts) {
    if (!test::WaitFor(serverHasReadAll) ||
        send(fd, part.data(), part.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(part.size()))
      break;
  }
  if (halfClose)
    shutdown(fd, SHUT_WR);
  return ReadUntilClosed(fd);
}

class GNVSoapServerTest : public watchdog_test::WatchdogStartTest {
 protected:
  size_t CountClosedUnserved() {
    const std::string output = Captured();
    size_t count = 0;
    for (size_t at = output.find("closed unserved"); at != std::string::npos;
         at = output.find("closed unserved", at + 1))
      ++count;
    return count;
  }

  void SetUp() override {
    WatchdogStartTest::SetUp();
    GNVScheduler::ResetForTesting();
    GNVScheduler::Acquire(20);
    SetPort(test::UnusedPort());
    GNVPreferences::Create();
  }
  void TearDown() override {
    GNVScheduler::ResetForTesting();
    WatchdogStartTest::TearDown();
  }

  // Posts each body (with its Content-Length) to a server started for
  // them, and checks what each gets; only served bodies post a call.
  void ExpectOutcomes(const std::vector<BodyOutcome>& outcomes) {
    GNVDump::AddDestination(GNVDump::kStandardOutput);
    GNVSoapServer server;
    server.Start();
    int served = 0;
    for (const BodyOutcome& outcome : outcomes) {
      SCOPED_TRACE(outcome.name);
      const std::string answer = SendInParts(port_, {test::HttpPost(outcome.body)});
      if (outcome.fault != nullptr) {
        EXPECT_EQ(answer.rfind("HTTP/1.1 500 ", 0), 0u) << answer;
        EXPECT_NE(answer.find(kClientFault), std::string::npos) << answer;
        EXPECT_NE(answer.find(outcome.fault), std::string::npos) << answer;
      } else {
        EXPECT_EQ(answer.rfind("HTTP/1.1 200 ", 0), 0u) << answer;
        ++served;
      }
    }
    EXPECT_EQ(GNVScheduler::Get()->GetPendingCount(), served);
    server.Stop();
    // Read once no server thread writes to it.
    const std::string output = Captured();
    for (const BodyOutcome& outcome : outcomes) {
      if (outcome.fault == nullptr) {
        SCOPED_TRACE(outcome.name);
        EXPECT_NE(output.find("StopMonitoringProcess( " + outcome.served + ", )"),
                  std::string::npos)
            << output;
      }
    }
  }

  void SetPort(int port) {
    QSettings settings(QString::fromStdString(QtSettingsFile()), QSettings::IniFormat);
    settings.setValue("InternalCommunication/PortForListeningByWatchdog", port);
    settings.sync();
    port_ = port;
  }

  int port_ = 0;
};

TEST_F(GNVSoapServerTest, ServesOperationsOnLoopbackUntilStopped) {
  GNVSoapServer server;
  server.Start();
  EXPECT_TRUE(server.IsRunning());
  EXPECT_EQ(server.GetPort(), port_);

  // Ping answers and posts nothing; Quit and StopMonitoringProcess post.
  EXPECT_NE(Call(port_, "<GNV:Ping/>").find("PingResponse"), std::string::npos);
  EXPECT_EQ(GNVScheduler::Get()->GetPendingCount(), 0);
  const std::string quit = Call(port_, "<GNV:Quit/>");
  EXPECT_NE(quit.find("<param-4>0</param-4>"), std::string::npos) << quit;
  EXPECT_NE(Call(port_,
                 "<GNV:StopMonitoringProcess><inProcessName>Server</inProcessName>"
                 "<inInstanceID></inInstanceID></GNV:StopMonitoringProcess>")
                .find("StopMonitoringProcessResponse"),
            std::string::npos);
  EXPECT_EQ(GNVScheduler::Get()->GetPendingCount(), 2);

  // An operation the service does not offer gets a fault.
  const std::string unknown = Call(port_, "<GNV:Reboot/>");
  EXPECT_NE(unknown.find("not implemented"), std::string::npos) << unknown;

  server.Stop();
  EXPECT_FALSE(server.IsRunning());
  EXPECT_EQ(server.GetPort(), -1);
  EXPECT_EQ(test::SendRaw(port_, test::Envelope("<GNV:Ping/>")), "");
}

TEST_F(GNVSoapServerTest, AnnouncesTheListenerBeforeItServesARequest) {
  GNVDump::AddDestination(GNVDump::kStandardOutput);
  GNVSoapServer server;
  server.Start();
  const std::string running = "The watchdog is running on 127.0.0.1:" + std::to_string(port_);
  EXPECT_NE(Captured().find(running), std::string::npos) << Captured();
  EXPECT_NE(Call(port_, "<GNV:Quit/>").find("QuitResponse"), std::string::npos);
  server.Stop();
  const std::string output = Captured();
  EXPECT_LT(output.find(running), output.find("GNVSoap::WatchdogService::Quit")) << output;
}

TEST_F(GNVSoapServerTest, SilentConnectionsHoldingEveryKeptWorkerDoNotHoldUpAPing) {
  GNVSoapServer server;
  server.Start();
  {
    std::vector<std::unique_ptr<IdleConnection>> silent;
    for (int i = 0; i < GNVSoapServer::kRequestWorkers + 4; ++i) {
      silent.push_back(std::make_unique<IdleConnection>(port_));
      ASSERT_TRUE(silent.back()->IsConnected());
    }
    // Accepted after them: a thread started for it serves it.
    EXPECT_NE(Call(port_, "<GNV:Ping/>").find("PingResponse"), std::string::npos);
  }
  server.Stop();
}

// With no thread to be had, a connection is served by a kept worker that is
// free, or else closed unserved; the server goes on either way.
TEST_F(GNVSoapServerTest, ConnectionWithoutAThreadIsClosedAndTheServerGoesOn) {
  GNVDump::AddDestination(GNVDump::kStandardOutput);
  const struct {
    const char* name;
    int silent;  // connections that hold a kept worker
    bool served;
  } cases[] = {
      {"a kept worker free", GNVSoapServer::kRequestWorkers - 1, true},
      {"every kept worker busy", GNVSoapServer::kRequestWorkers, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Read while no server thread writes to it.
    const size_t closedLines = CountClosedUnserved();
    GNVSoapServer server;
    server.Start();
    {
      std::vector<std::unique_ptr<IdleConnection>> silent;
      for (int i = 0; i < c.silent; ++i) {
        silent.push_back(std::make_unique<IdleConnection>(port_));
        ASSERT_TRUE(silent.back()->IsConnected());
      }
      // No more connections than kept workers: each is taken by one of them.
      ASSERT_TRUE(test::WaitFor([&] {
        return server.GetIdleRequestWorkersForTesting() ==
               GNVSoapServer::kRequestWorkers - c.silent;
      }));
      GThread::SetCreateErrorForTesting(EAGAIN);
      const std::string answer = Call(port_, "<GNV:Ping/>");
      GThread::SetCreateErrorForTesting(0);
      if (c.served)
        EXPECT_NE(answer.find("PingResponse"), std::string::npos) << answer;
      else
        EXPECT_EQ(answer, "");
      EXPECT_TRUE(server.IsRunning());
      EXPECT_NE(Call(port_, "<GNV:Ping/>").find("PingResponse"), std::string::npos);
    }
    server.Stop();
    EXPECT_EQ(CountClosedUnserved(), closedLines + (c.served ? 0 : 1)) << Captured();
  }
}

TEST_F(GNVSoapServerTest, RequestWithAnOriginHeaderIsRefusedAndPostsNothing) {
  GNVSoapServer server;
  server.Start();
  std::string post = test::HttpPost(test::Envelope("<GNV:Quit/>"));
  post.insert(post.find("\r\n") + 2, "Origin: http://example.invalid\r\n");
  const std::string answer = test::SendRaw(port_, post);
  EXPECT_NE(answer.find("SOAP-ENV:Client"), std::string::npos) << answer;
  EXPECT_EQ(answer.find("QuitResponse"), std::string::npos);
  EXPECT_EQ(GNVScheduler::Get()->GetPendingCount(), 0);
  // The same request without the header is served.
  EXPECT_NE(
      test::SendRaw(port_, test::HttpPost(test::Envelope("<GNV:Quit/>"))).find("QuitResponse"),
      std::string::npos);
  server.Stop();
}

TEST_F(GNVSoapServerTest, RefusesWhatNoControlRequestNeedsAndPostsNothing) {
  GNVSoapServer server;
  server.Start();
  const std::string quit = test::Envelope("<GNV:Quit/>");
  auto withHeader = [&](const std::string& line, const std::string& envelope) {
    std::string post = test::HttpPost(envelope);
    return post.insert(post.find("\r\n") + 2, line + "\r\n");
  };
  // A POST of body with Content-Type type.
  auto withType = [](const std::string& type, const std::string& body) {
    return "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: " + type +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  };
  // StopMonitoringProcess for "Server" + bytes + "zzz".
  auto stopNamed = [](const std::string& bytes) { return StopEnvelope("Server" + bytes + "zzz"); };
  const char* const notUtf8 = "<faultstring>Text that is not valid UTF-8 is refused</faultstring>";
  const std::string big(GNVWatchdogService::kMaxRequestBytes, 'A');
  const std::string bigStop = test::Envelope("<GNV:StopMonitoringProcess><inProcessName>" + big +
                                             "</inProcessName></GNV:StopMonitoringProcess>");
  const struct {
    const char* name;
    std::string request;
    const char* answerStart;  // "" when the connection closes unanswered
    const char* answerHolds;
  } cases[] = {
      {"Origin", withHeader("Origin: http://example.invalid", quit), "HTTP/1.1 500 ",
       "<faultstring>Requests carrying an Origin header are refused</faultstring>"},
      {"origin in other case, blank before the colon",
       withHeader("oRIGIN \t: http://example.invalid", quit), "HTTP/1.1 500 ", "Origin header"},
      {"Origin with a SOAP Header",
       withHeader("Origin: null", test::Envelope("<GNV:Quit/>",
                                                 "<SOAP-ENV:Header><GNV:Note>x</GNV:Note>"
                                                 "</SOAP-ENV:Header>")),
       "HTTP/1.1 500 ", "SOAP-ENV:Client"},
      {"preflight",
       "OPTIONS / HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: http://example.invalid\r\n"
       "Access-Control-Request-Method: POST\r\n\r\n",
       "HTTP/1.1 405 ", "SOAP-ENV:Client"},
      // Refused from its header: nothing of the body is read.
      {"Content-Length above the limit",
       "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100000000\r\n\r\n", "HTTP/1.1 413 ",
       "SOAP-ENV:Client"},
      {"Content-Length above the limit, with bytes that are not UTF-8",
       "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100000000\r\n\r\n<a>\xC0\x80</a>",
       "HTTP/1.1 413 ", "SOAP-ENV:Client"},
      {"bare envelope above the limit", bigStop, "", ""},
      // The runtime would write a surrogate's code as it is, which no UTF-8
      // text holds; it names no XML character.
      {"reference to a surrogate",
       test::Envelope("<GNV:StopMonitoringProcess><inProcessName>Server&#xD800;</inProcessName>"
                      "<inInstanceID></inInstanceID></GNV:StopMonitoringProcess>"),
       "HTTP/1.1 500 ", kReferenceFault},
      // Refused from the header: the runtime would unpack the attachments itself.
      {"multipart/related",
       withType("multipart/related; boundary=b1; type=\"text/xml\"",
                "--b1\r\nContent-Type: text/xml\r\n\r\n" + quit + "\r\n--b1--\r\n"),
       "HTTP/1.1 500 ", kMultipartFault},
      {"DIME", withType("application/dime", quit), "HTTP/1.1 500 ", kMultipartFault},
      // Bytes that are not strict UTF-8, refused before they are parsed: the
      // runtime would decode them loosely (C0 80 to U+0000, which ends the
      // name at "Server").
      {"overlong U+0000 in 2 bytes", stopNamed("\xC0\x80"), "HTTP/1.1 500 ", notUtf8},
      {"overlong U+0000 in 3 bytes", stopNamed("\xE0\x80\x80"), "HTTP/1.1 500 ", notUtf8},
      {"overlong U+0000 in 4 bytes", stopNamed("\xF0\x80\x80\x80"), "HTTP/1.1 500 ", notUtf8},
      {"overlong slash", stopNamed("\xC0\xAF"), "HTTP/1.1 500 ", notUtf8},
      {"bytes that begin no character", stopNamed("\xFF\xFE"), "HTTP/1.1 500 ", notUtf8},
      {"lone continuation byte", stopNamed("\x80"), "HTTP/1.1 500 ", notUtf8},
      {"sequence cut by ASCII", stopNamed("\xC3"), "HTTP/1.1 500 ", notUtf8},
      {"surrogate", stopNamed("\xED\xA0\x80"), "HTTP/1.1 500 ", notUtf8},
      {"above U+10FFFF", stopNamed("\xF4\x90\x80\x80"), "HTTP/1.1 500 ", notUtf8},
      {"lead byte above F4", stopNamed("\xF5"), "HTTP/1.1 500 ", notUtf8},
      {"in an HTTP header line", withHeader("X-Note: \xC0\xAF", stopNamed("")), "HTTP/1.1 500 ",
       notUtf8},
      // The runtime would end the text at U+0000: "Server" would be taken.
      {"NUL byte",
       test::Envelope("<GNV:StopMonitoringProcess><inProcessName>Server" + std::string(1, '\0') +
                      "x</inProcessName></GNV:StopMonitoringProcess>"),
       "HTTP/1.1 500 ", kNulFault},
      {"reference to U+0000",
       test::Envelope("<GNV:StopMonitoringProcess><inProcessName>Server&#x00;x</inProcessName>"
                      "</GNV:StopMonitoringProcess>"),
       "HTTP/1.1 500 ", kReferenceFault},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string answer = test::SendRaw(port_, c.request);
    EXPECT_EQ(answer.rfind(c.answerStart, 0), 0u) << answer;
    EXPECT_NE(answer.find(c.answerHolds), std::string::npos) << answer;
    EXPECT_EQ(answer.find("Access-Control"), std::string::npos) << answer;
    EXPECT_EQ(answer.find("Header>"), std::string::npos) << answer;
  }
  EXPECT_EQ(GNVScheduler::Get()->GetPendingCount(), 0);

  // Text taken as UTF-8 and a request just below the limit are served.
  const std::string fits(GNVWatchdogService::kMaxRequestBytes - 1000, 'A');
  for (const std::string& name : {std::string("Server\xC3\xBF&#10;&#x0A;&#0010;"), fits}) {
    const std::string answer = Call(port_, "<GNV:StopMonitoringProcess><inProcessName>" + name +
                                               "</inProcessName></GNV:StopMonitoringProcess>");
    EXPECT_NE(answer.find("<param-5>0</param-5>"), std::string::npos) << answer.substr(0, 300);
  }
  EXPECT_EQ(GNVScheduler::Get()->GetPendingCount(), 2);
  server.Stop();
}

TEST_F(GNVSoapServerTest, ServesEveryStrictUtf8BoundaryCharacter) {
  GNVSoapServer server;
  server.Start();
  // The first and last character of each length, and those around the
  // surrogates.
  const char* const bounds[] = {"\xC2\x80",         "\xDF\xBF",        "\xE0\xA0\x80",
                                "\xED\x9F\xBF",     "\xEE\x80\x80",    "\xEF\xBF\xBF",
                                "\xF0\x90\x80\x80", "\xF4\x8F\xBF\xBF"};
  for (const char* character : bounds) {
    SCOPED_TRACE(testing::PrintToString(std::string(character)));
    const std::string answer = test::SendRaw(
        port_, test::HttpPost(StopEnvelope("Server" + std::string(character) + "zzz")));
    EXPECT_EQ(answer.rfind("HTTP/1.1 200 ", 0), 0u) << answer;
  }
  EXPECT_EQ(GNVScheduler::Get()->GetPendingCount(), 8);
  server.Stop();
}

TEST_F(GNVSoapServerTest, FollowsASequenceSplitBetweenReceivesAndBetweenChunks) {
  GNVSoapServer server;
  server.Start();
  // StopMonitoringProcess for "Server" + bytes + "zzz", cut after "Server"
  // and the first kept bytes of bytes.
  auto cutStop = [](const std::string& bytes, size_t kept) {
    const std::string envelope = StopEnvelope("Server" + bytes + "zzz");
    const size_t cut = envelope.find("Server") + 6 + kept;
    return std::make_pair(envelope.substr(0, cut), envelope.substr(cut));
  };
  // A body with Content-Length, sent in two parts.
  auto sized = [](const std::pair<std::string, std::string>& body) {
    const std::string post = test::HttpPost(body.first + body.second);
    const size_t cut = post.size() - body.second.size();
    return std::vector<std::string>{post.substr(0, cut), post.substr(cut)};
  };
  // The header and the size of the first chunk, the first chunk's payload,
  // then the second chunk and the end.
  auto chunked = [](const std::pair<std::string, std::string>& payloads) {
    char size[32];
    snprintf(size, sizeof size, "%zx\r\n", payloads.first.size());
    std::vector<std::string> parts = {
        "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n" +
            std::string(size),
        payloads.first};
    snprintf(size, sizeof size, "\r\n%zx\r\n", payloads.second.size());
    parts.push_back(size + payloads.second + "\r\n0\r\n\r\n");
    return parts;
  };
  const char* const served = "StopMonitoringProcessResponse";
  const char* const notUtf8 = "<faultstring>Text that is not valid UTF-8 is refused</faultstring>";
  const struct {
    const char* name;
    std::vector<std::string> parts;
    const char* answerStart;
    const char* answerHolds;
  } cases[] = {
      {"U+1F600 across receives", sized(cutStop("\xF0\x9F\x98\x80", 2)), "HTTP/1.1 200 ", served},
      {"U+00E9 across chunks", chunked(cutStop("\xC3\xA9", 1)), "HTTP/1.1 200 ", served},
      // Refused in a later receive, which the runtime would read on past.
      {"overlong U+0000 in a later receive", sized(cutStop("\xC0\x80", 0)), "HTTP/1.1 500 ",
       notUtf8},
      {"C3 ending a chunk, ASCII starting the next", chunked(cutStop("\xC3", 1)), "HTTP/1.1 500 ",
       notUtf8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string answer = SendInParts(port_, c.parts);
    EXPECT_EQ(answer.rfind(c.answerStart, 0), 0u) << answer;
    EXPECT_NE(answer.find(c.answerHolds), std::string::npos) << answer;
  }
  EXPECT_EQ(GNVScheduler::Get()->GetPendingCount(), 2);
  server.Stop();
}

// A chunked POST of body in chunks of chunkSize bytes: the header, then the
// chunks and the end.
std::pair<std::string, std::string> ChunkedPost(const std::string& body, size_t chunkSize) {
  std::string chunks;
  for (size_t at = 0; at < body.size(); at += chunkSize) {
    const std::string chunk = body.substr(at, chunkSize);
    char size[32];
    snprintf(size, sizeof size, "%zx\r\n", chunk.size());
    chunks += size + chunk + "\r\n";
  }
  return {
      "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/xml; charset=utf-8\r\n"
      "Transfer-Encoding: chunked\r\n\r\n",
      chunks + "0\r\n\r\n"};
}

TEST_F(GNVSoapServerTest, ReadsAChunkedBodyAsItsPayloadHoweverItsChunksCutItsCharacters) {
  GNVDump::AddDestination(GNVDump::kStandardOutput);
  GNVSoapServer server;
  server.Start();
  const struct {
    const char* name;
    std::string processName;
    const char* answerStart;
    const char* answerHolds;
  } bodies[] = {
      {"valid", "Z\xC3\xBCrich \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80", "HTTP/1.1 200 ",
       "StopMonitoringProcessResponse"},
      {"overlong U+0000", "Z\xC3\xBCrich \xC0\x80 \xE6\x97\xA5", "HTTP/1.1 500 ", kNotUtf8Fault},
      {"surrogate", "\xE6\x97\xA5\xED\xA0\x80\xF0\x9F\x98\x80", "HTTP/1.1 500 ", kNotUtf8Fault},
      {"sequence cut by a character", "\xE6\x97\xF0\x9F\x98\x80", "HTTP/1.1 500 ", kNotUtf8Fault},
      {"reference to U+0000", "Z\xC3\xBCrich&#;zzz", "HTTP/1.1 500 ", kReferenceFault},
  };
  int served = 0;
  for (const auto& body : bodies) {
    for (const size_t chunkSize : {1, 2, 3, 7}) {
      for (const bool headerApart : {false, true}) {
        SCOPED_TRACE(testing::Message() << body.name << ", chunks of " << chunkSize
                                        << (headerApart ? ", after the header" : ", one write"));
        const auto [header, chunks] = ChunkedPost(StopEnvelope(body.processName), chunkSize);
        const std::string answer =
            SendInParts(port_, headerApart ? std::vector<std::string>{header, chunks}
                                           : std::vector<std::string>{header + chunks});
        EXPECT_EQ(answer.rfind(body.answerStart, 0), 0u) << answer;
        EXPECT_NE(answer.find(body.answerHolds), std::string::npos) << answer;
        served += answer.rfind("HTTP/1.1 200 ", 0) == 0 ? 1 : 0;
      }
    }
  }
  EXPECT_EQ(GNVScheduler::Get()->GetPendingCount(), served);
  server.Stop();
  // Each served name reached the operation whole.
  const std::string output = Captured();
  const std::string line = "StopMonitoringProcess( " + bodies[0].processName + ", )";
  size_t names = 0;
  for (size_t at = output.find(line); at != std::string::npos; at = output.find(line, at + 1))
    ++names;
  EXPECT_EQ(names, 8u) << output;
}

TEST_F(GNVSoapServerTest, RefusesEveryReferenceTheRuntimeReadsAsUPlus0000AndServesTheRest) {
  GNVDump::AddDestination(GNVDump::kStandardOutput);
  GNVSoapServer server;
  server.Start();
  // The runtime takes at most seven characters after "&", up to ";", and
  // converts what follows "#" or "#x" with strtol: what does not convert,
  // and a number cut off by that limit, is 0.
  const char* const nul[] = {"&#;",  "&#x;",   "&#X;",     "&#0z;",   "&#0000001;", "&#x0000041;",
                             "&#0;", "&#x0;",  "&#00000;", "&#x00;",  "&#-0;",      "&# 0;",
                             "&#+;", "&#x0x;", "&a&#;",    "&#12&#;", "&#xyz;",     "&#000000"};
  for (const char* spelling : nul) {
    SCOPED_TRACE(spelling);
    const std::string answer = test::SendRaw(
        port_, test::HttpPost(StopEnvelope("Server" + std::string(spelling) + "zzz")));
    EXPECT_EQ(answer.rfind("HTTP/1.1 500 ", 0), 0u) << answer;
    EXPECT_NE(answer.find(kReferenceFault), std::string::npos) << answer;
  }
  EXPECT_EQ(GNVScheduler::Get()->GetPendingCount(), 0);

  // Well-formed references to characters reach the operation as those
  // characters.
  const struct {
    const char* spelling;
    const char* text;
  } served[] = {
      {"&#233;", "\xC3\xA9"}, {"&#xE9;", "\xC3\xA9"}, {"&#x65E5;", "\xE6\x97\xA5"},
      {"&#065;", "A"},        {"&amp;#;", "&#;"},
  };
  for (const auto& c : served) {
    SCOPED_TRACE(c.spelling);
    const std::string answer = test::SendRaw(
        port_, test::HttpPost(StopEnvelope("Server" + std::string(c.spelling) + "zzz")));
    EXPECT_EQ(answer.rfind("HTTP/1.1 200 ", 0), 0u) << answer;
  }
  EXPECT_EQ(GNVScheduler::Get()->GetPendingCount(), static_cast<int>(std::size(served)));
  server.Stop();
  const std::string output = Captured();
  for (const auto& c : served) {
    SCOPED_TRACE(c.spelling);
    EXPECT_NE(output.find("StopMonitoringProcess( Server" + std::string(c.text) + "zzz, )"),
              std::string::npos)
        << output;
  }
}

TEST_F(GNVSoapServerTest, RefusesEveryReferenceButTheXmlOnesOfAtMost8CharactersAndServesThose) {
  const std::string stop = StopEnvelope("Server");
  ExpectOutcomes({
      // The runtime reads a negative number as one of its own codes (-1 end
      // of input, -2 "<", -3 "</", -4 ">", -5 '"', -6 "'"): here "</" would
      // end the name at "Server".
      Refused("Corvane FullNorvik Server&#-3;inProcessName>"),
      Refused("&#x-3;"),
      Refused("&#-03;"),
      Refused("A&#-1;"),
      Refused("A&#x-1;"),
      Refused("A&#-2;"),
      Refused("A&#-4;"),
      Refused("A&#-5;"),
      Refused("A&#-6;"),
      // Longer than the runtime reads.
      Refused("A&#x1F600;B"),
      Refused("A&#128512;B"),
      Refused("A&#x10FFFD;B"),
      Refused("A&#x00041;B"),
      Refused("A&#0000065;B"),
      // No XML character.
      Refused("A&#0;B"),
      Refused("A&#1;B"),
      Refused("A&#x1F;B"),
      Refused("A&#xFFFE;B"),
      // No reference of XML; the runtime would read "&#x72 ;" as "r".
      Refused("A&nbsp;B"),
      Refused("A&bogus;B"),
      Refused("A&;B"),
      Refused("A&#;B"),
      Refused("A&#X41;B"),
      Refused("A&#65 B;C"),
      Refused("A&#x41<;B"),
      Refused("A & B"),
      Refused("Corvane FullNorvik Serve&#x72 ;"),
      {"\"&lt\" at the end of the body", stop + "A&lt", kReferenceFault, ""},

      Served("A&#x1F60;B",
             "A\xE1\xBD\xA0"
             "B"),
      Served("A&#9;B", "A\tB"),
      Served("A&#xA;B", "A\nB"),
      Served("A&#13;B", "A\rB"),
      Served("A&#00065;B", "AAB"),
      Served("A&#65536;B",
             "A\xF0\x90\x80\x80"
             "B"),
      Served("A&lt;B", "A<B"),
      Served("A&gt;B", "A>B"),
      Served("A&amp;B", "A&B"),
      Served("A&quot;B", "A\"B"),
      Served("A&apos;B", "A'B"),
      // The runtime reads no reference in a comment or a CDATA section.
      Served("A<!-- &#-3; & -->B", "AB"),
      Served("A<![CDATA[&#-3; & &nbsp;]]>B", "A&#-3; & &nbsp;B"),
  });
}

// Every envelope of these tests begins with an XML declaration, which is
// served.
TEST_F(GNVSoapServerTest, RefusesMarkupThatIsNotWellFormedAndDocumentTypeDeclarations) {
  ExpectOutcomes({
      Refused("A<a x=\"<\">B</a>", kMarkupFault),
      {"document type declaration", WithDoctype(StopEnvelope("Server")), kMarkupFault, ""},
      Refused("A<?pi a?b?>B", kMarkupFault),
      Refused("A< a>B", kMarkupFault),
      Refused("A<%x>B", kMarkupFault),
      Refused("A<![FOO[x]]>B", kMarkupFault),
      Refused("A<!-- a -- b -->B", kMarkupFault),
      Served("A<!-- a - b -->B", "AB"),
  });
}

// Once its body is complete the runtime reads no more of a request.
TEST_F(GNVSoapServerTest, AnswersAtOnceAnEnvelopeThatOutlastsItsBody) {
  GNVSoapServer server;
  server.Start();
  const std::string empty = test::Envelope("");
  const struct {
    const char* name;
    std::string body;
  } bodies[] = {
      {"CDATA section left open", StopEnvelopeUpTo("N<![CDATA[xZ")},
      {"comment left open", StopEnvelopeUpTo("N<!-- x")},
      {"tag left open", StopEnvelopeUpTo("N<xZ")},
      {"envelope cut after its Body tag",
       empty.substr(0, empty.find("<SOAP-ENV:Body>") + std::strlen("<SOAP-ENV:Body>"))},
  };
  for (const auto& body : bodies) {
    const auto [header, chunks] = ChunkedPost(body.body, 64);
    const struct {
      const char* name;
      std::string request;
      bool halfClose;
    } sendings[] = {
        {"sized", test::HttpPost(body.body), false},
        {"sized, half-closed", test::HttpPost(body.body), true},
        {"chunked", header + chunks, false},
        {"chunked, half-closed", header + chunks, true},
        // Without a header the body ends with the input.
        {"bare, half-closed", body.body, true},
    };
    for (const auto& sending : sendings) {
      SCOPED_TRACE(testing::Message() << body.name << ", " << sending.name);
      const std::string answer = SendInParts(port_, {sending.request}, sending.halfClose);
      EXPECT_EQ(answer.rfind("HTTP/1.1 500 ", 0), 0u) << answer;
      EXPECT_NE(answer.find(kClientFault), std::string::npos) << answer;
      EXPECT_NE(answer.find(kEndedFault), std::string::npos) << answer;
    }
  }
  // Input that ends after a chunk that came in two reads, where the
  // runtime's readers step back over a byte they had read ("]" in a CDATA
  // section, "<", a character's lead byte): they must not read the second
  // read's bytes again without end.
  for (const char* name : {"N<![CDATA[x]", "N<![CDATA[x]]", "N<![CDATA[x]]]", "N<", "N\xC3"}) {
    SCOPED_TRACE(name);
    const std::string body = StopEnvelopeUpTo(name);
    const auto [header, chunks] = ChunkedPost(body, body.size());
    const size_t cut = chunks.find(body) + body.size() - 4;
    const std::string answer =
        SendInParts(port_, {header + chunks.substr(0, cut), chunks.substr(cut, 4)}, true);
    EXPECT_EQ(answer.rfind("HTTP/1.1 500 ", 0), 0u) << answer;
    EXPECT_NE(answer.find(kClientFault), std::string::npos) << answer;
  }
  EXPECT_EQ(GNVScheduler::Get()->GetPendingCount(), 0);

  // What follows the Content-Length in the same write is not read.
  for (const bool halfClose : {false, true}) {
    SCOPED_TRACE(halfClose ? "half-closed" : "left open");
    const std::string answer =
        SendInParts(port_, {test::HttpPost(StopEnvelope("Server")) + "\xff<!--"}, halfClose);
    EXPECT_EQ(answer.rfind("HTTP/1.1 200 ", 0), 0u) << answer;
    EXPECT_NE(answer.find("StopMonitoringProcessResponse"), std::string::npos) << answer;
  }
  EXPECT_EQ(GNVScheduler::Get()->GetPendingCount(), 2);
  server.Stop();
}

TEST_F(GNVSoapServerTest, AnswersEachRequestAsAWholeHoweverItsBytesAreSplit) {
  GNVSoapServer server;
  server.Start();
  const char* const served = "StopMonitoringProcessResponse";
  const struct {
    const char* name;
    std::string headerLine;  // after the request line
    std::string envelope;
    const char* answerStart;
    const char* answerHolds;
    std::string lead = "";  // before the request line
  } requests[] = {
      {"valid", "X-Note: Z\xC3\xBCrich", StopEnvelope("Server \xE6\x97\xA5\xE6\x9C\xAC"),
       "HTTP/1.1 200 ", served},
      // The runtime skips blanks and a byte order mark before the request line.
      {"valid, after blanks and a byte order mark", "X-Note: Z\xC3\xBCrich",
       StopEnvelope("Server \xE6\x97\xA5\xE6\x9C\xAC"), "HTTP/1.1 200 ", served,
       " \t\r\n\xEF\xBB\xBF "},
      {"overlong U+0000, after a blank", "X-Note: -", StopEnvelope("Server\xC0\x80zzz"),
       "HTTP/1.1 500 ", kNotUtf8Fault, " "},
      {"valid, a character after the envelope, after a blank", "X-Note: -",
       StopEnvelope("Server") + "\xE6\x97\xA5", "HTTP/1.1 200 ", served, " "},
      {"a byte that leads no character after the envelope, after a blank", "X-Note: -",
       StopEnvelope("Server") + "\xFF", "HTTP/1.1 500 ", kNotUtf8Fault, " "},
      // A character that ends after the envelope is no refusal.
      {"valid, a character after the envelope", "X-Note: -",
       StopEnvelope("Server") + "\xE6\x97\xA5", "HTTP/1.1 200 ", served},
      {"overlong U+0000 in the header", "X-Note: \xC0\xAF", StopEnvelope("Server"), "HTTP/1.1 500 ",
       kNotUtf8Fault},
      {"overlong U+0000", "X-Note: -", StopEnvelope("Server\xC0\x80zzz"), "HTTP/1.1 500 ",
       kNotUtf8Fault},
      {"reference to U+0000", "X-Note: -", StopEnvelope("Server&#;zzz"), "HTTP/1.1 500 ",
       kReferenceFault},
      // The runtime would read "&#-3;" as "</" and end the name at "Server".
      {"reference read as an end tag", "X-Note: -", StopEnvelope("Server&#-3;inProcessName>"),
       "HTTP/1.1 500 ", kReferenceFault},
      {"document type declaration", "X-Note: -", WithDoctype(StopEnvelope("Server")),
       "HTTP/1.1 500 ", kMarkupFault},
      // The last bytes begin a character that never ends.
      {"cut character at the end", "X-Note: -", StopEnvelope("Server") + "\xE6\x97",
       "HTTP/1.1 500 ", kNotUtf8Fault},
      // Answered once the body is complete, however much of it came at once.
      {"CDATA section open at the end of the body", "X-Note: -", StopEnvelopeUpTo("N<![CDATA[xZ"),
       "HTTP/1.1 500 ", kEndedFault},
  };
  int servedCount = 0;
  for (const auto& request : requests) {
    std::string post = request.lead + test::HttpPost(request.envelope);
    post.insert(post.find("\r\n") + 2, request.headerLine + "\r\n");
    const size_t bodyStart = post.find("\r\n\r\n") + 4;
    const size_t bodySize = post.size() - bodyStart;
    auto [header, chunks] = ChunkedPost(request.envelope, 64);
    header.insert(header.find("\r\n") + 2, request.headerLine + "\r\n");
    header.insert(0, request.lead);
    const struct {
      const char* name;
      std::vector<std::string> parts;
    } splits[] = {
        {"one write", {post}},
        {"in the header line after the request line", {post.substr(0, 30), post.substr(30)}},
        {"after the header", {post.substr(0, bodyStart), post.substr(bodyStart)}},
        {"40 bytes into the body",
         {post.substr(0, bodyStart), post.substr(bodyStart, 40), post.substr(bodyStart + 40)}},
        {"half-way through the body",
         {post.substr(0, bodyStart + bodySize / 2), post.substr(bodyStart + bodySize / 2)}},
        {"before its last byte", {post.substr(0, post.size() - 1), post.substr(post.size() - 1)}},
        {"chunked, in one write", {header + chunks}},
        {"chunked, after the header", {header, chunks}},
    };
    for (const auto& split : splits) {
      SCOPED_TRACE(testing::Message() << request.name << ", " << split.name);
      const std::string answer = SendInParts(port_, split.parts);
      EXPECT_EQ(answer.rfind(request.answerStart, 0), 0u) << answer;
      EXPECT_NE(answer.find(request.answerHolds), std::string::npos) << answer;
      if (answer.rfind("HTTP/1.1 500 ", 0) == 0) {
        EXPECT_NE(answer.find("<faultcode>SOAP-ENV:Client</faultcode>"), std::string::npos)
            << answer;
      }
      servedCount += answer.find(served) != std::string::npos ? 1 : 0;
    }
  }
  EXPECT_EQ(GNVScheduler::Get()->GetPendingCount(), servedCount);
  EXPECT_EQ(servedCount, 32);
  server.Stop();
}

TEST_F(GNVSoapServerTest, AnswersAClientThatHasEndedItsHalfOfTheConnection) {
  GNVSoapServer server;
  server.Start();
  // A POST whose Content-Length says size, of body.
  auto sized = [](size_t size, const std::string& body) {
    return "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(size) +
           "\r\n\r\n" + body;
  };
  const std::string stop = StopEnvelope("Server");
  const struct {
    const char* name;
    std::string request;
    const char* answerStart;
    const char* answerHolds;
  } cases[] = {
      {"valid", test::HttpPost(stop), "HTTP/1.1 200 ", "StopMonitoringProcessResponse"},
      // A body shorter than its size ends at the end of input.
      {"valid, shorter than its size", sized(stop.size() + 4, stop), "HTTP/1.1 200 ",
       "StopMonitoringProcessResponse"},
      {"overlong U+0000", test::HttpPost(StopEnvelope("Server\xC0\x80zzz")), "HTTP/1.1 500 ",
       kNotUtf8Fault},
      {"reference to U+0000", test::HttpPost(StopEnvelope("a&#0;b")), "HTTP/1.1 500 ",
       kReferenceFault},
      {"Origin header", "POST / HTTP/1.1\r\nOrigin: null\r\n" + test::HttpPost(stop).substr(17),
       "HTTP/1.1 500 ", "Origin header"},
      {"character cut short at the end of a body shorter than its size",
       sized(stop.size() + 4, stop + "\xE6"), "HTTP/1.1 500 ", kNotUtf8Fault},
      {"header cut short inside a character", "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nX: \xE6",
       "HTTP/1.1 500 ", kNotUtf8Fault},
      {"header ending in a byte that leads no character",
       "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nX: \xFF", "HTTP/1.1 500 ", kNotUtf8Fault},
      {"request line holding a byte that leads no character", "POST /\xFF HTTP/1.1\r\n",
       "HTTP/1.1 500 ", kNotUtf8Fault},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string answer = SendInParts(port_, {c.request}, true);
    EXPECT_EQ(answer.rfind(c.answerStart, 0), 0u) << answer;
    EXPECT_NE(answer.find(c.answerHolds), std::string::npos) << answer;
  }
  EXPECT_EQ(GNVScheduler::Get()->GetPendingCount(), 2);
  server.Stop();
}

bool CanOpenIpv6Socket() {
  const int fd = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return false;
  close(fd);
  return true;
}

// A TCP socket of family connected to the IPv4 address, or -1. An AF_INET6
// socket connects to its IPv4-mapped form (::ffff:a.b.c.d), as a dual-stack
// client does. System calls only: forked children use it.
int ConnectedSocket(int family, const sockaddr_in& address) {
  const int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return -1;
  int connected = -1;
  if (family == AF_INET6) {
    const int v6Only = 0;
    sockaddr_in6 mapped{};
    mapped.sin6_family = AF_INET6;
    mapped.sin6_port = address.sin_port;
    mapped.sin6_addr.s6_addr[10] = mapped.sin6_addr.s6_addr[11] = 0xff;
    std::memcpy(&mapped.sin6_addr.s6_addr[12], &address.sin_addr, sizeof address.sin_addr);
    if (setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &v6Only, sizeof v6Only) == 0)
      connected = connect(fd, reinterpret_cast<const sockaddr*>(&mapped), sizeof mapped);
  } else {
    connected = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  }
  if (connected != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// A connected pair on loopback: the client's socket, of family, and the
// accepted one.
struct LoopbackPair {
  explicit LoopbackPair(int family = AF_INET) {
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = test::LoopbackAddress(0);
    socklen_t length = sizeof address;
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
        listen(listener, 4) == 0 &&
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      port = ntohs(address.sin_port);
      client = ConnectedSocket(family, address);
      if (client >= 0)
        server = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    }
    close(listener);
  }
  ~LoopbackPair() {
    if (client >= 0)
      close(client);
    if (server >= 0)
      close(server);
  }
  void CloseClient() {
    close(client);
    client = -1;
  }

  int port = 0;
  int client = -1;
  int server = -1;
};

TEST_F(GNVSoapServerTest, PeerOfOurUserIsAllowedOnlyWhileItsSocketLives) {
  using Check = GNVSoapServer::PeerCheck;
  {
    LoopbackPair pair;
    ASSERT_GE(pair.server, 0);
    EXPECT_EQ(GNVSoapServer::CheckPeer(pair.server), Check::kAllowed);
    // Closed: the kernel keeps the orphaned socket without an owner (listed
    // as uid 0), which is nobody, not root.
    pair.CloseClient();
    EXPECT_EQ(GNVSoapServer::CheckPeer(pair.server), Check::kUnidentified);
  }
  {
    // Reset: the connection has no peer address any more.
    LoopbackPair pair;
    ASSERT_GE(pair.server, 0);
    const linger reset{1, 0};
    ASSERT_EQ(setsockopt(pair.client, SOL_SOCKET, SO_LINGER, &reset, sizeof reset), 0);
    pair.CloseClient();
    ASSERT_TRUE(test::WaitFor([&] {
      char byte;
      return recv(pair.server, &byte, 1, MSG_DONTWAIT) == 0 || errno == ECONNRESET;
    }));
    EXPECT_EQ(GNVSoapServer::CheckPeer(pair.server), Check::kUnidentified);
  }
}

// A listening socket on 127.0.0.1 at a free port; fd is -1 when it could not
// be opened.
struct LoopbackListener {
  LoopbackListener() {
    const sockaddr_in address = test::LoopbackAddress(0);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd, 4) != 0) {
      close(fd);
      fd = -1;
    }
  }
  ~LoopbackListener() {
    if (fd >= 0)
      close(fd);
  }
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
};

// A client of user nobody connected to listener from a socket of family, which
// holds its socket until Close, and the end accepted for it (-1 when none
// came).
class PeerOfNobody {
 public:
  explicit PeerOfNobody(int listener, int family = AF_INET) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    int release[2];
    if (getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        pipe2(release, O_CLOEXEC) != 0)
      return;
    child_.emplace(test::ChildProcess::Fork([&] {
      close(release[1]);
      if (!test::BecomeUser(65534))
        return 10;
      const int fd = ConnectedSocket(family, address);
      if (fd < 0)
        return 11;
      char byte;
      (void)read(release[0], &byte, 1);
      close(fd);
      return 0;
    }));
    close(release[0]);
    release_ = release[1];
    if (test::WaitFor([&] {
          pollfd entry{listener, POLLIN, 0};
          return poll(&entry, 1, 0) > 0;
        }))
      server_ = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  }
  ~PeerOfNobody() {
    Close();
    if (server_ >= 0)
      close(server_);
  }
  PeerOfNobody(const PeerOfNobody&) = delete;
  PeerOfNobody& operator=(const PeerOfNobody&) = delete;

  // Lets the client close its socket and end; true when it ended well.
  bool Close() {
    if (release_ < 0)
      return false;
    close(release_);
    release_ = -1;
    return child_->WaitUntilEnded() && child_->Reap() == 0;
  }
  int Server() const { return server_; }

 private:
  std::optional<test::ChildProcess> child_;
  int release_ = -1;
  int server_ = -1;
};

TEST_F(GNVSoapServerTest, PeerOfAnotherUserIsRefusedAliveAndUnidentifiedOnceClosed) {
  if (geteuid() != 0)
    GTEST_SKIP() << "a client of another user needs root to start";
  LoopbackListener listener;
  ASSERT_GE(listener.fd, 0);
  PeerOfNobody peer(listener.fd);
  ASSERT_GE(peer.Server(), 0);
  EXPECT_EQ(GNVSoapServer::CheckPeer(peer.Server()), GNVSoapServer::PeerCheck::kOtherUser);
  ASSERT_TRUE(peer.Close());
  EXPECT_EQ(GNVSoapServer::CheckPeer(peer.Server()), GNVSoapServer::PeerCheck::kUnidentified);
}

TEST_F(GNVSoapServerTest, PortInUseMakesStartThrowTheSoapCode) {
  PortHolder holder(port_);
  ASSERT_TRUE(holder.IsBound());
  GNVSoapServer server;
  EXPECT_EQ(test::CodeOf([&] { server.Start(); }), 40950001);
  EXPECT_FALSE(server.IsRunning());
}

TEST_F(GNVSoapServerTest, FollowsAChangedPortButKeepsTheOldListenerWhenTheNewIsTaken) {
  GNVSoapServer server;
  server.Start();
  const int first = port_;

  const int taken = test::UnusedPort();
  PortHolder holder(taken);
  ASSERT_TRUE(holder.IsBound());
  SetPort(taken);
  server.RestartIfPortChanged();
  EXPECT_EQ(server.GetPort(), first);
  EXPECT_NE(Call(first, "<GNV:Ping/>").find("PingResponse"), std::string::npos);

  const int second = test::UnusedPort();
  SetPort(second);
  server.RestartIfPortChanged();
  EXPECT_EQ(server.GetPort(), second);
  EXPECT_NE(Call(second, "<GNV:Ping/>").find("PingResponse"), std::string::npos);
  EXPECT_EQ(Call(first, "<GNV:Ping/>"), "");
  server.Stop();
}

TEST_F(GNVSoapServerTest, PeriodicSignalWithoutAHandedOverExceptionDoesNothing) {
  GNVSoapServer server;
  EXPECT_NO_THROW(server.Receive(100, GEmptyMessage()));
  EXPECT_NO_THROW(server.Receive(101, GEmptyMessage()));
}

TEST_F(GNVSoapServerTest, HandedOverExceptionIsThrownOnceAtTheNextPeriodicSignal) {
  GNVSoapServer server;
  server.HandOverForTesting(GString("Caught exception in server."));
  EXPECT_NO_THROW(server.Receive(100, GEmptyMessage()));
  EXPECT_EQ(test::CodeOf([&] { server.Receive(101, GEmptyMessage()); }), 40950001);
  EXPECT_NO_THROW(server.Receive(101, GEmptyMessage()));
}

// While it lives, every sock_diag query is answered with error (0: by the
// kernel).
class SockDiagAnswer {
 public:
  explicit SockDiagAnswer(int error) { GNVSoapServer::SetSockDiagErrorForTesting(error); }
  ~SockDiagAnswer() { GNVSoapServer::SetSockDiagErrorForTesting(0); }
  SockDiagAnswer(const SockDiagAnswer&) = delete;
  SockDiagAnswer& operator=(const SockDiagAnswer&) = delete;
};

// Sends request to 127.0.0.1:port from a process of user nobody. 0 when the
// connection is closed unanswered, 1 when an answer comes, other values when
// the request could not be made.
int SendAsNobody(int port, const std::string& request) {
  const sockaddr_in address = test::LoopbackAddress(port);
  test::ChildProcess child = test::ChildProcess::Fork([&] {
    // System calls only: the server's threads may have held locks at the fork.
    if (!test::BecomeUser(65534))
      return 10;
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
      return 11;
    // A refusing server may have closed already: the send fails then.
    (void)send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    pollfd entry{fd, POLLIN, 0};
    if (poll(&entry, 1, 5000) != 1)
      return 12;
    char byte;
    return recv(fd, &byte, 1, 0) > 0 ? 1 : 0;
  });
  if (!child.WaitUntilEnded())
    return -1;
  const int status = child.Reap();
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Accepted ends of loopback connections from clients of family: of our
// user, and as root of user nobody (through listener), each live and closed
// at once; with what CheckPeer should answer for each.
class PeersOfEachUser {
 public:
  using Check = GNVSoapServer::PeerCheck;
  struct Peer {
    const char* name;
    int socket;
    Check check;
  };

  PeersOfEachUser(int listener, int family) : ours_(family), oursClosed_(family) {
    oursClosed_.CloseClient();
    // A closed client's socket is orphaned: held by no process.
    peers_ = {{"our user", ours_.server, Check::kAllowed},
              {"our user, closed", oursClosed_.server, Check::kUnidentified}};
    if (geteuid() == 0) {
      nobody_.emplace(listener, family);
      nobodyClosed_.emplace(listener, family);
      closed_ = nobodyClosed_->Close();
      peers_.push_back({"nobody", nobody_->Server(), Check::kOtherUser});
      peers_.push_back({"nobody, closed", nobodyClosed_->Server(), Check::kUnidentified});
    }
  }

  // False when a connection or a close failed.
  bool AreConnected() const {
    return closed_ && std::all_of(peers_.begin(), peers_.end(),
                                  [](const Peer& peer) { return peer.socket >= 0; });
  }
  const std::vector<Peer>& Peers() const { return peers_; }
  int OursLive() const { return ours_.server; }

 private:
  LoopbackPair ours_, oursClosed_;
  std::optional<PeerOfNobody> nobody_, nobodyClosed_;
  bool closed_ = true;
  std::vector<Peer> peers_;
};

// Each answer the tests give every sock_diag query, and how a listener's
// peers are looked up then.
const struct {
  const char* name;
  int error;  // 0: the kernel's own answer
  GNVPeerLookup lookup;
} kSockDiagAnswers[] = {
    {"kernel", 0, GNVPeerLookup::kSockDiag},
    // As from a kernel without a TCP sock_diag handler: /proc/net answers.
    {"no entry", ENOENT, GNVPeerLookup::kProcTable},
    // No answer: /proc/net answers for each peer.
    {"permission denied", EACCES, GNVPeerLookup::kSockDiag},
};

TEST_F(GNVSoapServerTest, ProbeOfTheListenerChoosesWherePeersAreLookedUp) {
  using Check = GNVSoapServer::PeerCheck;
  LoopbackListener listener;
  ASSERT_GE(listener.fd, 0);
  const PeersOfEachUser peers(listener.fd, AF_INET);
  ASSERT_TRUE(peers.AreConnected());

  for (const auto& answer : kSockDiagAnswers) {
    SCOPED_TRACE(answer.name);
    SockDiagAnswer sockDiag(answer.error);
    const GNVPeerLookup lookup = GNVSoapServer::ProbePeerLookup(listener.fd);
    EXPECT_EQ(lookup, answer.lookup);
    for (const auto& peer : peers.Peers()) {
      SCOPED_TRACE(peer.name);
      EXPECT_EQ(GNVSoapServer::CheckPeer(peer.socket, lookup), peer.check);
    }
  }

  // Where sock_diag answers for the peers, "no entry" refuses even a live one.
  SockDiagAnswer noEntry(ENOENT);
  EXPECT_EQ(GNVSoapServer::CheckPeer(peers.OursLive(), GNVPeerLookup::kSockDiag),
            Check::kUnidentified);
}

// A dual-stack client reaches 127.0.0.1 from an AF_INET6 socket through
// ::ffff:127.0.0.1: the kernel lists that socket in its IPv6 form.
TEST_F(GNVSoapServerTest, PeerOnAnIpv4MappedSocketIsCheckedAsAnIpv4PeerOnEveryLookup) {
  if (!CanOpenIpv6Socket())
    GTEST_SKIP() << "AF_INET6 sockets cannot be created here";
  LoopbackListener listener;
  ASSERT_GE(listener.fd, 0);
  for (const int family : {AF_INET, AF_INET6}) {
    SCOPED_TRACE(family == AF_INET ? "IPv4 socket" : "IPv6 socket on ::ffff:127.0.0.1");
    const PeersOfEachUser peers(listener.fd, family);
    ASSERT_TRUE(peers.AreConnected());
    for (const auto& lookup : kSockDiagAnswers) {
      SCOPED_TRACE(lookup.name);
      SockDiagAnswer sockDiag(lookup.error);
      for (const auto& peer : peers.Peers()) {
        SCOPED_TRACE(peer.name);
        EXPECT_EQ(GNVSoapServer::CheckPeer(peer.socket, lookup.lookup), peer.check);
      }
    }
  }
}

// Sends request to 127.0.0.1:port from a socket of family (see
// ConnectedSocket) and returns what comes back until the server closes.
std::string SendFrom(int family, int port, const std::string& request) {
  const int fd = ConnectedSocket(family, test::LoopbackAddress(port));
  if (fd < 0)
    return "";
  if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) !=
      static_cast<ssize_t>(request.size())) {
    close(fd);
    return "";
  }
  return ReadUntilClosed(fd);
}

TEST_F(GNVSoapServerTest, ServesAPingFromAnIpv4MappedSocketOfItsOwner) {
  if (!CanOpenIpv6Socket())
    GTEST_SKIP() << "AF_INET6 sockets cannot be created here";
  for (const int error : {0, ENOENT}) {
    SCOPED_TRACE(error == 0 ? "sock_diag answers" : "every sock_diag query answered ENOENT");
    SockDiagAnswer sockDiag(error);
    GNVSoapServer server;
    server.Start();
    const std::string answer = SendFrom(AF_INET6, port_, test::Envelope("<GNV:Ping/>"));
    EXPECT_NE(answer.find("PingResponse"), std::string::npos) << answer;
    server.Stop();
  }
}

TEST_F(GNVSoapServerTest, WithoutATcpSockDiagHandlerServesItsOwnerAndRefusesAnotherUser) {
  GNVDump::AddDestination(GNVDump::kStandardOutput);
  SockDiagAnswer noHandler(ENOENT);
  GNVSoapServer server;
  server.Start();
  EXPECT_NE(Call(port_, "<GNV:Ping/>").find("PingResponse"), std::string::npos);
  const bool root = geteuid() == 0;
  if (root) {
    EXPECT_EQ(SendAsNobody(port_, test::HttpPost(test::Envelope("<GNV:Ping/>"))), 0);
  }
  server.Stop();
  const std::string output = Captured();
  EXPECT_EQ(output.find(GNVRefusalLog::Line(GNVRefusalLog::kUnidentifiedPeer, 0)),
            std::string::npos)
      << output;
  if (root) {
    EXPECT_NE(output.find(GNVRefusalLog::Line(GNVRefusalLog::kOtherUser, 0)), std::string::npos)
        << output;
  }
}

TEST_F(GNVSoapServerTest, MovingToAnotherPortProbesTheListenerAgain) {
  GNVSoapServer server;
  server.Start();
  const int first = port_;
  SockDiagAnswer noHandler(ENOENT);
  // Probed while the kernel answered: sock_diag answers for the peers, and
  // its "no entry" refuses them.
  EXPECT_EQ(Call(first, "<GNV:Ping/>"), "");

  const int second = test::UnusedPort();
  SetPort(second);
  server.RestartIfPortChanged();
  ASSERT_EQ(server.GetPort(), second);
  EXPECT_NE(Call(second, "<GNV:Ping/>").find("PingResponse"), std::string::npos);
  server.Stop();
}

}  // namespace
