// PFolderIterator on Linux: readdir with d_type, lstat when the file system
// does not report the type.
#include "PFolderIterator.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <map>
#include <mutex>

#include "ConvertOSErr.h"
#include "PFileManager.h"

namespace {

std::mutex gFailuresMutex;
std::map<std::string, int>& Failures() {
  // Never destroyed, so it remains usable until exit; guarded by gFailuresMutex.
  static auto* failures = new std::map<std::string, int>;
  return *failures;
}

int InjectedFailure(const std::string& path) {
  std::lock_guard<std::mutex> lock(gFailuresMutex);
  auto found = Failures().find(path);
  // kNoErr when no failure is set for exactly this path string.
  return found == Failures().end() ? kNoErr : found->second;
}

}  // namespace

PFolderIterator::~PFolderIterator() {
  Close();
}

int PFolderIterator::Open(const std::string& path) {
  // Any folder already open is closed first, also when this open fails.
  Close();
  // A test failure is reported before any file-system call.
  if (const int injected = InjectedFailure(path))
    return injected;
  int fd = -1;
  const int status = PFileManager::Open(path.c_str(), O_RDONLY | O_DIRECTORY, 0, &fd);
  if (status != kNoErr)
    return status;
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    const int err = errno;
    PFileManager::Close(fd);
    return PFileManager::StatusFromErrno(err);
  }
  dir_ = dir;
  return kNoErr;
}

int PFolderIterator::ReadBatch(int max, std::vector<PFolderItem>* out) {
  DIR* dir = static_cast<DIR*>(dir_);
  if (dir == nullptr)
    return kRfNumErr;
  // count counts only appended items, so skipped names and vanished items do not use up max.
  for (int count = 0; count < max;) {
    errno = 0;
    const dirent* entry = readdir(dir);
    if (entry == nullptr)
      return errno != 0 ? PFileManager::StatusFromErrno(errno) : kErrFSNoMoreItems;
    const char* name = entry->d_name;
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
      continue;
    PFolderItem item;
    item.name = name;
    unsigned char type = entry->d_type;
    if (type == DT_UNKNOWN) {
      struct stat st;
      if (fstatat(dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
          continue;  // removed since it was listed
        return PFileManager::StatusFromErrno(errno);
      }
      // Anything that is neither a folder nor a link is treated as a regular item.
      type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
    }
    item.isFolder = type == DT_DIR;
    item.isLink = type == DT_LNK;
    out->push_back(std::move(item));
    // Reaching max returns 0 even when the folder has no more names; the next call then reports
    // kErrFSNoMoreItems.
    ++count;
  }
  return kNoErr;
}

void PFolderIterator::Close() {
  if (dir_ != nullptr)
    closedir(static_cast<DIR*>(dir_));  // closes the descriptor
  dir_ = nullptr;
}

int PFolderIterator::GetIdentity(const std::string& path, PItemIdentity* identity) {
  PFileInfo info;
  const int status = PFileManager::GetInfo(path.c_str(), true, &info);
  if (status == kNoErr) {
    identity->device = info.device;
    identity->inode = info.inode;
  }
  return status;
}

void PFolderIterator::FailFolderForTesting(const std::string& path, int status) {
  std::lock_guard<std::mutex> lock(gFailuresMutex);
  Failures()[path] = status;
}

void PFolderIterator::ClearFailuresForTesting() {
  std::lock_guard<std::mutex> lock(gFailuresMutex);
  Failures().clear();
}
