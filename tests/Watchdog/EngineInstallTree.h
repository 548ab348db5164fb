// A temporary install tree for tests that run the engine: the watchdog's
// application path points into it, and the test program that plays the
// engine lies at the engine's path beside it.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace test {

class EngineInstallTree {
 public:
  // Lays out <root>/Apps with the engine at
  // "FullNorvik_Service.app/Contents/MacOS/FullNorvik_Service" and points
  // the application path (id -5) at "<root>/Apps/FullNorvik Watchdog.app".
  // With worldReadable the folders are 0755 (for a child that drops its
  // rights); the tree then lies in the system's temporary folder.
  explicit EngineInstallTree(bool worldReadable = false);
  // Kills every process still running a program of the tree, restores the
  // application path and removes the tree.
  ~EngineInstallTree();
  EngineInstallTree(const EngineInstallTree&) = delete;
  EngineInstallTree& operator=(const EngineInstallTree&) = delete;

  const std::string& Root() const { return root_; }
  std::string EnginePath() const;
  // Replaces the engine file with a fresh copy (a new inode), as an update
  // does while the old engine still runs.
  void ReplaceEngine() const;
  // Removes the engine file.
  void RemoveEngine() const;

  // The ids of the running (not zombie) processes whose program lies in the
  // tree.
  std::vector<pid_t> RunningEngines() const;
  // SIGKILLs them and waits (bounded) until they are gone.
  void KillEngines() const;

 private:
  // pid runs (no zombie) a program of the tree.
  bool IsEngine(pid_t pid) const;

  std::string root_;
  bool removeRoot_;
};

// The nice value of a process from /proc/<pid>/stat; 0 when unreadable.
int NiceValue(pid_t pid);
// The targets of /proc/<pid>/fd/* ("pipe:[123]", "/dev/null", ...).
std::vector<std::string> OpenDescriptorTargets(pid_t pid);
// True when pid runs and is no zombie.
bool IsAlive(pid_t pid);
// The lines of a text file; empty when it cannot be read.
std::vector<std::string> ReadLines(const std::string& path);
// How many of the lines contain text.
int CountContaining(const std::vector<std::string>& lines, const std::string& text);

// Makes every GStopwatch read the monotonic clock plus an offset that tests
// move forward; restores the real clock when destroyed.
class ScopedStopwatchClock {
 public:
  ScopedStopwatchClock();
  ~ScopedStopwatchClock();
  ScopedStopwatchClock(const ScopedStopwatchClock&) = delete;
  ScopedStopwatchClock& operator=(const ScopedStopwatchClock&) = delete;
  void Advance(double seconds);
};

}  // namespace test
