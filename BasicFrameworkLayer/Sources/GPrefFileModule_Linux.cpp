// GPrefFileModule on Linux: the atomic replacement of a preference file, the
// removal of what interrupted replacements left, and the creation of files
// and folders with explicit modes.
#include "GPrefFileModule.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <string>
#include <vector>

#include "ConvertOSErr.h"
#include "GEncoding.h"
#include "GException.h"
#include "GExceptionLocation.h"
#include "GFileSystemPrivate.h"
#include "PFileManager.h"

namespace {

// Thrown for a write that made no progress, as the file layer does.
constexpr int kShortWriteMessageId = 2464;
// Temporary names tried before giving up on a folder full of leftovers.
constexpr int kTemporaryNameAttempts = 100;

constexpr uint32_t kPermissionBits = 07777;  // permissions, set-id and sticky

std::atomic<unsigned> gTemporaryCounter{0};

// The system's text of an absolute path. A relative path throws 40068; a
// text that does not convert exactly (a NUL, invalid characters) throws
// 40004 rather than naming another file.
std::string SystemPath(const GPathName& path) {
  path.CheckValid();
  std::string text;
  if (!file_system_internal::ToSystemPath(path, &text))
    ConvertOSErr(kBdNamErr);
  while (text.size() > 1 && text.back() == '/')
    text.pop_back();
  return text;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string LeafOf(const std::string& path) {
  return path.substr(path.rfind('/') + 1);
}

std::string Below(const std::string& folder, const std::string& name) {
  return folder == "/" ? folder + name : folder + "/" + name;
}

// The file a save of path replaces: a linked preference file stays linked,
// so its target is replaced.
std::string FileToReplace(const GPathName& path) {
  std::string target = SystemPath(path);
  PFileInfo info;
  if (PFileManager::GetInfo(target.c_str(), false, &info) == kNoErr && info.IsSymbolicLink()) {
    std::string resolved;
    if (PFileManager::ResolvePath(target.c_str(), &resolved) == kNoErr)
      target = resolved;
  }
  return target;
}

// The hidden temporary name of a save of the file leaf by the process pid:
// ".<leaf>.<pid>.<counter>.tmp".
std::string TemporaryName(const std::string& leaf, pid_t pid, unsigned counter) {
  return "." + leaf + "." + std::to_string(pid) + "." + std::to_string(counter) + ".tmp";
}

// True when name is exactly a temporary name of leaf as TemporaryName makes
// it; *writer receives the pid in it.
bool ParseTemporaryName(const std::string& name, const std::string& leaf, pid_t* writer) {
  const std::string head = "." + leaf + ".";
  const std::string tail = ".tmp";
  if (name.size() <= head.size() + tail.size() || name.compare(0, head.size(), head) != 0 ||
      name.compare(name.size() - tail.size(), tail.size(), tail) != 0)
    return false;
  const char* const end = name.data() + name.size() - tail.size();
  int pid = 0;
  unsigned counter = 0;
  const auto [pidEnd, pidError] = std::from_chars(name.data() + head.size(), end, pid);
  if (pidError != std::errc() || pid <= 0 || pidEnd == end || *pidEnd != '.')
    return false;
  const auto [counterEnd, counterError] = std::from_chars(pidEnd + 1, end, counter);
  if (counterError != std::errc() || counterEnd != end)
    return false;
  // Only the exact spelling (no sign, no leading zeros) is a writer's.
  if (TemporaryName(leaf, pid, counter) != name)
    return false;
  *writer = pid;
  return true;
}

// Whether the process pid may still be writing. Only "no such process"
// counts as ended; a zombie still runs until it is reaped.
bool WriterRuns(pid_t pid) {
  return pid == getpid() || kill(pid, 0) == 0 || errno != ESRCH;
}

// Owns the temporary file until it has been renamed into place.
class TemporaryFile {
 public:
  ~TemporaryFile() {
    if (fd_ >= 0)
      PFileManager::Close(fd_);
    if (!path_.empty())
      PFileManager::RemoveFile(path_.c_str());
  }

  // Creates a new file next to target, never reusing an existing name, with
  // mode as the umask allows.
  void Create(const std::string& target, uint32_t mode) {
    const std::string folder = FolderOf(target);
    const std::string leaf = LeafOf(target);
    for (int attempt = 0;; ++attempt) {
      const std::string candidate =
          Below(folder, TemporaryName(leaf, getpid(), gTemporaryCounter.fetch_add(1)));
      const int status =
          PFileManager::Open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL, mode, &fd_);
      if (status == kNoErr) {
        path_ = candidate;
        return;
      }
      if (status != kDupFNErr || attempt + 1 >= kTemporaryNameAttempts)
        ConvertOSErr(status);
    }
  }

  int Descriptor() const { return fd_; }
  const std::string& Path() const { return path_; }

  // Closes the descriptor, reporting a failed close.
  void Close() {
    const int fd = fd_;
    fd_ = -1;
    ConvertOSErr(PFileManager::Close(fd));
  }

  // The file now lives under another name.
  void Release() { path_.clear(); }

 private:
  int fd_ = -1;
  std::string path_;
};

// Makes a completed rename durable; a failure here loses nothing that the
// rename did not already put in place, so it is not reported.
void SyncFolder(const std::string& folder) {
  int fd = -1;
  if (PFileManager::Open(folder.c_str(), O_RDONLY | O_DIRECTORY, 0, &fd) != kNoErr)
    return;
  PFileManager::Sync(fd);
  PFileManager::Close(fd);
}

}  // namespace

void GPrefFileModule::ReplaceFile(const GPathName& path,
                                  const GBuffer& contents,
                                  const uint32_t* newFileMode) {
  GExceptionLocation location(path);
  const std::string target = FileToReplace(path);
  PFileInfo old;
  const bool hadOld = PFileManager::GetInfo(target.c_str(), false, &old) == kNoErr;

  // The new file keeps the permissions of the one it replaces, or gets the
  // explicit mode. It is created no wider than its final mode, so that it is
  // never open to others for a moment.
  const bool keepOld = hadOld && old.IsRegularFile();
  const bool setMode = keepOld || newFileMode != nullptr;
  const uint32_t mode = keepOld                  ? old.mode & kPermissionBits
                        : newFileMode != nullptr ? *newFileMode & kPermissionBits
                                                 : 0666;
  TemporaryFile temporary;
  temporary.Create(target, mode);
  const int fd = temporary.Descriptor();
  if (setMode)
    ConvertOSErr(PFileManager::ChangeDescriptorMode(fd, mode));

  const size_t length = static_cast<size_t>(contents.GetLength());
  size_t done = 0;
  ConvertOSErr(PFileManager::Write(fd, contents.GetData(), length, &done));
  if (done != length)
    throw GSimpleException(kShortWriteMessageId);
  ConvertOSErr(PFileManager::Sync(fd));
  PFileInfo written;
  ConvertOSErr(PFileManager::GetDescriptorInfo(fd, &written));
  if (written.size != static_cast<int64_t>(length))
    throw GSimpleException(kShortWriteMessageId);
  temporary.Close();

  if (::rename(temporary.Path().c_str(), target.c_str()) != 0) {
    ConvertOSErr(PFileManager::StatusFromErrno(errno));
  }
  temporary.Release();
  SyncFolder(FolderOf(target));
}

void GPrefFileModule::RemoveStaleTemporaryFiles(const GPathName& path) noexcept {
  try {
    const std::string target = FileToReplace(path);
    const std::string folder = FolderOf(target);
    const std::string leaf = LeafOf(target);
    std::vector<PFolderEntry> entries;
    if (PFileManager::ListFolder(folder.c_str(), &entries) != kNoErr)
      return;
    for (const PFolderEntry& entry : entries) {
      pid_t writer = 0;
      if (entry.isFolder || !ParseTemporaryName(entry.name, leaf, &writer) || WriterRuns(writer))
        continue;
      const std::string leftover = Below(folder, entry.name);
      PFileInfo info;
      if (PFileManager::GetInfo(leftover.c_str(), false, &info) == kNoErr && info.IsRegularFile())
        PFileManager::RemoveFile(leftover.c_str());
    }
  } catch (...) {
    // Best effort: what is left is tried again at the next load or save.
  }
}

void GPrefFileModule::CreateFoldersWithMode(const GPathName& folder, uint32_t mode) {
  GExceptionLocation location(folder);
  mode &= kPermissionBits;
  // Walks up to the nearest folder that exists, then creates the rest top
  // down, so that every folder made here gets the mode.
  std::vector<std::string> missing;
  std::string current = SystemPath(folder);
  for (;;) {
    PFileInfo info;
    const int status = PFileManager::GetInfo(current.c_str(), true, &info);
    if (status == kNoErr) {
      if (!info.IsFolder())
        ConvertOSErr(kDupFNErr);
      break;
    }
    if (status != kFnfErr || current == "/")
      ConvertOSErr(status);
    missing.push_back(current);
    current = FolderOf(current);
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    const int status = PFileManager::MakeFolder(it->c_str(), mode);
    if (status == kDupFNErr) {
      // Made by someone else meanwhile: it keeps its mode.
      PFileInfo info;
      if (PFileManager::GetInfo(it->c_str(), true, &info) != kNoErr || !info.IsFolder())
        ConvertOSErr(kDupFNErr);
      continue;
    }
    ConvertOSErr(status);
    // mkdir applied the umask; only this folder's creator widens it back.
    ConvertOSErr(PFileManager::ChangeMode(it->c_str(), mode));
  }
}

bool GPrefFileModule::CreateFileWithModes(const GPathName& path,
                                          uint32_t folderMode,
                                          uint32_t fileMode) {
  GExceptionLocation location(path);
  const std::string target = SystemPath(path);
  fileMode &= kPermissionBits;
  CreateFoldersWithMode(path.GetParent(), folderMode);
  int fd = -1;
  // O_EXCL: an item already there, a planted link included, is left alone.
  const int status =
      PFileManager::Open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY, fileMode, &fd);
  if (status == kDupFNErr) {
    PFileInfo info;
    if (PFileManager::GetInfo(target.c_str(), true, &info) == kNoErr && info.IsFolder())
      ConvertOSErr(kNotAFileErr);
    return false;
  }
  ConvertOSErr(status);
  const int modeStatus = PFileManager::ChangeDescriptorMode(fd, fileMode);
  const int closeStatus = PFileManager::Close(fd);
  if (modeStatus != kNoErr) {
    PFileManager::RemoveFile(target.c_str());
    ConvertOSErr(modeStatus);
  }
  ConvertOSErr(closeStatus);
  return true;
}
