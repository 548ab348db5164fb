// Buffered input: three rotating buffers so that a push-back across a refill
// boundary needs no copy.
#include "GBufferedInStreamDecorator.h"

#include <algorithm>
#include <cstring>

// bufferSize_ is handed to every source Read in Refill; the three buffers start empty, so the
// first Read goes straight to Refill.
GBufferedInStreamDecorator::GBufferedInStreamDecorator(GInStream* source, int bufferSize)
    : bufferSize_(bufferSize), source_(source) {}

GBufferedInStreamDecorator::~GBufferedInStreamDecorator() {
  if (ownsSource_)
    delete source_;
}

GInStream* GBufferedInStreamDecorator::Clone() {
  return nullptr;
}

int GBufferedInStreamDecorator::Read(GBuffer& out, int n) {
  // out is emptied first, so a request of n <= 0 or one at the end of the source leaves it empty;
  // Reserve then gives owned room for n bytes, so the copies below can write through GetData().
  out.SetLength(0);
  if (n <= 0)
    return -1;
  out.Reserve(n);
  int count = 0;
  for (;;) {
    // Bytes left in current_ are used before the source is asked for more; Refill runs only once
    // current_ is used up and count is still below n.
    int take = std::min(n - count, current_.GetLength() - cursor_);
    if (take > 0) {
      std::memcpy(out.GetData() + count, current_.GetData() + cursor_, static_cast<size_t>(take));
      cursor_ += take;
      count += take;
    }
    if (count == n || !Refill())
      break;
  }
  out.SetLength(count);
  // The mark counts the bytes read since SetMark, so ResetToMark knows how far to push back.
  if (mark_ >= 0)
    mark_ += count;
  return count > 0 ? count : -1;
}

bool GBufferedInStreamDecorator::Refill() {
  // Unread moved reading into previous_, so the later buffer is swapped back in; all its bytes had
  // been pushed back, so reading resumes at 0.
  if (inPrevious_) {
    inPrevious_ = false;
    current_.Swap(previous_);
    cursor_ = 0;
    return true;
  }
  if (source_->Read(spare_, bufferSize_) <= 0)
    return false;
  // previous <- current <- spare <- previous (emptied)
  previous_.Swap(current_);
  current_.Swap(spare_);
  spare_.SetLength(0);
  cursor_ = 0;
  return true;
}

void GBufferedInStreamDecorator::Rewind() {
  source_->Rewind();
  current_.SetLength(0);
  previous_.SetLength(0);
  inPrevious_ = false;
  cursor_ = 0;
  mark_ = -1;
}

int GBufferedInStreamDecorator::Unread(int n) {
  if (n <= 0)
    return 0;
  int back = std::min(n, cursor_);
  cursor_ -= back;
  // Only one step back into previous_ is possible. Example: cursor 3, n 10 and a previous buffer
  // of 20 bytes give back 3, then cursor 20 - 7 = 13 and back 10. When reading is already in
  // previous_, the result stays below n.
  if (back < n && !inPrevious_) {
    current_.Swap(previous_);
    inPrevious_ = true;
    cursor_ = current_.GetLength();
    int more = std::min(n - back, cursor_);
    cursor_ -= more;
    back += more;
  }
  if (mark_ >= 0) {
    mark_ -= back;
    if (mark_ < 0)
      mark_ = -1;
  }
  return back;
}

void GBufferedInStreamDecorator::SetMark() {
  mark_ = 0;
}

int GBufferedInStreamDecorator::ResetToMark() {
  // A mark of 0 returns 0 and no mark returns -1. Unread may return less than mark_ when the
  // marked bytes reach past the previous buffer.
  int result = mark_ > 0 ? Unread(mark_) : mark_;
  mark_ = -1;
  return result;
}
