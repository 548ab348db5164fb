// PMacExternalProcessImp on Linux: fork and execv, waitpid, setpriority on
// every thread, kill.
#include "GExternalProcess.h"

#include <errno.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "ConvertOSErr.h"
#include "GException.h"
#include "GFileSystemPrivate.h"
#include "GFrameworkMessageIds.h"
#include "GPathName.h"
#include "GPlatformUtilities.h"
#include "PFileManager.h"

using file_system_internal::ToSystemPath;
using file_system_internal::ToSystemText;

namespace {

// Whether a process that is not our child exists; the null signal answers
// EPERM for another user's process.
bool ProcessExists(pid_t pid) {
  return kill(pid, 0) == 0 || errno == EPERM;
}

}  // namespace

PMacExternalProcessImp::PMacExternalProcessImp(int pid) : pid_(pid > 0 ? pid : 0), exitCode_(0) {}

PMacExternalProcessImp::~PMacExternalProcessImp() = default;

bool PMacExternalProcessImp::Launch(const GPathName& program,
                                    const GArray<GString>& arguments,
                                    int /*reserved*/,
                                    bool verbatim) {
  program.CheckValid();
  if (!program.IsFile())
    return false;
  int count = arguments.GetCount();
  if (count > kMaxLaunchArguments)
    throw GSimpleException(kMsgBadParameter);

  // Everything the child needs is converted before fork: between fork and
  // exec only async-signal-safe calls are allowed. A text that does not
  // become UTF-8 exactly (an invalid byte, a NUL) is refused rather than
  // passed on cut.
  std::vector<std::string> texts(static_cast<size_t>(count) + 1);
  if (!ToSystemPath(program, &texts[0]))
    ConvertOSErr(kBdNamErr);
  for (int i = 0; i < count; ++i) {
    std::string& text = texts[static_cast<size_t>(i) + 1];
    // Checked before escaping, which would cut the text at a bad byte.
    if (!ToSystemText(arguments[i], &text))
      ConvertOSErr(kBdNamErr);
    if (!verbatim) {
      GString argument = arguments[i];
      argument.EscapeAndQuote();
      if (!ToSystemText(argument, &text))
        ConvertOSErr(kBdNamErr);
    }
  }
  char* argv[kMaxLaunchArguments + 2];
  for (int i = 0; i <= count; ++i)
    argv[i] = texts[static_cast<size_t>(i)].data();
  argv[count + 1] = nullptr;

  pid_t child = fork();
  if (child == -1)
    return false;
  if (child == 0) {
    execv(argv[0], argv);
    _exit(1);
  }
  pid_ = child;
  exitCode_ = 0;
  SleepMilliseconds(100);
  return true;
}

bool PMacExternalProcessImp::IsRunning() {
  if (pid_ <= 0)
    return false;
  int status = 0;
  pid_t reported;
  do {
    reported = waitpid(pid_, &status, WNOHANG);
  } while (reported == -1 && errno == EINTR);
  if (reported == pid_) {
    if (WIFEXITED(status)) {
      exitCode_ = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
      exitCode_ = 128 + WTERMSIG(status);
    }
    pid_ = 0;
    return false;
  }
  if (reported == 0)
    return true;
  // Not our child (or reaped elsewhere): it runs as long as it exists.
  return ProcessExists(pid_);
}

int PMacExternalProcessImp::GetExitCode() {
  return exitCode_;
}

bool PMacExternalProcessImp::SetPriority(int priority) {
  if (pid_ <= 0)
    return false;
  // A nice value belongs to one thread: set it on each of them.
  std::vector<PFolderEntry> tasks;
  std::string taskFolder = "/proc/" + std::to_string(pid_) + "/task";
  if (PFileManager::ListFolder(taskFolder.c_str(), &tasks) != kNoErr || tasks.empty()) {
    return setpriority(PRIO_PROCESS, static_cast<id_t>(pid_), priority) == 0;
  }
  bool anySet = false;
  bool refused = false;
  for (const PFolderEntry& task : tasks) {
    char* end = nullptr;
    unsigned long tid = strtoul(task.name.c_str(), &end, 10);
    if (end == task.name.c_str() || *end != '\0' || tid == 0)
      continue;
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(tid), priority) == 0) {
      anySet = true;
    } else if (errno != ESRCH) {  // a thread that ended meanwhile needs nothing
      refused = true;
    }
  }
  return anySet && !refused;
}

bool PMacExternalProcessImp::Terminate() {
  if (pid_ <= 0)
    return false;
  if (kill(pid_, SIGTERM) != 0)
    return false;
  pid_ = 0;
  return true;
}

int PMacExternalProcessImp::GetPID() {
  return pid_;
}
