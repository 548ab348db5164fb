// GPrefFileModule on Linux: the atomic replacement of a preference file.
#include "GPrefFileModule.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "ConvertOSErr.h"
#include "GEncoding.h"
#include "GException.h"
#include "GExceptionLocation.h"
#include "PFileManager.h"

namespace {

// Thrown for a write that made no progress, as the file layer does.
constexpr int kShortWriteMessageId = 2464;
// Temporary names tried before giving up on a folder full of leftovers.
constexpr int kTemporaryNameAttempts = 100;

std::atomic<unsigned> gTemporaryCounter{0};

std::string NativePath(const GPathName& path) {
  GBuffer bytes;
  path.GetPlatformPath().GetBytes(bytes, GUTF8Encoding::Get());
  return std::string(bytes.CString(), static_cast<size_t>(bytes.GetLength()));
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == 0 ? std::string("/") : path.substr(0, slash);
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

  // Creates a new file next to target, never reusing an existing name.
  void Create(const std::string& target) {
    const std::string folder = FolderOf(target);
    const std::string leaf = target.substr(target.rfind('/') + 1);
    for (int attempt = 0;; ++attempt) {
      const std::string candidate = folder + "/." + leaf + "." + std::to_string(getpid()) + "." +
                                    std::to_string(gTemporaryCounter.fetch_add(1)) + ".tmp";
      const int status =
          PFileManager::Open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666, &fd_);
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

void GPrefFileModule::ReplaceFile(const GPathName& path, const GBuffer& contents) {
  GExceptionLocation location(path);
  std::string target = NativePath(path);

  // A linked preference file stays linked: its target is replaced.
  PFileInfo old;
  bool hadOld = PFileManager::GetInfo(target.c_str(), false, &old) == kNoErr;
  if (hadOld && old.IsSymbolicLink()) {
    std::string resolved;
    if (PFileManager::ResolvePath(target.c_str(), &resolved) == kNoErr)
      target = resolved;
    hadOld = PFileManager::GetInfo(target.c_str(), false, &old) == kNoErr;
  }

  TemporaryFile temporary;
  temporary.Create(target);
  const int fd = temporary.Descriptor();
  // The new file keeps the permissions of the one it replaces.
  if (hadOld && old.IsRegularFile()) {
    ConvertOSErr(PFileManager::ChangeDescriptorMode(fd, old.mode & 07777));
  }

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
