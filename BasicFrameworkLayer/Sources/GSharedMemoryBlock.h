// GSharedMemoryBlock: a named shared-memory data area behind a named
// inter-process mutex, read and written through a cursor; the inter-process
// mutex handle; and the name prefixes of inter-process objects.
#pragma once

#include <cstdint>
#include <memory>

#include "GBuffer.h"
#include "GNonCopyable.h"
#include "PMacIPMutexImp.h"
#include "PMacSharedMemoryImp.h"

// The name prefix of an inter-process object kind: 0 "CvnDef", 1 "CvnMtx",
// 2 "CvnShD" (a block's data segment), 3 "CvnShL" (a block's mutex); null for
// any other kind. A prefix is joined to an object's name with no separator.
const char* GetIPCObjectPrefix(int kind);

// A handle on an inter-process mutex that remembers whether it holds it and
// releases it when destroyed still holding it.
template <class Imp>
class GIPMutexBase : GNonCopyable, public Imp {
 public:
  // Opens (or creates) the mutex `name`; throws as Imp's constructor.
  explicit GIPMutexBase(const GBuffer& name) : Imp(name) {}
  ~GIPMutexBase() override {
    if (locked_) {
      Imp::Unlock();
      locked_ = false;
    }
  }

  void Lock() {
    Imp::Lock();
    locked_ = true;
  }
  void Unlock() {
    Imp::Unlock();
    locked_ = false;
  }
  bool IsLocked() const { return locked_; }

 private:
  bool locked_ = false;
};

// A shared-memory data area named "CvnShD" + name, guarded by the
// inter-process mutex "CvnShL" + name. Values are stored in host byte order;
// a byte string is a 32-bit length followed by its bytes.
//
// Every read and write takes the mutex for its own duration; Lock/Unlock
// nest within one block object, so a caller can make several operations one
// step for other processes. A failed read or write leaves the cursor where it
// was. One block object belongs to one thread at a time; two threads use two
// objects, which the mutex then serialises as it serialises processes.
class GSharedMemoryBlock : GNonCopyable {
 public:
  // Open: opens the existing block `name`; `sessionName` is handed to the
  // segment. Throws the errors of PMacIPMutexImp and PMacSharedMemoryImp
  // (40165 when the segment does not exist).
  GSharedMemoryBlock(const GBuffer& sessionName, const GBuffer& name);
  // Create: opens the block `name`, or creates it with dataSize bytes of data
  // (zeros) when it does not exist; *created (may be null) tells which.
  // Throws as Open, and 40168 when it exists with another size.
  GSharedMemoryBlock(const GBuffer& sessionName, const GBuffer& name, int dataSize, bool* created);
  // Leaves the segment and closes the mutex, whatever the lock depth. Never
  // throws.
  virtual ~GSharedMemoryBlock();

  // Takes the mutex when the depth goes from 0 to 1.
  void Lock();
  // Releases the mutex when the depth returns to 0.
  void Unlock();
  int GetLockDepth() const { return depth_; }

  // Writes value at the cursor and advances it by 4. Throws GSimpleException
  // 40160 when fewer than 4 bytes are left, 40164 on a short write.
  void WriteInt32(const int32_t* value);
  // Writes count bytes at the cursor and advances it; errors as WriteInt32.
  void WriteBytes(const void* data, int count);
  // Reads 4 bytes at the cursor and advances it. Throws 40161 when fewer
  // than 4 bytes are left, 40163 on a short read.
  void ReadInt32(int32_t* value);
  // Reads a length and that many bytes at the cursor into out. Throws 40161
  // when the length exceeds what is left, 40163 when it cannot be read (a
  // negative length); the cursor then returns to before the length.
  void ReadBuffer(GBuffer& out);

  // The offset in the data area of the next read or write.
  int GetCursor() const { return cursor_; }
  void SetCursor(int cursor) { cursor_ = cursor; }
  int GetDataSize() const { return segment_->GetDataSize(); }

  // Holds the block's lock for a scope.
  class ScopedLock : GNonCopyable {
   public:
    explicit ScopedLock(GSharedMemoryBlock& block) : block_(block) { block_.Lock(); }
    ~ScopedLock() { block_.Unlock(); }

   private:
    GSharedMemoryBlock& block_;
  };

 private:
  // Opens or creates the segment under the lock; on failure releases what the
  // block holds and rethrows.
  void OpenSegment(const GBuffer& sessionName,
                   const GBuffer& name,
                   bool create,
                   int dataSize,
                   bool* created);
  // Copies up to count bytes between the data area at the cursor and memory,
  // within the data area; advances the cursor and returns the count copied.
  int Transfer(void* memory, int count, bool write);

  int cursor_ = 0;
  int depth_ = 0;
  GIPMutexBase<PMacIPMutexImp> mutex_;
  bool locked_ = false;
  bool ownsSegment_ = false;
  std::unique_ptr<PMacSharedMemoryImp> segment_;
};
