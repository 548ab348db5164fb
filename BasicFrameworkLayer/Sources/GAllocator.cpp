// GAllocator: pooled small blocks, heap blocks above 128 bytes, and the
// operator-new handler.
#include "GAllocator.h"

#include <atomic>
#include <cassert>
#include <cstring>
#include <new>

#if defined(GFL_SANITIZE)
#include <sanitizer/asan_interface.h>
#define G_POISON(address, size) ASAN_POISON_MEMORY_REGION(address, size)
#define G_UNPOISON(address, size) ASAN_UNPOISON_MEMORY_REGION(address, size)
#else
#define G_POISON(address, size) ((void)(address), (void)(size))
#define G_UNPOISON(address, size) ((void)(address), (void)(size))
#endif

#include "GException.h"

namespace {

// Freed by the handler so that the code reporting low memory has room to run.
char* reserve = nullptr;
std::new_handler previousHandler = nullptr;
// 1 while no handler runs; a handler entered below 0 throws at once.
std::atomic<int> handlerBudget{1};
std::atomic<GAllocator::LowMemoryHook> lowMemoryHook{nullptr};

std::uint32_t ReadLink(const char* block) {
  std::uint32_t link;
  std::memcpy(&link, block, sizeof link);
  return link;
}

void WriteLink(char* block, std::uint32_t link) {
  std::memcpy(block, &link, sizeof link);
}

}  // namespace

// ---- GAllocatorChunk

GAllocatorChunk::GAllocatorChunk(unsigned blockSize)
    : memory_(new char[kChunkSize]),
      freeHead_(0),
      blockSize_(blockSize),
      freeCount_(static_cast<int>(kChunkSize / blockSize)),
      blockCount_(freeCount_) {
  for (int i = 0; i < blockCount_; ++i) {
    WriteLink(memory_ + i * blockSize_, (i + 1) * blockSize_);
  }
  G_POISON(memory_, kChunkSize);
}

GAllocatorChunk::~GAllocatorChunk() {
  G_UNPOISON(memory_, kChunkSize);
  delete[] memory_;
}

void* GAllocatorChunk::TakeBlock() {
  assert(freeCount_ > 0);
  char* block = memory_ + freeHead_;
  G_UNPOISON(block, blockSize_);
  freeHead_ = ReadLink(block);
  --freeCount_;
  return block;
}

void GAllocatorChunk::GiveBack(void* block) {
  assert(Contains(block) && freeCount_ < blockCount_);
  char* bytes = static_cast<char*>(block);
  WriteLink(bytes, freeHead_);
  freeHead_ = static_cast<std::uint32_t>(bytes - memory_);
  ++freeCount_;
  G_POISON(bytes, blockSize_);
}

// ---- GAllocatorPool

GAllocatorPool::GAllocatorPool(unsigned blockSize) : blockSize_(blockSize) {
  assert(blockSize >= 4 && blockSize % 4 == 0 && blockSize <= GAllocatorChunk::kChunkSize);
}

GAllocatorPool::~GAllocatorPool() {
  while (head_ != nullptr) {
    GAllocatorChunk* next = head_->next_;
    delete head_;
    head_ = next;
  }
}

void* GAllocatorPool::TakeBlock() {
  GAllocatorChunk* chunk = allocationHint_;
  if (chunk == nullptr || !chunk->HasFreeBlock()) {
    for (chunk = head_; chunk != nullptr; chunk = chunk->next_) {
      allocationHint_ = chunk;
      if (chunk->HasFreeBlock())
        break;
    }
    if (chunk == nullptr) {
      chunk = new GAllocatorChunk(blockSize_);
      chunk->next_ = head_;
      head_ = chunk;
      allocationHint_ = chunk;
    }
  }
  return chunk->TakeBlock();
}

void GAllocatorPool::FreeBlock(void* block) {
  GAllocatorChunk* chunk = freeHint_;
  if (chunk == nullptr || !chunk->Contains(block)) {
    for (chunk = head_; chunk != nullptr; chunk = chunk->next_) {
      freeHint_ = chunk;
      if (chunk->Contains(block))
        break;
    }
  }
  if (chunk == nullptr) {
    // Freed with a size other than its own: leak it rather than corrupt a chunk.
    assert(false && "block freed with the wrong size");
    return;
  }
  chunk->GiveBack(block);
}

int GAllocatorPool::ReleaseEmptyChunks() {
  int released = 0;
  GAllocatorChunk** link = &head_;
  while (*link != nullptr) {
    GAllocatorChunk* chunk = *link;
    if (chunk->IsUnused()) {
      *link = chunk->next_;
      delete chunk;
      released += GAllocatorChunk::kChunkSize;
      allocationHint_ = nullptr;
      freeHint_ = nullptr;
    } else {
      link = &chunk->next_;
    }
  }
  return released;
}

const GAllocatorChunk* GAllocatorPool::FindChunk(const void* block) const {
  for (const GAllocatorChunk* chunk = head_; chunk != nullptr; chunk = chunk->next_) {
    if (chunk->Contains(block))
      return chunk;
  }
  return nullptr;
}

// ---- Per-thread block cache

constinit thread_local GAllocatorThreadCache gAllocatorThreadCache{};

namespace {

// Each thread keeps a few free small blocks of every pool size, so that a
// block freed and taken again on one thread costs no lock. Blocks move between
// the cache and the pools in batches under the allocator's mutex. The cache is
// zero-initialised: its first use goes through the slow path, which arms it.
constexpr unsigned kPoolCount = GAllocatorThreadCache::kPoolCount;
constexpr unsigned kCacheDepth = GAllocatorThreadCache::kDepth;
constexpr unsigned kCacheBatch = kCacheDepth / 2;
static_assert(kPoolCount == GAllocator::kMaxPooledSize / 4);

}  // namespace

// Gives the thread's cached blocks back when the thread ends; from then on the
// thread's frees and allocations go straight to the pools.
class GAllocatorThreadCacheOwner {
 public:
  GAllocatorThreadCacheOwner() { gAllocatorThreadCache.armed = true; }
  ~GAllocatorThreadCacheOwner() {
    gAllocatorThreadCache.ended = true;
    gAllocatorThreadCache.limit = 0;
    GAllocator::Get()->FlushThreadCache();
  }
};

namespace {
thread_local GAllocatorThreadCacheOwner threadCacheOwner;
}  // namespace

void GAllocator::FlushThreadCache() {
  GMutexLocker lock(mutex_);
  GAllocatorThreadCache& cache = gAllocatorThreadCache;
  for (unsigned index = 1; index <= kPoolCount; ++index) {
    GAllocatorPool* pool = pools_[index * 4];
    while (cache.counts[index] > 0)
      pool->FreeBlock(cache.blocks[index][--cache.counts[index]]);
  }
}

void* GAllocator::AllocSmall(unsigned index) {
  GAllocatorThreadCache& cache = gAllocatorThreadCache;
  GAllocatorPool* pool = pools_[index * 4];
  if (cache.ended) {
    GMutexLocker lock(mutex_);
    return pool->TakeBlock();
  }
  if (!cache.armed) {
    (void)&threadCacheOwner;  // constructs it, which arms the cache
    cache.limit = kCacheDepth;
  }
  GMutexLocker lock(mutex_);
  void* block = pool->TakeBlock();
  try {
    while (cache.counts[index] < kCacheBatch) {
      cache.blocks[index][cache.counts[index]++] = pool->TakeBlock();
    }
  } catch (...) {
    // Out of memory while filling the cache: the block in hand is enough.
  }
  return block;
}

void GAllocator::FreeSmall(void* block, unsigned index) {
  GAllocatorThreadCache& cache = gAllocatorThreadCache;
  GAllocatorPool* pool = pools_[index * 4];
  if (cache.ended) {
    GMutexLocker lock(mutex_);
    pool->FreeBlock(block);
    return;
  }
  if (!cache.armed) {
    (void)&threadCacheOwner;
    cache.limit = kCacheDepth;
  }
  unsigned char& count = cache.counts[index];
  if (count == kCacheDepth) {
    // Give back the older half; the newest blocks are the likeliest in the CPU cache.
    GMutexLocker lock(mutex_);
    void** blocks = cache.blocks[index];
    for (unsigned i = 0; i < kCacheBatch; ++i)
      pool->FreeBlock(blocks[i]);
    for (unsigned i = kCacheBatch; i < kCacheDepth; ++i)
      blocks[i - kCacheBatch] = blocks[i];
    count = kCacheDepth - kCacheBatch;
  }
  cache.blocks[index][count++] = block;
}

// ---- GAllocator

GAllocator::GAllocator() {
  for (unsigned size = 4; size <= kMaxPooledSize; size += 4) {
    pools_[size] = new GAllocatorPool(size);
  }
  reserve = new char[kReserveSize];
  previousHandler = std::set_new_handler(&GAllocator::NewHandler);
}

GAllocator* GAllocator::Get() {
  // Thread-safe first use; never destroyed, so blocks stay valid until exit.
  static GAllocator* const instance = new GAllocator;
  return instance;
}

void* GAllocator::Alloc(unsigned size) {
#if defined(GFL_SANITIZE)
  return ::operator new(size);
#else
  if (size <= kMaxPooledSize) {
    const unsigned index = PoolIndex(size);
    GAllocatorThreadCache& cache = gAllocatorThreadCache;
    if (cache.counts[index] != 0)
      return cache.blocks[index][--cache.counts[index]];
    return AllocSmall(index);
  }
  if (size > kMaxMediumSize)
    return ::operator new(size);
  if (!mediumListsUsed_.load(std::memory_order_acquire))
    return ::operator new(RoundUp(size));
  GMutexLocker lock(mutex_);
  const unsigned rounded = RoundUp(size);
  if (void* block = mediumLists_[rounded]) {
    std::memcpy(&mediumLists_[rounded], block, sizeof(void*));
    return block;
  }
  return ::operator new(rounded);
#endif
}

void GAllocator::Free(void* block, unsigned size) {
  if (block == nullptr)
    return;
#if defined(GFL_SANITIZE)
  ::operator delete(block, size);
#else
  if (size <= kMaxPooledSize) {
    const unsigned index = PoolIndex(size);
    GAllocatorThreadCache& cache = gAllocatorThreadCache;
    if (cache.counts[index] < cache.limit) {
      cache.blocks[index][cache.counts[index]++] = block;
      return;
    }
    FreeSmall(block, index);
    return;
  }
  if (size > kMaxMediumSize) {
    ::operator delete(block, size);
    return;
  }
  if (!mediumListsUsed_.load(std::memory_order_acquire)) {
    ::operator delete(block, RoundUp(size));
    return;
  }
  GMutexLocker lock(mutex_);
  const unsigned rounded = RoundUp(size);
  if (mediumCaching_) {
    std::memcpy(block, &mediumLists_[rounded], sizeof(void*));
    mediumLists_[rounded] = block;
  } else {
    ::operator delete(block, rounded);
  }
#endif
}

int GAllocator::ReleaseCached(int limit) {
  GMutexLocker lock(mutex_);
  FlushThreadCache();
  if (limit == 0)
    return 0;
  int released = 0;
  for (unsigned size = kMaxMediumSize; size > 0; --size) {
    while (void* block = mediumLists_[size]) {
      std::memcpy(&mediumLists_[size], block, sizeof(void*));
      ::operator delete(block, size);
      released += static_cast<int>(size);
      if (limit > 0 && --limit == 0)
        return released;
    }
  }
  for (unsigned size = 4; size <= kMaxPooledSize; size += 4) {
    released += pools_[size]->ReleaseEmptyChunks();
  }
  return released;
}

void GAllocator::Trim() {
  ReleaseCached(1000);
}

void GAllocator::NewHandler() {
  if (handlerBudget.fetch_sub(1) - 1 < 0) {
    // Already running on some thread's stack (its own allocation failed).
    handlerBudget.fetch_add(1);
    throw GMemoryException();
  }
  struct RestoreBudget {
    ~RestoreBudget() { handlerBudget.fetch_add(1); }
  } restoreBudget;

  GAllocator* allocator = Get();
  delete[] reserve;
  reserve = nullptr;
  {
    GMutexLocker lock(allocator->mutex_);
    allocator->memoryReleased_ = false;
  }

  if (LowMemoryHook hook = lowMemoryHook.load())
    hook();

  bool releasedBefore;
  {
    GMutexLocker lock(allocator->mutex_);
    releasedBefore = allocator->memoryReleased_;
  }
  const int releasedNow = allocator->ReleaseCached(-1);
  bool released;
  {
    GMutexLocker lock(allocator->mutex_);
    released = allocator->memoryReleased_ = releasedBefore || releasedNow != 0;
  }

  if (previousHandler != nullptr)
    previousHandler();

  if (!released)
    throw GMemoryException();
  // A failure here re-enters the handler with no budget left, which throws.
  reserve = new char[kReserveSize];
}

GAllocator::LowMemoryHook GAllocator::SetLowMemoryHook(LowMemoryHook hook) {
  return lowMemoryHook.exchange(hook);
}

GAllocatorPool* GAllocator::GetPoolForTesting(unsigned size) {
  return size <= kMaxPooledSize ? pools_[PoolIndex(size) * 4] : nullptr;
}

void GAllocator::SetMediumCachingForTesting(bool on) {
  GMutexLocker lock(mutex_);
  if (on)
    mediumListsUsed_.store(true, std::memory_order_release);
  mediumCaching_ = on;
}

int GAllocator::GetHandlerBudgetForTesting() {
  return handlerBudget.load();
}

bool GAllocator::HasReserveForTesting() {
  return reserve != nullptr;
}

void GAllocator::ResetForTesting() {
  SetMediumCachingForTesting(false);
  ReleaseCached(-1);
  if (reserve == nullptr)
    reserve = new char[kReserveSize];
}
