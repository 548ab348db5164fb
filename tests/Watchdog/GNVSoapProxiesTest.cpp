// The watchdog's SOAP clients: endpoints and time-outs from the preferences,
// and the logged calls against the engine stand-in and canned peers.
#include "GNVSoapProxies.h"

#include <fcntl.h>

#include <atomic>
#include <filesystem>
#include <string>

#include "FakeEngineProcess.h"
#include "SoapTestPeers.h"
#include "WatchdogTestSupport.h"

namespace {

constexpr char kPing[] = "Sending ping to watched application";
constexpr char kQuit[] = "Sending quit to watchdog";
// What every call line starts with, with the clock at 0 and TZ=UTC.
constexpr char kCallLine[] = "GNVSoapCalls - D:19700101000000Z";

// Whether every socket this process holds is marked close-on-exec.
bool AllSocketsCloseOnExec() {
  // Each entry of /proc/self/fd is a link named by its descriptor number; sockets link to
  // "socket:[inode]".
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    // The error_code overload returns an empty path instead of throwing when a descriptor, such as
    // the one this iterator holds, is gone by the time it is read; an empty target is then skipped
    // as no socket.
    const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
    const int fd = std::stoi(entry.path().filename().string());
    // rfind with position 0 is a starts-with test.
    if (target.rfind("socket:", 0) == 0 && (fcntl(fd, F_GETFD) & FD_CLOEXEC) == 0)
      return false;
  }
  return true;
}

// With the clock at 0, every call line carries the date of kCallLine.
long long ClockAtZero() {
  return 0;
}

class GNVSoapProxiesTest : public watchdog_test::WatchdogStartTest {
 protected:
  void SetUp() override {
    WatchdogStartTest::SetUp();
    GDateTime::SetClockForTesting(ClockAtZero);
    // Dump lines go to standard output, which Captured() reads back.
    GNVDump::AddDestination(GNVDump::kStandardOutput);
    // A short time-out of 10 keeps failing calls from holding the tests up; TearDown sets it back
    // to 0.
    SetSoapTimeout(10);
  }
  void TearDown() override {
    SetSoapTimeout(0);
    WatchdogStartTest::TearDown();
  }

  // Points the two port settings at the given ports, in a settings folder
  // of its own (Qt keeps the files it has read), and caches the server's.
  void SetPorts(int watchdogPort, int serverPort) {
    // The counter gives each call a new folder (config-1, config-2, …), so Qt reads the new file
    // instead of the one it already holds.
    const std::string config = root_ + "/config-" + std::to_string(++settingsRun_);
    watchdog_test::SetQtSettingsFolder(config);
    watchdog_test::WriteFileText(
        config + "/Corvane/FullNorvik Designer.conf",
        "[InternalCommunication]\nPortForListeningByWatchdog=" + std::to_string(watchdogPort) +
            "\nPortForWatchdogServer=" + std::to_string(serverPort) + "\n");
    GNVPreferences::Create()->UpdateApplicationPort(GBuffer("Server"), GBuffer());
  }

  bool PingServer() {
    // Proxy for "Server" with an empty instance id; kPing is the text logged for the call.
    auto proxy = CreateWatchedAppProxy(GBuffer("Server"), GBuffer());
    return InvokeSoapCall(*proxy, &WatchedApp::WatchedAppProxy::Ping, GBuffer(kPing));
  }

  int settingsRun_ = 0;
};

TEST_F(GNVSoapProxiesTest, BuildsLoopbackEndpointsFromThePreferences) {
  GNVPreferences::Create();
  // Before any settings file is written, the watchdog proxy uses port 51053, and a watched
  // application with no known port, of any name or instance, gets port 0.
  EXPECT_STREQ(CreateWatchdogProxy()->soap_endpoint, "127.0.0.1:51053");
  EXPECT_STREQ(CreateWatchedAppProxy(GBuffer("Server"), GBuffer())->soap_endpoint, "127.0.0.1:0");
  EXPECT_STREQ(CreateWatchedAppProxy(GBuffer("Other"), GBuffer("2"))->soap_endpoint, "127.0.0.1:0");
  SetPorts(40000, 40001);
  EXPECT_STREQ(CreateWatchdogProxy()->soap_endpoint, "127.0.0.1:40000");
  EXPECT_STREQ(CreateWatchedAppProxy(GBuffer("Server"), GBuffer())->soap_endpoint,
               "127.0.0.1:40001");
}

TEST_F(GNVSoapProxiesTest, LogsTheEndpointOnlyAtTheMostDetailedLevel) {
  SetPorts(40000, 40001);
  CreateWatchedAppProxy(GBuffer("Server"), GBuffer());
  EXPECT_EQ(Captured(), "");
  // Threshold 6 is the level at which the proxy's "Creating proxy" line is written.
  GNVDump::SetThreshold(6);
  CreateWatchedAppProxy(GBuffer("Server"), GBuffer());
  EXPECT_EQ(Captured(), "Creating proxy for Server() on 127.0.0.1:40001\n");
  // The level ends with its statement.
  GNVDump::Stream() << "next" << std::endl;
  GNVDump::SetThreshold(3);
  GNVDump::Stream() << "shown" << std::endl;
  EXPECT_EQ(Captured(), "Creating proxy for Server() on 127.0.0.1:40001\nnext\nshown\n");
}

TEST_F(GNVSoapProxiesTest, GivesBothProxiesTheSoapTimeout) {
  GNVPreferences::Create();
  struct Case {
    int setting;
    int expected;
  } cases[] = {{5, 5}, {0, 30}, {-1, 30}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    SetSoapTimeout(c.setting);
    auto watchdog = CreateWatchdogProxy();
    auto application = CreateWatchedAppProxy(GBuffer("Server"), GBuffer());
    // Both proxies are checked through their soap context, whose time-outs and flags the call
    // uses.
    for (const struct soap* context : {static_cast<const struct soap*>(watchdog.get()),
                                       static_cast<const struct soap*>(application.get())}) {
      EXPECT_EQ(context->send_timeout, c.expected);
      EXPECT_EQ(context->recv_timeout, c.expected);
      EXPECT_EQ(context->connect_timeout, c.expected);
      // With MSG_NOSIGNAL, sending to a closed peer returns an error instead of raising SIGPIPE.
      EXPECT_EQ(context->socket_flags, MSG_NOSIGNAL);
    }
  }
}

TEST_F(GNVSoapProxiesTest, LogsASuccessfulCallAndAnEmptyLine) {
  test::FakeEngineProcess engine({"--port", "0"});
  ASSERT_NE(engine.Port(), 0);
  // The watchdog port is set to an unused port, so only the engine's port matters to the call.
  SetPorts(test::UnusedPort(), engine.Port());
  EXPECT_TRUE(PingServer());
  // A successful call logs its line and then an empty line, and nothing else.
  EXPECT_EQ(Captured(), std::string(kCallLine) + kPing + "\n\n");
  EXPECT_TRUE(engine.WaitForEvent("ping"));
}

TEST_F(GNVSoapProxiesTest, LogsEveryFailedCallWithItsFault) {
  // Every failure line starts with this prefix; the fault string, and any detail on the next line,
  // follow it.
  const std::string failed = std::string("Failed \" ") + kPing + " \":";
  {
    SCOPED_TRACE("fault");
    test::FakeEngineProcess engine({"--port", "0", "--fault"});
    SetPorts(test::UnusedPort(), engine.Port());
    EXPECT_FALSE(PingServer());
    EXPECT_EQ(Captured(), std::string(kCallLine) + kPing + "\n" + failed +
                              "The engine failed\n<engine>fake</engine>\n\n");
  }
  {
    SCOPED_TRACE("nothing listens");
    // Clears the capture so each case sees only its own lines.
    captured_.str("");
    SetPorts(test::UnusedPort(), test::UnusedPort());
    EXPECT_FALSE(PingServer());
    // Only the start and "Connection refused" are checked, since the rest of the line comes from
    // the system's error text.
    EXPECT_EQ(Captured().rfind(std::string(kCallLine) + kPing + "\n" + failed, 0), 0u)
        << Captured();
    EXPECT_NE(Captured().find("Connection refused"), std::string::npos) << Captured();
  }
  {
    SCOPED_TRACE("no port known");
    captured_.str("");
    // The preferences are made again with no port update, so "Server" has no known port.
    GNVPreferences::ResetForTesting();
    GNVPreferences::Create();
    EXPECT_FALSE(PingServer());
    EXPECT_EQ(Captured().rfind(std::string(kCallLine) + kPing + "\n" + failed, 0), 0u)
        << Captured();
  }
  {
    // gSOAP leaves no fault string after a time-out: the line still ends.
    SCOPED_TRACE("silent peer");
    captured_.str("");
    test::FakeEngineProcess engine({"--port", "0", "--stop-after", "0"});
    SetPorts(test::UnusedPort(), engine.Port());
    // One second bounds the wait for the silent engine.
    SetSoapTimeout(1);
    EXPECT_FALSE(PingServer());
    EXPECT_EQ(Captured(), std::string(kCallLine) + kPing + "\n" + failed + "\n\n");
    // After a failure with no fault string, the dump still writes the lines that follow.
    GNVDump::Stream() << "still writing" << std::endl;
    EXPECT_NE(Captured().find("still writing\n"), std::string::npos);
  }
}

TEST_F(GNVSoapProxiesTest, CallsTheWatchdogAndGivesUpOnASilentOne) {
  // The client's connection is open while the peer answers.
  std::atomic<bool> closeOnExec{false};
  test::CannedPeer peer([&closeOnExec](const std::string&) {
    // The handler runs while the client's connection is still open, so this check covers the
    // proxy's own socket.
    closeOnExec = AllSocketsCloseOnExec();
    return test::Envelope("<GNV:QuitResponse><param-4>0</param-4></GNV:QuitResponse>");
  });
  SetPorts(peer.Port(), test::UnusedPort());
  auto proxy = CreateWatchdogProxy();
  EXPECT_TRUE(InvokeSoapCall(*proxy, &GNVSoap::WatchdogProxy::Quit, GBuffer(kQuit)));
  ASSERT_EQ(peer.Requests().size(), 1u);
  // The request body holds an empty Quit element.
  EXPECT_NE(peer.Requests()[0].find("<GNV:Quit></GNV:Quit>"), std::string::npos);
  EXPECT_TRUE(closeOnExec);

  test::CannedPeer silent(nullptr, true);
  SetPorts(silent.Port(), test::UnusedPort());
  SetSoapTimeout(1);
  captured_.str("");
  proxy = CreateWatchdogProxy();
  EXPECT_FALSE(InvokeSoapCall(*proxy, &GNVSoap::WatchdogProxy::Quit, GBuffer(kQuit)));
  // With no fault string, the failure line ends at its colon, and the empty line follows.
  EXPECT_EQ(Captured(), std::string(kCallLine) + kQuit + "\nFailed \" " + kQuit + " \":\n\n");
}

TEST_F(GNVSoapProxiesTest, ShutdownLeavesProxiesWorking) {
  // After shutdown, proxies can still be created and built from the preferences again.
  ShutdownSoapProxies();
  GNVPreferences::Create();
  EXPECT_STREQ(CreateWatchdogProxy()->soap_endpoint, "127.0.0.1:51053");
}

}  // namespace
