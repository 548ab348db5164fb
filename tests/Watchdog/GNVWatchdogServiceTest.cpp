// The control operations against a real process monitor: each request is
// served over loopback, and the call it posted is run as the service thread
// runs it.
#include "GNVWatchdogService.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "GNVProcessMonitor.h"
#include "GNVScheduler.h"
#include "GNVWatchedProcess.h"
#include "MonitorFixture.h"
#include "SoapTestPeers.h"

namespace {

constexpr const char* kServerName = "Corvane FullNorvik Server";

class GNVWatchdogServiceTest : public test::MonitorFixture {
 protected:
  void SetUp() override {
    MonitorFixture::SetUp();
    GNVScheduler::ResetForTesting();
    GNVScheduler::Acquire(20);
    auto service = std::make_unique<GNVWatchdogService>();
    service->ApplyRequestPolicy();
    server_ = std::make_unique<test::LoopbackServer>(std::move(service));
  }
  void TearDown() override {
    server_.reset();
    GNVScheduler::ResetForTesting();
    GNVProcessMonitor::SetInstance(nullptr);
    tree_->KillEngines();
    MonitorFixture::TearDown();
  }

  // Sends body to the service, then runs what it posted on a fresh monitor
  // whose engine was started once (restart count 1); returns the answer.
  std::string Send(const std::string& body) {
    GNVProcessMonitor::SetInstance(nullptr);
    GNVProcessMonitor::SetInstance(new GNVProcessMonitor);
    GNVProcessMonitor::Get()->CheckProcesses();
    const std::string answer = test::SendRaw(server_->Port(), test::Envelope(body));
    while (GNVScheduler::Get()->GetPendingCount() > 0)
      GNVScheduler::Get()->HandlePendingRequest();
    return answer;
  }
  // The same for a body that is answered; returns the monitor.
  GNVProcessMonitor& Run(const std::string& body) {
    const std::string answer = Send(body);
    EXPECT_NE(answer.find("Response>"), std::string::npos) << answer;
    return *GNVProcessMonitor::Get();
  }

  std::unique_ptr<test::LoopbackServer> server_;
};

TEST_F(GNVWatchdogServiceTest, EachOperationRunsItsOwnMonitorCallWithItsArguments) {
  StartPreferences();
  const struct {
    const char* request;
    uint32_t state;
    int records;
    bool stopped;
    int restartCount;
  } cases[] = {
      {"<GNV:TerminateWatchedProcesses/>", GNVProcessMonitor::kStarting, 1, true, 1},
      {"<GNV:ResetRestartCounts/>", GNVProcessMonitor::kStarting, 1, false, 0},
      {"<GNV:Quit/>", GNVProcessMonitor::kQuitting, 1, false, 1},
      {"<GNV:RestartWatchedProcesses/>", GNVProcessMonitor::kRestarting, 1, false, 0},
      {"<GNV:StopMonitoringProcess><inProcessName>Corvane FullNorvik Server</inProcessName>"
       "<inInstanceID></inInstanceID></GNV:StopMonitoringProcess>",
       GNVProcessMonitor::kStarting, 0, false, 0},
      // The arguments in their order: the name is not an instance id.
      {"<GNV:StopMonitoringProcess><inProcessName></inProcessName>"
       "<inInstanceID>Corvane FullNorvik Server</inInstanceID></GNV:StopMonitoringProcess>",
       GNVProcessMonitor::kStarting, 1, false, 1},
      // A reference is not resolved: the name reads as empty.
      {"<GNV:StopMonitoringProcess><inProcessName href=\"#n\"/><inInstanceID></inInstanceID>"
       "</GNV:StopMonitoringProcess><name id=\"n\">Corvane FullNorvik Server</name>",
       GNVProcessMonitor::kStarting, 1, false, 1},
      {"<GNV:Ping/>", GNVProcessMonitor::kStarting, 1, false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    GNVProcessMonitor& monitor = Run(c.request);
    EXPECT_EQ(monitor.GetState(), c.state);
    ASSERT_EQ(monitor.GetWatchedProcesses().GetCount(), c.records);
    if (c.records == 1) {
      const GNVWatchedProcess& engine = *monitor.GetWatchedProcesses()[0];
      EXPECT_EQ(engine.GetName(), GString(kServerName));
      EXPECT_EQ(engine.IsStopped(), c.stopped);
      EXPECT_EQ(engine.GetRestartCount(), c.restartCount);
    }
    tree_->KillEngines();
  }
}

TEST_F(GNVWatchdogServiceTest, ANameTheRuntimeWouldMisreadThroughAReferenceStopsNoMonitoring) {
  StartPreferences();
  // The answer's text, '&' escaped.
  const char* const refused =
      "<faultstring>Character references other than &amp;lt; &amp;gt; &amp;amp; &amp;quot; "
      "&amp;apos; and &amp;#N; or &amp;#xH; of an XML character in at most 8 characters are "
      "refused: send the character as UTF-8 and '&amp;' as &amp;amp;</faultstring>";
  const struct {
    const char* name;
    bool stopped;
  } cases[] = {
      // The runtime would read each of these as U+0000 and end the name at
      // "Server".
      {"Corvane FullNorvik Server&#;zzz", false},
      {"Corvane FullNorvik Server&#x;zzz", false},
      {"Corvane FullNorvik Server&#0z;zzz", false},
      {"Corvane FullNorvik Server&#0000001;zzz", false},
      {"Corvane FullNorvik Server&#x0000041;zzz", false},
      {"Corvane FullNorvik Server&#0;zzz", false},
      // The runtime would read "&#-3;" as "</", which ends the name, and
      // "&#x72 ;" as "r".
      {"Corvane FullNorvik Server&#-3;inProcessName>", false},
      {"Corvane FullNorvik Serve&#x72 ;", false},
      // A reference to a character reaches the operation as that character.
      {"Corvane FullNorvik S&#101;rver", true},
      {"Corvane FullNorvik S&#x65;rver", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string answer =
        Send("<GNV:StopMonitoringProcess><inProcessName>" + std::string(c.name) +
             "</inProcessName><inInstanceID></inInstanceID>"
             "</GNV:StopMonitoringProcess>");
    EXPECT_NE(answer.find(c.stopped ? "Response>" : refused), std::string::npos) << answer;
    EXPECT_EQ(GNVProcessMonitor::Get()->GetWatchedProcesses().GetCount(), c.stopped ? 0 : 1);
    tree_->KillEngines();
  }
}

}  // namespace
