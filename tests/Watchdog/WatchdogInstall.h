// A temporary install tree for running the real watchdog executable: its own
// data and config folders, the watchdog, and the engine stand-in at the
// engine's path, with a free port pair in the server's Qt settings.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace test {

// Drops every right of the calling (forked) process to those of uid.
bool BecomeUser(uid_t uid);

class WatchdogInstall {
 public:
  struct Options {
    bool startEngine = true;
    // The watchdog runs as this user (root only); the tree then lies in the
    // system's temporary folder and belongs to that user.
    uid_t user = 0;
    int soapTimeout = 2;
    // "MaxNumberOfRestarts", written when 0 or more.
    int maxNumberOfRestarts = -1;
    // More arguments for the engine, after its port and event file.
    std::string engineArguments = {};
    // More "ProcessMonitoring" settings, key and value.
    std::vector<std::pair<std::string, std::string>> monitoring = {};
  };

  // Writes CustomSettings.prefs with PingInterval 1, the SoapTimeout, and
  // the engine's port and event file as its arguments.
  WatchdogInstall() : WatchdogInstall(Options()) {}
  explicit WatchdogInstall(const Options& options);
  // Kills the watchdog and every engine it started.
  ~WatchdogInstall();
  WatchdogInstall(const WatchdogInstall&) = delete;
  WatchdogInstall& operator=(const WatchdogInstall&) = delete;

  // The server's Qt settings, as the watchdog reads them.
  void SetControlPort(int port);

  std::string PreferencesFolder() const;
  // The engine's process id stored in "SessionInfo.dat"; 0 when none is or
  // the file cannot be read.
  int StoredEnginePid() const;
  std::string Log() const;

  // Starts the watchdog with "-ds" and the arguments; its output goes to a
  // file.
  void Start(const std::vector<std::string>& arguments = {});
  // The same with standard output on the descriptor standardOutput (standard
  // error still goes to the file).
  void Start(const std::vector<std::string>& arguments, int standardOutput);
  // Runs the watchdog with exactly these arguments to its end; the exit code.
  int RunToEnd(const std::vector<std::string>& arguments);
  // The watchdog's exit code once it has ended within seconds; else it is
  // killed and the result is -1.
  int WaitForWatchdog(double seconds = 10);
  // SIGKILLs the running watchdog and reaps it.
  void KillWatchdog();

  pid_t WatchdogPid() const { return watchdogPid_; }
  int ControlPort() const { return controlPort_; }
  std::string Output() const;
  std::string Events() const;

  // Engine pids in start order, from its event lines.
  std::vector<pid_t> EnginePids() const;
  // The engine's event lines starting with word.
  size_t CountEngineEvents(const std::string& word) const;
  // Waits until the engine has logged count lines starting with word.
  bool WaitForEngineEvents(const std::string& word, size_t count) const;
  bool WaitForEngineStarts(size_t count) const { return WaitForEngineEvents("listen ", count); }

  static bool IsEngineRunning(pid_t pid);

 private:
  void WritePreferences(const Options& options);
  pid_t Spawn(const std::vector<std::string>& argv, int standardOutput = -1);
  static int WaitForExit(pid_t pid, double seconds);

  uid_t user_;
  std::string root_;
  std::string watchdog_;
  std::string events_;
  int controlPort_;
  int enginePort_;
  pid_t watchdogPid_ = -1;
};

}  // namespace test
