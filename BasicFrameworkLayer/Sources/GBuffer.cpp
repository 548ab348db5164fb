// GBuffer: the byte string's generic bodies.
#include "GBuffer.h"

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "GException.h"

// A byte string that either owns a block from GAllocator, marked by kOwnedBit in capacityWord_, or
// attaches to terminated memory that it never writes. Blocks it allocates hold two zeroed bytes
// past the length, so the text ends in a terminator wide enough for 8-bit or 16-bit units. Any
// change to attached memory first copies it into an owned block through Regrow, Assign or a fresh
// allocation. Growth sizes come from GrownCapacity and are capped by kMaxCapacity. The search
// methods work on bytes or on 16-bit units read with memcpy, and their indices count in those
// units.
constinit const GBuffer GBuffer::Empty;

namespace {

// The largest capacity the capacity word can describe.
constexpr int64_t kMaxCapacity = 0x7fffffff;

// Sizes above what the capacity word can hold throw GMemoryException before anything is allocated.
char* AllocBlock(int64_t size) {
  if (size > kMaxCapacity)
    throw GMemoryException();
  return static_cast<char*>(GAllocator::Allocate(static_cast<unsigned>(size)));
}

// Capacity for a buffer growing to length bytes: a third more than the bytes
// and the two spare bytes, at least 8. Memory that is already owned at least
// doubles (and takes no fewer than 32 bytes), so that a run of appends copies
// each byte a bounded number of times.
int64_t GrownCapacity(int64_t length, bool owned, int64_t capacity) {
  // Worked numbers: length 10 gives 12 with the spare bytes and 16 after adding a third; the same
  // length in an owned block of capacity 20 takes max(16, 40, 32) = 40.
  const int64_t a = length + 2;
  int64_t grown = std::max<int64_t>(a + a / 3, 8);
  if (owned)
    grown = std::max({grown, 2 * capacity, int64_t{32}});
  // Capped at kMaxCapacity, except when the bytes themselves need more; that size then reaches
  // AllocBlock, which throws.
  return std::min(grown, std::max(kMaxCapacity, a));
}

bool Contains(const uint8_t* set, int n, uint8_t byte) {
  return std::memchr(set, byte, static_cast<size_t>(n)) != nullptr;
}

bool Contains(const uint16_t* set, int n, uint16_t unit) {
  for (int i = 0; i < n; ++i) {
    if (set[i] == unit)
      return true;
  }
  return false;
}

// Units are read with memcpy: attached and cut-out data need not be aligned.
uint16_t UnitAt(const char* data, int index) {
  uint16_t unit;
  std::memcpy(&unit, data + 2 * static_cast<size_t>(index), sizeof unit);
  return unit;
}

// True only when p lies within the size bytes starting at block; a null block contains nothing.
bool Overlaps(const char* block, int size, const void* p) {
  auto* b = static_cast<const char*>(p);
  return block != nullptr && b >= block && b < block + size;
}

}  // namespace

GBuffer::GBuffer(const void* data, int length) {
  if (data != nullptr)
    Assign(data, length, length);
}

GBuffer::GBuffer(const char* text) {
  if (text != nullptr)
    Assign(text);
}

// As the copy assignment into an empty buffer.
GBuffer::GBuffer(const GBuffer& other) : GFastAllocatable() {
  // Attached memory is shared rather than copied; owned memory gets a block of exactly length plus
  // two, with the two spare bytes zeroed.
  const int length = other.length_;
  if (length <= 0)
    return;
  if (!other.IsOwned()) {
    Attach(other.data_, length, static_cast<int>(other.capacityWord_));
    return;
  }
  data_ = AllocBlock(int64_t{length} + 2);
  std::memcpy(data_, other.data_, static_cast<size_t>(length));
  std::memset(data_ + length, 0, 2);
  length_ = length;
  capacityWord_ = static_cast<uint32_t>(length + 2) | kOwnedBit;
}

GBuffer::GBuffer(GBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      length_(std::exchange(other.length_, 0)),
      capacityWord_(std::exchange(other.capacityWord_, 0)) {}

GBuffer::GBuffer(int value) {
  SetInt(value);
}

GBuffer::GBuffer(double value, const GBuffer& format) {
  SetDouble(value, format);
}

// The new block is filled before the old one is released, so the keep bytes are read from live
// memory; capacity must exceed keep by two to hold the zeroed bytes.
void GBuffer::Regrow(int64_t capacity, int keep) {
  char* block = AllocBlock(capacity);
  if (keep > 0)
    std::memcpy(block, data_, static_cast<size_t>(keep));
  std::memset(block + keep, 0, 2);
  ReleaseOwned();
  data_ = block;
  capacityWord_ = static_cast<uint32_t>(capacity) | kOwnedBit;
}

GBuffer& GBuffer::operator=(const GBuffer& other) {
  if (this == &other)
    return *this;
  // Owned memory is copied and attached memory shared; Attach still copies when the memory is not
  // terminated.
  if (other.IsOwned()) {
    Assign(other.data_, other.length_, other.GetCapacity());
  } else {
    Attach(other.data_, other.length_, static_cast<int>(other.capacityWord_));
  }
  return *this;
}

GBuffer& GBuffer::operator=(GBuffer&& other) noexcept {
  // Only owned memory is worth taking over; memory that is not owned is shared
  // or dropped exactly as a copy would.
  if (!other.IsOwned()) {
    Attach(other.data_, other.length_, static_cast<int>(other.capacityWord_));
  } else if (this != &other) {
    ReleaseOwned();
    data_ = std::exchange(other.data_, nullptr);
    length_ = std::exchange(other.length_, 0);
    capacityWord_ = std::exchange(other.capacityWord_, 0);
  }
  return *this;
}

// An attached buffer always copies into a new block, because attached memory is never written. An
// owned block with room for length plus two is reused, and memmove lets data lie inside it. A new
// block is filled before the old one is released.
GBuffer& GBuffer::Assign(const void* data, int length, int available) {
  static_cast<void>(available);  // the terminator is written, not copied
  if (length <= 0 || data == nullptr) {
    SetLengthTerminated(0);
    return *this;
  }
  if (!IsOwned() || GetCapacity() < int64_t{length} + 2) {
    char* block = AllocBlock(int64_t{length} + 2);
    std::memcpy(block, data, static_cast<size_t>(length));
    ReleaseOwned();
    data_ = block;
    capacityWord_ = static_cast<uint32_t>(length + 2) | kOwnedBit;
  } else {
    std::memmove(data_, data, static_cast<size_t>(length));
  }
  SetLengthTerminated(length);
  return *this;
}

GBuffer& GBuffer::Assign(const char* text) {
  if (text == nullptr) {
    SetLengthTerminated(0);
    return *this;
  }
  const int n = static_cast<int>(std::strlen(text));
  return Assign(text, n, n + 1);
}

// Memory is shared only when its capacity exceeds length and the byte at length is zero; otherwise
// it is copied. For example, "abc" with capacity 4 is shared, but with capacity 3 it is copied.
void GBuffer::Attach(const void* data, int length, int capacity) {
  if (length <= 0 || data == nullptr) {
    SetLengthTerminated(0);
    return;
  }
  // CString hands attached memory out as it is, so it must be terminated.
  if ((capacity & static_cast<int>(kCapacityMask)) <= length ||
      static_cast<const char*>(data)[length] != '\0') {
    Assign(data, length, length);
    return;
  }
  ReleaseOwned();
  data_ = static_cast<char*>(const_cast<void*>(data));
  length_ = length;
  // Storing the capacity without kOwnedBit is what marks the memory as not owned, so it is never
  // freed or written.
  capacityWord_ = static_cast<uint32_t>(capacity) & kCapacityMask;
}

void GBuffer::AttachCString(const char* text) {
  if (text == nullptr) {
    SetLengthTerminated(0);
    return;
  }
  const int n = static_cast<int>(std::strlen(text));
  Attach(text, n, n + 1);
}

void GBuffer::Swap(GBuffer& other) noexcept {
  std::swap(data_, other.data_);
  std::swap(length_, other.length_);
  std::swap(capacityWord_, other.capacityWord_);
}

GBuffer& GBuffer::SetInt(int value) {
  char text[128];
  const int n = std::snprintf(text, sizeof text, "%d", value);
  return Assign(text, n, n + 1);
}

// Infinities are clamped to the largest finite value so that the formatter prints digits.
GBuffer& GBuffer::SetDouble(double value, const GBuffer& format) {
  // A NaN fails both comparisons and passes unchanged.
  if (value > DBL_MAX)
    value = DBL_MAX;
  if (value < -DBL_MAX)
    value = -DBL_MAX;
  char text[1024];
  int n = FormatDouble(text, static_cast<int>(sizeof text), format.CString(), value);
  // A negative count empties the text, and a longer one is cut to 1023 bytes.
  n = std::clamp(n, 0, static_cast<int>(sizeof text) - 1);
  text[n] = '\0';
  // Only a plain decimal fraction is trimmed: an exponent's digits are kept.
  if (std::memchr(text, '.', static_cast<size_t>(n)) != nullptr &&
      std::memchr(text, 'e', static_cast<size_t>(n)) == nullptr &&
      std::memchr(text, 'E', static_cast<size_t>(n)) == nullptr) {
    // For example, 2.500000 becomes 2.5 and 3.000 becomes 3, while 1.50e+10 stays as it is.
    while (n > 0 && text[n - 1] == '0')
      --n;
    if (n > 0 && text[n - 1] == '.')
      --n;
    text[n] = '\0';
  }
  return Assign(text, n, n + 1);
}

// n counts the bytes of text, and the block needs n plus two. A negative n does nothing, and an
// owned block that is already large enough is left alone.
void GBuffer::Reserve(int n) {
  if (n < 0)
    return;
  if (IsOwned()) {
    if (GetCapacity() >= int64_t{n} + 2)
      return;
    Regrow(int64_t{n} + 2, length_);
    return;
  }
  // Attached memory is never written, so any reservation copies it.
  Regrow(std::max(n, length_) + int64_t{2}, length_);
}

// A negative length becomes zero; growing goes through Reserve, so attached memory is copied
// first.
void GBuffer::SetLength(int n) {
  if (n < 0)
    n = 0;
  Reserve(n);
  SetLengthTerminated(n);
}

// Room for one more item of size bytes: an empty or attached buffer reserves
// a third more than it needs (at least 8 bytes), owned memory grows as
// GrownCapacity says.
void GBuffer::GrowForItem(int size) {
  // Worked numbers: length 10 and a 1-byte item give m = 11 and a reserve of 14. In an owned block
  // of capacity 12, GrownCapacity(11) gives 32, so 30 bytes are reserved.
  const int64_t m = int64_t{length_} + size;
  int64_t reserve = std::max<int64_t>(m + m / 3, 8);
  if (IsOwned())
    reserve = GrownCapacity(m, true, GetCapacity()) - 2;
  Reserve(static_cast<int>(std::min<int64_t>(reserve, kMaxCapacity - 2)));
}

GBuffer& GBuffer::AppendByteGrowing(uint8_t byte) {
  // The check counts the byte plus two more, the same spare room that every allocation here keeps.
  if (!HasRoom(3))
    GrowForItem(1);
  data_[length_++] = static_cast<char>(byte);
  TerminateOwned();
  return *this;
}

GBuffer& GBuffer::AppendUnit16Growing(uint16_t unit) {
  if (!HasRoom(4))
    GrowForItem(2);
  std::memcpy(data_ + length_, &unit, sizeof unit);
  length_ += 2;
  TerminateOwned();
  return *this;
}

GBuffer& GBuffer::AppendGrowing(const void* data, int count) {
  if (count <= 0 || data == nullptr)
    return *this;
  // The new bytes are copied before the old block goes back, so a buffer may
  // append its own bytes.
  const int length = length_;
  // A new block is taken on every call, even when the owned block has room; its size follows
  // GrownCapacity.
  const int64_t capacity = GrownCapacity(int64_t{length} + count, IsOwned(), GetCapacity());
  char* block = AllocBlock(capacity);
  if (length > 0)
    std::memcpy(block, data_, static_cast<size_t>(length));
  std::memcpy(block + length, data, static_cast<size_t>(count));
  std::memset(block + length + count, 0, 2);
  ReleaseOwned();
  data_ = block;
  length_ = length + count;
  capacityWord_ = static_cast<uint32_t>(capacity) | kOwnedBit;
  return *this;
}

GBuffer GBuffer::operator+(const GBuffer& right) const {
  GBuffer result(*this);
  result.Append(right);
  return result;
}

void GBuffer::Replace(int position, int count, const void* data, int dataLength) {
  // Position and count are clamped into the text: in a 10-byte buffer, Replace(8, 5, data, 3)
  // removes 2 bytes and leaves a length of 11.
  position = std::clamp(position, 0, length_);
  count = std::clamp(count, 0, length_ - position);
  if (data == nullptr || dataLength < 0)
    dataLength = 0;
  // Bytes taken from this buffer's own memory are copied aside first: the
  // tail move below may overwrite them.
  GBuffer aside;
  if (dataLength > 0 && Overlaps(data_, GetCapacity(), data)) {
    aside.Assign(data, dataLength);
    data = aside.data_;
  }
  const int64_t newLength = int64_t{length_} - count + dataLength;
  const int tail = length_ - position - count;
  // Attached memory, or a block that is too small, is rebuilt around the gap: head and tail are
  // copied to their new places, and the new bytes are written between them afterwards. Otherwise
  // the tail moves in place.
  if (!IsOwned() || GetCapacity() < newLength + 2) {
    const int64_t capacity = GrownCapacity(newLength, IsOwned(), GetCapacity());
    char* block = AllocBlock(capacity);
    if (position > 0)
      std::memcpy(block, data_, static_cast<size_t>(position));
    if (tail > 0) {
      std::memcpy(block + position + dataLength, data_ + position + count,
                  static_cast<size_t>(tail));
    }
    ReleaseOwned();
    data_ = block;
    capacityWord_ = static_cast<uint32_t>(capacity) | kOwnedBit;
  } else if (tail > 0) {
    std::memmove(data_ + position + dataLength, data_ + position + count,
                 static_cast<size_t>(tail));
  }
  if (dataLength > 0)
    std::memcpy(data_ + position, data, static_cast<size_t>(dataLength));
  SetLengthTerminated(static_cast<int>(newLength));
}

// A negative start counts from 0. A start past the end, or a count of 0 or less other than -1,
// gives an empty result. A count of -1, or one reaching past the end, takes the rest: Mid(7, 5) on
// 10 bytes copies 3.
void GBuffer::Mid(int start, int count, GBuffer& out) const {
  if (start < 0)
    start = 0;
  if (start > length_) {
    out.SetLengthTerminated(0);
    return;
  }
  const int rest = length_ - start;
  if (count == -1 || int64_t{start} + count > length_)
    count = rest;
  if (count <= 0) {
    out.SetLengthTerminated(0);
    return;
  }
  out.Assign(data_ + start, count, count);
}

const char* GBuffer::CString() const {
  if (data_ == nullptr)
    return "";
  // Owned memory and attached memory of some length carry their terminator;
  // attached memory cut to length 0 may not.
  if (!IsOwned() && length_ == 0)
    return "";
  return data_;
}

// Attached memory is copied into an owned block first, so the caller gets memory that this buffer
// owns.
char* GBuffer::CStringOrNull() {
  if (data_ == nullptr)
    return nullptr;
  if (!IsOwned())
    Regrow(int64_t{length_} + 2, length_);
  return data_;
}

// Text that does not start with a number yields 0, as atol gives.
int GBuffer::ToInt() const {
  return static_cast<int>(std::atol(CString()));
}

// An empty pattern matches at 0, even in an empty buffer. Byte search lets memchr find each
// candidate first byte and then compares the rest. Wide search compares whole units at unit
// positions only, with from and the result counted in units.
int GBuffer::Find(const GBuffer& pattern, int from, bool wide) const {
  const int patternLength = pattern.length_;
  if (patternLength == 0)
    return 0;
  if (length_ == 0)
    return -1;
  if (from < 0)
    from = 0;
  const char* needle = pattern.data_;
  if (!wide) {
    const int last = length_ - patternLength;
    const size_t rest = static_cast<size_t>(patternLength - 1);
    for (int pos = from; pos <= last;) {
      auto* hit = static_cast<const char*>(
          std::memchr(data_ + pos, needle[0], static_cast<size_t>(last - pos + 1)));
      if (hit == nullptr)
        return -1;
      if (std::memcmp(hit + 1, needle + 1, rest) == 0)
        return static_cast<int>(hit - data_);
      pos = static_cast<int>(hit - data_) + 1;
    }
    return -1;
  }
  // In wide mode an odd pattern length drops its last byte; for a 10-byte buffer and a 4-byte
  // pattern, units 0 to 3 are tried.
  const int last = (length_ - patternLength) >> 1;
  const size_t bytes = static_cast<size_t>(patternLength / 2) * 2;
  for (int pos = from; pos <= last; ++pos) {
    if (std::memcmp(data_ + 2 * static_cast<size_t>(pos), needle, bytes) == 0)
      return pos;
  }
  return -1;
}

// An empty or null set finds nothing; a negative from starts at 0.
int GBuffer::FindFirstOf(const uint8_t* bytes, int n, int from) const {
  if (n <= 0 || bytes == nullptr)
    return -1;
  const auto* p = reinterpret_cast<const uint8_t*>(data_);
  for (int i = std::max(from, 0); i < length_; ++i) {
    if (Contains(bytes, n, p[i]))
      return i;
  }
  return -1;
}

int GBuffer::FindFirstOf(const uint16_t* units, int n, int from) const {
  if (n <= 0 || units == nullptr)
    return -1;
  const int count = length_ / 2;
  for (int i = std::max(from, 0); i < count; ++i) {
    if (Contains(units, n, UnitAt(data_, i)))
      return i;
  }
  return -1;
}

// With an empty or null set every byte qualifies, so the result is from, unless from lies past the
// end.
int GBuffer::FindFirstNotOf(const uint8_t* bytes, int n, int from) const {
  from = std::max(from, 0);
  if (from >= length_)
    return -1;
  if (n <= 0 || bytes == nullptr)
    return from;
  const auto* p = reinterpret_cast<const uint8_t*>(data_);
  for (int i = from; i < length_; ++i) {
    if (!Contains(bytes, n, p[i]))
      return i;
  }
  return -1;
}

int GBuffer::FindFirstNotOf(const uint16_t* units, int n, int from) const {
  from = std::max(from, 0);
  const int count = length_ / 2;
  if (from >= count)
    return -1;
  if (n <= 0 || units == nullptr)
    return from;
  for (int i = from; i < count; ++i) {
    if (!Contains(units, n, UnitAt(data_, i)))
      return i;
  }
  return -1;
}

int GBuffer::FindUnit16(uint16_t unit, int from) const {
  from = std::max(from, 0);
  const int count = length_ / 2;
  for (int i = from; i < count; ++i) {
    if (UnitAt(data_, i) == unit)
      return i;
  }
  return -1;
}

// upTo is cut to the last whole unit, and a negative upTo searches nothing.
int GBuffer::ReverseFindUnit16(uint16_t unit, int upTo) const {
  for (int i = std::min(upTo, length_ / 2 - 1); i >= 0; --i) {
    if (UnitAt(data_, i) == unit)
      return i;
  }
  return -1;
}
