/*
 * Tests the pooled allocator: per-size pools for blocks up to kMaxPooledSize, a per-thread cache
 * handed back when the thread ends, optional caching of medium blocks, release of chunks whose
 * blocks are all free, and the new-handler path that ends memory exhaustion in GMemoryException
 * with code 2451. Pools are shared by the whole process, so tests that inspect one pick a size no
 * other test holds, and the fixture resets the allocator after each test. With GFL_SANITIZE every
 * block goes to the heap; the tests that inspect pools through the allocator skip there, and only
 * that build runs the death checks.
 */
#include "GAllocator.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "GException.h"
#include "TestSanitizers.h"

namespace {

#if defined(GFL_SANITIZE)
// Decides between the pool checks and the sanitizer's death checks.
constexpr bool kPoolsInUse = false;
#else
constexpr bool kPoolsInUse = true;
#endif

// Meant as the first statement of a test body, since GTEST_SKIP returns from the enclosing
// function.
#define SKIP_WITHOUT_POOLS() \
  if (!kPoolsInUse)          \
  GTEST_SKIP() << "the sanitizer build hands every block to the heap"

// Writes a pattern derived from seed so Holds finds any overwrite; with seed 2, byte i holds 62 +
// i, wrapping at 256.
void Fill(void* block, unsigned size, unsigned seed) {
  auto* bytes = static_cast<unsigned char*>(block);
  for (unsigned i = 0; i < size; ++i)
    bytes[i] = static_cast<unsigned char>(seed * 31 + i);
}

bool Holds(const void* block, unsigned size, unsigned seed) {
  const auto* bytes = static_cast<const unsigned char*>(block);
  for (unsigned i = 0; i < size; ++i) {
    if (bytes[i] != static_cast<unsigned char>(seed * 31 + i))
      return false;
  }
  return true;
}

struct Block {
  void* address;
  unsigned size;
  unsigned seed;
};

// Allocates and frees random sizes, checking that live blocks keep their
// contents; returns the number of damaged blocks.
int Churn(unsigned seed, int rounds) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<unsigned> sizes(1, 1400);
  std::vector<Block> live;
  int damaged = 0;
  GAllocator* allocator = GAllocator::Get();
  for (int i = 0; i < rounds; ++i) {
    // Allocates two times in three while fewer than 200 blocks are live, and always when none are;
    // at 200 it only frees, so a free never picks from an empty list.
    if (live.size() < 200 && (live.empty() || random() % 3 != 0)) {
      const unsigned size = sizes(random);
      // The member calls and the static inline ones share the thread's cache.
      void* address = random() % 2 != 0 ? allocator->Alloc(size) : GAllocator::Allocate(size);
      const Block block{address, size, static_cast<unsigned>(random())};
      Fill(block.address, block.size, block.seed);
      live.push_back(block);
    } else {
      // Moving the last block into the freed slot keeps removal constant time; the order of live
      // blocks does not matter.
      const std::size_t index = random() % live.size();
      const Block block = live[index];
      live[index] = live.back();
      live.pop_back();
      if (!Holds(block.address, block.size, block.seed))
        ++damaged;
      // The free path is chosen independently of the allocation path, so a block is often released
      // by the other one.
      if (random() % 2 != 0)
        allocator->Free(block.address, block.size);
      else
        GAllocator::Deallocate(block.address, block.size);
    }
  }
  // Blocks still live at the end are checked and returned, so the thread leaves nothing allocated.
  for (const Block& block : live) {
    if (!Holds(block.address, block.size, block.seed))
      ++damaged;
    allocator->Free(block.address, block.size);
  }
  return damaged;
}

// A pooled size whose pool holds no chunk: other tests of this process may
// hold blocks of any other size. 0 when every pool is in use.
unsigned UnusedPoolSize() {
  GAllocator* allocator = GAllocator::Get();
  // Releasing cached memory first lets pools emptied by earlier tests count as unused.
  allocator->ReleaseCached(-1);
  // Scans down in steps of 4 from the largest pooled size and returns the first size whose pool
  // has no chunk, so an empty largest pool returns kMaxPooledSize itself.
  for (unsigned size = GAllocator::kMaxPooledSize; size >= 4; size -= 4) {
    if (allocator->GetPoolForTesting(size)->GetFirstChunk() == nullptr)
      return size;
  }
  return 0;
}

// Leaves the allocator as start made it, whatever a test changed.
class GAllocatorTest : public ::testing::Test {
 protected:
  void TearDown() override { GAllocator::Get()->ResetForTesting(); }
};

}  // namespace

TEST_F(GAllocatorTest, KeepsBlocksIntactUnderConcurrentUse) {
  std::vector<std::thread> threads;
  std::vector<int> damaged(4, 0);
  for (unsigned t = 0; t < damaged.size(); ++t) {
    // Four threads, seeded 1 to 4, churn 20000 rounds each at the same time over the shared pools.
    threads.emplace_back([t, &damaged] { damaged[t] = Churn(t + 1, 20000); });
  }
  for (auto& thread : threads)
    thread.join();
  for (int d : damaged)
    EXPECT_EQ(d, 0);
}

TEST_F(GAllocatorTest, ServesSmallSizesFromThePoolOfTheRoundedSize) {
  SKIP_WITHOUT_POOLS();
  GAllocator* allocator = GAllocator::Get();
  const struct {
    unsigned size;
    unsigned pool;
  } cases[] = {{1, 4}, {4, 4}, {5, 8}, {12, 12}, {127, 128}, {128, 128}};
  // Each size rounds up to a multiple of 4: 1 to 4, 5 to 8, 127 to 128.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    void* block = allocator->Alloc(c.size);
    const GAllocatorPool* pool = allocator->GetPoolForTesting(c.size);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->GetBlockSize(), c.pool);
    EXPECT_NE(pool->FindChunk(block), nullptr);
    allocator->Free(block, c.size);
  }
  // 129 is past the largest pool, so no pool answers for it.
  EXPECT_EQ(allocator->GetPoolForTesting(129), nullptr);
}

TEST_F(GAllocatorTest, ReleasesOnlyChunksWhoseBlocksAreAllFree) {
  SKIP_WITHOUT_POOLS();
  GAllocator* allocator = GAllocator::Get();
  const unsigned size = UnusedPoolSize();
  ASSERT_NE(size, 0u);
  // Nothing should be left cached, since UnusedPoolSize already released everything.
  EXPECT_EQ(allocator->ReleaseCached(-1), 0);

  GAllocatorPool* pool = allocator->GetPoolForTesting(size);
  std::vector<void*> blocks;
  for (int i = 0; i < 40; ++i)
    blocks.push_back(allocator->Alloc(size));
  // Every block but the first is freed, so the chunk holding blocks[0] still has one in use.
  for (std::size_t i = 1; i < blocks.size(); ++i)
    allocator->Free(blocks[i], size);
  allocator->Trim();
  EXPECT_NE(pool->FindChunk(blocks[0]), nullptr) << "a chunk with a block in use was released";

  allocator->Free(blocks[0], size);
  // With the last block back, exactly one 32768-byte chunk is released, and the pool's first chunk
  // and both hints are cleared, so none still points at it.
  EXPECT_EQ(allocator->ReleaseCached(-1), 32768);
  EXPECT_EQ(pool->GetFirstChunk(), nullptr);
  EXPECT_EQ(pool->GetAllocationHint(), nullptr);
  EXPECT_EQ(pool->GetFreeHint(), nullptr);
}

TEST_F(GAllocatorTest, GivesAThreadsCachedBlocksBackWhenItEnds) {
  SKIP_WITHOUT_POOLS();
  GAllocator* allocator = GAllocator::Get();
  const unsigned size = UnusedPoolSize();
  ASSERT_NE(size, 0u);
  const GAllocatorPool* pool = allocator->GetPoolForTesting(size);
  // The thread's frees may sit in its cache; joining must have handed them to the pool, which the
  // IsUnused check below relies on.
  std::thread([allocator, size] {
    std::vector<void*> blocks;
    for (int i = 0; i < 100; ++i)
      blocks.push_back(allocator->Alloc(size));
    for (void* block : blocks)
      allocator->Free(block, size);
  }).join();
  ASSERT_NE(pool->GetFirstChunk(), nullptr);
  EXPECT_TRUE(pool->GetFirstChunk()->IsUnused());
  // GE because the release also covers anything else cached in the process.
  EXPECT_GE(allocator->ReleaseCached(-1), 32768);
  EXPECT_EQ(pool->GetFirstChunk(), nullptr);
}

TEST_F(GAllocatorTest, InlineCallsShareTheThreadCacheAndGiveItBack) {
  SKIP_WITHOUT_POOLS();
  GAllocator* allocator = GAllocator::Get();
  const unsigned size = UnusedPoolSize();
  ASSERT_NE(size, 0u);
  const GAllocatorPool* pool = allocator->GetPoolForTesting(size);
  std::thread([allocator, size] {
    void* first = GAllocator::Allocate(size);
    GAllocator::Deallocate(first, size);
    // A block freed by the static call comes back from the member call and then the other way
    // round, so both use one per-thread list.
    EXPECT_EQ(allocator->Alloc(size), first);
    allocator->Free(first, size);
    EXPECT_EQ(GAllocator::Allocate(size), first);
    // Deallocating null changes nothing; second still differs from first because first is held.
    GAllocator::Deallocate(nullptr, size);
    void* second = GAllocator::Allocate(size);
    EXPECT_NE(second, nullptr);
    EXPECT_NE(second, first);

    std::vector<void*> blocks{first, second};
    for (int i = 0; i < 100; ++i)
      blocks.push_back(GAllocator::Allocate(size));
    for (void* block : blocks)
      GAllocator::Deallocate(block, size);
  }).join();
  ASSERT_NE(pool->GetFirstChunk(), nullptr);
  EXPECT_TRUE(pool->GetFirstChunk()->IsUnused());
  EXPECT_GE(allocator->ReleaseCached(-1), 32768);
  EXPECT_EQ(pool->GetFirstChunk(), nullptr);
}

TEST_F(GAllocatorTest, CachesMediumBlocksOnlyWhenCachingIsOn) {
  SKIP_WITHOUT_POOLS();
  GAllocator* allocator = GAllocator::Get();
  const unsigned size = UnusedPoolSize();
  ASSERT_NE(size, 0u);
  allocator->SetMediumCachingForTesting(true);
  void* a = allocator->Alloc(129);
  void* b = allocator->Alloc(129);
  void* c = allocator->Alloc(1024);
  allocator->Free(a, 129);
  EXPECT_EQ(allocator->Alloc(130), a) << "a 129-byte block is a 132-byte array";
  allocator->Free(a, 130);
  allocator->Free(b, 129);
  allocator->Free(c, 1024);
  void* small = allocator->Alloc(size);
  allocator->Free(small, size);  // leaves an empty chunk

  // The limit stops the release before the pools are visited.
  EXPECT_EQ(allocator->ReleaseCached(2), 1024 + 132);
  // A limit of 2 gave back two cached blocks, 1024 + 132 = 1156 bytes; the rest, the other
  // 132-byte block and the chunk emptied above, comes out here as 132 + 32768 = 32900.
  EXPECT_EQ(allocator->ReleaseCached(-1), 132 + 32768);
}

TEST_F(GAllocatorTest, ServesBlocksBeyondThePoolsFromTheHeap) {
  GAllocator* allocator = GAllocator::Get();
  // Sizes from 129 up are not pooled; each block is written and read back in full.
  for (unsigned size : {129u, 1024u, 1025u, 70000u}) {
    SCOPED_TRACE(size);
    void* block = allocator->Alloc(size);
    Fill(block, size, size);
    EXPECT_TRUE(Holds(block, size, size));
    allocator->Free(block, size);
  }
  // Freeing null with a size is accepted.
  allocator->Free(nullptr, 16);
}

TEST_F(GAllocatorTest, NewHandlerThrowsWhenNothingCanBeReleased) {
  GAllocator* allocator = GAllocator::Get();
  // With nothing left cached, the handler has nothing to give back and must throw.
  allocator->ReleaseCached(-1);
  try {
    GAllocator::NewHandler();
    FAIL() << "no exception";
  } catch (const GMemoryException& e) {
    EXPECT_EQ(e.GetCode(), 2451);
  }
  EXPECT_FALSE(GAllocator::HasReserveForTesting());
  EXPECT_EQ(GAllocator::GetHandlerBudgetForTesting(), 1);
}

namespace {

int hookCalls = 0;
int reentryCode = 0;

// Calls the handler from inside the low-memory hook; that nested call is expected to be refused
// with 2451 rather than run the release again.
void ReenteringHook() {
  ++hookCalls;
  try {
    GAllocator::NewHandler();
  } catch (const GMemoryException& e) {
    reentryCode = e.GetCode();
  }
}

}  // namespace

TEST_F(GAllocatorTest, NewHandlerRetriesAfterReleasingMemoryAndRefusesReentry) {
  SKIP_WITHOUT_POOLS();
  GAllocator* allocator = GAllocator::Get();
  // A cached medium block is memory the handler can always give back.
  allocator->SetMediumCachingForTesting(true);
  allocator->Free(allocator->Alloc(200), 200);
  hookCalls = 0;
  reentryCode = 0;
  const GAllocator::LowMemoryHook previous = GAllocator::SetLowMemoryHook(&ReenteringHook);
  GAllocator::NewHandler();  // returns: the caller retries
  GAllocator::SetLowMemoryHook(previous);

  // The hook ran once and its nested call was refused, yet the outer call returned and left the
  // reserve in place and the budget at 1.
  EXPECT_EQ(hookCalls, 1);
  EXPECT_EQ(reentryCode, 2451);
  EXPECT_TRUE(GAllocator::HasReserveForTesting());
  EXPECT_EQ(GAllocator::GetHandlerBudgetForTesting(), 1);
}

TEST_F(GAllocatorTest, FailedOperatorNewEndsInGMemoryException) {
  SKIP_WITHOUT_POOLS();  // the sanitizer's allocator aborts on such requests
  SKIP_UNDER_TSAN("its allocator aborts on a request above its size limit");
  GAllocator::Get();  // installs the handler
  // volatile keeps the compiler from treating the request as a constant; 2^60 bytes cannot be
  // served, so the handler must throw something that is both a std::bad_alloc and a GException.
  volatile std::size_t huge = std::size_t{1} << 60;
  try {
    void* block = ::operator new(huge);
    ::operator delete(block);
    FAIL() << "allocation succeeded";
  } catch (const std::bad_alloc& e) {
    const auto* framework = dynamic_cast<const GException*>(&e);
    ASSERT_NE(framework, nullptr);
    EXPECT_EQ(framework->GetCode(), 2451);
  }
  EXPECT_EQ(GAllocator::GetHandlerBudgetForTesting(), 1);
}

TEST(GAllocatorPoolTest, AddsAChunkAtTheHeadWhenEveryBlockIsTaken) {
  GAllocatorPool pool(12);
  std::vector<void*> blocks;
  // 2730 is 32768 / 12 rounded down, the block count expected of one chunk for 12-byte blocks, so
  // the next take needs a new chunk.
  for (int i = 0; i < 2730; ++i)
    blocks.push_back(pool.TakeBlock());
  const GAllocatorChunk* first = pool.GetFirstChunk();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->GetBlockCount(), 2730);
  EXPECT_EQ(first->GetFreeCount(), 0);
  EXPECT_EQ(first->GetNext(), nullptr);

  // The new chunk goes to the head of the list, links to the full one and becomes the allocation
  // hint.
  blocks.push_back(pool.TakeBlock());
  const GAllocatorChunk* second = pool.GetFirstChunk();
  EXPECT_NE(second, first);
  EXPECT_EQ(second->GetNext(), first);
  EXPECT_EQ(pool.GetAllocationHint(), second);

  for (void* block : blocks)
    pool.FreeBlock(block);
  EXPECT_EQ(pool.ReleaseEmptyChunks(), 2 * 32768);
  EXPECT_EQ(pool.GetFirstChunk(), nullptr);
}

TEST(GAllocatorPoolTest, FourByteBlocksDoNotOverlapAndSurviveReuse) {
  GAllocatorPool pool(4);
  std::vector<std::uint32_t*> blocks;
  // 8192 four-byte blocks fill one chunk (32768 / 4), so the ten extra force a second chunk at the
  // head.
  for (std::uint32_t i = 0; i < 8192 + 10; ++i) {
    auto* block = static_cast<std::uint32_t*>(pool.TakeBlock());
    *block = i;
    blocks.push_back(block);
  }
  EXPECT_EQ(pool.GetFirstChunk()->GetNext()->GetBlockCount(), 8192);
  // Freeing every other block and taking as many again checks that reused 4-byte blocks do not
  // clobber their neighbours; each slot must then hold its own index.
  for (std::size_t i = 0; i < blocks.size(); i += 2)
    pool.FreeBlock(blocks[i]);
  for (std::size_t i = 0; i < blocks.size(); i += 2) {
    blocks[i] = static_cast<std::uint32_t*>(pool.TakeBlock());
    *blocks[i] = static_cast<std::uint32_t>(i);
  }
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    ASSERT_EQ(*blocks[i], i) << "block " << i << " was handed out twice";
  }
  for (void* block : blocks)
    pool.FreeBlock(block);
  EXPECT_EQ(pool.ReleaseEmptyChunks(), 2 * 32768);
}

TEST(GAllocatorPoolTest, HandsBackTheLastFreedBlockFirst) {
  GAllocatorPool pool(32);
  void* a = pool.TakeBlock();
  void* b = pool.TakeBlock();
  pool.FreeBlock(a);
  pool.FreeBlock(b);
  EXPECT_EQ(pool.TakeBlock(), b);
  EXPECT_EQ(pool.TakeBlock(), a);
  EXPECT_EQ(pool.GetFreeHint(), pool.GetFirstChunk());
}

namespace {

// Derives from GFastAllocatable, so new for it comes from the allocator's pool of its size; the
// virtual destructor lets delete through a Record pointer reach BigRecord's size.
struct Record : GFastAllocatable {
  explicit Record(int v) : value(v) {}
  virtual ~Record() = default;
  int value;
};

struct BigRecord : Record {
  BigRecord() : Record(7) {}
  // The 200-byte payload takes BigRecord past 129 bytes, a size no pool serves, so it goes another
  // way than Record.
  char payload[200] = {};
};

}  // namespace

TEST(GFastAllocatableTest, AllocatesDerivedObjectsWithTheirOwnSize) {
  Record* small = new Record(1);
  Record* big = new BigRecord;
  if (kPoolsInUse) {
    EXPECT_NE(GAllocator::Get()->GetPoolForTesting(sizeof(Record))->FindChunk(small), nullptr);
  }
  EXPECT_EQ(big->value, 7);
  delete small;
  delete big;  // sized delete with the dynamic size; the sanitizer checks it
}

TEST_F(GAllocatorTest, SanitizerSeesUseAfterFreeAndOverflow) {
  if (kPoolsInUse)
    GTEST_SKIP() << "only the sanitizer build checks accesses";
  // The threadsafe style runs each death statement in a freshly started copy of the test binary
  // rather than a plain fork of this process, which may hold threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto readAfterFree = [] {
    auto* block = static_cast<volatile char*>(GAllocator::Get()->Alloc(24));
    GAllocator::Get()->Free(const_cast<char*>(block), 24);
    (void)block[3];
  };
  auto writePastEnd = [] {
    auto* block = static_cast<volatile char*>(GAllocator::Get()->Alloc(24));
    block[24] = 1;
  };
  // A block freed to a pool is poisoned, so reading it is reported as use-after-poison, not
  // use-after-free.
  auto readFreedPoolBlock = [] {
    GAllocatorPool pool(32);
    auto* block = static_cast<volatile char*>(pool.TakeBlock());
    pool.FreeBlock(const_cast<char*>(block));
    (void)block[8];
  };
  EXPECT_DEATH(readAfterFree(), "use-after-free");
  EXPECT_DEATH(writePastEnd(), "heap-buffer-overflow");
  EXPECT_DEATH(readFreedPoolBlock(), "use-after-poison");
}
