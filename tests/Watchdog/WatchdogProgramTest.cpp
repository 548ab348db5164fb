// End-to-end tests of the watchdog executable: each runs the real program in
// a temporary install tree, with the stand-in engine at the engine's path and
// a free port pair in the server's Qt settings.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <QSettings>
#include <QString>

#include <gtest/gtest.h>

#include "GEncoding.h"
#include "GPathName.h"
#include "GPrefFileModule.h"
#include "GString.h"
#include "GflCustomization.h"
#include "LoopbackSockets.h"
#include "SoapTestPeers.h"
#include "TestChildProcess.h"
#include "TestEnvironment.h"
#include "TestFramework.h"
#include "WatchdogTestSupport.h"

namespace fs = std::filesystem;

namespace {

using watchdog_test::ReadFileText;

using test::IdleConnection;
using test::PortHolder;

std::string Request(const std::string& operation) {
  return test::Envelope("<GNV:" + operation + "/>");
}

bool Answers(int port, const std::string& operation) {
  return test::SendRaw(port, Request(operation)).find(operation + "Response") != std::string::npos;
}

// One install tree with its own home folders, the watchdog and the engine.
class WatchdogInstall {
 public:
  WatchdogInstall() {
    test::EnsureEncodings();
    root_ = test::MakeTempDir("install");
    fs::create_directories(root_ + "/data");
    fs::create_directories(root_ + "/config");
    watchdog_ = root_ + "/Watchdog";
    fs::copy_file(WATCHDOG_EXECUTABLE, watchdog_);
    const std::string engineFolder = root_ + "/FullNorvik_Service.app/Contents/MacOS";
    fs::create_directories(engineFolder);
    fs::copy_file(FAKE_ENGINE_PATH, engineFolder + "/FullNorvik_Service");
    events_ = root_ + "/engine-events.txt";
    controlPort_ = test::UnusedPort();
    enginePort_ = test::UnusedPort();
    SetControlPort(controlPort_);
    WritePreferences();
  }

  ~WatchdogInstall() {
    if (watchdog_pid_ > 0) {
      kill(watchdog_pid_, SIGKILL);
      waitpid(watchdog_pid_, nullptr, 0);
    }
    for (pid_t pid : EnginePids())
      KillEngine(pid);
  }

  // The server's Qt settings, as the watchdog reads them.
  void SetControlPort(int port) {
    const QString organization = GetCustomizedCompanyName(3, 1);
    const QString application = GetCustomizedDesignerName(3, 1);
    const QString path =
        QString::fromStdString(root_ + "/config/") + organization + "/" + application + ".conf";
    QSettings settings(path, QSettings::IniFormat);
    settings.setValue("InternalCommunication/PortForListeningByWatchdog", port);
    settings.setValue("InternalCommunication/PortForWatchdogServer", enginePort_);
    settings.sync();
  }

  std::string PreferencesFolder() const { return root_ + "/data/Corvane/FullNorvik Watchdog"; }
  std::string Log() const { return ReadFileText(PreferencesFolder() + "/log.txt"); }

  // Starts the watchdog with "-ds" and the arguments; its output goes to a
  // file.
  void Start(const std::vector<std::string>& arguments = {}) {
    std::vector<std::string> argv{watchdog_, "-ds"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    watchdog_pid_ = Spawn(argv);
  }

  // Runs the watchdog with exactly these arguments to its end; the exit code.
  int RunToEnd(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{watchdog_};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const pid_t pid = Spawn(argv);
    return WaitForExit(pid);
  }

  // The watchdog's exit code once it has ended (bounded wait), -1 else.
  int WaitForWatchdog() {
    const int code = WaitForExit(watchdog_pid_);
    watchdog_pid_ = -1;
    return code;
  }

  pid_t WatchdogPid() const { return watchdog_pid_; }
  int ControlPort() const { return controlPort_; }
  std::string Output() const { return ReadFileText(root_ + "/output.txt"); }
  std::string Events() const { return ReadFileText(events_); }

  // Engine pids in start order, from its event lines.
  std::vector<pid_t> EnginePids() const {
    std::vector<pid_t> pids;
    std::istringstream lines(Events());
    std::string line;
    while (std::getline(lines, line)) {
      if (line.rfind("start ", 0) == 0)
        pids.push_back(static_cast<pid_t>(std::stol(line.substr(6))));
    }
    return pids;
  }

  // Waits until the engine has logged count lines starting with word.
  bool WaitForEngineEvents(const std::string& word, size_t count) {
    return test::WaitFor([&] {
      size_t seen = 0;
      std::istringstream lines(Events());
      std::string line;
      while (std::getline(lines, line))
        seen += line.rfind(word, 0) == 0 ? 1 : 0;
      return seen >= count;
    });
  }
  bool WaitForEngineStarts(size_t count) { return WaitForEngineEvents("listen ", count); }

  static bool IsEngineRunning(pid_t pid) {
    std::error_code error;
    const fs::path exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
    return !error && exe.filename() == "FullNorvik_Service" && test::ProcessState(pid) != 'Z';
  }

 private:
  void WritePreferences() {
    GPrefFileModule settings(
        GPathName(
            GString((PreferencesFolder() + "/CustomSettings.prefs").c_str(), GUTF8Encoding::Get())),
        GUnicodeEncoding::Get());
    settings.SetValue(GBuffer("ProcessMonitoring"), GBuffer("PingInterval"), GString("1"));
    settings.SetValue(GBuffer("ProcessMonitoring"), GBuffer("SoapTimeout"), GString("2"));
    const std::string arguments = "--port " + std::to_string(enginePort_) + " --events " + events_;
    settings.SetValue(GBuffer("StartupPreferences"), GBuffer("Server ExtraArguments"),
                      GString(arguments.c_str(), GUTF8Encoding::Get()));
    settings.Flush();
  }

  // Everything the child needs is built before the fork: between fork and
  // exec the child of a threaded process calls only async-signal-safe
  // functions.
  pid_t Spawn(const std::vector<std::string>& argv) {
    const std::string output = root_ + "/output.txt";
    std::vector<std::string> environment{"XDG_DATA_HOME=" + root_ + "/data",
                                         "XDG_CONFIG_HOME=" + root_ + "/config"};
    for (char** variable = environ; *variable != nullptr; ++variable) {
      const std::string entry(*variable);
      if (entry.rfind("XDG_DATA_HOME=", 0) != 0 && entry.rfind("XDG_CONFIG_HOME=", 0) != 0)
        environment.push_back(entry);
    }
    std::vector<char*> envp;
    for (std::string& entry : environment)
      envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<char*> args;
    for (const std::string& a : argv)
      args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      const int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
      if (fd >= 0) {
        dup2(fd, 1);
        dup2(fd, 2);
      }
      execve(args[0], args.data(), envp.data());
      _exit(127);
    }
    return pid;
  }

  static int WaitForExit(pid_t pid) {
    int status = 0;
    const bool ended = test::WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; });
    if (!ended) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  static void KillEngine(pid_t pid) {
    if (pid > 0 && IsEngineRunning(pid))
      kill(pid, SIGKILL);
  }

  std::string root_;
  std::string watchdog_;
  std::string events_;
  int controlPort_;
  int enginePort_;
  pid_t watchdog_pid_ = -1;
};

TEST(WatchdogProgramTest, QuitOverSoapEndsEngineAndWatchdogAfterPortMoveAndRefusals) {
  WatchdogInstall install;
  install.Start();
  ASSERT_TRUE(install.WaitForEngineStarts(1)) << install.Output();
  const pid_t engine = install.EnginePids().at(0);
  EXPECT_TRUE(WatchdogInstall::IsEngineRunning(engine));
  ASSERT_TRUE(test::WaitFor(
      [&] { return ReadFileText(install.PreferencesFolder() + "/SessionInfo.dat").size() > 0; }));

  // A request from a web page (Origin header) is refused and posts nothing.
  std::string post = test::HttpPost(Request("Quit"));
  post.insert(post.find("\r\n") + 2, "Origin: http://example.invalid\r\n");
  const std::string refused = test::SendRaw(install.ControlPort(), post);
  EXPECT_NE(refused.find("SOAP-ENV:Client"), std::string::npos) << refused;
  EXPECT_TRUE(test::WaitFor([&] { return install.Log().find("Origin") != std::string::npos; }));

  // The listener follows a changed port.
  const int newPort = test::UnusedPort();
  install.SetControlPort(newPort);
  ASSERT_TRUE(test::WaitFor([&] { return Answers(newPort, "Ping"); }));
  EXPECT_FALSE(Answers(install.ControlPort(), "Ping"));
  EXPECT_TRUE(WatchdogInstall::IsEngineRunning(engine));

  // An idle connection held open delays Quit by at most its time-out.
  IdleConnection idle(newPort);
  ASSERT_TRUE(idle.IsConnected());
  EXPECT_TRUE(Answers(newPort, "Quit"));
  EXPECT_EQ(install.WaitForWatchdog(), 0) << install.Output();
  EXPECT_NE(install.Events().find("\nquit"), std::string::npos)
      << install.Events() << install.Output();
  EXPECT_TRUE(test::WaitFor([&] { return !WatchdogInstall::IsEngineRunning(engine); }));
}

TEST(WatchdogProgramTest, RestartsAKilledEngineAndQuitsOnSigterm) {
  WatchdogInstall install;
  install.Start();
  ASSERT_TRUE(install.WaitForEngineStarts(1)) << install.Output();
  const pid_t first = install.EnginePids().at(0);
  // Two answered pings: a process check has seen the engine running since.
  ASSERT_TRUE(install.WaitForEngineEvents("ping", 2)) << install.Output();
  kill(first, SIGKILL);
  ASSERT_TRUE(install.WaitForEngineStarts(2)) << install.Output();
  const pid_t second = install.EnginePids().at(1);
  EXPECT_NE(first, second);
  EXPECT_TRUE(test::WaitFor([&] {
    return install.Log().find("has restarted") != std::string::npos;
  })) << install.Log()
      << install.Output();

  kill(install.WatchdogPid(), SIGTERM);
  EXPECT_EQ(install.WaitForWatchdog(), 0) << install.Output();
  EXPECT_TRUE(test::WaitFor([&] { return !WatchdogInstall::IsEngineRunning(second); }));
}

TEST(WatchdogProgramTest, ControlPortInUseAtStartEndsWithExitCodeOneAndALogLine) {
  WatchdogInstall install;
  PortHolder holder(install.ControlPort());
  ASSERT_TRUE(holder.IsBound());
  install.Start();
  EXPECT_EQ(install.WaitForWatchdog(), 1) << install.Output();
  EXPECT_NE(install.Log().find("communication error (SOAP)"), std::string::npos) << install.Log();
}

TEST(WatchdogProgramTest, HelpPrintsTheUsageAndCreatesNothing) {
  WatchdogInstall install;
  EXPECT_EQ(install.RunToEnd({"-h"}), 0);
  EXPECT_FALSE(install.Output().empty());
  EXPECT_FALSE(fs::exists(install.PreferencesFolder() + "/log.txt"));
  EXPECT_FALSE(fs::exists(install.PreferencesFolder() + "/SessionInfo.dat"));
}

TEST(WatchdogProgramTest, InstallCreatesNothingAndUninstallQuitsARunningWatchdog) {
  WatchdogInstall install;
  EXPECT_EQ(install.RunToEnd({"install"}), 0);
  EXPECT_FALSE(fs::exists(install.PreferencesFolder() + "/log.txt"));

  install.Start();
  ASSERT_TRUE(install.WaitForEngineStarts(1)) << install.Output();
  const pid_t engine = install.EnginePids().at(0);
  EXPECT_EQ(install.RunToEnd({"uninstall"}), 0);
  EXPECT_EQ(install.WaitForWatchdog(), 0) << install.Output();
  EXPECT_TRUE(test::WaitFor([&] { return !WatchdogInstall::IsEngineRunning(engine); }));
}

}  // namespace
