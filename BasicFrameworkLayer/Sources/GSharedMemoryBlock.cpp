// The shared-memory block and the name prefixes of inter-process objects.
#include "GSharedMemoryBlock.h"

#include <algorithm>

#include "GException.h"
#include "GFrameworkMessageIds.h"

namespace {

// Joins a kind's prefix and the name with no separator. Kind 2 names the data segment and kind 3
// the mutex, so one name ties the two together.
GBuffer Prefixed(int kind, const GBuffer& name) {
  GBuffer result;
  result.Append(GetIPCObjectPrefix(kind));
  result.Append(name);
  return result;
}

// Restores the cursor unless the operation completes.
class CursorGuard {
 public:
  // Saves the cursor's value on entry. The destructor writes it back unless Done ran, so a throw
  // in between leaves the cursor where it was.
  explicit CursorGuard(int& cursor) : cursor_(cursor), saved_(cursor) {}
  ~CursorGuard() {
    if (!done_)
      cursor_ = saved_;
  }
  void Done() { done_ = true; }

 private:
  int& cursor_;
  int saved_;
  bool done_ = false;
};

}  // namespace

const char* GetIPCObjectPrefix(int kind) {
  switch (kind) {
    case 0:
      return "CvnDef";
    case 1:
      return "CvnMtx";
    case 2:
      return "CvnShD";
    case 3:
      return "CvnShL";
    default:
      return nullptr;
  }
}

GSharedMemoryBlock::GSharedMemoryBlock(const GBuffer& sessionName, const GBuffer& name)
    : mutex_(Prefixed(3, name)) {
  OpenSegment(sessionName, name, false, 0, nullptr);
}

GSharedMemoryBlock::GSharedMemoryBlock(const GBuffer& sessionName,
                                       const GBuffer& name,
                                       int dataSize,
                                       bool* created)
    : mutex_(Prefixed(3, name)) {
  OpenSegment(sessionName, name, true, dataSize, created);
}

void GSharedMemoryBlock::OpenSegment(const GBuffer& sessionName,
                                     const GBuffer& name,
                                     bool create,
                                     int dataSize,
                                     bool* created) {
  // The segment is opened or created while the block's mutex is held, which serialises this step
  // with every other holder of that mutex.
  Lock();
  try {
    const GBuffer segmentName = Prefixed(2, name);
    segment_ = create ? PMacSharedMemoryImp::Create(sessionName, segmentName, dataSize, created)
                      : PMacSharedMemoryImp::Open(sessionName, segmentName);
    ownsSegment_ = true;
  } catch (...) {
    segment_.reset();
    ownsSegment_ = false;
    // A throwing constructor does not run ~GSharedMemoryBlock, so the lock taken above must be
    // released here before the exception leaves.
    Unlock();
    throw;
  }
  Unlock();
}

GSharedMemoryBlock::~GSharedMemoryBlock() {
  try {
    // The lock is tried so that the segment is left under it when possible. A failure to lock is
    // swallowed so the destructor never throws.
    Lock();
  } catch (...) {
  }
  segment_.reset();
  ownsSegment_ = false;
  // The mutex is released whatever depth_ says, so Lock calls still open at destruction do not
  // keep it held.
  if (mutex_.IsLocked())
    mutex_.Unlock();
  locked_ = false;
  depth_ = 0;
}

void GSharedMemoryBlock::Lock() {
  if (depth_ == 0) {
    mutex_.Lock();
    locked_ = true;
  }
  ++depth_;
}

void GSharedMemoryBlock::Unlock() {
  // An Unlock without a matching Lock is ignored instead of driving the depth below zero.
  if (depth_ <= 0)
    return;
  if (--depth_ == 0) {
    mutex_.Unlock();
    locked_ = false;
  }
}

int GSharedMemoryBlock::Transfer(void* memory, int count, bool write) {
  const int size = GetDataSize();
  if (cursor_ < 0 || cursor_ >= size || count <= 0)
    return 0;
  // The copy is clamped to the data area: with size 10, cursor 6 and count 8, 4 bytes are copied
  // and the cursor ends at 10.
  const int n = std::min(size - cursor_, count);
  if (write) {
    segment_->Write(cursor_, memory, n);
  } else {
    segment_->Read(cursor_, memory, n);
  }
  cursor_ += n;
  return n;
}

void GSharedMemoryBlock::WriteInt32(const int32_t* value) {
  WriteBytes(value, 4);
}

void GSharedMemoryBlock::WriteBytes(const void* data, int count) {
  if (count <= 0)
    return;
  CursorGuard guard(cursor_);
  // The subtraction is widened to 64 bits so a negative cursor cannot overflow it. A negative
  // cursor passes this test; Transfer then copies nothing, and the write fails as a short write.
  if (static_cast<int64_t>(GetDataSize()) - cursor_ < count)
    throw GSimpleException(kMsgSharedMemoryNoSpace);
  int written;
  {
    ScopedLock lock(*this);
    written = Transfer(const_cast<void*>(data), count, true);
  }
  if (written < count)
    throw GSimpleException(kMsgSharedMemoryWriteFailed);
  guard.Done();
}

void GSharedMemoryBlock::ReadInt32(int32_t* value) {
  CursorGuard guard(cursor_);
  if (static_cast<int64_t>(GetDataSize()) - cursor_ < 4)
    throw GSimpleException(kMsgSharedMemoryNoData);
  int read;
  {
    ScopedLock lock(*this);
    read = Transfer(value, 4, false);
  }
  if (read < 4)
    throw GSimpleException(kMsgSharedMemoryReadFailed);
  guard.Done();
}

void GSharedMemoryBlock::ReadBuffer(GBuffer& out) {
  CursorGuard guard(cursor_);
  int32_t length = 0;
  // ReadInt32 completes its own guard. A later failure here is therefore undone by this outer
  // guard, which returns the cursor to before the length.
  ReadInt32(&length);
  if (static_cast<int64_t>(GetDataSize()) - cursor_ < length)
    throw GSimpleException(kMsgSharedMemoryNoData);
  int read = 0;
  {
    ScopedLock lock(*this);
    // A zero length leaves out empty and succeeds. A negative length passes the check above but
    // skips the transfer, so read (0) differs from length and the read fails.
    if (length > 0) {
      out.Reserve(length);
      read = Transfer(out.GetData(), length, false);
    }
    out.SetLength(read);
  }
  if (read != length)
    throw GSimpleException(kMsgSharedMemoryReadFailed);
  guard.Done();
}
