// The program's entry: the exit codes of a framework that cannot start and
// of an exception that reaches it, each run in a forked child.
#include "GNVMain.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

#include "GFramework.h"
#include "GNVCommandLine.h"
#include "GflFlavorData.h"
#include "TestChildProcess.h"
#include "WatchdogTestSupport.h"

namespace {

class GNVMainTest : public watchdog_test::WatchdogStartTest {
 protected:
  void TearDown() override {
    SetStartUpForTesting(nullptr);
    WatchdogStartTest::TearDown();
  }

  // Runs body in a child whose standard error goes to a file; its exit code,
  // or -1 when it did not exit.
  int RunInChild(const std::function<int()>& body) {
    const std::string errors = Errors();
    test::ChildProcess child = test::ChildProcess::Fork([&] {
      const int fd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0 || ::dup2(fd, 2) < 0)
        return 98;
      return body();
    });
    if (!child.WaitUntilEnded())
      return -1;
    const int status = child.Reap();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string Errors() const { return root_ + "/stderr.txt"; }
};

int gFrameworkCount = 0;

// Sets up as far as the log file, then fails outside the framework's family.
void StartUpAndThrow() {
  GNVPreferences::Create();
  OpenLogFile();
  gFrameworkCount = FrameworkNestingCountForTesting();
  throw std::runtime_error("no room left");
}

TEST_F(GNVMainTest, ExceptionOutsideTheFrameworkIsReportedAndCleanedUpWithExitCodeOne) {
  char program[] = "/opt/Watchdog";
  char* argv[] = {program, nullptr};
  const int code = RunInChild([&] {
    SetStartUpForTesting(StartUpAndThrow);
    const int result = WatchdogMain(1, argv);
    // ShutdownLogging and ExitFramework have run.
    if (GetFlavorData() != nullptr || FrameworkNestingCountForTesting() != gFrameworkCount - 1)
      return 97;
    return result;
  });
  EXPECT_EQ(code, 1);
  const std::string errors = watchdog_test::ReadFileText(Errors());
  EXPECT_NE(errors.find("Watchdog error: "), std::string::npos) << errors;
  EXPECT_NE(errors.find("no room left"), std::string::npos) << errors;
  const std::string log = watchdog_test::ReadFileText(Folder() + "/log.txt");
  EXPECT_NE(log.find(": Watchdog error: "), std::string::npos) << log;
  EXPECT_NE(log.find("no room left\n"), std::string::npos) << log;
}

TEST_F(GNVMainTest, FrameworkThatCannotStartEndsWithSeventy) {
  char program[] = "/opt/Watchdog";
  char* argv[] = {program, nullptr};
  const int code = RunInChild([&] {
    while (FrameworkNestingCountForTesting() > 0)
      ExitFramework();
    SetStartFailureForTesting(1);
    return WatchdogMain(1, argv);
  });
  EXPECT_EQ(code, kFrameworkFailedExitCode);
  EXPECT_EQ(kFrameworkFailedExitCode, 70);
  EXPECT_FALSE(std::filesystem::exists(Folder() + "/log.txt"));
}

}  // namespace
