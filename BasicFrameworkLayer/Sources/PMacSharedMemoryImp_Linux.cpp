// Shared-memory segments over shm_open and mmap, and the table of calls that
// segments and inter-process mutexes go through.
#include "PMacSharedMemoryImp.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstring>

#include "GException.h"
#include "GFrameworkMessageIds.h"
#include "GProcessInfo.h"
#include "PSharedMemoryCalls.h"

namespace {

// Calls shm_open again while it is interrupted by a signal; returns the descriptor, or a negative
// value with errno set.
int OpenObject(const char* name, int flags, mode_t mode) {
  int fd;
  do {
    // glibc opens shared-memory objects close-on-exec.
    fd = shm_open(name, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int UnlinkObject(const char* name) {
  return shm_unlink(name);
}

// Maps the object read-write and shared from offset 0, and turns MAP_FAILED into null, which is
// the failure value that Map, ReadTotalSize, PurgeDeadProcesses and the mutex's MapRegion test
// for.
void* MapObject(int fd, size_t length) {
  void* address = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  return address == MAP_FAILED ? nullptr : address;
}

int UnmapObject(void* address, size_t length) {
  return munmap(address, length);
}

// posix_fallocate returns its error number instead of setting errno. The number is copied into
// errno so that GetErrno sees it, and -1 is returned like the other calls. Because the storage is
// reserved here, a full file system fails at this call and not on a later access.
int ReserveObject(int fd, off_t length) {
  int err;
  do {
    err = posix_fallocate(fd, 0, length);
  } while (err == EINTR);
  if (err != 0) {
    errno = err;
    return -1;
  }
  return 0;
}

// Reports the object's current size, which is 0 until its creator has reserved it.
int ObjectSize(int fd, off_t* length) {
  struct stat info;
  if (fstat(fd, &info) != 0)
    return -1;
  *length = info.st_size;
  return 0;
}

int CloseObject(int fd) {
  // Linux releases the descriptor even when close reports EINTR: never retry.
  return close(fd);
}

// Aggregate initialisation fills PSharedMemoryCalls in the order its members are declared, so this
// list must follow that order.
const PSharedMemoryCalls kSystemCalls = {&OpenObject,    &UnlinkObject, &MapObject,  &UnmapObject,
                                         &ReserveObject, &ObjectSize,   &CloseObject};

// False until InitFunctions and again after ClearFunctions; while it is false,
// GetSharedMemoryCalls returns null and every constructor fails as not initialised.
std::atomic<bool> gInstalled{false};
std::atomic<const PSharedMemoryCalls*> gTestCalls{nullptr};

// Header words: 0 holds the total size, 4 the version and 8 the pid list's byte count.
// kMaxPidBytes is 1024 × 4 = 4096, so the list ends at 12 + 4096 = 4108 = kHeaderSize.
constexpr int kTotalSizeOffset = 0;
constexpr int kVersionOffset = 4;
constexpr int kPidBytesOffset = 8;
constexpr int kMaxPidBytes = PMacSharedMemoryImp::kMaxProcesses * 4;

PMacXProcessInfo& ProcessInfo() {
  static PMacXProcessInfo info;  // stateless: reads the table afresh
  return info;
}

// Relaxed order: callers serialise every change of one name through the inter-process mutex.
int32_t LoadAt(const char* base, int offset) {
  return RegionWord(const_cast<char*>(base), offset).load(std::memory_order_relaxed);
}

void StoreAt(char* base, int offset, int32_t value) {
  RegionWord(base, offset).store(value, std::memory_order_relaxed);
}

// A pid list length that fits the slots and holds whole entries.
bool IsValidPidBytes(int32_t pidBytes) {
  // For example, 4096 (a full list) passes, while 4097 or -4 marks the header as damaged.
  return pidBytes >= 0 && pidBytes <= kMaxPidBytes && pidBytes % 4 == 0;
}

[[noreturn]] void Fail(int code) {
  throw GSimpleException(code);
}

}  // namespace

// The test table, when one is set, replaces the system calls, but only after InitFunctions.
const PSharedMemoryCalls* GetSharedMemoryCalls() {
  if (!gInstalled.load())
    return nullptr;
  const PSharedMemoryCalls* calls = gTestCalls.load();
  return calls != nullptr ? calls : &kSystemCalls;
}

const PSharedMemoryCalls& GetSystemSharedMemoryCalls() {
  return kSystemCalls;
}

void SetSharedMemoryCallsForTesting(const PSharedMemoryCalls* calls) {
  gTestCalls.store(calls);
}

// Rejects a name that is empty, longer than maxBytes, or holds a NUL or '/', then puts "/" in
// front, so "abc" becomes "/abc" and the result is at most maxBytes + 1 bytes.
bool MakePosixName(const GBuffer& name, int maxBytes, GBuffer* posixName) {
  if (name.IsEmpty() || name.GetLength() > maxBytes ||
      std::memchr(name.GetData(), '\0', name.GetLength()) != nullptr ||
      std::memchr(name.GetData(), '/', name.GetLength()) != nullptr) {
    return false;
  }
  GBuffer result;
  result.Append("/");
  result.Append(name);
  *posixName = result;
  return true;
}

void PMacSharedMemoryImp::InitFunctions() {
  gInstalled.store(true);
}

void PMacSharedMemoryImp::ClearFunctions() {
  gInstalled.store(false);
}

int PMacSharedMemoryImp::GetErrno() {
  return errno;
}

PMacSharedMemoryImp::PMacSharedMemoryImp(const PSharedMemoryCalls* calls,
                                         const GBuffer& name,
                                         const GBuffer& prefixedName)
    : calls_(calls), name_(name) {
  if (calls_ == nullptr)
    Fail(kMsgSharedMemoryNotInitialized);
  // With 28 here, the "/" brings the name to at most 29 bytes, kMaxPosixNameLength.
  if (!MakePosixName(prefixedName, kMaxPosixNameLength - 1, &posixName_))
    Fail(kMsgSharedMemoryBadName);
}

std::unique_ptr<PMacSharedMemoryImp> PMacSharedMemoryImp::Create(const GBuffer& name,
                                                                 const GBuffer& prefixedName,
                                                                 int dataSize,
                                                                 bool* created) {
  std::unique_ptr<PMacSharedMemoryImp> segment(
      new PMacSharedMemoryImp(GetSharedMemoryCalls(), name, prefixedName));
  if (created != nullptr)
    *created = false;
  // Keeps dataSize + kHeaderSize within int; INT_MAX - 4108 is the largest data size accepted.
  if (dataSize < 0 || dataSize > INT_MAX - kHeaderSize)
    Fail(kMsgSharedMemoryCreateFailed);
  segment->mappedSize_ = dataSize + kHeaderSize;
  // Runs before the open, so a segment whose processes have all died is unlinked and then made
  // afresh instead of reused.
  PurgeDeadProcesses(segment->posixName_);

  const PSharedMemoryCalls& calls = *segment->calls_;
  const char* posixName = segment->posixName_.CString();
  segment->descriptor_ = calls.open(posixName, O_RDWR, 0);
  if (segment->descriptor_ < 0) {
    segment->descriptor_ = calls.open(posixName, O_RDWR | O_CREAT | O_EXCL, 0600);
    if (segment->descriptor_ < 0)
      Fail(kMsgSharedMemoryCreateFailed);
    try {
      if (calls.reserve(segment->descriptor_, segment->mappedSize_) != 0)
        Fail(kMsgSharedMemoryResizeFailed);
      segment->Map();
    } catch (...) {
      // Nobody can use a segment that could not be sized or mapped: remove it
      // so that the name stays free.
      calls.unlink(posixName);
      throw;
    }
    if (created != nullptr)
      *created = true;
    // The header is written only after the reserve and map succeed; Attach then makes the pid list
    // 4 bytes long.
    segment->StoreWord(kTotalSizeOffset, segment->mappedSize_);
    segment->StoreWord(kVersionOffset, kVersion);
    segment->StoreWord(kPidBytesOffset, 0);
    segment->Attach();
    return segment;
  }

  // An existing segment must match exactly. For example, dataSize 100 expects a total size of
  // 4208.
  const int totalSize = segment->ReadTotalSize();
  if (totalSize != segment->mappedSize_)
    Fail(kMsgSharedMemoryOtherSize);
  segment->MapExisting();
  return segment;
}

std::unique_ptr<PMacSharedMemoryImp> PMacSharedMemoryImp::Open(const GBuffer& name,
                                                               const GBuffer& prefixedName) {
  std::unique_ptr<PMacSharedMemoryImp> segment(
      new PMacSharedMemoryImp(GetSharedMemoryCalls(), name, prefixedName));
  PurgeDeadProcesses(segment->posixName_);
  segment->descriptor_ = segment->calls_->open(segment->posixName_.CString(), O_RDWR, 0);
  if (segment->descriptor_ < 0)
    Fail(kMsgSharedMemoryOpenFailed);
  segment->mappedSize_ = segment->ReadTotalSize();
  segment->MapExisting();
  return segment;
}

// Detaches only while the version word is intact, so a header that has been overwritten is not
// edited further.
PMacSharedMemoryImp::~PMacSharedMemoryImp() {
  if (header_ != nullptr) {
    if (LoadWord(kVersionOffset) == kVersion)
      Detach();
    calls_->unmap(header_, static_cast<size_t>(mappedSize_));
    header_ = nullptr;
  }
  CloseDescriptor();
}

int PMacSharedMemoryImp::ReadTotalSize() {
  // The object is outside input: its header may be damaged or hostile, and
  // any access past the object's end would end the process (SIGBUS).
  off_t objectSize = 0;
  if (calls_->size(descriptor_, &objectSize) != 0 || objectSize < kHeaderSize)
    Fail(kMsgUnknownIPCVersion);
  // Maps only the header, so the total size can be checked against the object's real size before
  // the whole segment is mapped.
  void* mapped = calls_->map(descriptor_, kHeaderSize);
  if (mapped == nullptr)
    Fail(kMsgSharedMemoryMapFailed);
  const int32_t totalSize = LoadAt(static_cast<const char*>(mapped), kTotalSizeOffset);
  calls_->unmap(mapped, kHeaderSize);
  if (totalSize < kHeaderSize || totalSize > objectSize)
    Fail(kMsgUnknownIPCVersion);
  return totalSize;
}

void PMacSharedMemoryImp::MapExisting() {
  Map();
  if (LoadWord(kVersionOffset) != kVersion || !IsValidPidBytes(LoadWord(kPidBytesOffset)))
    Fail(kMsgUnknownIPCVersion);
  Attach();
}

void PMacSharedMemoryImp::Map() {
  void* mapped = calls_->map(descriptor_, static_cast<size_t>(mappedSize_));
  // Closes the descriptor and leaves header_ null, so the destructor skips unmap and Detach.
  if (mapped == nullptr) {
    header_ = nullptr;
    CloseDescriptor();
    Fail(kMsgSharedMemoryMapFailed);
  }
  header_ = static_cast<char*>(mapped);
}

void PMacSharedMemoryImp::CloseDescriptor() {
  if (descriptor_ >= 0) {
    calls_->close(descriptor_);
    descriptor_ = -1;
  }
}

int32_t PMacSharedMemoryImp::LoadWord(int offset) const {
  return LoadAt(header_, offset);
}

void PMacSharedMemoryImp::StoreWord(int offset, int32_t value) {
  StoreAt(header_, offset, value);
}

// Appends this process's pid at the end of the list. A process may appear once for each object it
// holds.
void PMacSharedMemoryImp::Attach() {
  const int32_t pidBytes = LoadWord(kPidBytesOffset);
  if (!IsValidPidBytes(pidBytes))
    Fail(kMsgUnknownIPCVersion);
  // 4096 bytes means 1024 entries, and no slot is left.
  if (pidBytes >= kMaxPidBytes)
    Fail(kMsgSharedMemoryTooManyOpen);
  StoreWord(kPidListOffset + pidBytes, ProcessInfo().GetCurrentProcessID());
  StoreWord(kPidBytesOffset, pidBytes + 4);
  attached_ = true;
}

// Removes one matching entry by moving the last entry into its slot, so the list's order is not
// kept. A list of 4 bytes means this was the last process, and the name is unlinked.
void PMacSharedMemoryImp::Detach() {
  if (!attached_)
    return;
  const int32_t pidBytes = LoadWord(kPidBytesOffset);
  if (!IsValidPidBytes(pidBytes))
    return;
  const int32_t self = ProcessInfo().GetCurrentProcessID();
  const int count = pidBytes / 4;
  for (int i = 0; i < count; ++i) {
    if (LoadWord(kPidListOffset + 4 * i) != self)
      continue;
    if (i != count - 1)
      StoreWord(kPidListOffset + 4 * i, LoadWord(kPidListOffset + 4 * (count - 1)));
    StoreWord(kPidBytesOffset, pidBytes - 4);
    if (pidBytes == 4)
      calls_->unlink(posixName_.CString());
    attached_ = false;
    return;
  }
}

// Opens the object alone and maps only its header. An object smaller than the header is left
// untouched.
void PMacSharedMemoryImp::PurgeDeadProcesses(const GBuffer& posixName) {
  const PSharedMemoryCalls* calls = GetSharedMemoryCalls();
  if (calls == nullptr)
    return;
  const char* name = posixName.CString();
  const int fd = calls->open(name, O_RDWR, 0);
  if (fd < 0)
    return;
  off_t objectSize = 0;
  void* mapped = nullptr;
  if (calls->size(fd, &objectSize) == 0 && objectSize >= kHeaderSize)
    mapped = calls->map(fd, kHeaderSize);
  if (mapped != nullptr) {
    char* header = static_cast<char*>(mapped);
    int32_t pidBytes = LoadAt(header, kPidBytesOffset);
    // A damaged list is left alone: the next open reports it.
    if (IsValidPidBytes(pidBytes)) {
      // Swap-removal: index does not advance after a removal, so the entry moved in is checked
      // too. For example, with [A,B,C] and A dead, pidBytes drops from 12 to 8, C moves to slot 0
      // and is tested next.
      for (int index = 0; index < pidBytes / 4;) {
        if (ProcessInfo().IsProcessRunning(LoadAt(header, kPidListOffset + 4 * index))) {
          ++index;
          continue;
        }
        pidBytes -= 4;
        if (index < pidBytes / 4)
          StoreAt(header, kPidListOffset + 4 * index, LoadAt(header, kPidListOffset + pidBytes));
      }
      StoreAt(header, kPidBytesOffset, pidBytes);
      if (pidBytes == 0)
        calls->unlink(name);
    }
    calls->unmap(mapped, kHeaderSize);
  }
  calls->close(fd);
}

// offset counts from the start of the data area, which begins kHeaderSize bytes into the mapping.
void PMacSharedMemoryImp::Read(int offset, void* destination, int length) const {
  if (length > 0)
    std::memcpy(destination, header_ + kHeaderSize + offset, static_cast<size_t>(length));
}

void PMacSharedMemoryImp::Write(int offset, const void* source, int length) {
  if (length > 0)
    std::memcpy(header_ + kHeaderSize + offset, source, static_cast<size_t>(length));
}
