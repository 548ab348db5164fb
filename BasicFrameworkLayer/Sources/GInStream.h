// GInStream and GBufferedInStream: the abstract byte input streams that the
// framework's readers are built on.
#pragma once

#include <cstdint>

#include "GNonCopyable.h"

class GBuffer;

// A source of bytes read front to back. One thread at a time per stream.
class GInStream : GNonCopyable {
 public:
  GInStream() = default;
  virtual ~GInStream();

  // A new stream of the same kind at the same position, owned by the caller;
  // null when the kind cannot be cloned.
  virtual GInStream* Clone() = 0;
  // Replaces out by up to n bytes; returns the count read, or -1 when nothing
  // was read (n <= 0 or the end of the data).
  virtual int Read(GBuffer& out, int n) = 0;
  // Moves forward by up to n bytes; returns the distance moved. The default
  // reads and discards at most 1 MB per Read until n bytes or the end.
  virtual int64_t Skip(int64_t n);
  // Back to the first byte.
  virtual void Rewind() = 0;
};

// An input stream that can push bytes back and return to a mark.
class GBufferedInStream : public GInStream {
 public:
  ~GBufferedInStream() override;

  // Pushes back up to n bytes read before; returns the count pushed back.
  virtual int Unread(int n) = 0;
  // Counts the bytes read from here on.
  virtual void SetMark() = 0;
  // Pushes back the bytes read since the mark and clears the mark; returns
  // the count pushed back, or 0 / -1 when nothing was read since the mark /
  // no mark is set.
  virtual int ResetToMark() = 0;
};
