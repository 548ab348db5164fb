// Forked children for process tests: always killed and reaped in the end.
#include "TestChildProcess.h"

#include <errno.h>
#include <signal.h>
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

ChildProcess::ChildProcess(ChildProcess&& other) noexcept : pid_(other.pid_) {
  other.pid_ = -1;
}

ChildProcess::~ChildProcess() {
  if (pid_ <= 0)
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
  int status = 0;
  pid_t reaped;
  do {
    reaped = waitpid(pid_, &status, 0);
  } while (reaped == -1 && errno == EINTR);
  return reaped == pid_ ? status : -1;
}

}  // namespace test
