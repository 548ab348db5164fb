// Wire tests of the generated watchdog service and its proxy: a test-only
// subclass with trivial operation bodies served on a loopback socket.
#include "GNVSoapWatchdogProxy.h"
#include "GNVSoapWatchdogService.h"

#include <memory>
#include <mutex>
#include <string>

#include <gtest/gtest.h>

#include "SoapTestPeers.h"

namespace {

// What the operations of one server saw; shared by the copies that serve
// the connections.
struct Calls {
  // Guards every field below: serving copies write while the test thread reads, so tests read
  // processName and instanceID only under it, and Names() hands back a copy taken under it.
  std::mutex mutex;
  std::vector<std::string> names;
  std::string processName;
  std::string instanceID;

  void Add(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex);
    names.push_back(name);
  }
  std::vector<std::string> Names() {
    std::lock_guard<std::mutex> lock(mutex);
    return names;
  }
};

// Every operation records its name in the shared Calls and answers a zero result;
// StopMonitoringProcess also stores its two strings first.
class TrivialWatchdogService : public GNVSoap::WatchdogService {
 public:
  explicit TrivialWatchdogService(std::shared_ptr<Calls> calls) : calls_(std::move(calls)) {}
  // Copies the gSOAP context of source through its soap base and shares the Calls rather than
  // duplicating it, so whatever any copy records is visible through the fixture's calls_.
  TrivialWatchdogService(const TrivialWatchdogService& source)
      : GNVSoap::WatchdogService(static_cast<const struct soap&>(source)), calls_(source.calls_) {}

  // Returns a TrivialWatchdogService rather than a plain WatchdogService, so a copy made for
  // serving still runs these overrides and records into the same Calls.
  GNVSoap::WatchdogService* copy() override { return new TrivialWatchdogService(*this); }

  int TerminateWatchedProcesses(int& result) override {
    return Answer("TerminateWatchedProcesses", result);
  }
  int Ping(int& result) override { return Answer("Ping", result); }
  int ResetRestartCounts(int& result) override { return Answer("ResetRestartCounts", result); }
  int Quit(int& result) override { return Answer("Quit", result); }
  int StopMonitoringProcess(const std::string& inProcessName,
                            const std::string& inInstanceID,
                            int& result) override {
    {
      // Both strings are written under one lock, so a reader never sees the name of one request
      // with the ID of another.
      std::lock_guard<std::mutex> lock(calls_->mutex);
      calls_->processName = inProcessName;
      calls_->instanceID = inInstanceID;
    }
    return Answer("StopMonitoringProcess", result);
  }
  int RestartWatchedProcesses(int& result) override {
    return Answer("RestartWatchedProcesses", result);
  }

 private:
  // Shared tail of every operation. Clearing the outgoing header is what lets the tests find no
  // Header in any response, even when the request carried one. A result of 0 with SOAP_OK is the
  // success answer every test expects.
  int Answer(const std::string& name, int& result) {
    soap_noheader();
    calls_->Add(name);
    result = 0;
    return SOAP_OK;
  }

  std::shared_ptr<Calls> calls_;
};

// Each test gets a fresh Calls and its own server; calls_ is declared before server_, so it
// already exists when the service is built from it.
class WatchdogServiceTest : public ::testing::Test {
 protected:
  WatchdogServiceTest()
      : calls_(std::make_shared<Calls>()),
        server_(std::make_unique<TrivialWatchdogService>(calls_)) {}

  std::string Send(const std::string& request) { return test::SendRaw(server_.Port(), request); }

  std::shared_ptr<Calls> calls_;
  test::LoopbackServer server_;
};

// Expected opening of an encoded Body. Tests append the operation element directly to it, so a
// match also proves that the operation element comes first in the Body.
constexpr char kEncodedBody[] =
    "<SOAP-ENV:Body SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">";

struct OperationCase {
  const char* name;
  const char* request;
  const char* result;
};

// Order matters: the first test sends these in turn and compares the recorded names index by
// index. The result element is numbered by position; for example Ping, second in the list, answers
// <param-2>0</param-2>. ResetRestartCounts uses an open and close pair to cover that form next to
// the empty elements.
const OperationCase kOperations[] = {
    {"TerminateWatchedProcesses", "<GNV:TerminateWatchedProcesses/>", "param-1"},
    {"Ping", "<GNV:Ping/>", "param-2"},
    {"ResetRestartCounts", "<GNV:ResetRestartCounts></GNV:ResetRestartCounts>", "param-3"},
    {"Quit", "<GNV:Quit/>", "param-4"},
    {"StopMonitoringProcess",
     "<GNV:StopMonitoringProcess><inProcessName>Server</inProcessName>"
     "<inInstanceID>1</inInstanceID></GNV:StopMonitoringProcess>",
     "param-5"},
    {"RestartWatchedProcesses", "<GNV:RestartWatchedProcesses/>", "param-6"},
};

TEST_F(WatchdogServiceTest, AnswersEveryOperationWithItsNumberedZeroResult) {
  // Port 0 would mean the server never bound, and every Send below would then be meaningless.
  ASSERT_NE(server_.Port(), 0);
  for (const OperationCase& op : kOperations) {
    SCOPED_TRACE(op.name);
    std::string answer = Send(test::Envelope(op.request));
    // rfind from position 0 checks only whether the answer starts with the status line.
    EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << answer;
    // gSOAP 2.8 puts the encoding style on the Body, not on the operation.
    EXPECT_NE(answer.find(std::string(kEncodedBody) + "<GNV:" + op.name + "Response><" + op.result +
                          ">0</" + op.result + "></GNV:" + op.name + "Response>"),
              std::string::npos)
        << answer;
    EXPECT_EQ(answer.find("Header"), std::string::npos) << answer;
  }
  std::vector<std::string> names = calls_->Names();
  // One recorded name per request, in table order, shows that each request reached exactly its own
  // operation.
  ASSERT_EQ(names.size(), std::size(kOperations));
  for (size_t i = 0; i < names.size(); ++i)
    EXPECT_EQ(names[i], kOperations[i].name);
}

TEST_F(WatchdogServiceTest, AnswersABareEnvelopeAndAnHttpPostAlike) {
  std::string envelope = test::Envelope("<GNV:Ping/>");
  std::string bare = Send(envelope);
  std::string post = Send(test::HttpPost(envelope));
  EXPECT_EQ(bare.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << bare;
  EXPECT_EQ(post.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << post;
  // Both forms must produce the same body; the bare envelope still gets a full HTTP response.
  EXPECT_EQ(test::HttpBody(bare), test::HttpBody(post));
  // The server announces that it will close, which matches the one-request-per-connection rule
  // checked below.
  EXPECT_NE(bare.find("Connection: close\r\n"), std::string::npos) << bare;
}

TEST_F(WatchdogServiceTest, PassesTheStringsOfStopMonitoringProcessByName) {
  // First case: elements in reverse order plus an escaped ampersand, so the strings are matched by
  // element name and unescaped. Second case: a missing inInstanceID arrives as an empty string,
  // and an unknown nested element is skipped.
  struct Case {
    const char* body;
    const char* processName;
    const char* instanceID;
  } cases[] = {
      {"<GNV:StopMonitoringProcess><inInstanceID>7</inInstanceID>"
       "<inProcessName>Server &amp; Co</inProcessName></GNV:StopMonitoringProcess>",
       "Server & Co", "7"},
      {"<GNV:StopMonitoringProcess><inProcessName>Server</inProcessName>"
       "<extra><deep/></extra></GNV:StopMonitoringProcess>",
       "Server", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    std::string answer = Send(test::Envelope(c.body));
    EXPECT_NE(answer.find("<param-5>0</param-5>"), std::string::npos) << answer;
    // Taken only after Send returns and held to the end of the iteration, so the checks do not
    // race a serving copy that is still writing.
    std::lock_guard<std::mutex> lock(calls_->mutex);
    EXPECT_EQ(calls_->processName, c.processName);
    EXPECT_EQ(calls_->instanceID, c.instanceID);
  }
}

TEST_F(WatchdogServiceTest, AnswersRequestsItCannotServeWithFaults) {
  struct Case {
    const char* name;
    std::string request;
    const char* status;
    const char* faultcode;
    const char* faultstring;
  } cases[] = {
      {"unknown operation", test::Envelope("<GNV:Reboot/>"), "HTTP/1.1 500 ", "SOAP-ENV:Client",
       "Method 'GNV:Reboot' not implemented: method name or namespace not recognized"},
      {"operation in another namespace", test::Envelope("<GWA:Ping/>"), "HTTP/1.1 500 ",
       "SOAP-ENV:Client",
       "Method 'GWA:Ping' not implemented: method name or namespace not recognized"},
      // gSOAP 2.8 reports an empty Body as an unknown method with no name.
      {"empty body", test::Envelope(""), "HTTP/1.1 500 ", "SOAP-ENV:Client",
       "Method '' not implemented: method name or namespace not recognized"},
      {"header that must be understood",
       test::Envelope("<GNV:Ping/>",
                      "<SOAP-ENV:Header><GNV:Auth SOAP-ENV:mustUnderstand=\"1\">x</GNV:Auth>"
                      "</SOAP-ENV:Header>"),
       "HTTP/1.1 500 ", "SOAP-ENV:MustUnderstand", "must be understood"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string answer = Send(c.request);
    // Only the start of the status line is fixed; the reason phrase after 500 is left open.
    EXPECT_EQ(answer.rfind(c.status, 0), 0u) << answer;
    EXPECT_NE(answer.find(std::string("<faultcode>") + c.faultcode + "</faultcode>"),
              std::string::npos)
        << answer;
    EXPECT_NE(answer.find(c.faultstring), std::string::npos) << answer;
  }
  // None of these requests reached an operation, not even the Ping under a mustUnderstand header,
  // so nothing was recorded.
  EXPECT_TRUE(calls_->Names().empty());
}

TEST_F(WatchdogServiceTest, AnswersASoap12RequestInSoap12) {
  // A SOAP 1.2 envelope with its own prefixes, no HTTP header and no encoding style.
  std::string request =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
      "<env:Envelope xmlns:env=\"http://www.w3.org/2003/05/soap-envelope\""
      " xmlns:g=\"http://www.corvane.com/GNV\"><env:Body><g:Quit/></env:Body></env:Envelope>";
  std::string answer = Send(request);
  EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << answer;
  // The answer follows the request's version: the SOAP 1.2 content type and envelope namespace,
  // still under the SOAP-ENV prefix, and Quit's fourth result element.
  EXPECT_NE(answer.find("application/soap+xml; charset=utf-8"), std::string::npos) << answer;
  EXPECT_NE(answer.find("xmlns:SOAP-ENV=\"http://www.w3.org/2003/05/soap-envelope\""),
            std::string::npos)
      << answer;
  EXPECT_NE(answer.find("<param-4>0</param-4>"), std::string::npos) << answer;
}

TEST_F(WatchdogServiceTest, AnswersARequestWithAHeaderWithoutOne) {
  // An empty header, and one holding an element that need not be understood; neither is echoed
  // back.
  for (const char* header :
       {"<SOAP-ENV:Header/>", "<SOAP-ENV:Header><GNV:Note>hi</GNV:Note></SOAP-ENV:Header>"}) {
    SCOPED_TRACE(header);
    std::string answer = Send(test::Envelope("<GNV:Ping/>", header));
    EXPECT_NE(answer.find("<param-2>0</param-2>"), std::string::npos) << answer;
    EXPECT_EQ(answer.find("Header"), std::string::npos) << answer;
  }
}

TEST_F(WatchdogServiceTest, ReadsOneRequestPerConnection) {
  std::string envelope = test::Envelope("<GNV:Ping/>");
  // Two complete requests in a single write, of which only the first is read.
  std::string answer = Send(test::HttpPost(envelope) + test::HttpPost(envelope));
  // Searching from offset 1 skips the status line at the start, so any further match would be a
  // second response.
  EXPECT_EQ(answer.find("HTTP/1.1", 1), std::string::npos) << answer;
  EXPECT_EQ(calls_->Names().size(), 1u);
}

// The generated proxy against the service: a bare envelope to a scheme-less
// endpoint, and the result read back.
TEST_F(WatchdogServiceTest, ProxyCallsEveryOperationOverABareEnvelope) {
  std::string endpoint;
  GNVSoap::WatchdogProxy proxy;
  test::AimProxy(proxy, endpoint, server_.Port());
  // Setting -1 before the first two calls shows that the proxy writes the result; the later calls
  // check only the status.
  int result = -1;
  EXPECT_EQ(proxy.TerminateWatchedProcesses(result), SOAP_OK);
  EXPECT_EQ(result, 0);
  result = -1;
  EXPECT_EQ(proxy.Ping(result), SOAP_OK);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(proxy.ResetRestartCounts(result), SOAP_OK);
  EXPECT_EQ(proxy.Quit(result), SOAP_OK);
  // An empty instance ID must reach the service as an empty string and must not be dropped.
  EXPECT_EQ(proxy.StopMonitoringProcess("Server", "", result), SOAP_OK);
  EXPECT_EQ(proxy.RestartWatchedProcesses(result), SOAP_OK);
  EXPECT_EQ(calls_->Names().size(), 6u);
  std::lock_guard<std::mutex> lock(calls_->mutex);
  EXPECT_EQ(calls_->processName, "Server");
  EXPECT_EQ(calls_->instanceID, "");
}

TEST(WatchdogProxyTest, WritesABareEncodedEnvelopeAndReadsAResultUnderAnyName) {
  // The same PingResponse with result 7 goes back for every request, whatever the operation.
  test::CannedPeer peer([](const std::string&) {
    return "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nConnection: close\r\n\r\n" +
           test::Envelope("<GNV:PingResponse><result>7</result></GNV:PingResponse>");
  });
  std::string endpoint;
  GNVSoap::WatchdogProxy proxy;
  test::AimProxy(proxy, endpoint, peer.Port());
  int result = -1;
  EXPECT_EQ(proxy.Ping(result), SOAP_OK);
  EXPECT_EQ(result, 7);
  // gSOAP 2.8 reads an encoded response by position, whatever its name.
  result = -1;
  EXPECT_EQ(proxy.Quit(result), SOAP_OK);
  EXPECT_EQ(result, 7);
  std::vector<std::string> requests = peer.Requests();
  ASSERT_EQ(requests.size(), 2u);
  // The request starts with the XML declaration, so the proxy sends a bare envelope with no HTTP
  // header.
  EXPECT_EQ(requests[0].rfind("<?xml", 0), 0u) << requests[0];
  // Quit has no parameters, so its encoded request is an empty open and close pair right after the
  // encoded Body tag.
  EXPECT_NE(requests[1].find(std::string(kEncodedBody) + "<GNV:Quit></GNV:Quit></SOAP-ENV:Body>"),
            std::string::npos)
      << requests[1];
}

TEST(WatchdogProxyTest, ReportsASocketErrorWithoutTouchingTheResult) {
  // soap_endpoint keeps only c_str(), so endpoint is declared before proxy and outlives it.
  std::string endpoint = "127.0.0.1:" + std::to_string(test::UnusedPort());
  GNVSoap::WatchdogProxy proxy;
  proxy.soap_endpoint = endpoint.c_str();
  // MSG_NOSIGNAL keeps a send on a broken connection from raising SIGPIPE and ending the test run.
  proxy.socket_flags = MSG_NOSIGNAL;
  int result = 42;
  EXPECT_EQ(proxy.Quit(result), SOAP_TCP_ERROR);
  // The call failed before any answer arrived, so result keeps its earlier value.
  EXPECT_EQ(result, 42);
  ASSERT_NE(proxy.soap_fault_string(), nullptr);
}

TEST(WatchdogProxyTest, ProxyWithoutAnEndpointFailsToConnectToThePlaceholder) {
  GNVSoap::WatchdogProxy proxy;
  proxy.socket_flags = MSG_NOSIGNAL;
  int result = 42;
  EXPECT_EQ(proxy.Ping(result), SOAP_TCP_ERROR);
  // A proxy with no endpoint set falls back to port 0 on loopback, which no connection can reach.
  EXPECT_STREQ(proxy.soap_endpoint, "http://127.0.0.1:0");
  EXPECT_EQ(result, 42);
}

}  // namespace
