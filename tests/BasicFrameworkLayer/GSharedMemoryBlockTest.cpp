/*
 * Tests the shared memory block, which names a data segment and a separate mutex region with fixed
 * prefixes, keeps a read/write cursor bounded by the data size, and locks the cross-process mutex
 * with a nesting depth. The fixture creates a block under a fresh unique name and opens further
 * blocks on that same name, so Open must follow Create. LockWord maps the mutex region directly to
 * read the lock word as another process would. Thrown error codes are compared through
 * test::CodeOf.
 */
#include "GSharedMemoryBlock.h"

#include <unistd.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "GBuffer.h"
#include "TestExceptions.h"
#include "TestSharedMemory.h"

namespace {

using Block = std::unique_ptr<GSharedMemoryBlock>;

// Builds a GBuffer from the string's bytes, with the size narrowed to int.
GBuffer Bytes(const std::string& text) {
  return GBuffer(text.data(), static_cast<int>(text.size()));
}

class GSharedMemoryBlockTest : public test::SharedMemoryTest {
 protected:
  // Stores the new name in name_ so that later Open and LockWord calls reach the same segment. The
  // created argument, when given, receives whether this call made the segment.
  Block Create(int dataSize, bool* created = nullptr) {
    name_ = test::UniqueShmName();
    return std::make_unique<GSharedMemoryBlock>(GBuffer::Empty, Bytes(name_), dataSize, created);
  }
  Block Open() { return std::make_unique<GSharedMemoryBlock>(GBuffer::Empty, Bytes(name_)); }
  // The lock word of the block's mutex, as another process sees it.
  int32_t LockWord() {
    // The mutex region is reached under the "CvnShL" prefix plus the block name, the same name the
    // creation test checks for existence.
    test::RawShm raw(std::string("CvnShL") + name_, PMacIPMutexImp::kRegionSize);
    return raw.Word(PMacIPMutexImp::kLockOffset);
  }

  std::string name_;
};

TEST(GSharedMemoryBlockPrefixTest, NamesEachKindOfObject) {
  EXPECT_STREQ("CvnDef", GetIPCObjectPrefix(0));
  EXPECT_STREQ("CvnMtx", GetIPCObjectPrefix(1));
  EXPECT_STREQ("CvnShD", GetIPCObjectPrefix(2));
  EXPECT_STREQ("CvnShL", GetIPCObjectPrefix(3));
  // Indices outside 0 through 3 give null.
  EXPECT_EQ(nullptr, GetIPCObjectPrefix(4));
  EXPECT_EQ(nullptr, GetIPCObjectPrefix(-1));
}

TEST_F(GSharedMemoryBlockTest, CreatesTheSegmentAndItsMutexUnderPrefixedNames) {
  bool created = false;
  Block block = Create(16, &created);
  EXPECT_TRUE(created);
  EXPECT_EQ(16, block->GetDataSize());
  EXPECT_TRUE(test::RawShm::Exists("CvnShD" + name_));
  EXPECT_TRUE(test::RawShm::Exists("CvnShL" + name_));
  // A freshly created mutex is unlocked, with a lock word of 0.
  EXPECT_EQ(0, LockWord());

  const int32_t value = 0x01020304;
  block->WriteInt32(&value);
  Block other = Open();
  int32_t back = 0;
  // A second block opened on the same name starts its own cursor at 0 and sees the value written
  // through the first.
  other->ReadInt32(&back);
  EXPECT_EQ(value, back);
}

TEST_F(GSharedMemoryBlockTest, OpeningAMissingBlockLeavesNothingBehind) {
  name_ = test::UniqueShmName();
  EXPECT_EQ(40165, test::CodeOf([&] { Open(); }));
  // The failed open must not leave behind a mutex region created along the way.
  EXPECT_FALSE(test::RawShm::Exists("CvnShL" + name_));
}

TEST_F(GSharedMemoryBlockTest, TooLongNamesAreRefused) {
  name_ = test::UniqueShmName();
  // Pads the name to 23 characters, which requires the unique name to be no longer than that,
  // since the size difference is unsigned.
  name_ += std::string(23 - name_.size(), 'x');  // segment name 29 bytes
  EXPECT_EQ(40162,
            test::CodeOf([&] { GSharedMemoryBlock(GBuffer::Empty, Bytes(name_), 8, nullptr); }));
  name_ += "xxxxxxx";  // mutex name 30 bytes
  EXPECT_EQ(40201,
            test::CodeOf([&] { GSharedMemoryBlock(GBuffer::Empty, Bytes(name_), 8, nullptr); }));
}

TEST_F(GSharedMemoryBlockTest, WritesStopAtTheEndOfTheDataArea) {
  Block block = Create(8);
  const int32_t value = 7;
  block->WriteInt32(&value);
  block->WriteInt32(&value);
  // Two 4-byte writes fill the 8-byte area; a third would end at 12 and is refused without moving
  // the cursor.
  EXPECT_EQ(40160, test::CodeOf([&] { block->WriteInt32(&value); }));
  EXPECT_EQ(8, block->GetCursor());

  block->SetCursor(6);
  // Offset 6 plus 3 bytes ends at 9, past 8, so the whole write is refused.
  EXPECT_EQ(40160, test::CodeOf([&] { block->WriteBytes("abc", 3); }));
  EXPECT_EQ(6, block->GetCursor());
  block->SetCursor(-4);
  EXPECT_EQ(40164, test::CodeOf([&] { block->WriteInt32(&value); }));
  // SetCursor accepts and keeps a negative cursor; only the write is refused, with its own code.
  EXPECT_EQ(-4, block->GetCursor());
}

TEST_F(GSharedMemoryBlockTest, ReadsStopAtTheEndOfTheDataArea) {
  Block block = Create(11);
  block->SetCursor(8);
  int32_t value = 0;
  // Offset 8 plus 4 ends at 12, one byte past the 11-byte area.
  EXPECT_EQ(40161, test::CodeOf([&] { block->ReadInt32(&value); }));
  EXPECT_EQ(8, block->GetCursor());
  block->SetCursor(-4);
  EXPECT_EQ(40163, test::CodeOf([&] { block->ReadInt32(&value); }));
  EXPECT_EQ(-4, block->GetCursor());
}

TEST_F(GSharedMemoryBlockTest, ReadBufferReadsALengthAndItsBytes) {
  struct Case {
    const char* what;
    int32_t length;
    int code;
    int cursorAfter;
  };
  // Each case stores a length at offset 4, ahead of "xyz" at offsets 8 to 10. A refused read
  // leaves the cursor back at 4, before the length, while a good read ends after the bytes, e.g. 8
  // + 3 = 11.
  const Case cases[] = {
      {"empty", 0, 0, 8},
      {"three bytes", 3, 0, 11},
      {"longer than the rest", 13, 40161, 4},
      {"negative", -1, 40163, 4},
  };
  Block block = Create(16);
  block->SetCursor(8);
  block->WriteBytes("xyz", 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    block->SetCursor(4);
    block->WriteInt32(&c.length);
    block->SetCursor(4);
    // Starts non-empty so each case checks that a read replaces the content.
    GBuffer out("old");
    EXPECT_EQ(c.code, test::CodeOf([&] { block->ReadBuffer(out); }));
    EXPECT_EQ(c.cursorAfter, block->GetCursor());
    if (c.code == 0) {
      // The expected bytes are the first length characters of "xyz".
      EXPECT_EQ(Bytes(std::string("xyz", c.length)), out);
    }
  }
}

TEST_F(GSharedMemoryBlockTest, NestedLocksHoldTheMutexUntilTheOutermostUnlock) {
  Block block = Create(8);
  block->Lock();
  // While the mutex is held, the lock word holds the owning process id.
  EXPECT_EQ(getpid(), LockWord());
  int32_t value = 0;
  block->ReadInt32(&value);
  block->Lock();
  // The inner Unlock only lowers the depth back to 1; the mutex stays held.
  block->Unlock();
  EXPECT_EQ(getpid(), LockWord());
  EXPECT_EQ(1, block->GetLockDepth());
  block->Unlock();
  EXPECT_EQ(0, LockWord());
  block->Unlock();  // unbalanced: harmless
  EXPECT_EQ(0, block->GetLockDepth());
}

TEST_F(GSharedMemoryBlockTest, DestroyingALockedBlockReleasesItsMutex) {
  Block block = Create(8);
  Block other = Open();
  other->Lock();
  other->Lock();
  // Destroying a block held at depth 2 releases the mutex outright, not just one level.
  other.reset();
  EXPECT_EQ(0, LockWord());
}

TEST_F(GSharedMemoryBlockTest, TheMutexSerialisesBlocksOfSeveralThreads) {
  Block block = Create(4);
  constexpr int kThreads = 3;
  constexpr int kRounds = 100;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this] {
      // Each thread opens its own block object on the shared segment, so cursors are separate and
      // only the mutex orders the read-modify-write.
      Block own = Open();
      for (int i = 0; i < kRounds; ++i) {
        GSharedMemoryBlock::ScopedLock lock(*own);
        int32_t value = 0;
        own->SetCursor(0);
        own->ReadInt32(&value);
        // Widens the window between read and write, so that a missing lock would lose increments.
        std::this_thread::sleep_for(std::chrono::microseconds(50));
        ++value;
        own->SetCursor(0);
        own->WriteInt32(&value);
      }
    });
  }
  for (std::thread& thread : threads)
    thread.join();
  int32_t total = 0;
  // The creating block's cursor never moved, so it reads the counter at offset 0; 3 threads × 100
  // rounds must give 300.
  block->ReadInt32(&total);
  EXPECT_EQ(kThreads * kRounds, total);
}

}  // namespace
