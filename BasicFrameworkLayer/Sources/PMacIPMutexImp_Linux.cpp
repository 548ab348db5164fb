// The inter-process mutex on a POSIX shared-memory region.
#include "PMacIPMutexImp.h"

#include <errno.h>
#include <fcntl.h>

#include <atomic>

#include "GException.h"
#include "GFrameworkMessageIds.h"
#include "GPlatformUtilities.h"
#include "GProcessInfo.h"
#include "GStopwatch.h"
#include "PMacSharedMemoryImp.h"
#include "PSharedMemoryCalls.h"

namespace {

// The longest name the constructor accepts.
constexpr int kMaxNameBytes = 29;
constexpr double kDefaultOpenTimeout = 5.0;
std::atomic<double> gOpenTimeout{kDefaultOpenTimeout};

PMacXProcessInfo& ProcessInfo() {
  static PMacXProcessInfo info;  // stateless: reads the table afresh
  return info;
}

[[noreturn]] void Fail(int code) {
  throw GSimpleException(code);
}

}  // namespace

void PMacIPMutexImp::SetOpenTimeoutForTesting(double seconds) {
  gOpenTimeout.store(seconds > 0 ? seconds : kDefaultOpenTimeout);
}

PMacIPMutexImp::PMacIPMutexImp(const GBuffer& name) : calls_(GetSharedMemoryCalls()) {
  if (calls_ == nullptr)
    Fail(kMsgSharedMemoryNotInitialized);
  if (!MakePosixName(name, kMaxNameBytes, &posixName_))
    Fail(kMsgIPMutexBadName);

  GStopwatch watch;
  watch.Start();
  const double timeout = gOpenTimeout.load();
  for (;;) {
    if (OpenRegion()) {
      try {
        MapRegion();
      } catch (...) {
        // Sized but never published, the region would block the name for
        // every later opener.
        calls_->unlink(posixName_.CString());
        throw;
      }
      Store(kCountOffset, 1);
      Store(kLockOffset, 0);
      Store(kInternalLockOffset, 0);
      Store(kVersionOffset, kVersion);
      RegionWord(region_, kMagicOffset).store(kMagic, std::memory_order_release);
      return;
    }
    if (!WaitUntilReady(timeout - watch.GetElapsed())) {
      // Its creator died before publishing it, or it is not a mutex region.
      Close(false);
      Fail(kMsgIPMutexCreateFailed);
    }
    if (Load(kVersionOffset) != kVersion) {
      Close(false);
      Fail(kMsgUnknownIPCVersion);
    }
    SpinLock(kInternalLockOffset);
    const int32_t count = Load(kCountOffset);
    if (count > 0) {
      Store(kCountOffset, count + 1);
      UnlockInternal();
      return;
    }
    // Its last handle is closing it: open again, which finds or makes a
    // fresh region under the name.
    Close(true);
    if (watch.GetElapsed() > timeout)
      Fail(kMsgIPMutexCreateFailed);
  }
}

PMacIPMutexImp::~PMacIPMutexImp() {
  Close(false);
}

bool PMacIPMutexImp::OpenRegion() {
  const char* name = posixName_.CString();
  descriptor_ = calls_->open(name, O_RDWR, 0);
  if (descriptor_ >= 0)
    return false;
  descriptor_ = calls_->open(name, O_RDWR | O_CREAT | O_EXCL, 0600);
  if (descriptor_ < 0) {
    if (PMacSharedMemoryImp::GetErrno() == EEXIST)
      descriptor_ = calls_->open(name, O_RDWR, 0);
    if (descriptor_ < 0) {
      Close(false);
      Fail(kMsgIPMutexCreateFailed);
    }
    return false;
  }
  if (calls_->reserve(descriptor_, kRegionSize) != 0) {
    // An unsized region would block the name for every later opener.
    calls_->unlink(name);
    Close(false);
    Fail(kMsgSharedMemoryResizeFailed);
  }
  return true;
}

void PMacIPMutexImp::MapRegion() {
  void* mapped = calls_->map(descriptor_, kRegionSize);
  if (mapped == nullptr) {
    region_ = nullptr;
    Close(false);
    Fail(kMsgSharedMemoryMapFailed);
  }
  region_ = static_cast<char*>(mapped);
}

bool PMacIPMutexImp::WaitUntilReady(double timeLeft) {
  GStopwatch watch;
  watch.Start();
  // Until its creator has sized it, touching the region would fault (SIGBUS).
  for (;;) {
    off_t size = 0;
    if (calls_->size(descriptor_, &size) != 0)
      return false;
    if (size >= kRegionSize)
      break;
    if (watch.GetElapsed() > timeLeft)
      return false;
    SleepMilliseconds(1);
  }
  MapRegion();
  std::atomic_ref<int32_t> magic = RegionWord(region_, kMagicOffset);
  while (magic.load(std::memory_order_acquire) != kMagic) {
    if (watch.GetElapsed() > timeLeft)
      return false;
    SleepMilliseconds(1);
  }
  return true;
}

void PMacIPMutexImp::Close(bool internalLockHeld) noexcept {
  if (region_ != nullptr && Load(kVersionOffset) == kVersion && Load(kMagicOffset) == kMagic) {
    try {
      if (!internalLockHeld)
        SpinLock(kInternalLockOffset);
      const int32_t count = Load(kCountOffset);
      if (count >= 2) {
        Store(kCountOffset, count - 1);
      } else if (count == 1) {
        Store(kCountOffset, 0);
        calls_->unlink(posixName_.CString());
      }
      // A count of 0 or less: the region was unlinked already, and the name
      // may belong to a fresh region by now, which must stay.
      UnlockInternal();
    } catch (...) {
    }
  }
  if (region_ != nullptr) {
    calls_->unmap(region_, kRegionSize);
    region_ = nullptr;
  }
  if (descriptor_ >= 0) {
    calls_->close(descriptor_);
    descriptor_ = -1;
  }
}

void PMacIPMutexImp::Lock() {
  SpinLock(kLockOffset);
}

void PMacIPMutexImp::Unlock() {
  RegionWord(region_, kLockOffset).store(0, std::memory_order_release);
}

void PMacIPMutexImp::UnlockInternal() {
  RegionWord(region_, kInternalLockOffset).store(0, std::memory_order_release);
}

void PMacIPMutexImp::SpinLock(int offset) {
  std::atomic_ref<int32_t> word = RegionWord(region_, offset);
  const int32_t self = ProcessInfo().GetCurrentProcessID();
  int32_t expected = 0;
  if (word.compare_exchange_strong(expected, self, std::memory_order_acq_rel,
                                   std::memory_order_relaxed)) {
    return;
  }
  GStopwatch watch;
  watch.Start();
  long second = 0;
  int32_t deadHolder = 0;
  for (;;) {
    expected = deadHolder;
    const bool taken = word.compare_exchange_strong(expected, self, std::memory_order_acq_rel,
                                                    std::memory_order_relaxed);
    SleepMilliseconds(1);
    if (taken)
      return;
    deadHolder = 0;
    const long now = static_cast<long>(watch.GetElapsed());
    if (now == second)
      continue;
    // Once per second of waiting: a holder that no longer runs is replaced
    // by the next swap.
    second = now;
    const int32_t holder = word.load(std::memory_order_acquire);
    if (holder != 0 && !ProcessInfo().IsProcessRunning(holder))
      deadHolder = holder;
  }
}

int32_t PMacIPMutexImp::Load(int offset) const {
  return RegionWord(region_, offset).load(std::memory_order_acquire);
}

void PMacIPMutexImp::Store(int offset, int32_t value) {
  RegionWord(region_, offset).store(value, std::memory_order_release);
}
