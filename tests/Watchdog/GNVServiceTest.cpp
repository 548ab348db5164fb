// Tests of the service's tick: its order of chores and the SIGTERM request.
#include "GNVService.h"

#include <utility>
#include <vector>

#include "GNVProcessMonitor.h"
#include "GNVScheduler.h"
#include "WatchdogTestSupport.h"

namespace {

// Records which chore ran on which tick instead of running it.
class RecordingService : public GNVService {
 public:
  // The test sets tick itself before each Tick, so each entry records which tick of the loop
  // called that chore; the service's own tick counting is not used here.
  void CheckPorts() override { chores.emplace_back(tick, 'P'); }
  void CheckProcesses() override { chores.emplace_back(tick, 'C'); }

  int tick = 0;
  std::vector<std::pair<int, char>> chores;
};

class GNVServiceTest : public watchdog_test::WatchdogStartTest {
 protected:
  void SetUp() override {
    WatchdogStartTest::SetUp();
    // Reset both in SetUp and TearDown, so a scheduler left by another test cannot satisfy the
    // Get() checks, and none outlives this one.
    GNVScheduler::ResetForTesting();
    GNVPreferences::Create();
  }
  void TearDown() override {
    GNVScheduler::ResetForTesting();
    WatchdogStartTest::TearDown();
  }
};

TEST_F(GNVServiceTest, PortCheckOnTheFirstTickAndProcessCheckOnThe251st) {
  RecordingService service;
  for (service.tick = 1; service.tick <= 501; ++service.tick)
    service.Tick();
  std::vector<std::pair<int, char>> expected;
  // Port checks are expected every 25 ticks from tick 1 (1, 26, …, 501: 21 entries), and process
  // checks every 250 (251 and 501), each recorded after that tick's port check.
  for (int tick = 1; tick <= 501; tick += 25) {
    expected.emplace_back(tick, 'P');
    if (tick == 251 || tick == 501)
      expected.emplace_back(tick, 'C');
  }
  EXPECT_EQ(service.chores, expected);
}

TEST_F(GNVServiceTest, ServiceOwnsSchedulerAndMonitorForItsLifetime) {
  {
    GNVService service;
    EXPECT_NE(GNVScheduler::Get(), nullptr);
    EXPECT_NE(GNVProcessMonitor::Get(), nullptr);
  }
  EXPECT_EQ(GNVScheduler::Get(), nullptr);
  EXPECT_EQ(GNVProcessMonitor::Get(), nullptr);
}

TEST_F(GNVServiceTest, SigtermRequestMakesTheMonitorQuitAtTheNextTickOnlyWhileTheServiceExists) {
  // A request made while no service exists is dropped, so the first Tick below must not quit.
  GNVService::RequestQuitFromSignal();  // no service: forgotten
  RecordingService service;
  service.Tick();
  EXPECT_NE(GNVProcessMonitor::Get()->GetState(), GNVProcessMonitor::kQuitting);
  GNVService::RequestQuitFromSignal();
  // The request only marks the quit: the state changes at the next Tick, not at the call.
  EXPECT_NE(GNVProcessMonitor::Get()->GetState(), GNVProcessMonitor::kQuitting);
  service.Tick();
  EXPECT_EQ(GNVProcessMonitor::Get()->GetState(), GNVProcessMonitor::kQuitting);
}

}  // namespace
