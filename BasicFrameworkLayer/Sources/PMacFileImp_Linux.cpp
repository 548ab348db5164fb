// PMacFileImp on Linux: the file's data through one descriptor of the
// file-system call layer.
#include "PMacFileImp.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "ConvertOSErr.h"
#include "GBuffer.h"
#include "GException.h"
#include "GFileSystem.h"
#include "GFrameworkMessageIds.h"
#include "GPathName.h"
#include "PFileManager.h"

namespace {

int OpenFlags(int mode) {
  // Maps the permission bits: 3 gives O_RDWR, 2 O_WRONLY, and both 1 and 0 give O_RDONLY.
  switch (mode & 3) {
    case 3:
      return O_RDWR;
    case 2:
      return O_WRONLY;
    default:
      return O_RDONLY;
  }
}

}  // namespace

PMacFileImp::~PMacFileImp() {
  // Only a file object whose open flag was cleared by hand gets here with a
  // descriptor.
  if (fd_ != -1)
    PFileManager::Close(fd_);
}

void PMacFileImp::Open(int mode) {
  GPathName path(GetPathName());
  GPathUseScope scope(path);
  path.CheckValid();
  // A missing file is created only when write or create is asked; otherwise the open fails with
  // kMsgNotFound.
  if (!GFileSystem::IsFile(path)) {
    if ((mode & (kWrite | kCreate)) == 0)
      throw GSimpleException(kMsgNotFound);
    GFileSystem::CreateFile(path);
  }
  OpenDescriptor(mode);
  // Truncation cuts the file to 0 bytes and syncs it, so the cut reaches the disk before Open
  // returns.
  if ((mode & kTruncate) != 0) {
    CheckError(PFileManager::Truncate(fd_, 0));
    CheckError(PFileManager::Sync(fd_));
  }
}

void PMacFileImp::Reopen(int mode) {
  CheckError(CloseDescriptor());
  OpenDescriptor(mode);
}

void PMacFileImp::Close() {
  if (!IsOpen())
    return;
  const int status = CloseDescriptor();
  // A status of kFnOpnErr is not thrown; the open flag is cleared as after a successful close.
  if (status != kFnOpnErr)
    CheckError(status);
  SetOpen(false);
}

uint32_t PMacFileImp::ReadFork(GBuffer& buffer, int count) {
  buffer.Reserve(count);
  size_t done = 0;
  // A count of 0 or less reads nothing and leaves the buffer empty.
  const int status =
      PFileManager::Read(fd_, buffer.GetData(), count > 0 ? static_cast<size_t>(count) : 0, &done);
  buffer.SetLength(static_cast<int>(done));
  if (status != kNoErr) {
    // After a failure the position is unknown, so the cache is cleared before throwing.
    SetCachedPosition(-1);
    CheckError(status);
  }
  // An unknown cache is refreshed through GetPosition; a known one advances by the bytes read.
  if (GetCachedPosition() == -1) {
    GetPosition();
  } else {
    SetCachedPosition(GetCachedPosition() + static_cast<int64_t>(done));
  }
  return static_cast<uint32_t>(done);
}

uint32_t PMacFileImp::WriteFork(const GBuffer& buffer) {
  if (buffer.IsEmpty())
    return 0;
  const size_t length = static_cast<size_t>(buffer.GetLength());
  size_t done = 0;
  const int status = PFileManager::Write(fd_, buffer.GetData(), length, &done);
  if (status != kNoErr) {
    SetCachedPosition(-1);
    CheckError(status);
  }
  // A short write without an error status means no progress, which is reported as
  // kMsgCannotWriteFile.
  if (done < length) {
    SetCachedPosition(-1);
    throw GSimpleException(kMsgCannotWriteFile);
  }
  int64_t position = GetCachedPosition();
  if (position == -1) {
    position = GetPosition();
  } else {
    position = SetCachedPosition(position + static_cast<int64_t>(done));
  }
  // Example: cached position 100 and size 120, writing 50 bytes gives position 150 and size 150.
  // An unknown size stays unknown.
  if (GetCachedSize() != -1 && position > GetCachedSize())
    SetCachedSize(position);
  return static_cast<uint32_t>(done);
}

void PMacFileImp::FlushFork() {
  CheckError(PFileManager::Sync(fd_));
}

void PMacFileImp::SeekFork() {
  const int64_t position = GetCachedPosition();
  // Unknown after a failure: the mark stays where the failure left it.
  if (position == -1)
    return;
  // -1 has returned already, so any other negative value throws kParamErr.
  if (position < 0)
    CheckError(kParamErr);
  // A mark past the end does not grow the file: only a write there does.
  CheckError(PFileManager::Seek(fd_, position, SEEK_SET, nullptr));
}

int64_t PMacFileImp::GetForkPosition() {
  int64_t position = 0;
  CheckError(PFileManager::Seek(fd_, 0, SEEK_CUR, &position));
  return position;
}

int64_t PMacFileImp::GetForkSize() {
  PFileInfo info;
  // With no descriptor open, the size is read from the path, following links.
  if (fd_ != -1) {
    CheckError(PFileManager::GetDescriptorInfo(fd_, &info));
  } else {
    GPathName path(GetPathName());
    GPathUseScope scope(path);
    std::string text = path.GetFSRefOrThrow()->path;
    CheckError(PFileManager::GetInfo(text.c_str(), true, &info));
  }
  return info.size;
}

void PMacFileImp::CheckError(int status) {
  if (status == kNoErr)
    return;
  const int id = GetOSErrMessageId(status);
  // Ids of statuses that belong to program launching, not to files.
  if (id == 0 || (id >= kMsgFirstLaunchError && id <= kMsgLastLaunchError) ||
      id == kMsgLaunchFailed) {
    throw GException(kMsgGeneralException);
  }
  throw GSimpleException(id);
}

void PMacFileImp::OpenDescriptor(int mode) {
  GPathName path(GetPathName());
  GPathUseScope scope(path);
  const std::string text = path.GetFSRefOrThrow()->path;
  int fd = -1;
  // O_NOCTTY: opening a terminal does not make it the process's controlling terminal.
  CheckError(PFileManager::Open(text.c_str(), OpenFlags(mode) | O_NOCTTY, 0, &fd));
  fd_ = fd;
}

int PMacFileImp::CloseDescriptor() {
  if (fd_ == -1)
    return kNoErr;
  const int fd = fd_;
  fd_ = -1;  // forgotten first: the descriptor is gone whatever close reports
  return PFileManager::Close(fd);
}
