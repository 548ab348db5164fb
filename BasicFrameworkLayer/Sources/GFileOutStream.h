// GFileOutStream: writes the bytes of one file through its own file object.
#pragma once

#include <cstdint>

#include "GOutStream.h"

class GPathName;
class PMacFileImp;
template <class Imp>
class GFileBase;

// An output stream on a file, open from construction to destruction. Writing
// starts at offset 0; without truncation the old bytes beyond the last one
// written stay. To append, Skip by GetSize before writing. One thread at a
// time.
class GFileOutStream : public GOutStream {
 public:
  // Opens the file for writing, creating it and its missing folders; with
  // truncate it is emptied first. A relative path throws GSimpleException
  // 40068; failures to create or open throw the file system's exceptions with
  // the path in their context.
  GFileOutStream(const GPathName& path, bool truncate);
  // Closes the file; never throws.
  ~GFileOutStream() override;

  // Writes at the position and advances it; an empty buffer writes nothing.
  // A write that makes no progress throws GSimpleException 2464.
  int Write(const GBuffer& bytes) override;
  // Moves the position forward by count; a later write past the end extends
  // the file there.
  uint64_t Skip(uint64_t count) override;
  // Moves the position to 0.
  void Rewind() override;
  // The file's written data goes to the disk.
  void Flush() override;
  // The file's size in bytes.
  virtual int64_t GetSize();

 private:
  bool ownsFile_ = false;
  GFileBase<PMacFileImp>* file_ = nullptr;
};
