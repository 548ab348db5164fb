// Tests of the watchdog's SOAP server and its operations, over loopback.
#include "GNVSoapServer.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include <QSettings>

#include "GNVScheduler.h"
#include "GThread.h"
#include "LoopbackSockets.h"
#include "SoapTestPeers.h"
#include "TestChildProcess.h"
#include "TestExceptions.h"
#include "WatchdogTestSupport.h"

namespace {

using test::IdleConnection;
using test::PortHolder;

std::string Call(int port, const std::string& body) {
  return test::SendRaw(port, test::Envelope(body));
}

class GNVSoapServerTest : public watchdog_test::WatchdogStartTest {
 protected:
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

TEST_F(GNVSoapServerTest, ConnectionWithoutAThreadIsClosedAndTheServerGoesOn) {
  GNVSoapServer server;
  server.Start();
  {
    std::vector<std::unique_ptr<IdleConnection>> silent;
    for (int i = 0; i < GNVSoapServer::kRequestWorkers; ++i) {
      silent.push_back(std::make_unique<IdleConnection>(port_));
      ASSERT_TRUE(silent.back()->IsConnected());
    }
    GThread::SetCreateErrorForTesting(EAGAIN);
    // Served by a kept worker still free, or closed unserved: never both.
    const std::string answer = Call(port_, "<GNV:Ping/>");
    GThread::SetCreateErrorForTesting(0);
    EXPECT_TRUE(answer.empty() || answer.find("PingResponse") != std::string::npos) << answer;
    EXPECT_TRUE(server.IsRunning());
    EXPECT_NE(Call(port_, "<GNV:Ping/>").find("PingResponse"), std::string::npos);
  }
  server.Stop();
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

}  // namespace
