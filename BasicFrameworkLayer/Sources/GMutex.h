// GMutex: the framework's recursive in-process mutex, and its scope guard.
#pragma once

#include "GNonCopyable.h"

// A recursive mutex embedded in its owner. The thread that holds it may lock
// it again and must unlock it as often as it locked it. Must be unlocked when
// destroyed.
class GMutex : GNonCopyable {
 public:
  // Throws GSimpleException 40204 when the mutex cannot be created.
  GMutex();
  ~GMutex();

  // Blocks until held. Throws GSimpleException 40202 on failure.
  void Lock();
  // Releases one level. Throws GSimpleException 40203 on failure.
  void Unlock();
  // True when the mutex is now held, false when another thread holds it.
  // Other failures throw GSimpleException 40202.
  bool TryLock();

 private:
  // Storage of the platform mutex; its size is checked in the platform body.
  alignas(8) unsigned char storage_[48];
};

// Holds a GMutex for the life of a scope, so that an exception never leaves
// the mutex held.
class GMutexLocker : GNonCopyable {
 public:
  // Tag: take over a lock the caller already holds (after GMutex::TryLock).
  struct AdoptLock {};

  explicit GMutexLocker(GMutex& mutex) : mutex_(mutex) { mutex_.Lock(); }
  GMutexLocker(GMutex& mutex, AdoptLock) : mutex_(mutex) {}
  ~GMutexLocker();

 private:
  GMutex& mutex_;
};
