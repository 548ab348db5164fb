// GMutex over a recursive POSIX mutex.
#include "GMutex.h"

#include <errno.h>
#include <pthread.h>

#include <cassert>

#include "GException.h"
#include "GFrameworkMessageIds.h"

// storage_ is GMutex's only member, so these checks ensure the pthread mutex fits in it at its
// alignment.
static_assert(sizeof(pthread_mutex_t) <= sizeof(GMutex), "GMutex storage too small");
static_assert(alignof(pthread_mutex_t) <= 8, "GMutex storage misaligned");

#define G_NATIVE(self) (reinterpret_cast<pthread_mutex_t*>((self)->storage_))

GMutex::GMutex() {
  pthread_mutexattr_t attributes;
  if (pthread_mutexattr_init(&attributes) != 0)
    throw GSimpleException(kMsgMutexCreateFailed);
  // The recursive type lets the holding thread lock again; the attributes are destroyed on success
  // and failure alike before any throw.
  const bool ok = pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE) == 0 &&
                  pthread_mutex_init(G_NATIVE(this), &attributes) == 0;
  pthread_mutexattr_destroy(&attributes);
  if (!ok)
    throw GSimpleException(kMsgMutexCreateFailed);
}

GMutex::~GMutex() {
  pthread_mutex_destroy(G_NATIVE(this));
}

void GMutex::Lock() {
  if (pthread_mutex_lock(G_NATIVE(this)) != 0)
    throw GSimpleException(kMsgMutexLockFailed);
}

void GMutex::Unlock() {
  if (pthread_mutex_unlock(G_NATIVE(this)) != 0)
    throw GSimpleException(kMsgMutexUnlockFailed);
}

bool GMutex::TryLock() {
  const int result = pthread_mutex_trylock(G_NATIVE(this));
  if (result == 0)
    return true;
  // EBUSY means another thread holds the mutex; for the holding thread the recursive mutex locks
  // again and returns 0.
  if (result == EBUSY)
    return false;
  throw GSimpleException(kMsgMutexLockFailed);
}

GMutexLocker::~GMutexLocker() {
  try {
    // Destructors are noexcept, so an escaping exception would call std::terminate; the failure is
    // caught here and, without assertions, ignored.
    mutex_.Unlock();
  } catch (const GException&) {
    // Only a mutex not held by this thread fails here: a programmer error.
    assert(false && "GMutexLocker released a mutex it did not hold");
  }
}
