/*
 * Tests the inter-process mutex kept in a named shared-memory region. The first handle creates the
 * region and fills its header: magic, version, handle count and two lock words. Each further
 * handle raises the count, and the last handle unlinks the name. Lock writes the holder's pid into
 * the lock word, a dead holder's pid is taken over, and Unlock clears the word. The tests read and
 * forge the region through test::RawShm at offsets the class exports. Some swap the system
 * shared-memory calls and reset them right after; TearDown resets the open timeout.
 */
#include "PMacIPMutexImp.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "GBuffer.h"
#include "PMacSharedMemoryImp.h"
#include "PSharedMemoryCalls.h"
#include "TestChildProcess.h"
#include "TestExceptions.h"
#include "TestSharedMemory.h"

namespace {

using Mutex = std::unique_ptr<PMacIPMutexImp>;

// The header offsets are taken from the class, so the tests read and forge the same layout it
// uses.
constexpr int kSize = PMacIPMutexImp::kRegionSize;
constexpr int kMagic = PMacIPMutexImp::kMagicOffset;
constexpr int kVersion = PMacIPMutexImp::kVersionOffset;
constexpr int kCount = PMacIPMutexImp::kCountOffset;
constexpr int kLock = PMacIPMutexImp::kLockOffset;
constexpr int kInternal = PMacIPMutexImp::kInternalLockOffset;

// Errors come out as exceptions, whose codes test::CodeOf extracts; resetting the pointer destroys
// the handle and lowers the count.
Mutex OpenMutex(const std::string& name) {
  return std::make_unique<PMacIPMutexImp>(GBuffer(name.data(), static_cast<int>(name.size())));
}

class PMacIPMutexImpTest : public test::SharedMemoryTest {
 protected:
  void TearDown() override {
    PMacIPMutexImp::SetOpenTimeoutForTesting(0);
    test::SharedMemoryTest::TearDown();
  }

  // Runs Lock() on another thread and waits (bounded) until it returns.
  // When it does not, frees the word so that the thread can finish.
  static bool LocksWithin(PMacIPMutexImp& mutex, test::RawShm& raw) {
    std::atomic<bool> done{false};
    std::thread locker([&] {
      mutex.Lock();
      done = true;
    });
    const bool locked = test::WaitFor([&] { return done.load(); });
    if (!locked)
      raw.SetWord(kLock, 0);
    locker.join();
    return locked;
  }
};

TEST_F(PMacIPMutexImpTest, AcceptsNamesOfUpTo29Bytes) {
  std::string base = test::UniqueShmName();
  // The unique name is padded with x to exactly 29 bytes; one more byte, or no name at all, fails
  // with 40201.
  std::string name29 = base + std::string(29 - base.size(), 'x');
  EXPECT_EQ(0, test::CodeOf([&] { OpenMutex(name29); }));
  EXPECT_EQ(40201, test::CodeOf([&] { OpenMutex(name29 + "y"); }));
  EXPECT_EQ(40201, test::CodeOf([&] { OpenMutex(""); }));
  EXPECT_EQ(28, PMacIPMutexImp::GetMaxNameLength());
}

// After the first open the header holds the magic, version 1, count 1 and both lock words at 0.
// The object has mode 0600 and at least kSize bytes backing it.
TEST_F(PMacIPMutexImpTest, FirstHandleCreatesTheRegionAndTheLastRemovesIt) {
  const std::string name = test::UniqueShmName();
  Mutex first = OpenMutex(name);
  test::RawShm raw(name, kSize);
  EXPECT_EQ(0x4D555458, raw.Word(kMagic));
  EXPECT_EQ(1, raw.Word(kVersion));
  EXPECT_EQ(1, raw.Word(kCount));
  EXPECT_EQ(0, raw.Word(kLock));
  EXPECT_EQ(0, raw.Word(kInternal));
  struct stat info;
  ASSERT_EQ(0, stat(("/dev/shm/" + name).c_str(), &info));
  EXPECT_EQ(0600u, info.st_mode & 0777);
  EXPECT_GE(raw.AllocatedBytes(), kSize);

  Mutex second = OpenMutex(name);
  // The count follows the open handles: 2, then 1 once the first handle is destroyed while the
  // region stays, and after the last handle the name is gone.
  EXPECT_EQ(2, raw.Word(kCount));
  first.reset();
  EXPECT_EQ(1, raw.Word(kCount));
  EXPECT_TRUE(test::RawShm::Exists(name));
  second.reset();
  EXPECT_FALSE(test::RawShm::Exists(name));
}

TEST_F(PMacIPMutexImpTest, LockAndUnlockWriteTheHoldersPid) {
  const std::string name = test::UniqueShmName();
  Mutex mutex = OpenMutex(name);
  test::RawShm raw(name, kSize);
  mutex->Lock();
  EXPECT_EQ(getpid(), raw.Word(kLock));
  mutex->Unlock();
  EXPECT_EQ(0, raw.Word(kLock));
}

TEST_F(PMacIPMutexImpTest, TakesTheLockOverFromADeadHolder) {
  const std::string name = test::UniqueShmName();
  Mutex mutex = OpenMutex(name);
  test::RawShm raw(name, kSize);
  // DeadPid gives a pid with no living process behind it, so Lock takes the word over and writes
  // its own pid.
  raw.SetWord(kLock, test::DeadPid());
  EXPECT_TRUE(LocksWithin(*mutex, raw));
  EXPECT_EQ(getpid(), raw.Word(kLock));
  mutex->Unlock();
}

TEST_F(PMacIPMutexImpTest, WaitsForALivingHolderUntilItUnlocks) {
  const std::string name = test::UniqueShmName();
  Mutex mutex = OpenMutex(name);
  test::RawShm raw(name, kSize);
  // The sleeping child keeps its pid alive, so Lock must still be waiting after 1.5 s; clearing
  // the word then lets it acquire.
  test::ChildProcess holder = test::ChildProcess::Sleeper();
  raw.SetWord(kLock, holder.Pid());

  std::atomic<bool> done{false};
  std::thread locker([&] {
    mutex->Lock();
    done = true;
  });
  // Past the first liveness check of the waiter: a living holder keeps it.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_FALSE(done.load());
  raw.SetWord(kLock, 0);
  EXPECT_TRUE(test::WaitFor([&] { return done.load(); }));
  locker.join();
  EXPECT_EQ(getpid(), raw.Word(kLock));
  mutex->Unlock();
}

TEST_F(PMacIPMutexImpTest, UnlockByANonHolderFreesTheLock) {
  const std::string name = test::UniqueShmName();
  Mutex mutex = OpenMutex(name);
  test::RawShm raw(name, kSize);
  test::ChildProcess holder = test::ChildProcess::Sleeper();
  raw.SetWord(kLock, holder.Pid());
  // Unlock clears the word whoever holds it, even a living process that is not this one.
  mutex->Unlock();
  EXPECT_EQ(0, raw.Word(kLock));
}

TEST_F(PMacIPMutexImpTest, RefusesARegionOfAnotherVersionAndLeavesIt) {
  const std::string name = test::UniqueShmName();
  {
    test::RawShm raw(name, kSize, true);
    raw.SetWord(kVersion, 2);
    raw.SetWord(kCount, 3);
    raw.SetWord(kMagic, 0x4D555458);
  }
  // A region with the right magic but version 2 is refused with 40154, and its version and count
  // are left as they were.
  EXPECT_EQ(40154, test::CodeOf([&] { OpenMutex(name); }));
  test::RawShm raw(name, kSize);
  EXPECT_EQ(2, raw.Word(kVersion));
  EXPECT_EQ(3, raw.Word(kCount));
  // No handle owns this region, so it is removed by hand.
  test::RawShm::Unlink(name);
}

TEST_F(PMacIPMutexImpTest, GivesUpOnARegionWhoseCreatorDiedBeforePublishingIt) {
  // With the open timeout cut to 0.2 s, a region that is unsized, or sized with a zero header, is
  // waited on and then given up with 40200.
  PMacIPMutexImp::SetOpenTimeoutForTesting(0.2);
  struct Case {
    const char* what;
    size_t size;
  };
  const Case cases[] = {{"not sized", 0}, {"sized, no magic", kSize}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = test::UniqueShmName();
    { test::RawShm raw(name, c.size, true); }
    EXPECT_EQ(40200, test::CodeOf([&] { OpenMutex(name); }));
    test::RawShm::Unlink(name);
  }
}

TEST_F(PMacIPMutexImpTest, OpeningARegionBeingRemovedMakesAFreshOne) {
  const std::string name = test::UniqueShmName();
  {
    test::RawShm raw(name, kSize, true);
    raw.SetWord(kVersion, 1);
    raw.SetWord(kCount, 0);
    raw.SetWord(kMagic, 0x4D555458);
  }
  // The last handle's process unlinks the name right after this opener
  // opened the old region.
  static std::string unlinkAfterOpen;
  unlinkAfterOpen = "/" + name;
  PSharedMemoryCalls calls = GetSystemSharedMemoryCalls();
  calls.open = [](const char* path, int flags, mode_t mode) {
    const int fd = GetSystemSharedMemoryCalls().open(path, flags, mode);
    // It unlinks only once, on the first open of this name, so the opener then makes a fresh
    // region under that name.
    if (fd >= 0 && unlinkAfterOpen == path) {
      shm_unlink(path);
      unlinkAfterOpen.clear();
    }
    return fd;
  };
  SetSharedMemoryCallsForTesting(&calls);
  Mutex mutex = OpenMutex(name);
  SetSharedMemoryCallsForTesting(nullptr);
  // The name now refers to the fresh region, with count 1 and the magic written.
  test::RawShm raw(name, kSize);
  ASSERT_TRUE(raw.IsOpen());
  EXPECT_EQ(1, raw.Word(kCount));
  EXPECT_EQ(0x4D555458, raw.Word(kMagic));
}

TEST_F(PMacIPMutexImpTest, AFullFileSystemIsAnErrorAndLeavesNothing) {
  const std::string name = test::UniqueShmName();
  {
    test::ScopedFullShm full;
    // With the shared-memory file system full, the open fails with 40170 and leaves no object
    // behind.
    EXPECT_EQ(40170, test::CodeOf([&] { OpenMutex(name); }));
  }
  EXPECT_FALSE(test::RawShm::Exists(name));
}

TEST_F(PMacIPMutexImpTest, AFailedMappingRemovesTheRegionItCreated) {
  const std::string name = test::UniqueShmName();
  PSharedMemoryCalls calls = GetSystemSharedMemoryCalls();
  // Mapping fails after the object was created; the open throws 40167 and unlinks what it made.
  calls.map = [](int, size_t) -> void* {
    errno = ENOMEM;
    return nullptr;
  };
  SetSharedMemoryCallsForTesting(&calls);
  const int code = test::CodeOf([&] { OpenMutex(name); });
  SetSharedMemoryCallsForTesting(nullptr);
  EXPECT_EQ(40167, code);
  EXPECT_FALSE(test::RawShm::Exists(name));
  // The name is free at once: no wait for a region that is never published.
  PMacIPMutexImp::SetOpenTimeoutForTesting(0.2);
  Mutex mutex = OpenMutex(name);
  test::RawShm raw(name, kSize);
  EXPECT_EQ(1, raw.Word(kCount));
}

TEST_F(PMacIPMutexImpTest, NothingWorksBeforeFrameworkStart) {
  // With the shared-memory functions cleared, opening fails with 40169; InitFunctions puts them
  // back for later tests.
  PMacSharedMemoryImp::ClearFunctions();
  EXPECT_EQ(40169, test::CodeOf([&] { OpenMutex(test::UniqueShmName()); }));
  PMacSharedMemoryImp::InitFunctions();
}

}  // namespace
