// Child processes for tests that need real processes in given states.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace test {

// A forked child. Unless it was reaped, the destructor kills (SIGKILL) and
// reaps it, so no test leaves a process behind. Its id is signalled only
// while it is unreaped, so that it cannot have been reused.
class ChildProcess {
 public:
  // The child runs body and ends with _exit(its result); it must not return
  // into the test.
  static ChildProcess Fork(const std::function<int()>& body);
  // The child executes program with the arguments (argv[0] is program);
  // exit code 127 when it cannot.
  static ChildProcess Exec(const std::string& program, const std::vector<std::string>& arguments);
  // A child that waits for signals until it is ended.
  static ChildProcess Sleeper();

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&&) = delete;
  ~ChildProcess();

  pid_t Pid() const { return pid_; }

  // Waits (at most about ten seconds) until the child has ended, without
  // reaping it: it stays a zombie. False on time-out.
  bool WaitUntilEnded();
  // Waits until the kernel reports the child's state letter (e.g. 'T'
  // stopped, 'S' sleeping) or its command name; false on time-out.
  bool WaitUntilState(char state);
  bool WaitUntilCommand(const std::string& command);
  // Reaps the ended child (waiting about a minute at most) and returns the
  // wait status; -1 when it is no longer our child, or when it had not ended
  // in time (it is then killed and reaped).
  int Reap();
  // True while the child is ours to reap (running or a zombie); false once
  // it was reaped, here or by the code under test. Never waits.
  bool IsUnreaped();

 private:
  explicit ChildProcess(pid_t pid) : pid_(pid) {}
  pid_t pid_;
  bool reaped_ = false;
};

// A process id that no process can have (above the kernel's pid_max), for
// questions about a process that does not exist without signalling or
// asking about a reused id.
pid_t UnusedPid();

// Sends signal to pid when isTarget(pid) holds. The process is held by a
// process descriptor from before the check until the signal, so a process
// that ended meanwhile and whose id was reused is never signalled. True when
// the signal was sent.
bool SignalIf(pid_t pid, int signal, const std::function<bool(pid_t)>& isTarget);
// As SignalIf with SIGKILL, then waits (bounded) until that process has
// ended. True when it was signalled and has ended.
bool KillAndWaitIf(pid_t pid, const std::function<bool(pid_t)>& isTarget);

// The process's state letter from /proc/<pid>/stat, 0 when unreadable.
char ProcessState(pid_t pid);

// Polls condition every few milliseconds for at most about ten seconds.
bool WaitFor(const std::function<bool()>& condition);

}  // namespace test
