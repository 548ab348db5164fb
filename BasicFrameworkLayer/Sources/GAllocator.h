// GAllocator: the process-wide pooled allocator, its pools and chunks, and
// GFastAllocatable, the base that routes a class's new/delete through it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "GMutex.h"
#include "GNonCopyable.h"

// A 32 KB array carved into equal blocks, with a free list through the free
// blocks. A free block holds the 32-bit offset of the next free block in its
// first 4 bytes, so even 4-byte blocks can carry the link.
class GAllocatorChunk : GNonCopyable {
 public:
  static constexpr unsigned kChunkSize = 0x8000;

  // Allocates the array (failures pass on) and chains every block.
  explicit GAllocatorChunk(unsigned blockSize);
  ~GAllocatorChunk();

  bool HasFreeBlock() const { return freeCount_ > 0; }
  bool IsUnused() const { return freeCount_ == blockCount_; }
  bool Contains(const void* block) const {
    const auto address = reinterpret_cast<std::uintptr_t>(block);
    const auto start = reinterpret_cast<std::uintptr_t>(memory_);
    return address >= start && address - start < kChunkSize;
  }

  // Pops the first free block; the chunk must have one.
  void* TakeBlock();
  // Pushes a block of this chunk back onto the free list.
  void GiveBack(void* block);

  int GetFreeCount() const { return freeCount_; }
  int GetBlockCount() const { return blockCount_; }
  GAllocatorChunk* GetNext() const { return next_; }

 private:
  friend class GAllocatorPool;

  char* memory_;
  std::uint32_t freeHead_;  // offset of the first free block
  unsigned blockSize_;
  int freeCount_;
  int blockCount_;
  GAllocatorChunk* next_ = nullptr;
};

// The chunks of one small block size, newest first, with two hints that find
// the chunk to take from or give back to before any list walk. Not locked:
// the allocator's mutex guards it.
class GAllocatorPool : GNonCopyable {
 public:
  explicit GAllocatorPool(unsigned blockSize);
  // Frees every chunk, blocks in use included.
  ~GAllocatorPool();

  // Pops a free block, adding a chunk when none is free. Allocation
  // failures pass on and leave the pool as it was.
  void* TakeBlock();
  // Gives back a block taken from this pool.
  void FreeBlock(void* block);
  // Frees every chunk whose blocks are all free; returns 32768 per chunk.
  int ReleaseEmptyChunks();

  unsigned GetBlockSize() const { return blockSize_; }
  const GAllocatorChunk* GetFirstChunk() const { return head_; }
  const GAllocatorChunk* GetAllocationHint() const { return allocationHint_; }
  const GAllocatorChunk* GetFreeHint() const { return freeHint_; }
  // The chunk holding the block, or null.
  const GAllocatorChunk* FindChunk(const void* block) const;

 private:
  unsigned blockSize_;
  GAllocatorChunk* head_ = nullptr;
  GAllocatorChunk* allocationHint_ = nullptr;
  GAllocatorChunk* freeHint_ = nullptr;
};

// The per-thread cache of free small blocks (see GAllocator). Zero-initialised:
// limit stays 0 until the thread's first slow-path call arms it, and drops to 0
// again when the thread ends, so no block is kept before or after.
struct GAllocatorThreadCache {
  static constexpr unsigned kPoolCount = 128 / 4;
  static constexpr unsigned kDepth = 16;

  void* blocks[kPoolCount + 1][kDepth];
  unsigned char counts[kPoolCount + 1];
  unsigned char limit;  // kDepth once armed; 0 before, and after thread end
  bool armed;
  bool ended;
};

extern constinit thread_local GAllocatorThreadCache gAllocatorThreadCache;

// The process-wide allocator behind every framework object. Blocks of 1 to
// 128 bytes come from 32 pools (4, 8, ... 128 bytes); larger blocks from the
// system heap. Every operation is thread-safe. Each thread keeps up to 16
// free blocks of each pool size for itself and trades them with the pools in
// batches under the mutex; a thread's cache is given back when the thread ends
// and by ReleaseCached on that thread (blocks cached by other threads keep
// their chunks). It also installs the
// operator-new handler, which frees a 1 MB reserve, reports low memory, gives
// cached memory back and lets the failed allocation retry, or else throws
// GMemoryException.
//
// In the sanitizer build (GFL_SANITIZE) Alloc and Free hand every block to
// the system heap, so that AddressSanitizer sees overflows, use after free and
// sizes that disagree between Alloc and Free; the pools then stay unused
// (used directly, they poison their free blocks).
class GAllocator : GNonCopyable {
 public:
  static constexpr unsigned kMaxPooledSize = 128;
  static constexpr unsigned kMaxMediumSize = 1024;
  static constexpr unsigned kReserveSize = 1024 * 1024;

  // Called by the operator-new handler before it gives cached memory back,
  // on the thread whose allocation failed (possibly holding the allocator's
  // mutex). The framework's signals connect low-memory signal 102 here.
  using LowMemoryHook = void (*)();

  // The singleton, created on first use and never destroyed.
  static GAllocator* Get();

  // A block of at least size bytes; never null. Exhaustion goes through the
  // operator-new handler (GMemoryException when nothing can be freed).
  void* Alloc(unsigned size);
  // Gives back a block; size must be the one given to Alloc. Null is ignored.
  void Free(void* block, unsigned size);
  // Get()->Alloc(size) and Get()->Free(block, size), with the per-thread cache
  // of small blocks served inline.
  static void* Allocate(unsigned size);
  static void Deallocate(void* block, unsigned size);
  // Gives the calling thread's cached blocks back to the pools, then frees
  // cached medium blocks (at most limit of them; -1: no limit) and,
  // unless the limit was reached, every chunk whose blocks are all free.
  // Returns the bytes given back.
  int ReleaseCached(int limit);
  // Gives the calling thread's cached small blocks back to the pools.
  void FlushThreadCache();
  // ReleaseCached(1000); run periodically while the program idles.
  void Trim();

  // The operator-new handler; makes the failed allocation retry, or throws.
  static void NewHandler();
  // Installs the low-memory hook (null: none); returns the one it replaces.
  static LowMemoryHook SetLowMemoryHook(LowMemoryHook hook);

  // Test access to the internals.
  GAllocatorPool* GetPoolForTesting(unsigned size);
  void SetMediumCachingForTesting(bool on);
  static int GetHandlerBudgetForTesting();
  static bool HasReserveForTesting();
  // Back to the state after start: medium caching off, cached medium blocks
  // freed, the handler's reserve in place.
  void ResetForTesting();

 private:
  GAllocator();
  ~GAllocator() = delete;

  static unsigned RoundUp(unsigned size) { return (size + 3u) & ~3u; }
  // Pool index of a small size (the pool size / 4); size 0 shares the 4-byte
  // pool.
  static unsigned PoolIndex(unsigned size) { return size == 0 ? 1 : (size + 3) >> 2; }
  // Slow paths of the per-thread cache; index is the pool size / 4.
  void* AllocSmall(unsigned index);
  void FreeSmall(void* block, unsigned index);

  GMutex mutex_;
  GAllocatorPool* pools_[kMaxPooledSize + 1] = {};
  void* mediumLists_[kMaxMediumSize + 1] = {};
  bool mediumCaching_ = false;
  // Set once medium caching has ever been on; until then blocks above the pooled
  // sizes go straight to the heap without taking the mutex.
  std::atomic<bool> mediumListsUsed_{false};
  bool memoryReleased_ = false;
};

inline void* GAllocator::Allocate(unsigned size) {
#if !defined(GFL_SANITIZE)
  // Sizes 1 to 128 (size 0 wraps round and takes the member call).
  if (size - 1u < kMaxPooledSize) {
    const unsigned index = (size - 1u) / 4u + 1u;
    GAllocatorThreadCache& cache = gAllocatorThreadCache;
    unsigned char& count = cache.counts[index];
    if (count != 0)
      return cache.blocks[index][--count];
  }
#endif
  return Get()->Alloc(size);
}

inline void GAllocator::Deallocate(void* block, unsigned size) {
#if !defined(GFL_SANITIZE)
  if (size - 1u < kMaxPooledSize && block != nullptr) {
    const unsigned index = (size - 1u) / 4u + 1u;
    GAllocatorThreadCache& cache = gAllocatorThreadCache;
    unsigned char& count = cache.counts[index];
    if (count < cache.limit) {
      cache.blocks[index][count++] = block;
      return;
    }
  }
#endif
  Get()->Free(block, size);
}

// Base of classes whose objects are allocated by the GAllocator singleton.
// Deletion passes the object's size back, so a polymorphic class needs a
// virtual destructor.
class GFastAllocatable {
 public:
  static void* operator new(std::size_t size) {
    return GAllocator::Allocate(static_cast<unsigned>(size));
  }
  static void operator delete(void* block, std::size_t size) {
    GAllocator::Deallocate(block, static_cast<unsigned>(size));
  }
  // Placement forms, which the class-specific ones would otherwise hide.
  static void* operator new(std::size_t, void* where) noexcept { return where; }
  static void operator delete(void*, void*) noexcept {}

 protected:
  GFastAllocatable() = default;
  ~GFastAllocatable() = default;
};
