// PMacXProcessInfo on Linux: the process table read from the process file
// system, one entry per process folder.
#include "GProcessInfo.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "ConvertOSErr.h"
#include "GEncoding.h"
#include "PFileManager.h"

namespace {

// The kernel keeps this many bytes of a command name; a name that long may
// have been cut.
constexpr size_t kKernelCommandBytes = 15;
// The command-name bytes a match compares at most.
constexpr size_t kComparedCommandBytes = 16;

using ProcessLister = bool (*)(GBuffer& table, bool ownUserOnly);
using ProcessIdGetter = pid_t (*)();

// Set between framework start and stop.
std::atomic<ProcessLister> gProcessLister{nullptr};
std::atomic<ProcessIdGetter> gProcessIdGetter{nullptr};

std::string gProcRoot = "/proc";

std::string ProcessFolder(int pid) {
  return gProcRoot + "/" + std::to_string(pid);
}

// Reads a whole small file of the process file system. False when it cannot
// be opened or read (the process is gone, or its entry is hidden from us).
bool ReadProcFile(const std::string& path, std::string& contents) {
  int fd = -1;
  // These files never block; saying so spares the layer its blocking check.
  if (PFileManager::Open(path.c_str(), O_RDONLY | O_NONBLOCK, 0, &fd) != kNoErr)
    return false;
  contents.clear();
  bool ok = true;
  char chunk[4096];
  for (;;) {
    size_t done = 0;
    if (PFileManager::Read(fd, chunk, sizeof chunk, &done) != kNoErr) {
      ok = false;
      break;
    }
    contents.append(chunk, done);
    if (done < sizeof chunk)
      break;
  }
  PFileManager::Close(fd);
  return ok;
}

bool ParsePid(const std::string& text, int& pid) {
  if (text.empty() || text.size() > 9)
    return false;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9')
      return false;
    value = value * 10 + (c - '0');
  }
  pid = value;
  return value > 0;
}

// The command name and the one-letter state from <pid>/stat:
// "pid (command) S ...". The command may itself hold blanks and
// parentheses, so it ends at the last ')'.
bool ReadCommandAndState(int pid, std::string& command, char& state) {
  std::string stat;
  if (!ReadProcFile(ProcessFolder(pid) + "/stat", stat))
    return false;
  size_t open = stat.find('(');
  size_t close = stat.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open ||
      close + 2 >= stat.size()) {
    return false;
  }
  command.assign(stat, open + 1, close - open - 1);
  state = stat[close + 2];
  return true;
}

// The text after "<key>:" up to the line end in a <pid>/status file.
bool StatusField(const std::string& status, const char* key, std::string& value) {
  size_t keyLength = strlen(key);
  size_t at = 0;
  while (at < status.size()) {
    size_t end = status.find('\n', at);
    if (end == std::string::npos)
      end = status.size();
    if (end - at > keyLength && status.compare(at, keyLength, key) == 0 &&
        status[at + keyLength] == ':') {
      size_t begin = at + keyLength + 1;
      while (begin < end && (status[begin] == ' ' || status[begin] == '\t'))
        ++begin;
      value.assign(status, begin, end - begin);
      return true;
    }
    at = end + 1;
  }
  return false;
}

bool IsEnded(char state) {
  return state == 'Z' || state == 'X' || state == 'x';
}

// The effective user of a process.
bool ReadEffectiveUser(int pid, uid_t& user) {
  std::string status, uids;
  if (!ReadProcFile(ProcessFolder(pid) + "/status", status) || !StatusField(status, "Uid", uids)) {
    return false;
  }
  // Real, effective, saved and file-system ids, separated by tabs.
  size_t gap = uids.find_first_of(" \t");
  if (gap == std::string::npos)
    return false;
  user = static_cast<uid_t>(strtoul(uids.c_str() + gap, nullptr, 10));
  return true;
}

bool ListProcesses(GBuffer& table, bool ownUserOnly) {
  table.SetLength(0);
  std::vector<PFolderEntry> entries;
  if (PFileManager::ListFolder(gProcRoot.c_str(), &entries) != kNoErr)
    return false;
  // The kernel lists processes by ascending id; keep that order whatever
  // the folder reports.
  std::vector<int> pids;
  for (const PFolderEntry& entry : entries) {
    int pid = 0;
    if (ParsePid(entry.name, pid))
      pids.push_back(pid);
  }
  std::sort(pids.begin(), pids.end());
  uid_t self = getuid();
  std::string command;
  for (int pid : pids) {
    char state = 0;
    // Entries that vanish or are hidden while we read are simply not listed.
    if (!ReadCommandAndState(pid, command, state) || IsEnded(state))
      continue;
    if (ownUserOnly) {
      uid_t user = 0;
      if (!ReadEffectiveUser(pid, user) || user != self)
        continue;
    }
    PMacXProcessInfo::ProcessRecord record{};
    record.pid = pid;
    memcpy(record.command, command.data(), std::min(command.size(), kKernelCommandBytes));
    table.Append(&record, sizeof record);
  }
  return true;
}

// The file name of the program a process runs: the leaf of its executable,
// else of its first argument. False when neither can be read (kernel
// threads have neither).
bool ReadProgramLeafName(int pid, std::string& leaf) {
  std::string path;
  if (PFileManager::ReadLink((ProcessFolder(pid) + "/exe").c_str(), &path) != kNoErr) {
    // Another user's executable link is closed to us; the argument area is not.
    if (!ReadProcFile(ProcessFolder(pid) + "/cmdline", path))
      return false;
    path.resize(strnlen(path.c_str(), path.size()));
  }
  if (path.empty())
    return false;
  size_t slash = path.rfind('/');
  leaf = slash == std::string::npos ? path : path.substr(slash + 1);
  return true;
}

bool CommandMatches(const PMacXProcessInfo::ProcessRecord& record, const char* name) {
  if (strlen(record.command) < kKernelCommandBytes) {
    return strncmp(record.command, name, kComparedCommandBytes) == 0;
  }
  // The kernel may have cut the name: when its 15 bytes agree, the program's
  // own file name decides over the full compared length.
  if (strncmp(record.command, name, kKernelCommandBytes) != 0)
    return false;
  std::string leaf;
  if (!ReadProgramLeafName(record.pid, leaf)) {
    return strncmp(record.command, name, kComparedCommandBytes) == 0;
  }
  return strncmp(leaf.c_str(), name, kComparedCommandBytes) == 0;
}

int RecordCount(const GBuffer& table) {
  return table.GetLength() / static_cast<int>(sizeof(PMacXProcessInfo::ProcessRecord));
}

template <class T>
void RemoveAll(GArray<T>& list) {
  while (!list.IsEmpty())
    list.RemoveAt(list.GetCount() - 1);
}

PMacXProcessInfo::ProcessRecord RecordAt(const GBuffer& table, int index) {
  PMacXProcessInfo::ProcessRecord record;
  memcpy(&record, table.GetData() + index * sizeof record, sizeof record);
  return record;
}

}  // namespace

void PMacXProcessInfo::InitFunctions() {
  gProcessLister.store(&ListProcesses);
  gProcessIdGetter.store(&getpid);
}

void PMacXProcessInfo::ClearFunctions() {
  gProcessLister.store(nullptr);
  gProcessIdGetter.store(nullptr);
}

void PMacXProcessInfo::SetProcRootForTesting(const std::string& root) {
  gProcRoot = root.empty() ? "/proc" : root;
}

bool PMacXProcessInfo::ReadProcessTable(GBuffer& table, bool ownUserOnly) {
  ProcessLister lister = gProcessLister.load();
  if (lister == nullptr || !lister(table, ownUserOnly)) {
    table.SetLength(0);
    return false;
  }
  return true;
}

unsigned PMacXProcessInfo::GetPhysicalMemory() {
  long pages = sysconf(_SC_PHYS_PAGES);
  long pageSize = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0)
    return 0;
  unsigned long long bytes =
      static_cast<unsigned long long>(pages) * static_cast<unsigned long long>(pageSize);
  // The answer is 32 bits wide: a larger memory reports the largest size.
  return bytes > UINT_MAX ? UINT_MAX : static_cast<unsigned>(bytes);
}

int PMacXProcessInfo::GetMemoryLimit() {
  return 2147483647;
}

int PMacXProcessInfo::GetUsableMemoryLimit() {
  return GetMemoryLimit();
}

void PMacXProcessInfo::GetProcessIDsByName(const GString& name,
                                           GArray<int>& pids,
                                           bool ownUserOnly) {
  RemoveAll(pids);
  GBuffer nameBytes;
  name.GetBytes(nameBytes, GASCIIEncoding::Get());
  const char* wanted = nameBytes.CString();
  GBuffer table;
  if (!ReadProcessTable(table, ownUserOnly))
    return;
  for (int i = 0, n = RecordCount(table); i < n; ++i) {
    ProcessRecord record = RecordAt(table, i);
    if (record.pid > 0 && CommandMatches(record, wanted))
      pids.Append(&record.pid, 1);
  }
}

void PMacXProcessInfo::GetProcessNames(GArray<GString>& names, bool ownUserOnly) {
  RemoveAll(names);
  GBuffer table;
  if (!ReadProcessTable(table, ownUserOnly))
    return;
  for (int i = 0, n = RecordCount(table); i < n; ++i) {
    ProcessRecord record = RecordAt(table, i);
    if (record.pid > 0) {
      GString command(record.command);
      names.Append(&command, 1);
    }
  }
}

int PMacXProcessInfo::GetCurrentProcessID() {
  ProcessIdGetter getter = gProcessIdGetter.load();
  return getter != nullptr ? getter() : getpid();
}

bool PMacXProcessInfo::IsProcessRunning(int pid) {
  if (pid <= 0 || gProcessLister.load() == nullptr)
    return false;
  std::string status, state, group;
  if (ReadProcFile(ProcessFolder(pid) + "/status", status) && StatusField(status, "State", state) &&
      StatusField(status, "Tgid", group)) {
    // A thread of another process has an entry of its own but is no process.
    return !state.empty() && !IsEnded(state[0]) && group == std::to_string(pid);
  }
  // The entry is hidden from us (hidepid) or gone: the null signal still
  // tells whether the process exists.
  return kill(pid, 0) == 0 || errno == EPERM;
}
