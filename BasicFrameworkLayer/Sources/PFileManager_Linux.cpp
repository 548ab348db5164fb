// PFileManager on Linux: the POSIX calls with EINTR retries, errno mapping
// and failure injection.
#include "PFileManager.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>

#include "ConvertOSErr.h"

namespace {

// Per-thread errno of the last failure passed to Fail; LastErrno reads it, so a thread sees only
// its own failures.
thread_local int tLastErrno = 0;

// One pending failure: it matches calls of `call` (kAny matches every call), lets the first `skip`
// matches through, then reports `err` for the next `count` matches. Example: skip 2, count 1 makes
// the third matching call fail once.
struct Injection {
  PFileCall call;
  int err;
  int count;
  int skip;
};

// Injected failures are rare and test-only: one flag keeps the normal path to
// a single relaxed load.
struct InjectionTable {
  std::mutex mutex;
  std::vector<Injection> errors;
  // Each chunk of the next writeLimitCount write steps transfers at most writeLimit bytes; a count
  // of 0 disables the limit.
  size_t writeLimit = 0;
  int writeLimitCount = 0;
  std::atomic<bool> armed{false};

  // Must run under mutex after every change to errors or writeLimitCount, so that armed goes false
  // once nothing is pending.
  void UpdateArmed() { armed.store(!errors.empty() || writeLimitCount > 0); }
};

InjectionTable& Injections() {
  static InjectionTable* table = new InjectionTable;  // never destroyed: used until exit
  return *table;
}

// The error to report instead of making `call`, or 0.
int TakeInjectedError(PFileCall call) {
  InjectionTable& table = Injections();
  // Fast path: while nothing is pending, no lock is taken.
  if (!table.armed.load(std::memory_order_relaxed))
    return 0;
  std::lock_guard<std::mutex> lock(table.mutex);
  // Only the first entry that matches call is used; while it is skipping, later matching entries
  // are not reached.
  for (auto it = table.errors.begin(); it != table.errors.end(); ++it) {
    if (it->call != PFileCall::kAny && it->call != call)
      continue;
    if (it->skip > 0) {
      --it->skip;
      return 0;
    }
    int err = it->err;
    // The spent entry is erased; the iterator is not used again because the function returns right
    // after.
    if (--it->count <= 0)
      table.errors.erase(it);
    table.UpdateArmed();
    return err;
  }
  return 0;
}

// The largest transfer the next write may make (count when unlimited).
size_t TakeWriteLimit(size_t count) {
  InjectionTable& table = Injections();
  if (!table.armed.load(std::memory_order_relaxed))
    return count;
  std::lock_guard<std::mutex> lock(table.mutex);
  if (table.writeLimitCount <= 0)
    return count;
  // Every write step under a limit uses up one count. Example: limit 4096, count 2, a 10000-byte
  // Write makes 4096 + 4096 bytes and then 1808 unlimited.
  --table.writeLimitCount;
  table.UpdateArmed();
  // A writeLimit of 0 yields a chunk of 0, which makes Write stop with a short write.
  return std::min(count, table.writeLimit);
}

// Records err for LastErrno and maps it to a ConvertOSErr status.
int Fail(int err) {
  tLastErrno = err;
  return PFileManager::StatusFromErrno(err);
}

// Runs a call that reports failure as -1 with errno, retrying EINTR. Returns
// the call's result, or -1 with *err set.
template <typename F>
long Retry(PFileCall call, int* err, F&& f) {
  for (;;) {
    long result;
    // An injected error takes the place of the call and goes through the same EINTR handling.
    // Injecting EINTR with count 3 therefore makes three silent retries before the real call runs.
    int saved = TakeInjectedError(call);
    if (saved != 0) {
      result = -1;
    } else {
      result = f();
      // errno is read straight after the call, before anything else can overwrite it.
      saved = result == -1 ? errno : 0;
    }
    if (result == -1 && saved == EINTR)
      continue;
    *err = saved;
    return result;
  }
}

// The status of a call whose result is only success or failure.
template <typename F>
int Simple(PFileCall call, F&& f) {
  int err = 0;
  // Any result other than -1 counts as success.
  return Retry(call, &err, f) == -1 ? Fail(err) : kNoErr;
}

void FillInfo(const struct statx& sx, PFileInfo* info) {
  info->mode = sx.stx_mode;
  info->userId = sx.stx_uid;
  info->groupId = sx.stx_gid;
  // Packs the major number into the high 32 bits and the minor into the low: major 8, minor 1
  // gives 0x800000001. IsSameItem compares this value.
  info->device = (static_cast<uint64_t>(sx.stx_dev_major) << 32) | sx.stx_dev_minor;
  info->inode = sx.stx_ino;
  info->linkCount = sx.stx_nlink;
  info->size = static_cast<int64_t>(sx.stx_size);
  info->modificationSeconds = sx.stx_mtime.tv_sec;
  info->modificationNanoseconds = sx.stx_mtime.tv_nsec;
  // Birth time is zero when the file system does not report it.
  info->hasBirthTime = (sx.stx_mask & STATX_BTIME) != 0;
  info->birthSeconds = info->hasBirthTime ? sx.stx_btime.tv_sec : 0;
  info->birthNanoseconds = info->hasBirthTime ? sx.stx_btime.tv_nsec : 0;
  // Set only when the file system both supports the immutable attribute and reports it set.
  info->immutable = (sx.stx_attributes_mask & STATX_ATTR_IMMUTABLE) != 0 &&
                    (sx.stx_attributes & STATX_ATTR_IMMUTABLE) != 0;
  info->specialDevice = makedev(sx.stx_rdev_major, sx.stx_rdev_minor);
}

int StatX(int dirFd, const char* path, int flags, PFileInfo* info) {
  struct statx sx = {};
  int status = Simple(PFileCall::kInfo, [&] {
    // AT_STATX_SYNC_AS_STAT gives stat's behaviour; info is left untouched when the call fails.
    return statx(dirFd, path, flags | AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME, &sx);
  });
  if (status == kNoErr)
    FillInfo(sx, info);
  return status;
}

}  // namespace

bool PFileInfo::IsFolder() const {
  return S_ISDIR(mode);
}
bool PFileInfo::IsRegularFile() const {
  return S_ISREG(mode);
}
bool PFileInfo::IsSymbolicLink() const {
  return S_ISLNK(mode);
}
bool PFileInfo::IsSpecialFile() const {
  return S_ISCHR(mode) || S_ISBLK(mode) || S_ISFIFO(mode) || S_ISSOCK(mode);
}
bool PFileInfo::IsSameItem(const PFileInfo& other) const {
  return device == other.device && inode == other.inode;
}

int PFileManager::StatusFromErrno(int err) {
  switch (err) {
    case 0:
      return kNoErr;
    case ENOENT:
    // ELOOP is also what O_NOFOLLOW opening reports for a link, so such a refused link reads as
    // not found.
    case ELOOP:
      return kFnfErr;
    case ENOTDIR:
      return kErrFSNotAFolder;
    case EEXIST:
      return kDupFNErr;
    case EACCES:
      return kAfpAccessDenied;
    case EPERM:
      return kPermErr;
    case EROFS:
      return kVLckdErr;
    case ENOSPC:
    case EDQUOT:
      return kDskFulErr;
    case EIO:
      return kIoErr;
    case EMFILE:
    case ENFILE:
      return kTmfoErr;
    case EBUSY:
    case ENOTEMPTY:
    case ETXTBSY:
      return kFBsyErr;
    case ENAMETOOLONG:
      return kErrFSNameTooLong;
    case EISDIR:
      return kNotAFileErr;
    case EXDEV:
      return kDiffVolErr;
    case EFBIG:
      return kFileBoundsErr;
    case EOVERFLOW:
      return kFsDataTooBigErr;
    case EINVAL:
      return kParamErr;
    case EBADF:
      return kRfNumErr;
    case ENODEV:
      return kNsDrvErr;
    case ESTALE:
      return kVolOffLinErr;
    // Any errno not listed maps to kUnmappedErr; LastErrno still holds the raw value.
    default:
      return kUnmappedErr;
  }
}

int PFileManager::LastErrno() {
  return tLastErrno;
}

int PFileManager::GetInfo(const char* path, bool followLastLink, PFileInfo* info) {
  return StatX(AT_FDCWD, path, followLastLink ? 0 : AT_SYMLINK_NOFOLLOW, info);
}

int PFileManager::GetDescriptorInfo(int fd, PFileInfo* info) {
  // The empty path with AT_EMPTY_PATH describes the descriptor itself, whatever kind of item it is
  // open on.
  return StatX(fd, "", AT_EMPTY_PATH, info);
}

int PFileManager::ChangeMode(const char* path, uint32_t mode) {
  // AT_SYMLINK_NOFOLLOW: a link planted at the path is refused, not followed.
  return Simple(PFileCall::kChangeMode,
                [&] { return fchmodat(AT_FDCWD, path, mode, AT_SYMLINK_NOFOLLOW); });
}

int PFileManager::ChangeDescriptorMode(int fd, uint32_t mode) {
  return Simple(PFileCall::kChangeMode, [&] { return fchmod(fd, mode); });
}

int PFileManager::ChangeOwner(const char* path, uint32_t userId, uint32_t groupId) {
  // With AT_SYMLINK_NOFOLLOW the owner of a link at path is changed, not that of its target.
  return Simple(PFileCall::kChangeOwner,
                [&] { return fchownat(AT_FDCWD, path, userId, groupId, AT_SYMLINK_NOFOLLOW); });
}

int PFileManager::SetModificationTime(const char* path, int64_t seconds, uint32_t nanoseconds) {
  struct timespec times[2];
  // UTIME_OMIT leaves the access time as it is; only the modification time is set.
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = seconds;
  // nanoseconds must be below one billion, or utimensat fails with EINVAL (kParamErr).
  times[1].tv_nsec = nanoseconds;
  return Simple(PFileCall::kSetTimes,
                [&] { return utimensat(AT_FDCWD, path, times, AT_SYMLINK_NOFOLLOW); });
}

int PFileManager::SetImmutable(const char* path, bool immutable) {
  int fd = -1;
  // O_NOFOLLOW: a link at path is refused (kFnfErr) instead of having its target changed.
  int status = Open(path, O_RDONLY | O_NOFOLLOW, 0, &fd);
  if (status != kNoErr)
    return status;
  int flags = 0;
  status = Simple(PFileCall::kSetFlags, [&] { return ioctl(fd, FS_IOC_GETFLAGS, &flags); });
  if (status == kNoErr) {
    int wanted = immutable ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    // The flags are written back only when the immutable bit actually changes.
    if (wanted != flags) {
      status = Simple(PFileCall::kSetFlags, [&] { return ioctl(fd, FS_IOC_SETFLAGS, &wanted); });
    }
  }
  int closeStatus = Close(fd);
  // An earlier failure wins over the close's status; the descriptor is closed in every case after
  // a successful open.
  return status != kNoErr ? status : closeStatus;
}

int PFileManager::IsReadOnlyVolume(const char* path, bool* readOnly) {
  struct statvfs info;
  const int status = Simple(PFileCall::kVolumeInfo, [&] { return statvfs(path, &info); });
  // readOnly is left untouched on failure.
  if (status == kNoErr)
    *readOnly = (info.f_flag & ST_RDONLY) != 0;
  return status;
}

int PFileManager::Open(const char* path, int flags, uint32_t mode, int* fd) {
  return OpenAt(AT_FDCWD, path, flags, mode, fd);
}

int PFileManager::OpenAt(int folderFd, const char* name, int flags, uint32_t mode, int* fd) {
  *fd = -1;
  // Opening a FIFO for reading waits for a writer unless O_NONBLOCK is given.
  bool nonBlockAdded = (flags & O_ACCMODE) == O_RDONLY && (flags & (O_NONBLOCK | O_PATH)) == 0;
  // O_CLOEXEC is always added, so descriptors are not inherited by launched programs.
  int openFlags = flags | O_CLOEXEC | (nonBlockAdded ? O_NONBLOCK : 0);
  int err = 0;
  long result =
      Retry(PFileCall::kOpen, &err, [&] { return openat(folderFd, name, openFlags, mode); });
  if (result == -1)
    return Fail(err);
  int opened = static_cast<int>(result);
  if (nonBlockAdded) {
    struct stat st;
    // For a regular file O_NONBLOCK is dropped again, so later reads block normally. Other kinds
    // keep it, and Read then stops early with EAGAIN. If fstat fails, the flag stays set.
    if (fstat(opened, &st) == 0 && S_ISREG(st.st_mode)) {
      fcntl(opened, F_SETFL, fcntl(opened, F_GETFL) & ~O_NONBLOCK);
    }
  }
  *fd = opened;
  return kNoErr;
}

int PFileManager::Close(int fd) {
  // The injected error is taken first, but the descriptor is still closed; only the reported
  // status changes.
  int injected = TakeInjectedError(PFileCall::kClose);
  // Never retried: after close(2) returns, the descriptor is gone whatever it
  // reports, and it may already belong to another thread's open.
  int result = close(fd);
  int err = result == -1 ? errno : 0;
  if (injected != 0)
    return Fail(injected);
  // EINTR from close counts as success because the descriptor is gone anyway.
  if (result == -1 && err != EINTR)
    return Fail(err);
  return kNoErr;
}

int PFileManager::Read(int fd, void* data, size_t count, size_t* done) {
  auto* bytes = static_cast<char*>(data);
  size_t total = 0;
  int status = kNoErr;
  // Repeats until count bytes, end of file (a read of 0) or a would-block. Example: count 100 on a
  // pipe that has 40 bytes gives done 40 and kNoErr.
  while (total < count) {
    int err = 0;
    long n = Retry(PFileCall::kRead, &err, [&] { return read(fd, bytes + total, count - total); });
    if (n == -1) {
      // A would-block ends the loop with kNoErr; any other error is reported together with the
      // bytes read so far.
      if (err != EAGAIN && err != EWOULDBLOCK)
        status = Fail(err);
      break;
    }
    if (n == 0)
      break;
    total += static_cast<size_t>(n);
  }
  *done = total;
  return status;
}

int PFileManager::Write(int fd, const void* data, size_t count, size_t* done) {
  const auto* bytes = static_cast<const char*>(data);
  size_t total = 0;
  int status = kNoErr;
  while (total < count) {
    // Each step asks for the rest of the data, cut by any test write limit.
    size_t chunk = TakeWriteLimit(count - total);
    int err = 0;
    // A chunk of 0 returns 0 without calling write, which ends the loop below.
    long n = Retry(PFileCall::kWrite, &err,
                   [&]() -> long { return chunk == 0 ? 0 : write(fd, bytes + total, chunk); });
    if (n == -1) {
      if (err != EAGAIN && err != EWOULDBLOCK)
        status = Fail(err);
      break;
    }
    if (n == 0)
      break;  // no progress: the caller reports a short write
    total += static_cast<size_t>(n);
  }
  *done = total;
  return status;
}

int PFileManager::Seek(int fd, int64_t offset, int whence, int64_t* position) {
  int err = 0;
  long result = Retry(PFileCall::kSeek, &err, [&] { return lseek(fd, offset, whence); });
  if (result == -1)
    return Fail(err);
  // position may be null when only the move is wanted.
  if (position != nullptr)
    *position = result;
  return kNoErr;
}

int PFileManager::Truncate(int fd, int64_t size) {
  return Simple(PFileCall::kSeek, [&] { return ftruncate(fd, size); });
}

int PFileManager::Sync(int fd) {
  return Simple(PFileCall::kSync, [&] { return fsync(fd); });
}

int PFileManager::MakeFolder(const char* path, uint32_t mode) {
  return MakeFolderAt(AT_FDCWD, path, mode);
}

int PFileManager::MakeFolderAt(int folderFd, const char* name, uint32_t mode) {
  return Simple(PFileCall::kMakeFolder, [&] { return mkdirat(folderFd, name, mode); });
}

int PFileManager::MakeNode(const char* path, uint32_t mode, uint64_t device) {
  return Simple(PFileCall::kMakeNode, [&] {
    return mknodat(AT_FDCWD, path, static_cast<mode_t>(mode), static_cast<dev_t>(device));
  });
}

int PFileManager::RemoveFile(const char* path) {
  return Simple(PFileCall::kRemove, [&] { return unlink(path); });
}

int PFileManager::RemoveFolder(const char* path) {
  return Simple(PFileCall::kRemove, [&] { return rmdir(path); });
}

int PFileManager::RemoveAt(int folderFd, const char* name, int flags) {
  // flags go to unlinkat as is, e.g. AT_REMOVEDIR to remove a folder.
  return Simple(PFileCall::kRemove, [&] { return unlinkat(folderFd, name, flags); });
}

int PFileManager::Rename(const char* from, const char* to) {
  int err = 0;
  long result = Retry(PFileCall::kRename, &err,
                      [&] { return renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE); });
  if (result == 0)
    return kNoErr;
  if (err != EINVAL && err != ENOSYS)
    return Fail(err);
  // A file system without RENAME_NOREPLACE. EINVAL also means a folder moved
  // into itself, which the plain rename below reports again.
  struct stat st;
  // lstat, so that a link at `to`, even a dangling one, counts as existing.
  if (lstat(to, &st) == 0)
    return Fail(EEXIST);
  return Simple(PFileCall::kRename, [&] { return rename(from, to); });
}

int PFileManager::MakeSymbolicLink(const char* target, const char* path) {
  return Simple(PFileCall::kLink, [&] { return symlink(target, path); });
}

int PFileManager::ReadLink(const char* path, std::string* target) {
  // readlink writes no terminator and reports at most the buffer's size.
  std::string buffer(256, '\0');
  for (;;) {
    int err = 0;
    long n =
        Retry(PFileCall::kLink, &err, [&] { return readlink(path, buffer.data(), buffer.size()); });
    if (n == -1)
      return Fail(err);
    // A length equal to the buffer size may be truncated. Example: a 256-byte target fills 256
    // bytes, is retried with 512, and then fits.
    if (static_cast<size_t>(n) < buffer.size()) {
      buffer.resize(static_cast<size_t>(n));
      *target = std::move(buffer);
      return kNoErr;
    }
    buffer.resize(buffer.size() * 2);  // possibly truncated: try a larger buffer
  }
}

int PFileManager::ResolvePath(const char* path, std::string* resolved) {
  char* result = nullptr;
  int err = 0;
  Retry(PFileCall::kLink, &err, [&]() -> long {
    // realpath with a null buffer allocates the result, which is freed after the copy below.
    result = realpath(path, nullptr);
    return result == nullptr ? -1 : 0;
  });
  if (result == nullptr)
    return Fail(err);
  resolved->assign(result);
  free(result);
  return kNoErr;
}

int PFileManager::ListFolder(const char* path, std::vector<PFolderEntry>* entries) {
  // Cleared first, so entries is empty whenever opening fails.
  entries->clear();
  int fd = -1;
  int status = Open(path, O_RDONLY | O_DIRECTORY, 0, &fd);
  if (status != kNoErr)
    return status;
  if (int injected = TakeInjectedError(PFileCall::kListFolder)) {
    Close(fd);
    return Fail(injected);
  }
  // On success the DIR owns fd; on failure fd is still ours and is closed below.
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    int err = errno;
    Close(fd);
    return Fail(err);
  }
  for (;;) {
    // readdir signals both the end and an error with null, so errno is reset to tell them apart.
    errno = 0;
    struct dirent* entry = readdir(dir);
    if (entry == nullptr) {
      if (errno != 0)
        status = Fail(errno);
      break;
    }
    const char* name = entry->d_name;
    // Skips "." and "..".
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
      continue;
    PFolderEntry item;
    item.name = name;
    if (entry->d_type == DT_UNKNOWN) {
      struct stat st;
      // A link is not followed, so a link to a folder is not a folder; a failing fstatat also
      // counts as not a folder.
      item.isFolder =
          fstatat(dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    } else {
      item.isFolder = entry->d_type == DT_DIR;
    }
    // Entries read before a readdir error stay in entries while the status reports the error.
    entries->push_back(std::move(item));
  }
  closedir(dir);  // closes fd
  return status;
}

int PFileManager::GetCurrentFolder(std::string* path) {
  std::string buffer(1024, '\0');
  for (;;) {
    int err = 0;
    long ok = Retry(PFileCall::kCurrentFolder, &err,
                    [&]() -> long { return getcwd(buffer.data(), buffer.size()) ? 0 : -1; });
    if (ok == 0)
      break;
    // ERANGE means the buffer is too small: it is doubled from 1024 until the path fits.
    if (err != ERANGE)
      return Fail(err);
    buffer.resize(buffer.size() * 2);
  }
  // Trims the buffer to the text getcwd wrote.
  buffer.resize(buffer.find('\0'));
  // Older C libraries return "(unreachable)..." for a folder that was removed.
  if (buffer.empty() || buffer[0] != '/')
    return Fail(ENOENT);
  *path = std::move(buffer);
  return kNoErr;
}

void PFileManager::InjectErrorForTesting(PFileCall call, int err, int count, int skip) {
  InjectionTable& table = Injections();
  std::lock_guard<std::mutex> lock(table.mutex);
  // Appended after existing entries, which therefore take precedence for the same call.
  table.errors.push_back({call, err, count, skip});
  table.UpdateArmed();
}

void PFileManager::LimitWritesForTesting(size_t maxBytes, int count) {
  InjectionTable& table = Injections();
  std::lock_guard<std::mutex> lock(table.mutex);
  // Replaces any earlier limit; a count of 0 disables it.
  table.writeLimit = maxBytes;
  table.writeLimitCount = count;
  table.UpdateArmed();
}

void PFileManager::ClearInjectionsForTesting() {
  InjectionTable& table = Injections();
  std::lock_guard<std::mutex> lock(table.mutex);
  table.errors.clear();
  // writeLimit is kept, but a zero count means it is no longer applied.
  table.writeLimitCount = 0;
  table.UpdateArmed();
}
