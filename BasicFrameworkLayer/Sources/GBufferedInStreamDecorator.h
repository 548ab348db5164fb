// GBufferedInStreamDecorator: read-ahead buffering with push-back and a mark
// over any input stream.
#pragma once

#include "GBuffer.h"
#include "GInStream.h"

// Reads its source in whole buffers of a fixed size. Bytes can be pushed
// back: all those read from the current buffer plus one whole previous
// buffer. The source is not owned and must outlive the decorator. One thread
// at a time.
class GBufferedInStreamDecorator : public GBufferedInStream {
 public:
  // bufferSize: how many bytes each refill asks of the source (> 0).
  GBufferedInStreamDecorator(GInStream* source, int bufferSize);
  ~GBufferedInStreamDecorator() override;

  // A decorator cannot be cloned: null.
  GInStream* Clone() override;
  // Copies buffered bytes first, refilling from the source as needed.
  int Read(GBuffer& out, int n) override;
  // Rewinds the source and forgets everything buffered and the mark.
  void Rewind() override;
  // Fewer than n when the request reaches back beyond the previous buffer
  // (or the start of the data).
  int Unread(int n) override;
  void SetMark() override;
  int ResetToMark() override;

 private:
  // The next buffer becomes current: the one left by Unread, else a new one
  // from the source. False at the end of the source.
  bool Refill();

  int bufferSize_;
  GInStream* source_;
  bool ownsSource_ = false;
  GBuffer current_;          // the bytes being read
  GBuffer previous_;         // the bytes read before them
  GBuffer spare_;            // where the next refill reads into
  bool inPrevious_ = false;  // Unread moved reading back into previous_
  int cursor_ = 0;           // read position in current_
  int mark_ = -1;            // bytes read since the mark; -1: no mark
};
