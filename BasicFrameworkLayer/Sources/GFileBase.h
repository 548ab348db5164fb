// GFileBase: the framework's open file, the data of one file with cached
// position and size over a platform implementation.
#pragma once

#include <cstdint>

#include "ConvertOSErr.h"
#include "GBuffer.h"
#include "GExceptionLocation.h"
#include "GFileSystem.h"
#include "GNonCopyable.h"
#include "GPathName.h"
#include "PMacFileImp.h"

// An open file. Imp (PMacFileImp) performs the platform operations and reads
// the state below through the virtual accessors. Position and size are
// cached (-1: unknown); a position change only marks a seek, which the next
// read or write performs. Every operation runs inside an exception context
// naming the path. Not synchronised: one thread at a time.
template <class Imp>
class GFileBase : public Imp, GNonCopyable {
 public:
  // Opens nothing: position 0, size unknown.
  GFileBase(const GPathName& path, bool deleteOnClose)
      : path_(path), deleteOnClose_(deleteOnClose) {}

  // Closes the file and, with delete-on-close, deletes it. Failures are
  // dropped: never throws.
  ~GFileBase() override {
    try {
      this->Close();
    } catch (...) {
    }
    if (deleteOnClose_) {
      try {
        path_.CheckValid();
        GFileSystem::DeleteFile(path_);
      } catch (...) {
      }
    }
  }

  // Opens with the mode bits (PMacFileImp::kRead ...); nothing when already
  // open. Write without create, truncate or write-at-once (mode 2 alone)
  // opens for reading and reopens for writing at the first write.
  void Open(int mode) {
    GExceptionLocation location(path_);
    if (open_)
      return;
    openMode_ = mode;
    const int deferred = Imp::kCreate | Imp::kTruncate | Imp::kWriteAtOnce;
    if ((mode & Imp::kWrite) != 0 && (mode & deferred) == 0) {
      reopenPending_ = true;
      Imp::Open(Imp::kRead);
    } else {
      reopenPending_ = false;
      Imp::Open(mode);
    }
    open_ = true;
  }

  // Reads up to count bytes at the position; buffer's length becomes the
  // count read (0 at the end, and for count <= 0).
  uint32_t Read(GBuffer& buffer, int count) {
    GExceptionLocation location(path_);
    buffer.Assign(nullptr, 0);
    if (count <= 0)
      return 0;
    if (seekPending_) {
      this->SeekFork();
      seekPending_ = false;
    }
    return this->ReadFork(buffer, count);
  }

  // Writes the buffer at the position (a deferred reopen is done first);
  // returns the count written. A write that makes no progress throws 2464.
  uint32_t Write(const GBuffer& buffer) {
    GExceptionLocation location(path_);
    if (reopenPending_) {
      if (position_ != 0)
        seekPending_ = true;
      reopenPending_ = false;
      this->Reopen(openMode_);
    }
    if (buffer.IsEmpty())
      return 0;
    if (seekPending_) {
      this->SeekFork();
      seekPending_ = false;
    }
    return this->WriteFork(buffer);
  }

  // Moves the position; the file is touched at the next read or write. A
  // position past the end is allowed (a write there extends the file); a
  // negative one throws 40017.
  void SetPosition(int64_t position) {
    GExceptionLocation location(path_);
    if (position < 0)
      Imp::CheckError(kParamErr);
    if (position != position_) {
      position_ = position;
      seekPending_ = true;
    }
  }

  // The file's size, from the cache when known.
  int64_t GetSize() {
    GExceptionLocation location(path_);
    if (size_ == -1)
      size_ = this->GetForkSize();
    return size_;
  }

  // The file's data goes to the disk.
  void Flush() {
    GExceptionLocation location(path_);
    this->FlushFork();
  }

  int64_t GetPosition() override {
    GExceptionLocation location(path_);
    if (position_ == -1)
      position_ = this->GetForkPosition();
    return position_;
  }
  const GPathName& GetPathName() const override { return path_; }
  int64_t GetCachedPosition() const override { return position_; }
  int64_t SetCachedPosition(int64_t position) override { return position_ = position; }
  int64_t GetCachedSize() const override { return size_; }
  int64_t SetCachedSize(int64_t size) override { return size_ = size; }
  bool IsOpen() const override { return open_; }
  bool SetOpen(bool open) override { return open_ = open; }
  bool IsReopenPending() const override { return reopenPending_; }

 private:
  GPathName path_;
  bool reopenPending_ = false;
  int openMode_ = 0;
  bool deleteOnClose_;
  bool open_ = false;
  bool seekPending_ = false;  // the position moved since the mark did
  int64_t position_ = 0;
  int64_t size_ = -1;
};

extern template class GFileBase<PMacFileImp>;

// The lock-file implementation: nothing in this system creates one.
class GLockFileImp {
 public:
  virtual ~GLockFileImp();
};
