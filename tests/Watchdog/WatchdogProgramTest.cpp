// End-to-end tests of the watchdog executable: each runs the real program in
// a temporary install tree, with the stand-in engine at the engine's path and
// a free port pair in the server's Qt settings.
#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <QSettings>
#include <QString>

#include <gtest/gtest.h>

#include "GEncoding.h"
#include "GException.h"
#include "GPathName.h"
#include "GPrefFileModule.h"
#include "GString.h"
#include "GflCustomization.h"
#include "LoopbackSockets.h"
#include "SoapTestPeers.h"
#include "TestChildProcess.h"
#include "TestEnvironment.h"
#include "TestFramework.h"
#include "TestSanitizers.h"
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

// Drops every right of the calling (forked) process to those of uid.
bool BecomeUser(uid_t uid) {
  const gid_t group = 65534;
  return setgroups(0, nullptr) == 0 && setresgid(group, group, group) == 0 &&
         setresuid(uid, uid, uid) == 0;
}

// One install tree with its own home folders, the watchdog and the engine.
class WatchdogInstall {
 public:
  struct Options {
    bool startEngine = true;
    // The watchdog runs as this user (root only); the tree then lies in the
    // system's temporary folder and belongs to that user.
    uid_t user = 0;
  };

  WatchdogInstall() : WatchdogInstall(Options()) {}
  explicit WatchdogInstall(const Options& options) : user_(options.user) {
    test::EnsureEncodings();
    if (user_ != 0) {
      root_ = (fs::temp_directory_path() / "fnwinstall-XXXXXX").string();
      if (mkdtemp(root_.data()) == nullptr)
        ADD_FAILURE() << "mkdtemp failed for " << root_;
    } else {
      root_ = test::MakeTempDir("install");
    }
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
    WritePreferences(options.startEngine);
    if (user_ != 0) {
      for (const auto& entry : fs::recursive_directory_iterator(root_))
        EXPECT_EQ(lchown(entry.path().c_str(), user_, 65534), 0) << entry.path();
      EXPECT_EQ(chown(root_.c_str(), user_, 65534), 0);
    }
  }

  ~WatchdogInstall() {
    if (watchdog_pid_ > 0) {
      kill(watchdog_pid_, SIGKILL);
      waitpid(watchdog_pid_, nullptr, 0);
    }
    for (pid_t pid : EnginePids())
      KillEngine(pid);
    if (user_ != 0) {
      std::error_code ignored;
      fs::remove_all(root_, ignored);
    }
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

  // The engine's process id stored in "SessionInfo.dat"; 0 when none is.
  int StoredEnginePid() const {
    GPrefFileModule stored(GPathName(GString((PreferencesFolder() + "/SessionInfo.dat").c_str(),
                                             GUTF8Encoding::Get())),
                           GUnicodeEncoding::Get());
    try {
      stored.Load();
    } catch (const GException&) {
      return 0;
    }
    return stored.GetValue(GBuffer("WatchedProcesses"), GBuffer("Server PID")).ToInt();
  }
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
  void WritePreferences(bool startEngine) {
    GPrefFileModule settings(
        GPathName(
            GString((PreferencesFolder() + "/CustomSettings.prefs").c_str(), GUTF8Encoding::Get())),
        GUnicodeEncoding::Get());
    settings.SetValue(GBuffer("ProcessMonitoring"), GBuffer("PingInterval"), GString("1"));
    settings.SetValue(GBuffer("ProcessMonitoring"), GBuffer("SoapTimeout"), GString("2"));
    const std::string arguments = "--port " + std::to_string(enginePort_) + " --events " + events_;
    settings.SetValue(GBuffer("StartupPreferences"), GBuffer("Server ExtraArguments"),
                      GString(arguments.c_str(), GUTF8Encoding::Get()));
    if (!startEngine)
      settings.SetValue(GBuffer("StartupPreferences"), GBuffer("Server Start"), GString("false"));
    settings.Flush();
  }

  // Everything the child needs is built before the fork: between fork and
  // exec the child of a threaded process calls only async-signal-safe
  // functions.
  pid_t Spawn(const std::vector<std::string>& argv) {
    const std::string output = root_ + "/output.txt";
    std::vector<std::string> environment{"HOME=" + root_, "XDG_DATA_HOME=" + root_ + "/data",
                                         "XDG_CONFIG_HOME=" + root_ + "/config"};
    for (char** variable = environ; *variable != nullptr; ++variable) {
      const std::string entry(*variable);
      if (entry.rfind("HOME=", 0) != 0 && entry.rfind("XDG_DATA_HOME=", 0) != 0 &&
          entry.rfind("XDG_CONFIG_HOME=", 0) != 0)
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
    const uid_t user = user_;
    const pid_t pid = fork();
    if (pid == 0) {
      const int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
      if (fd >= 0) {
        dup2(fd, 1);
        dup2(fd, 2);
      }
      if (user != 0 && !BecomeUser(user))
        _exit(126);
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

  static void KillEngine(pid_t pid) { test::SignalIf(pid, SIGKILL, &IsEngineRunning); }

  uid_t user_;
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
  EXPECT_TRUE(test::WaitFor([&] { return install.StoredEnginePid() == engine; }))
      << install.StoredEnginePid();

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
  // The watchdog reaps its engines: the id is checked while it is held.
  ASSERT_TRUE(test::SignalIf(first, SIGKILL, &WatchdogInstall::IsEngineRunning));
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

TEST(WatchdogProgramTest, InstallCreatesNothingAndUninstallQuitsAWatchdogIfOneRuns) {
  WatchdogInstall install;
  EXPECT_EQ(install.RunToEnd({"install"}), 0);
  EXPECT_FALSE(fs::exists(install.PreferencesFolder() + "/log.txt"));

  // With no watchdog to answer, both calls fail, uninstalling still succeeds
  // and no engine is started.
  EXPECT_EQ(install.RunToEnd({"uninstall"}), 0) << install.Output();
  EXPECT_TRUE(fs::exists(install.PreferencesFolder() + "/log.txt"));
  EXPECT_EQ(install.Events(), "");

  install.Start();
  ASSERT_TRUE(install.WaitForEngineStarts(1)) << install.Output();
  const pid_t engine = install.EnginePids().at(0);
  EXPECT_EQ(install.RunToEnd({"uninstall"}), 0);
  EXPECT_EQ(install.WaitForWatchdog(), 0) << install.Output();
  EXPECT_TRUE(test::WaitFor([&] { return !WatchdogInstall::IsEngineRunning(engine); }));
}

// Exit status of a forked peer that sends a Ping as user uid (0: as this
// process): 0 when it was answered, 1 when the connection ended unanswered.
int PingAsUser(int port, uid_t uid) {
  test::ChildProcess peer = test::ChildProcess::Fork([port, uid] {
    if (uid != 0 && !BecomeUser(uid))
      return 10;
    const std::string answer = test::SendRaw(port, Request("Ping"));
    return answer.find("PingResponse") != std::string::npos ? 0 : answer.empty() ? 1 : 2;
  });
  if (!peer.WaitUntilEnded())
    return -1;
  const int status = peer.Reap();
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(WatchdogProgramTest, ServesPeersOfItsOwnUserAndRootOnly) {
  if (geteuid() != 0)
    GTEST_SKIP() << "running processes as other users needs root";
  const uid_t nobody = 65534;
  WatchdogInstall install({.startEngine = false, .user = nobody});
  install.Start();
  ASSERT_TRUE(test::WaitFor([&] { return Answers(install.ControlPort(), "Ping"); }))
      << install.Output();

  const struct {
    uid_t peer;
    int status;
  } cases[] = {{nobody, 0}, {0, 0}, {nobody - 1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.peer);
    EXPECT_EQ(PingAsUser(install.ControlPort(), c.peer), c.status) << install.Output();
  }
  EXPECT_TRUE(test::WaitFor([&] {
    return install.Log().find("Refused a control connection") != std::string::npos;
  })) << install.Log();

  EXPECT_TRUE(Answers(install.ControlPort(), "Quit"));
  EXPECT_EQ(install.WaitForWatchdog(), 0) << install.Output();
}

int CountLines(const std::string& text, const std::string& part) {
  int count = 0;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line))
    count += line.find(part) != std::string::npos ? 1 : 0;
  return count;
}

TEST(WatchdogProgramTest, FailingAcceptBacksOffAndTheServiceGoesOn) {
  if (test::kAddressSanitizer)
    GTEST_SKIP() << "UBSan's type check opens a pipe, which fails with no descriptor left";
  WatchdogInstall install({.startEngine = false});
  install.Start();
  ASSERT_TRUE(test::WaitFor([&] { return Answers(install.ControlPort(), "Ping"); }))
      << install.Output();

  // With no descriptor left to the watchdog, a connection waits in the
  // backlog while every accept fails.
  const pid_t watchdog = install.WatchdogPid();
  rlimit old{};
  ASSERT_EQ(prlimit(watchdog, RLIMIT_NOFILE, nullptr, &old), 0);
  const rlimit none{0, old.rlim_max};
  ASSERT_EQ(prlimit(watchdog, RLIMIT_NOFILE, &none, nullptr), 0);
  const auto failing = std::chrono::steady_clock::now();
  std::string answer;
  std::thread peer([&] { answer = test::SendRaw(install.ControlPort(), Request("Ping")); });
  const std::string failure = "GNVSoapServer: ";
  const bool failed = test::WaitFor([&] { return CountLines(install.Output(), failure) >= 3; });
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - failing);
  const int failures = CountLines(install.Output(), failure);
  EXPECT_EQ(prlimit(watchdog, RLIMIT_NOFILE, &old, nullptr), 0);
  peer.join();
  ASSERT_TRUE(failed) << install.Output();
  // At least 100 ms between two attempts.
  EXPECT_LE(failures, waited.count() / 100 + 1) << "in " << waited.count() << " ms";

  // Once descriptors are free again, the waiting request is served.
  EXPECT_NE(answer.find("PingResponse"), std::string::npos) << answer << install.Output();
  EXPECT_TRUE(Answers(install.ControlPort(), "Quit"));
  EXPECT_EQ(install.WaitForWatchdog(), 0) << install.Output();
}

}  // namespace
