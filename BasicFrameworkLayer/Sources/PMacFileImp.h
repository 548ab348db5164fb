// PMacFileImp: the platform side of the framework's open file, a descriptor
// on the file's data with the operations the file object builds on.
#pragma once

#include <cstdint>

class GBuffer;
class GPathName;

// The empty root of the file implementations.
class GCommonFileImp {
 public:
  virtual ~GCommonFileImp();
};

// Opens, reads, writes, positions and closes the data of one file. It reaches
// the file's path and caches only through the accessors that the file object
// (GFileBase<PMacFileImp>) implements. Descriptors are close-on-exec and
// closed exactly once. Failures throw through CheckError.
class PMacFileImp : public GCommonFileImp {
 public:
  // Open mode bits.
  static constexpr int kRead = 1;
  static constexpr int kWrite = 2;
  static constexpr int kCreate = 4;
  static constexpr int kTruncate = 8;
  static constexpr int kWriteAtOnce = 0x20;

  ~PMacFileImp() override;

  // The file's position, from the cache or from the descriptor.
  virtual int64_t GetPosition() = 0;
  virtual const GPathName& GetPathName() const = 0;
  // Raw caches: -1 means unknown.
  virtual int64_t GetCachedPosition() const = 0;
  virtual int64_t SetCachedPosition(int64_t position) = 0;
  virtual int64_t GetCachedSize() const = 0;
  virtual int64_t SetCachedSize(int64_t size) = 0;
  virtual bool IsOpen() const = 0;
  virtual bool SetOpen(bool open) = 0;
  virtual bool IsReopenPending() const = 0;

  // Opens the file with the permission of mode & 3; a missing file is
  // created (parents included) when mode & 6, else 40010. mode & 8 cuts it to
  // 0 bytes. A relative path throws 40068. Opening anything but a regular
  // file for reading never blocks. Leaves the open flag alone.
  void Open(int mode);
  // Closes the descriptor and opens the file again with mode & 3; the caches
  // stay.
  void Reopen(int mode);
  // Closes the descriptor when the open flag is set, then clears the flag. A
  // failing close throws with the flag still set, but the descriptor is gone
  // all the same: a second Close does nothing.
  void Close();
  // Reads up to count bytes at the mark into buffer (its length becomes the
  // count read; 0 at the end). Advances the position cache.
  uint32_t ReadFork(GBuffer& buffer, int count);
  // Writes the buffer at the mark, continuing after partial writes. A write
  // that makes no progress throws 2464. Advances the position cache and grows
  // a known size cache.
  uint32_t WriteFork(const GBuffer& buffer);
  // The file's data goes to the disk.
  void FlushFork();
  // Moves the mark to the cached position. The file grows only when data is
  // then written there.
  void SeekFork();
  int64_t GetForkPosition();
  // The file's size.
  int64_t GetForkSize();
  // Returns for 0; throws GSimpleException with the status's message id
  // (40000-40064), or GException 2450 for a status without one here.
  static void CheckError(int status);

  // The descriptor, -1 when none is open.
  int GetForkRefNum() const { return fd_; }

 private:
  // Opens with the permission of mode & 3 and stores the descriptor.
  void OpenDescriptor(int mode);
  // Closes the descriptor and forgets it; returns the close's status.
  int CloseDescriptor();

  int fd_ = -1;
};
