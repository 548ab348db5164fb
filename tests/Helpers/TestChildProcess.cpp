// Forked children for process tests: always killed and reaped in the end.
#include "TestChildProcess.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace test {

bool WaitFor(const std::function<bool()>& condition) {
  for (int i = 0; i < 2000; ++i) {
    if (condition())
      return true;
    struct timespec pause = {0, 5 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
  return condition();
}

pid_t UnusedPid() {
  std::ifstream in("/proc/sys/kernel/pid_max");
  long pidMax = 0;
  if (!(in >> pidMax) || pidMax <= 0)
    pidMax = 4194304;  // the kernel's upper limit
  return static_cast<pid_t>(pidMax + 1);
}

namespace {

// Through syscall(): Debian 12's first glibc declares the pidfd wrappers
// without C linkage, so C++ callers could not link against them.
int OpenPidFd(pid_t pid) {
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0u));
}

int SendPidFdSignal(int fd, int signal) {
  return static_cast<int>(syscall(SYS_pidfd_send_signal, fd, signal, nullptr, 0u));
}

// Signals the process of pid when isTarget(pid) holds; with waitForEnd, also
// waits until it has ended.
bool SignalHeldProcess(pid_t pid,
                       int signal,
                       const std::function<bool(pid_t)>& isTarget,
                       bool waitForEnd) {
  if (pid <= 0)
    return false;
  const int fd = OpenPidFd(pid);
  if (fd < 0)
    return false;
  // Checked after the descriptor was taken: while the held process has not
  // been reaped, pid still names it.
  bool done = isTarget(pid) && SendPidFdSignal(fd, signal) == 0;
  if (done && waitForEnd) {
    // The descriptor becomes readable when the process ends.
    done = WaitFor([fd] {
      pollfd ended = {fd, POLLIN, 0};
      return poll(&ended, 1, 0) == 1;
    });
  }
  close(fd);
  return done;
}

}  // namespace

bool SignalIf(pid_t pid, int signal, const std::function<bool(pid_t)>& isTarget) {
  return SignalHeldProcess(pid, signal, isTarget, false);
}

bool KillAndWaitIf(pid_t pid, const std::function<bool(pid_t)>& isTarget) {
  return SignalHeldProcess(pid, SIGKILL, isTarget, true);
}

char ProcessState(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size())
    return 0;
  return stat[close + 2];
}

ChildProcess ChildProcess::Fork(const std::function<int()>& body) {
  pid_t pid = fork();
  if (pid == 0) {
    int code = 126;
    try {
      code = body();
    } catch (...) {
    }
    _exit(code);  // never exit(): the test process's exit handlers are not ours
  }
  return ChildProcess(pid);
}

ChildProcess ChildProcess::Exec(const std::string& program,
                                const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  return ChildProcess(pid);
}

ChildProcess ChildProcess::Sleeper() {
  return Fork([] {
    for (;;)
      pause();
    return 0;
  });
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(other.pid_), reaped_(other.reaped_) {
  other.pid_ = -1;
}

ChildProcess::~ChildProcess() {
  if (pid_ <= 0 || reaped_)
    return;
  int status = 0;
  // Only a child that is still ours may be signalled: its id cannot have
  // been reused while it is unreaped.
  if (waitpid(pid_, &status, WNOHANG) == 0) {
    kill(pid_, SIGKILL);
    while (waitpid(pid_, &status, 0) == -1 && errno == EINTR) {
    }
  }
}

bool ChildProcess::WaitUntilEnded() {
  return WaitFor([this] {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == pid_;
  });
}

bool ChildProcess::WaitUntilState(char state) {
  return WaitFor([this, state] { return ProcessState(pid_) == state; });
}

bool ChildProcess::WaitUntilCommand(const std::string& command) {
  return WaitFor([this, &command] {
    std::ifstream in("/proc/" + std::to_string(pid_) + "/comm");
    std::string line;
    std::getline(in, line);
    return line == command;
  });
}

int ChildProcess::Reap() {
  if (reaped_)
    return -1;
  // Bounded: a child still running after about a minute is killed, and the
  // caller sees -1 instead of a test that never ends.
  int status = 0;
  pid_t reaped = 0;
  for (int i = 0; i < 12000 && reaped == 0; ++i) {
    reaped = waitpid(pid_, &status, WNOHANG);
    if (reaped == -1 && errno == EINTR)
      reaped = 0;
    if (reaped == 0) {
      struct timespec pause = {0, 5 * 1000 * 1000};
      nanosleep(&pause, nullptr);
    }
  }
  if (reaped == 0) {
    kill(pid_, SIGKILL);
    while (waitpid(pid_, &status, 0) == -1 && errno == EINTR) {
    }
    reaped_ = true;
    return -1;
  }
  reaped_ = true;
  return reaped == pid_ ? status : -1;
}

bool ChildProcess::IsUnreaped() {
  if (reaped_)
    return false;
  siginfo_t info{};
  int result;
  do {
    result = waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT);
  } while (result == -1 && errno == EINTR);
  reaped_ = result != 0;
  return !reaped_;
}

}  // namespace test
