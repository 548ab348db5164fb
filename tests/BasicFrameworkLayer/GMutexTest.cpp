/*
 * Tests GMutex as a recursive lock and the GMutexLocker guard; whether the mutex is held is probed
 * from a second thread, since the holding thread would get the recursive lock again.
 */
#include "GMutex.h"

#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "GException.h"
#include "TestSanitizers.h"

namespace {

// Runs TryLock on a fresh thread and joins it before returning, releasing at once when taken, so
// the caller sees the mutex as it was.
bool TryLockFromOtherThread(GMutex& mutex) {
  bool taken = false;
  std::thread([&] {
    taken = mutex.TryLock();
    if (taken)
      mutex.Unlock();
  }).join();
  return taken;
}

}  // namespace

TEST(GMutexTest, IsHeldUntilUnlockedAsOftenAsLocked) {
  GMutex mutex;
  mutex.Lock();
  mutex.Lock();
  EXPECT_TRUE(mutex.TryLock());  // recursive: the holder may take it again
  // Two Locks and a TryLock make three holds; only the third Unlock frees the mutex for others.
  mutex.Unlock();
  EXPECT_FALSE(TryLockFromOtherThread(mutex));
  mutex.Unlock();
  EXPECT_FALSE(TryLockFromOtherThread(mutex));
  mutex.Unlock();
  EXPECT_TRUE(TryLockFromOtherThread(mutex));
}

TEST(GMutexTest, UnlockingAMutexNotHeldThrows40203) {
  SKIP_UNDER_TSAN("it reports the deliberate unlock of an unlocked mutex as an error");
  GMutex mutex;
  try {
    mutex.Unlock();
    FAIL() << "no exception";
  } catch (const GSimpleException& e) {
    EXPECT_EQ(e.GetCode(), 40203);
  }
}

TEST(GMutexTest, LockerReleasesOnExceptionAndAdoptsATryLock) {
  GMutex mutex;
  try {
    GMutexLocker locker(mutex);
    EXPECT_FALSE(TryLockFromOtherThread(mutex));
    throw std::runtime_error("leave the scope");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(TryLockFromOtherThread(mutex));

  ASSERT_TRUE(mutex.TryLock());
  { GMutexLocker locker(mutex, GMutexLocker::AdoptLock{}); }
  EXPECT_TRUE(TryLockFromOtherThread(mutex));
}
