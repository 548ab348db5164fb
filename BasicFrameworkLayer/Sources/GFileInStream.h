// GFileInStream: reads a file through a file object shared with its clones.
#pragma once

#include <cstdint>

#include "GInStream.h"
#include "GSharedPtr.h"

class GPathName;
class PMacFileImp;
template <class Imp>
class GFileBase;

// An input stream on a file opened read-only. Clones share the open file and
// keep their own positions; the file closes with the last of them. Clones
// must stay on one thread (the share count is not synchronised), and one
// stream is used by one thread at a time.
class GFileInStream : public GInStream {
 public:
  // Opens the file for reading. A relative path throws GSimpleException
  // 40068, a missing file 40010; other failures throw the file system's
  // exceptions with the path in their context.
  explicit GFileInStream(const GPathName& path);
  ~GFileInStream() override;

  // A new stream on the same file at this stream's position.
  GInStream* Clone() override;
  // Reads at this stream's position; -1 at the end and for n <= 0.
  int Read(GBuffer& out, int n) override;
  // Moves forward by n clamped to the bytes left (0 for n <= 0) without
  // reading; returns the distance moved.
  int64_t Skip(int64_t n) override;
  // Back to position 0; the file is touched only by the next read.
  void Rewind() override;
  // The file's size in bytes (read once, then cached by the file object).
  virtual int64_t GetSize();

 private:
  GFileInStream(const GSharedPtr<GFileBase<PMacFileImp>>& file, int64_t position);
  // Gives the file object this stream's position before it is used.
  void SyncPosition();

  GSharedPtr<GFileBase<PMacFileImp>> file_;
  int64_t position_ = 0;
};
