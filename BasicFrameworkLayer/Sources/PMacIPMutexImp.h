// PMacIPMutexImp: a mutex shared by every process that opens it by name, in
// an 80-byte shared-memory region.
#pragma once

#include <cstdint>

#include "GBuffer.h"

struct PSharedMemoryCalls;

// Region layout (32-bit host-order words): magic 'MUTX' (written last by the
// creator), version 1, handles open in all processes, the lock word (pid of
// the holder, 0 when free), the internal lock word guarding the handle count;
// the rest zero.
//
// The lock words are taken with an atomic compare-and-swap of the caller's
// pid and released by storing 0. A waiter polls every millisecond and, once
// per second of waiting, takes the lock over when its holder no longer runs.
// Kept as the region format dictates:
// - Unlock does not check the holder: a non-holder's Unlock frees the lock.
// - The word holds only a pid: a holder whose pid was reused by another
//   living process is not taken over.
// - Threads of one process share its pid and are not told apart: the lock is
//   not recursive, and a process that locks twice waits for ever.
//   GSharedMemoryBlock counts nested locks so that this never happens.
class PMacIPMutexImp {
 public:
  static constexpr int kRegionSize = 80;
  static constexpr int32_t kMagic = 0x4D555458;
  static constexpr int kVersion = 1;
  static constexpr int kMagicOffset = 0;
  static constexpr int kVersionOffset = 4;
  static constexpr int kCountOffset = 8;
  static constexpr int kLockOffset = 12;
  static constexpr int kInternalLockOffset = 16;

  // Opens the mutex `name`, creating its region when no process has it, and
  // counts this handle. Waits at most a few seconds for a region that
  // another process is still setting up. Throws GSimpleException: 40201 an
  // empty name or one longer than 29 bytes, 40200 the region can neither be
  // opened nor created or never becomes ready, 40170 it cannot be sized (a
  // full file system), 40167 it cannot be mapped, 40154 another version,
  // 40169 before PMacSharedMemoryImp::InitFunctions. A region this call
  // created and could not set up is removed again.
  explicit PMacIPMutexImp(const GBuffer& name);
  PMacIPMutexImp(const PMacIPMutexImp&) = delete;
  PMacIPMutexImp& operator=(const PMacIPMutexImp&) = delete;
  // Closes the handle; the last handle unlinks the region. Never throws.
  virtual ~PMacIPMutexImp();

  // Blocks until this process holds the mutex. No time-out.
  void Lock();
  // Frees the mutex, whoever holds it.
  void Unlock();

  // The longest name the start-up code gives a mutex (the constructor accepts
  // one byte more).
  static int GetMaxNameLength() { return 28; }

  // How long the constructor waits for a region being set up (seconds); a
  // value <= 0 restores the default.
  static void SetOpenTimeoutForTesting(double seconds);

 private:
  // Opens the region or creates it (sized, zero-filled); true when created.
  bool OpenRegion();
  void MapRegion();
  // Waits until the region is sized and its magic published; false on
  // time-out.
  bool WaitUntilReady(double deadline);
  // Drops this handle from the count (unlinking the region with the last
  // one), unmaps and closes. `internalLockHeld`: the caller holds the
  // internal lock, which is released here. Never throws.
  void Close(bool internalLockHeld) noexcept;
  // Takes the lock word at offset for this process.
  void SpinLock(int offset);
  void UnlockInternal();
  int32_t Load(int offset) const;
  void Store(int offset, int32_t value);

  const PSharedMemoryCalls* calls_;
  GBuffer posixName_;
  int descriptor_ = -1;
  char* region_ = nullptr;
};
