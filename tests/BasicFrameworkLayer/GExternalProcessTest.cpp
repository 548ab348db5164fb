/*
 * Checks the process handle GExternalProcess and its platform part PMacExternalProcessImp against
 * real child processes. It covers signalling, reaping and exit codes, stopped and foreign
 * processes, the priority of every thread, and launching a script with quoted or verbatim
 * arguments. Children come from fork helpers, and results are read through wait statuses, /proc
 * task lists and getpriority. A handle holding pid 0 stands for no process: Launch fills the pid
 * in, while Terminate or collecting an ended child sets it back to 0. The launch fixture writes a
 * shell script that records its arguments in a file beside it.
 */
#include "GExternalProcess.h"

#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "GEncoding.h"
#include "GException.h"
#include "GPathName.h"
#include "TestChildProcess.h"
#include "TestEnvironment.h"
#include "TestExceptions.h"
#include "TestSanitizers.h"

namespace fs = std::filesystem;

namespace {

class GExternalProcessTest : public ::testing::Test {};

// Folds a wait status into one number. A normal exit gives its exit code; a killed child gives
// 1000 plus the signal, so SIGTERM (15) gives 1015.
int ExitStatusOf(test::ChildProcess& child) {
  int status = child.Reap();
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
}

// Lists the thread ids of pid from /proc/<pid>/task. If the directory cannot be read, the error
// code is swallowed and the list comes back empty.
std::vector<pid_t> TasksOf(pid_t pid) {
  std::vector<pid_t> tasks;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    tasks.push_back(std::stoi(entry.path().filename().string()));
  }
  return tasks;
}

TEST_F(GExternalProcessTest, NeverActsWithoutAProcess) {
  // In a process group of its own, so that a stray kill(0, ...) hits only it.
  test::ChildProcess probe = test::ChildProcess::Fork([] {
    setpgid(0, 0);
    // Any true return counts as a failure. Exit codes 1 and 2 tell apart a failure of the public
    // handle from one of the platform part.
    GExternalProcess none(0);
    if (none.SetPriority(10) || none.Terminate())
      return 1;
    // Zero and negative ids are all stored as 0, so none of the calls acts on a process.
    for (int pid : {0, -1, -4242}) {
      PMacExternalProcessImp imp(pid);
      if (imp.GetPID() != 0 || imp.SetPriority(10) || imp.IsRunning() || imp.Terminate())
        return 2;
    }
    return 0;
  });
  EXPECT_EQ(ExitStatusOf(probe), 0);
}

TEST_F(GExternalProcessTest, TerminatesOnceAndForgetsTheProcess) {
  test::ChildProcess child = test::ChildProcess::Sleeper();
  PMacExternalProcessImp imp(child.Pid());
  // Terminate signals once and clears the pid, so a second call finds nothing to signal.
  EXPECT_TRUE(imp.Terminate());
  EXPECT_EQ(imp.GetPID(), 0);
  EXPECT_FALSE(imp.Terminate());
  EXPECT_EQ(ExitStatusOf(child), 1000 + SIGTERM);

  // A process that does not exist cannot be signalled; the id is kept.
  const pid_t unused = test::UnusedPid();
  PMacExternalProcessImp gone(unused);
  EXPECT_FALSE(gone.Terminate());
  // A failed signal leaves the stored id in place, unlike a successful one.
  EXPECT_EQ(gone.GetPID(), unused);

  test::ChildProcess other = test::ChildProcess::Sleeper();
  EXPECT_TRUE(GExternalProcess(other.Pid()).Terminate());
  EXPECT_EQ(ExitStatusOf(other), 1000 + SIGTERM);
}

TEST_F(GExternalProcessTest, CollectsTheExitCodeOfAnEndedChild) {
  struct Case {
    const char* what;
    int exitCode;  // -1: killed by signal
    int signal;
    int expected;
  };
  // A normal exit reports its own code, and a signal reports 128 plus its number. For example,
  // SIGKILL (9) gives 137.
  const Case cases[] = {
      {"exit 3", 3, 0, 3},
      {"exit 0", 0, 0, 0},
      {"SIGKILL", -1, SIGKILL, 128 + SIGKILL},
      {"SIGTERM", -1, SIGTERM, 128 + SIGTERM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int code = c.exitCode;
    test::ChildProcess child = test::ChildProcess::Fork([code] {
      if (code >= 0)
        return code;
      // The child waits for signals forever, so only the kill below ends it.
      for (;;)
        pause();
    });
    PMacExternalProcessImp imp(child.Pid());
    if (c.signal != 0) {
      EXPECT_TRUE(imp.IsRunning());
      kill(child.Pid(), c.signal);
    }
    // Waits without reaping, so the handle is the one that collects the status.
    ASSERT_TRUE(child.WaitUntilEnded());
    EXPECT_FALSE(imp.IsRunning());
    // After collecting, the handle keeps the exit code and a zero pid. Asking again gives the same
    // answers.
    EXPECT_EQ(imp.GetExitCode(), c.expected);
    EXPECT_EQ(imp.GetPID(), 0);
    EXPECT_FALSE(imp.IsRunning());
    EXPECT_EQ(imp.GetExitCode(), c.expected);
    EXPECT_FALSE(child.IsUnreaped());  // the handle reaped it
  }
}

TEST_F(GExternalProcessTest, CountsAStoppedChildAsRunning) {
  test::ChildProcess child = test::ChildProcess::Sleeper();
  ASSERT_EQ(kill(child.Pid(), SIGSTOP), 0);
  // Waiting for /proc state T makes sure the child has actually stopped before the handle looks. A
  // stopped child counts as running and reports exit code 0.
  ASSERT_TRUE(child.WaitUntilState('T'));
  PMacExternalProcessImp imp(child.Pid());
  EXPECT_TRUE(imp.IsRunning());
  EXPECT_EQ(imp.GetPID(), child.Pid());
  EXPECT_EQ(imp.GetExitCode(), 0);
}

TEST_F(GExternalProcessTest, AsksAboutAProcessThatIsNotOurChild) {
  // Pid 1 always exists but is not a child of the test, so IsRunning must answer for it without
  // reaping it.
  EXPECT_TRUE(PMacExternalProcessImp(1).IsRunning());
  EXPECT_FALSE(PMacExternalProcessImp(test::UnusedPid()).IsRunning());
}

TEST_F(GExternalProcessTest, SetsThePriorityOfEveryThread) {
  SKIP_UNDER_TSAN("its own thread in the forked child changes the child's exact thread count");
  test::ChildProcess child = test::ChildProcess::Fork([] {
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i)
      threads.emplace_back([] {
        for (;;)
          pause();
      });
    for (;;)
      pause();
    return 0;
  });
  // Waits until the child shows four tasks, its main thread plus three sleepers, so that every
  // thread exists when SetPriority runs.
  ASSERT_TRUE(test::WaitFor([&] { return TasksOf(child.Pid()).size() == 4; }));

  EXPECT_TRUE(GExternalProcess(child.Pid()).SetPriority(7));
  for (pid_t task : TasksOf(child.Pid())) {
    SCOPED_TRACE(task);
    errno = 0;
    // getpriority can return -1 as a real value, so errno is cleared first; each task must report
    // 7.
    EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(task)), 7);
  }
}

TEST_F(GExternalProcessTest, RefusesToLowerTheNiceValueWithoutTheRight) {
  test::ChildProcess driver = test::ChildProcess::Fork([] {
    // Run as root, the driver first drops to uid and gid 65534, because root may lower nice
    // values. Exit code 10 marks a failed drop.
    if (geteuid() == 0) {
      const uid_t nobody = 65534;
      if (setgroups(0, nullptr) != 0 || setresgid(nobody, nobody, nobody) != 0 ||
          setresuid(nobody, nobody, nobody) != 0) {
        return 10;
      }
    }
    test::ChildProcess target = test::ChildProcess::Sleeper();
    GExternalProcess handle(target.Pid());
    // Raising the nice value to 10 is allowed. Going back down to 5 must be refused, and the
    // target must keep 10.
    if (!handle.SetPriority(10))
      return 1;
    if (handle.SetPriority(5))
      return 2;
    if (getpriority(PRIO_PROCESS, static_cast<id_t>(target.Pid())) != 10)
      return 3;
    return 0;
  });
  EXPECT_EQ(ExitStatusOf(driver), 0);
}

class GExternalProcessLaunchTest : public GExternalProcessTest {
 protected:
  void SetUp() override {
    GExternalProcessTest::SetUp();
    folder_ = test::MakeTempDir("launch");
    // Writes each argument it receives on a line of its own.
    script_ = folder_ + "/echo-args";
    std::ofstream(script_)
        << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.out\"\n";
    // Mode 0755 makes the script executable, so Launch can run it directly.
    chmod(script_.c_str(), 0755);
  }

  // Runs the program to its end; returns its exit code.
  int RunToEnd(PMacExternalProcessImp& imp) {
    // Polls until the handle sees the program end; GetExitCode then returns the collected code.
    EXPECT_TRUE(test::WaitFor([&] { return !imp.IsRunning(); }));
    return imp.GetExitCode();
  }

  std::vector<std::string> ReceivedArguments() {
    std::ifstream in(script_ + ".out");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
      lines.push_back(line);
    return lines;
  }

  // Wraps each string in a GString and appends them in order, so argument order is kept.
  static GArray<GString> Arguments(const std::vector<std::string>& texts) {
    GArray<GString> arguments;
    for (const std::string& text : texts) {
      GString argument(text.c_str());
      arguments.Append(&argument, 1);
    }
    return arguments;
  }

  std::string folder_;
  std::string script_;
};

TEST_F(GExternalProcessLaunchTest, PassesArgumentsQuotedOrVerbatim) {
  struct Case {
    bool verbatim;
    std::vector<std::string> sent;
    std::vector<std::string> received;
  };
  // The quoted form wraps each argument in double quotes and escapes quotes and backslashes. A tab
  // becomes a literal backslash-t, so x<TAB>y arrives as "x\ty". The verbatim form passes text
  // unchanged, and an empty list writes no lines.
  const Case cases[] = {
      {false,
       {"a b\"c", "x\ty", "back\\slash"},
       {"\"a b\\\"c\"", "\"x\\ty\"", "\"back\\\\slash\""}},
      {true, {"a b\"c", "x\ty", "back\\slash"}, {"a b\"c", "x\ty", "back\\slash"}},
      {true, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.verbatim);
    // Removing the output first keeps a launch that never ran from passing on the previous case's
    // lines.
    fs::remove(script_ + ".out");
    PMacExternalProcessImp imp(0);
    ASSERT_TRUE(imp.Launch(GPathName(script_.c_str()), Arguments(c.sent), 0, c.verbatim));
    EXPECT_GT(imp.GetPID(), 0);
    EXPECT_EQ(RunToEnd(imp), 0);
    EXPECT_EQ(ReceivedArguments(), c.received);
  }
}

TEST_F(GExternalProcessLaunchTest, RefusesArgumentsThatDoNotConvertExactly) {
  const uint16_t loneSurrogate[] = {'a', 0xD800, 'b', 0};
  struct Case {
    const char* what;
    GString argument;
  };
  const Case cases[] = {
      {"invalid UTF-8 byte", GString(std::string("ab\xFF-cd"), GUTF8Encoding::Get())},
      {"NUL", GString(std::string("a\0b", 3), GUTF8Encoding::Get())},
      {"lone surrogate", GString(loneSurrogate, GUnicodeEncoding::Get())},
  };
  for (const Case& c : cases) {
    for (bool verbatim : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (verbatim ? ", verbatim" : ", quoted"));
      GArray<GString> arguments = Arguments({"first"});
      arguments.Append(&c.argument, 1);
      PMacExternalProcessImp imp(0);
      // Each bad argument makes Launch throw 40004 in both forms, whether it holds an invalid
      // UTF-8 byte, an embedded NUL or a lone high surrogate. The pid stays 0, so no process
      // starts.
      EXPECT_EQ(
          test::CodeOf([&] { imp.Launch(GPathName(script_.c_str()), arguments, 0, verbatim); }),
          40004);
      EXPECT_EQ(imp.GetPID(), 0);
    }
  }
  // Text that converts exactly passes whole, in either form.
  GArray<GString> arguments;
  GString accented(std::string("caf\xC3\xA9"), GUTF8Encoding::Get());
  arguments.Append(&accented, 1);
  PMacExternalProcessImp imp(0);
  ASSERT_TRUE(imp.Launch(GPathName(script_.c_str()), arguments, 0, false));
  EXPECT_EQ(RunToEnd(imp), 0);
  // The quoted form still wraps the text in quotes, with the two UTF-8 bytes of é intact.
  EXPECT_EQ(ReceivedArguments(), std::vector<std::string>{"\"caf\xC3\xA9\""});
}

TEST_F(GExternalProcessLaunchTest, TakesAtMostThirtyArguments) {
  std::vector<std::string> thirty;
  for (int i = 0; i < 30; ++i)
    thirty.push_back(std::to_string(i));
  PMacExternalProcessImp imp(0);
  ASSERT_TRUE(imp.Launch(GPathName(script_.c_str()), Arguments(thirty), 0, true));
  EXPECT_EQ(RunToEnd(imp), 0);
  EXPECT_EQ(ReceivedArguments(), thirty);

  // A thirty-first argument makes Launch throw 40017, and the handle's pid stays 0.
  thirty.push_back("30");
  PMacExternalProcessImp tooMany(0);
  try {
    tooMany.Launch(GPathName(script_.c_str()), Arguments(thirty), 0, true);
    ADD_FAILURE() << "31 arguments were accepted";
  } catch (const GException& e) {
    EXPECT_EQ(e.GetCode(), 40017);
  }
  EXPECT_EQ(tooMany.GetPID(), 0);
}

TEST_F(GExternalProcessLaunchTest, ReportsProgramsThatCannotRun) {
  PMacExternalProcessImp imp(0);
  // A missing absolute program makes Launch return false with no pid. A relative path throws 40068
  // instead.
  EXPECT_FALSE(imp.Launch(GPathName((folder_ + "/missing").c_str()), Arguments({}), 0, true));
  EXPECT_EQ(imp.GetPID(), 0);

  try {
    imp.Launch(GPathName("relative/program"), Arguments({}), 0, true);
    ADD_FAILURE() << "a relative path was accepted";
  } catch (const GException& e) {
    EXPECT_EQ(e.GetCode(), 40068);
  }

  // A file that cannot be executed: the child ends with code 1.
  std::string plain = folder_ + "/not-executable";
  std::ofstream(plain) << "data\n";
  chmod(plain.c_str(), 0644);
  // Launch itself returns true here, so the failure to execute shows up only after the fork, in
  // the child's exit code.
  ASSERT_TRUE(imp.Launch(GPathName(plain.c_str()), Arguments({}), 0, true));
  EXPECT_EQ(RunToEnd(imp), 1);
}

}  // namespace
