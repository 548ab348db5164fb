// The process monitor against the real test engine in a temporary install
// tree: starts, crashes, the restart limit, pings, adoption and the
// requested operations.
#include "GNVProcessMonitor.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "GNVPreferences.h"
#include "GNVWatchedProcess.h"
#include "GString.h"
#include "MonitorFixture.h"
#include "TestChildProcess.h"
#include "WatchdogInstall.h"

namespace fs = std::filesystem;

namespace {

// The display name given to the engine's record; GetName and the log texts are compared against
// it.
constexpr const char* kServerName = "Corvane FullNorvik Server";
// The log line written for each crash that is reported; counting it gives the number of reported
// crashes.
constexpr const char* kRestartedText =
    "Corvane FullNorvik Watchdog has restarted Corvane FullNorvik Server because of an unexpected "
    "problem.";
// Fragments of log lines, each counted with CountContaining.
constexpr const char* kMissingText = "failed to start";
constexpr const char* kForceQuitText = "The watchdog has force quit the process";
constexpr const char* kForceQuitFailedText = "The watchdog failed to force quit the process";
constexpr const char* kLimitText = "will not be restarted automatically anymore";

// Gives the inode of the path, or 0 when stat fails. Comparing it before and after checks tells
// whether the session file was replaced.
ino_t InodeOf(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// Reads a process's arguments from /proc; an unreadable or vanished process gives an empty list.
std::vector<std::string> CommandLine(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline");
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> arguments;
  size_t start = 0;
  // Splits the text at each NUL byte. For "a\0b\0": start 0, end 1 gives "a"; start 2, end 3 gives
  // "b"; start 4 equals the size and stops, so no empty last argument is added.
  while (start < all.size()) {
    size_t end = all.find('\0', start);
    if (end == std::string::npos)
      end = all.size();
    arguments.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return arguments;
}

class GNVProcessMonitorTest : public test::MonitorFixture {
 protected:
  void TearDown() override {
    // Clears the singleton so that no monitor outlives its test.
    GNVProcessMonitor::SetInstance(nullptr);
    MonitorFixture::TearDown();
  }

  // Installs a fresh monitor, which reads the preferences prepared just before, so each case or
  // run starts from its own state.
  GNVProcessMonitor& NewMonitor() {
    GNVProcessMonitor::SetInstance(nullptr);
    GNVProcessMonitor::SetInstance(new GNVProcessMonitor);
    return *GNVProcessMonitor::Get();
  }

  // The engine's record; fails the test when there is none.
  GNVWatchedProcess& Engine() {
    // The tests here watch at most one process; the count check reports when that is not so.
    const GArray<GNVWatchedProcess*>& list = GNVProcessMonitor::Get()->GetWatchedProcesses();
    EXPECT_EQ(list.GetCount(), 1);
    return *list[0];
  }
  int EnginePid() { return Engine().GetProcessID(); }

  // Waits until the engine runs its program (the new process may not have
  // executed it yet), then kills it and waits until it has gone. Only
  // processes of the install tree are ever signalled.
  void Crash() {
    // The id is taken before the wait, so only this engine's start is awaited.
    const int pid = EnginePid();
    ASSERT_TRUE(WaitUntilEngineRuns(pid));
    tree_->KillEngines();
    // KillEngines is expected to return only once the engine has gone.
    ASSERT_FALSE(test::IsAlive(pid));
  }
  // Polls until this pid is among the engines running the tree's program; it is false when WaitFor
  // gives up.
  bool WaitUntilEngineRuns(int pid) {
    return test::WaitFor([this, pid] {
      const std::vector<pid_t> running = tree_->RunningEngines();
      return std::find(running.begin(), running.end(), pid) != running.end();
    });
  }
};

TEST_F(GNVProcessMonitorTest, StartsTheEngineWithItsArgumentsInTheWorkingFolder) {
  // The double space checks that "one  two" gives exactly two arguments, with no empty one between
  // them.
  StartPreferences({{"StartupPreferences/Server ExtraArguments", EngineArguments("one  two")}});
  GNVProcessMonitor& monitor = NewMonitor();
  // Right after construction, before any check, the state is kStarting.
  EXPECT_EQ(monitor.GetState(), GNVProcessMonitor::kStarting);
  ASSERT_EQ(monitor.GetWatchedProcesses().GetCount(), 1);
  EXPECT_EQ(Engine().GetName(), GString(kServerName));

  // The first check starts the engine and stores its id in the session file.
  monitor.CheckProcesses();
  const int pid = EnginePid();
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(test::IsAlive(pid));
  EXPECT_EQ(StoredProcessID(), pid);
  std::vector<std::string> arguments = CommandLine(pid);
  ASSERT_GE(arguments.size(), 3u);
  // The extra arguments come last on the command line.
  EXPECT_EQ(arguments[arguments.size() - 2], "one");
  EXPECT_EQ(arguments.back(), "two");
  // The engine runs in the test's current folder.
  EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(pid) + "/cwd"), fs::current_path());
  // A check that started something leaves the state at kStarting.
  EXPECT_EQ(monitor.GetState(), GNVProcessMonitor::kStarting);

  // A check that starts nothing moves to running and leaves the engine be.
  monitor.CheckProcesses();
  EXPECT_EQ(monitor.GetState(), GNVProcessMonitor::kRunning);
  EXPECT_EQ(EnginePid(), pid);
  EXPECT_EQ(tree_->RunningEngines().size(), 1u);
}

// Values other than exact "true" leave nothing to watch. The monitor then moves to running, and
// Quit finishes at once.
TEST_F(GNVProcessMonitorTest, StartsNothingUnlessTheStartSettingIsExactlyTrue) {
  for (const char* value : {"TRUE", "1", "false"}) {
    SCOPED_TRACE(value);
    StartPreferences({{"StartupPreferences/Server Start", value}});
    GNVProcessMonitor& monitor = NewMonitor();
    EXPECT_TRUE(monitor.GetWatchedProcesses().IsEmpty());
    monitor.CheckProcesses();
    EXPECT_EQ(monitor.GetState(), GNVProcessMonitor::kRunning);
    EXPECT_FALSE(monitor.IsDone());
    monitor.Quit();
    EXPECT_TRUE(monitor.IsDone());
    EXPECT_TRUE(tree_->RunningEngines().empty());
  }
}

// The engine's program is removed once for both passes. Each pass stores -1, marks the record
// stopped, drops it at the next check and never retries; the log lines are written only when the
// engine is not "optional".
TEST_F(GNVProcessMonitorTest, MissingExecutableIsReportedOnceAndNeverRetried) {
  tree_->RemoveEngine();
  for (bool optional : {false, true}) {
    SCOPED_TRACE(optional);
    StartPreferences({{"StartupPreferences/Server WatchdogOptions", optional ? "optional" : ""}});
    // Counts the lines present before this pass so that only this pass's lines are counted.
    const size_t linesBefore = LogLines().size();
    GNVProcessMonitor& monitor = NewMonitor();
    monitor.CheckProcesses();
    EXPECT_EQ(StoredProcessID(), -1);
    EXPECT_TRUE(Engine().IsStopped());
    monitor.CheckProcesses();  // dropped, not tried again
    EXPECT_TRUE(monitor.GetWatchedProcesses().IsEmpty());
    monitor.CheckProcesses();
    std::vector<std::string> lines = LogLines();
    lines.erase(lines.begin(), lines.begin() + static_cast<long>(linesBefore));
    EXPECT_EQ(test::CountContaining(lines, "(file does not exist)"), optional ? 0 : 1);
    EXPECT_EQ(test::CountContaining(lines, kMissingText), optional ? 0 : 1);
  }
}

TEST_F(GNVProcessMonitorTest, RestartsAKilledEngineAtTheNextCheck) {
  StartPreferences();
  GNVProcessMonitor& monitor = NewMonitor();
  // Two checks, so the engine has been seen running before it dies and its end counts as a crash.
  monitor.CheckProcesses();
  monitor.CheckProcesses();
  const int first = EnginePid();
  Crash();

  monitor.CheckProcesses();
  const int second = EnginePid();
  EXPECT_GT(second, 0);
  EXPECT_NE(second, first);
  EXPECT_TRUE(test::IsAlive(second));
  EXPECT_EQ(StoredProcessID(), second);
  EXPECT_EQ(test::CountContaining(LogLines(), kRestartedText), 1);
}

TEST_F(GNVProcessMonitorTest, RefusesRestartsBeyondTheLimit) {
  // After the first start, each step kills the engine and checks; `started`
  // says whether that check may start it again.
  struct Case {
    const char* limit;
    const char* period;
    std::vector<bool> started;
  } cases[] = {
      {"2", "60", {true, true, false, false}},
      {"0", "60", {false, false}},
      {"1", "0", {true, true, true}},   // the window expires at once
      {"1", "-5", {true, true, true}},  // even while it is stopped
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("limit ") + c.limit + ", period " + c.period);
    StartPreferences({{"ProcessMonitoring/MaxNumberOfRestarts", c.limit},
                      {"ProcessMonitoring/ResetRestartCountPeriod", c.period}});
    GNVProcessMonitor& monitor = NewMonitor();
    monitor.CheckProcesses();
    ASSERT_GT(EnginePid(), 0);
    for (bool started : c.started) {
      // After a refusal the stored id is -1 and there is nothing to kill.
      if (StoredProcessID() > 0)
        Crash();
      // One second passes per step, which lets the zero and negative periods expire between
      // crashes.
      clock_->Advance(1);
      monitor.CheckProcesses();
      // A refused engine stays in the list, with id -1.
      ASSERT_EQ(monitor.GetWatchedProcesses().GetCount(), 1);
      if (started) {
        EXPECT_GT(StoredProcessID(), 0);
        EXPECT_EQ(StoredProcessID(), EnginePid());
        EXPECT_TRUE(WaitUntilEngineRuns(EnginePid()));
      } else {
        EXPECT_EQ(StoredProcessID(), -1);
        EXPECT_TRUE(tree_->RunningEngines().empty());
      }
    }
    // Stops any engine left running before the next case starts.
    tree_->KillEngines();
  }
}

TEST_F(GNVProcessMonitorTest, ResetAndTheExpiredWindowAllowStartsAgain) {
  StartPreferences({{"ProcessMonitoring/MaxNumberOfRestarts", "1"},
                    {"ProcessMonitoring/ResetRestartCountPeriod", "1"}});
  GNVProcessMonitor& monitor = NewMonitor();
  monitor.CheckProcesses();  // count 1
  Crash();
  monitor.CheckProcesses();  // count 2, the window starts
  Crash();
  monitor.CheckProcesses();  // refused
  EXPECT_EQ(StoredProcessID(), -1);

  // Clearing the counts lets the next check start the engine even though the limit refused it
  // before.
  monitor.ResetRestartCounts();
  monitor.CheckProcesses();  // count 1 again
  ASSERT_GT(StoredProcessID(), 0);
  Crash();
  monitor.CheckProcesses();  // count 2, a new window
  ASSERT_GT(StoredProcessID(), 0);
  Crash();
  clock_->Advance(61);       // the window has run longer than one minute:
  monitor.CheckProcesses();  // count back to 1, so this start is allowed
  EXPECT_GT(StoredProcessID(), 0);
  EXPECT_EQ(StoredProcessID(), EnginePid());
}

// A crash is reported even when the restart is refused, and only once, since later checks do not
// see the engine running.
TEST_F(GNVProcessMonitorTest, ReportsACrashAlsoWhenTheRestartIsRefused) {
  StartPreferences({{"ProcessMonitoring/MaxNumberOfRestarts", "0"}});
  GNVProcessMonitor& monitor = NewMonitor();
  monitor.CheckProcesses();
  monitor.CheckProcesses();
  Crash();
  monitor.CheckProcesses();
  EXPECT_EQ(StoredProcessID(), -1);
  monitor.CheckProcesses();  // not running at the previous check: no event
  EXPECT_EQ(test::CountContaining(LogLines(), kRestartedText), 1);
}

TEST_F(GNVProcessMonitorTest, ReportsEachEndOfAnEngineThatDiesAtOnceAndTheLimitOnce) {
  StartPreferences(
      {{"ProcessMonitoring/MaxNumberOfRestarts", "1"},
       {"StartupPreferences/Server ExtraArguments", EngineArguments("--crash-after 0")}});
  GNVProcessMonitor& monitor = NewMonitor();
  for (int start = 0; start < 2; ++start) {
    monitor.CheckProcesses();  // the first start, then a restart after a crash
    const int pid = EnginePid();
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(test::WaitFor([pid] { return !test::IsAlive(pid); }));
  }
  monitor.CheckProcesses();    // the second crash; the limit refuses
  EXPECT_EQ(EnginePid(), -1);  // the id of the ended process is forgotten
  EXPECT_EQ(StoredProcessID(), -1);

  // Refused again and again: no event, and the session file is not written.
  const std::string session = PreferencesFolder() + "/SessionInfo.dat";
  // Records the session file's inode now, to show below that refused checks do not write the file.
  const ino_t written = InodeOf(session);
  monitor.CheckProcesses();
  monitor.CheckProcesses();
  EXPECT_EQ(InodeOf(session), written);
  std::vector<std::string> lines = LogLines();
  // Both crashes are reported; the limit is reported once. The last line names 2 crashes in 60
  // minutes, the default reset period.
  EXPECT_EQ(test::CountContaining(lines, kRestartedText), 2);
  ASSERT_EQ(test::CountContaining(lines, kLimitText), 1);
  EXPECT_NE(lines.back().find("The process Corvane FullNorvik Server has crashed 2 times in the "
                              "last 60 minutes. This process will not be restarted"),
            std::string::npos)
      << lines.back();

  // A reset allows starts again, and a later refusal is reported anew.
  monitor.ResetRestartCounts();
  // After the reset, two more starts crash and the next check refuses again, so the limit line now
  // appears twice.
  for (int start = 0; start < 2; ++start) {
    monitor.CheckProcesses();
    const int pid = EnginePid();
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(test::WaitFor([pid] { return !test::IsAlive(pid); }));
  }
  monitor.CheckProcesses();
  EXPECT_EQ(test::CountContaining(LogLines(), kLimitText), 2);
}

TEST_F(GNVProcessMonitorTest, AnotherProgramUnderTheEnginesIdIsNoEngine) {
  StartPreferences();
  GNVProcessMonitor& monitor = NewMonitor();
  monitor.CheckProcesses();
  monitor.CheckProcesses();
  Crash();
  // The engine's id has gone to another program.
  test::ChildProcess other = test::ChildProcess::Sleeper();
  // Gives the engine's record the sleeper's id, as if that id had been reused.
  Engine().SetProcessID(other.Pid());
  EXPECT_FALSE(Engine().IsProcessAlive());

  monitor.CheckProcesses();  // a crash: restarted and logged
  EXPECT_GT(EnginePid(), 0);
  EXPECT_NE(EnginePid(), other.Pid());
  EXPECT_EQ(StoredProcessID(), EnginePid());
  EXPECT_EQ(test::CountContaining(LogLines(), kRestartedText), 1);
  // The other program is neither signalled nor adopted.
  EXPECT_TRUE(test::IsAlive(other.Pid()));
}

// With a negative limit even the first start is refused, however many checks run.
TEST_F(GNVProcessMonitorTest, NeverStartsWithANegativeLimit) {
  StartPreferences({{"ProcessMonitoring/MaxNumberOfRestarts", "-1"}});
  GNVProcessMonitor& monitor = NewMonitor();
  for (int i = 0; i < 2; ++i) {
    monitor.CheckProcesses();
    EXPECT_EQ(StoredProcessID(), -1);
  }
  EXPECT_TRUE(tree_->RunningEngines().empty());
}

// A zero timeout means no waiting: true only if the handle is readable right now.
bool IsReadable(int handle) {
  pollfd entry{handle, POLLIN, 0};
  return poll(&entry, 1, 0) == 1 && (entry.revents & POLLIN) != 0;
}

// The early check: offered only for an engine that a check saw running, it
// restarts and reports a crash once and leaves the ping cycle to the
// regular checks.
TEST_F(GNVProcessMonitorTest, EndHandleOfAnEngineSeenRunningLeadsToACheckWithoutPing) {
  StartPreferences({{"ProcessMonitoring/PingInterval", "5"}});
  GNVProcessMonitor& monitor = NewMonitor();
  int handles[4] = {-1, -1, -1, -1};
  monitor.CheckProcesses();  // started, not yet seen running
  const int first = EnginePid();
  // An engine that has been started but not yet seen running is not offered: 0 handles.
  EXPECT_EQ(monitor.GetEndHandles(handles, 4), 0);
  ASSERT_TRUE(WaitUntilEngineListens());
  monitor.CheckProcesses();
  ASSERT_EQ(monitor.GetEndHandles(handles, 4), 1);
  // With room for no handles, none are written and 0 is returned.
  EXPECT_EQ(monitor.GetEndHandles(handles, 0), 0);
  // While the engine runs, its end handle is not readable.
  EXPECT_FALSE(IsReadable(handles[0]));

  clock_->Advance(6);  // a ping cycle is due
  Crash();
  EXPECT_TRUE(IsReadable(handles[0]));
  // The early check restarts and reports the crash; the engine's events show no ping, even though
  // a ping cycle was due.
  monitor.CheckProcessesWithoutPing();
  const int second = EnginePid();
  EXPECT_GT(second, 0);
  EXPECT_NE(second, first);
  EXPECT_EQ(StoredProcessID(), second);
  EXPECT_EQ(test::CountContaining(LogLines(), kRestartedText), 1);
  EXPECT_EQ(test::CountContaining(EngineEvents(), "ping"), 0);
  // The new engine is offered once a check has seen it running.
  EXPECT_EQ(monitor.GetEndHandles(handles, 4), 0);
  ASSERT_TRUE(WaitUntilEngineListens(2));
  monitor.CheckProcessesWithoutPing();
  EXPECT_EQ(monitor.GetEndHandles(handles, 4), 1);
  EXPECT_EQ(EnginePid(), second);
  EXPECT_EQ(test::CountContaining(LogLines(), kRestartedText), 1);
}

// The engine answers one ping and then stops answering. The next due ping gets no answer, so
// SIGTERM is sent and the force quit is logged; the following check finds it gone and restarts it
// as after a crash.
TEST_F(GNVProcessMonitorTest, ForceQuitsAnEngineThatStoppedAnsweringAndRestartsIt) {
  StartPreferences(
      {{"ProcessMonitoring/PingInterval", "5"},
       {"StartupPreferences/Server ExtraArguments", EngineArguments("--stop-after 1 --refuse")}});
  GNVProcessMonitor& monitor = NewMonitor();
  monitor.CheckProcesses();
  const int pid = EnginePid();
  ASSERT_TRUE(WaitUntilEngineListens());
  monitor.CheckProcesses();  // the interval has not passed: no ping
  clock_->Advance(6);
  monitor.CheckProcesses();  // answered
  EXPECT_EQ(EnginePid(), pid);
  clock_->Advance(6);
  monitor.CheckProcesses();  // no answer: SIGTERM
  EXPECT_EQ(test::CountContaining(LogLines(), kForceQuitText), 1);
  EXPECT_EQ(test::CountContaining(LogLines(), kForceQuitFailedText), 0);
  ASSERT_TRUE(test::WaitFor([pid] { return !test::IsAlive(pid); }));

  monitor.CheckProcesses();  // found gone: restarted as after a crash
  EXPECT_GT(EnginePid(), 0);
  EXPECT_NE(EnginePid(), pid);
  EXPECT_EQ(test::CountContaining(LogLines(), kRestartedText), 1);
}

// An engine that ignores SIGTERM is signalled again only when the next ping interval is due, never
// between intervals, and is never restarted while it lives.
TEST_F(GNVProcessMonitorTest, ForceQuitsAnEngineThatIgnoresSigtermAgainAtTheNextPingInterval) {
  StartPreferences({{"ProcessMonitoring/PingInterval", "5"},
                    {"StartupPreferences/Server ExtraArguments",
                     EngineArguments("--stop-after 1 --refuse --ignore-sigterm")}});
  GNVProcessMonitor& monitor = NewMonitor();
  monitor.CheckProcesses();
  const int pid = EnginePid();
  ASSERT_TRUE(WaitUntilEngineListens());
  clock_->Advance(6);
  monitor.CheckProcesses();  // answered
  // Counts the SIGTERM deliveries the engine recorded.
  auto signals = [this] { return test::CountContaining(EngineEvents(), "signal 15"); };
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    clock_->Advance(6);
    monitor.CheckProcesses();  // no answer: SIGTERM, which the engine ignores
    ASSERT_TRUE(test::WaitFor([&] { return signals() == round; }));
    monitor.CheckProcesses();  // within the interval: no ping, no signal
    EXPECT_EQ(EnginePid(), pid);
  }
  EXPECT_EQ(signals(), 2);
  EXPECT_EQ(test::CountContaining(LogLines(), kForceQuitText), 2);
  EXPECT_EQ(test::CountContaining(LogLines(), kRestartedText), 0);
  EXPECT_TRUE(test::IsAlive(pid));
}

TEST_F(GNVProcessMonitorTest, LogsAForceQuitThatCannotSignalTheEngine) {
  // A second user is needed, and only root can switch to one.
  if (geteuid() != 0)
    GTEST_SKIP() << "an engine the watchdog may not signal needs another user";
  StartPreferences(
      {{"ProcessMonitoring/PingInterval", "5"},
       {"StartupPreferences/Server ExtraArguments", EngineArguments("--stop-after 1 --refuse")}});
  GNVProcessMonitor& monitor = NewMonitor();
  monitor.CheckProcesses();
  const int pid = EnginePid();
  ASSERT_TRUE(WaitUntilEngineListens());
  clock_->Advance(6);
  monitor.CheckProcesses();  // answered
  clock_->Advance(6);
  // The next ping cycle runs in a child that has given up the right to
  // signal the engine (root's process).
  test::ChildProcess child = test::ChildProcess::Fork([&monitor] {
    // The child drops to another user; if it cannot, it returns 2 and the check below fails.
    if (!test::BecomeUser(65534))
      return 2;
    // One ping cycle runs in the child; its log line goes to the shared log file.
    monitor.PingProcesses();
    return 0;
  });
  ASSERT_TRUE(child.WaitUntilEnded());
  EXPECT_EQ(child.Reap(), 0);
  const std::vector<std::string> lines = LogLines();
  // The engine has no instance, so the ID in the message is empty.
  EXPECT_EQ(test::CountContaining(
                lines,
                "The watchdog failed to force quit the process Corvane FullNorvik Server "
                "(ID \"\")."),
            1);
  EXPECT_EQ(test::CountContaining(lines, kForceQuitText), 0);
  EXPECT_TRUE(test::IsAlive(pid));
  EXPECT_EQ(test::CountContaining(EngineEvents(), "signal 15"), 0);
}

// An engine that has never answered a ping is not force quit, however many intervals pass.
TEST_F(GNVProcessMonitorTest, NeverForceQuitsAnEngineThatNeverAnswered) {
  StartPreferences({{"ProcessMonitoring/PingInterval", "1"},
                    {"StartupPreferences/Server ExtraArguments", EngineArguments("", false)}});
  GNVProcessMonitor& monitor = NewMonitor();
  monitor.CheckProcesses();
  const int pid = EnginePid();
  for (int i = 0; i < 3; ++i) {
    // Each step moves past the one-second interval, so a ping is due at every check.
    clock_->Advance(2);
    monitor.CheckProcesses();
  }
  EXPECT_EQ(EnginePid(), pid);
  EXPECT_TRUE(test::IsAlive(pid));
  EXPECT_EQ(test::CountContaining(LogLines(), "force quit"), 0);
}

TEST_F(GNVProcessMonitorTest, AdoptsALiveEngineAfterARestartOfTheWatchdog) {
  StartPreferences();
  NewMonitor().CheckProcesses();
  const int pid = EnginePid();
  ASSERT_TRUE(WaitUntilEngineListens());

  // A new watchdog run: the session file names the running engine.
  StartPreferences();
  GNVProcessMonitor& monitor = NewMonitor();
  // The running engine is adopted when the monitor is built, before any check.
  EXPECT_EQ(EnginePid(), pid);
  // The adopted engine's port is known at once, so Quit can reach it.
  EXPECT_EQ(GNVPreferences::Get()->GetApplicationPort(GBuffer("Server"), GBuffer()), EnginePort());
  monitor.CheckProcesses();
  EXPECT_EQ(EnginePid(), pid);
  // Adoption starts no second engine.
  EXPECT_EQ(tree_->RunningEngines().size(), 1u);

  // Its port is known, so a quit reaches it.
  monitor.Quit();
  ASSERT_TRUE(test::WaitFor([pid] { return !test::IsAlive(pid); }));
  monitor.CheckProcesses();
  EXPECT_TRUE(monitor.IsDone());
}

// The program file was replaced after the start, yet the running process still counts as this
// engine's and is adopted.
TEST_F(GNVProcessMonitorTest, AdoptsAnEngineWhoseExecutableWasReplaced) {
  StartPreferences();
  NewMonitor().CheckProcesses();
  const int pid = EnginePid();
  tree_->ReplaceEngine();
  EXPECT_TRUE(GNVWatchedProcess::IsProcessOfExecutable(pid, Engine().GetExecutablePath()));
  StartPreferences();
  NewMonitor();
  EXPECT_EQ(EnginePid(), pid);
}

TEST_F(GNVProcessMonitorTest, DoesNotAdoptAStoredIdOfAnotherProgram) {
  test::ChildProcess other = test::ChildProcess::Sleeper();
  // Stores the sleeper's id as the engine's. It is not adopted, the first check starts a real
  // engine, and the sleeper is left running.
  StoreProcessIDInFile(other.Pid());
  StartPreferences();
  GNVProcessMonitor& monitor = NewMonitor();
  EXPECT_EQ(EnginePid(), -1);
  monitor.CheckProcesses();
  EXPECT_GT(EnginePid(), 0);
  EXPECT_NE(EnginePid(), other.Pid());
  EXPECT_TRUE(test::IsAlive(other.Pid()));
}

// The engine has been through only one check and was never seen running, yet Quit still reaches
// it. The state is kQuitting until the engine has gone.
TEST_F(GNVProcessMonitorTest, QuitReachesAnEngineStartedSinceTheLastCheck) {
  StartPreferences();
  GNVProcessMonitor& monitor = NewMonitor();
  monitor.CheckProcesses();
  const int pid = EnginePid();
  ASSERT_TRUE(WaitUntilEngineListens());
  monitor.Quit();
  EXPECT_EQ(monitor.GetState(), GNVProcessMonitor::kQuitting);
  EXPECT_FALSE(monitor.IsDone());
  ASSERT_TRUE(test::WaitFor([pid] { return !test::IsAlive(pid); }));
  monitor.CheckProcesses();  // dropped, not restarted, no crash reported
  EXPECT_TRUE(monitor.IsDone());
  EXPECT_EQ(StoredProcessID(), -1);
  EXPECT_EQ(test::CountContaining(LogLines(), kRestartedText), 0);
}

TEST_F(GNVProcessMonitorTest, QuitIsSentAgainUntilDeliveredAndNotAfter) {
  // Not listening yet: the first request is refused.
  StartPreferences(
      {{"StartupPreferences/Server ExtraArguments", EngineArguments("--listen-after 1000")}});
  GNVProcessMonitor& monitor = NewMonitor();
  monitor.CheckProcesses();
  const int pid = EnginePid();
  monitor.Quit();
  // Each check sends the quit again until it is delivered; exactly one quit reaches the engine.
  EXPECT_TRUE(test::WaitFor([&] {
    monitor.CheckProcesses();
    return monitor.IsDone();
  }));
  EXPECT_EQ(test::CountContaining(EngineEvents(), "quit"), 1);
  EXPECT_FALSE(test::IsAlive(pid));

  // An engine that took the request and goes on is waited for, not asked
  // again.
  StartPreferences(
      {{"StartupPreferences/Server ExtraArguments", EngineArguments("--keep-running")}});
  // This engine takes the quit and keeps running. Later checks wait for it and do not ask again,
  // so only two quits were delivered over both engines.
  GNVProcessMonitor& second = NewMonitor();
  second.CheckProcesses();
  ASSERT_TRUE(WaitUntilEngineListens(2));
  second.Quit();
  for (int i = 0; i < 3; ++i)
    second.CheckProcesses();
  EXPECT_FALSE(second.IsDone());
  EXPECT_EQ(test::CountContaining(EngineEvents(), "quit"), 2);
}

TEST_F(GNVProcessMonitorTest, TerminatedEngineIsReportedAndDropped) {
  StartPreferences();
  GNVProcessMonitor& monitor = NewMonitor();
  monitor.CheckProcesses();
  monitor.CheckProcesses();
  const int pid = EnginePid();
  // Terminating leaves the monitor running and marks the record stopped. Once the engine ends, it
  // is dropped, its id is stored as -1, and its end is logged once with the crash text; nothing is
  // started.
  monitor.TerminateWatchedProcesses();
  EXPECT_EQ(monitor.GetState(), GNVProcessMonitor::kRunning);
  EXPECT_TRUE(Engine().IsStopped());
  ASSERT_TRUE(test::WaitFor([pid] { return !test::IsAlive(pid); }));
  monitor.CheckProcesses();
  EXPECT_TRUE(monitor.GetWatchedProcesses().IsEmpty());
  EXPECT_EQ(StoredProcessID(), -1);
  EXPECT_EQ(test::CountContaining(LogLines(), kRestartedText), 1);
  EXPECT_TRUE(tree_->RunningEngines().empty());
}

TEST_F(GNVProcessMonitorTest, RestartQuitsTheEngineAndStartsItAfterOneCheck) {
  StartPreferences();
  GNVProcessMonitor& monitor = NewMonitor();
  monitor.CheckProcesses();
  monitor.CheckProcesses();
  const int pid = EnginePid();
  ASSERT_TRUE(WaitUntilEngineListens());
  // Restarting quits the engine. The next check keeps the record with id -1 and goes to kStarting;
  // the check after that starts a new engine. No crash is reported.
  monitor.RestartWatchedProcesses();
  EXPECT_EQ(monitor.GetState(), GNVProcessMonitor::kRestarting);
  ASSERT_TRUE(test::WaitFor([pid] { return !test::IsAlive(pid); }));

  monitor.CheckProcesses();  // kept with id -1, nothing started
  EXPECT_EQ(monitor.GetState(), GNVProcessMonitor::kStarting);
  EXPECT_EQ(StoredProcessID(), -1);
  EXPECT_TRUE(tree_->RunningEngines().empty());
  monitor.CheckProcesses();
  EXPECT_GT(EnginePid(), 0);
  EXPECT_NE(EnginePid(), pid);
  EXPECT_EQ(test::CountContaining(LogLines(), kRestartedText), 0);
}

TEST_F(GNVProcessMonitorTest, StopMonitoringMatchesNameAndInstanceExactly) {
  StartPreferences();
  GNVProcessMonitor& monitor = NewMonitor();
  monitor.CheckProcesses();
  const int pid = EnginePid();
  // Names are compared with case, and an instance of "1" does not match the engine's empty
  // instance.
  monitor.StopMonitoringProcess(GString("corvane fullnorvik server"), GString(""));
  monitor.StopMonitoringProcess(GString(kServerName), GString("1"));
  EXPECT_EQ(monitor.GetWatchedProcesses().GetCount(), 1);
  // Removing the record does not signal the engine, and its stored id stays in the session file.
  monitor.StopMonitoringProcess(GString(kServerName), GString());
  EXPECT_TRUE(monitor.GetWatchedProcesses().IsEmpty());
  EXPECT_TRUE(test::IsAlive(pid));  // not signalled
  EXPECT_EQ(StoredProcessID(), pid);
}

TEST_F(GNVProcessMonitorTest, StartsLowPriorityEnginesWithTheirNiceValue) {
  const struct {
    const char* option;
    int nice;
  } cases[] = {{"LowPriority", 10}, {"LowestPriority", 19}, {"", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option);
    StartPreferences({{"StartupPreferences/Server WatchdogOptions", c.option}});
    NewMonitor().CheckProcesses();
    EXPECT_EQ(test::NiceValue(EnginePid()), c.nice);
    // Kills the engine so the next case starts a new one.
    Crash();
  }
}

TEST_F(GNVProcessMonitorTest, EngineInheritsNoDescriptorOfTheWatchdog) {
  // Descriptors opened without close-on-exec, as a library may open them.
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  // Gives a descriptor's inode as text; under /proc the targets of pipes and sockets carry that
  // number.
  auto target = [](int fd) {
    struct stat info;
    fstat(fd, &info);
    return std::to_string(info.st_ino);
  };
  const std::string pipeInode = target(pipeEnds[0]);
  const std::string socketInode = target(listener);

  StartPreferences();
  NewMonitor().CheckProcesses();
  const int pid = EnginePid();
  ASSERT_TRUE(WaitUntilEngineListens());
  // No descriptor of the engine may point at the test's pipe or socket.
  for (const std::string& open : test::OpenDescriptorTargets(pid)) {
    EXPECT_EQ(open.find(pipeInode), std::string::npos) << open;
    EXPECT_EQ(open.find(socketInode), std::string::npos) << open;
  }
  // The start did not set close-on-exec on the test's own descriptor.
  EXPECT_NE(fcntl(pipeEnds[0], F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);  // ours untouched
  close(pipeEnds[0]);
  close(pipeEnds[1]);
  close(listener);
}

}  // namespace
