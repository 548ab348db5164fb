// GBuffer: the framework's byte string, in owned memory from the pooled
// allocator or in attached memory it only points at.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "GAllocator.h"
#include "GCharCode.h"

// A run of bytes with a length. Three states:
// - empty: no memory (data null, length 0, capacity 0);
// - owned: memory from GAllocator with exactly GetCapacity() bytes, always at
//   least length + 2; every change writes a terminator of two NUL bytes
//   behind the data;
// - attached: memory the buffer only reads and never frees (constant texts),
//   always with a NUL behind the data.
// So const members never write, and threads may read one buffer together.
// Not synchronised otherwise: a buffer that changes is used by one thread at a
// time. Memory exhaustion throws GMemoryException from the allocator and
// leaves the contents unchanged.
class GBuffer : public GFastAllocatable {
 public:
  // The process-wide empty buffer.
  static const GBuffer Empty;

  constexpr GBuffer() = default;
  // A copy of length bytes at data (empty when data is null).
  GBuffer(const void* data, int length);
  // A copy of the text with its terminating NUL (empty when text is null).
  GBuffer(const char* text);
  // Copies owned memory, shares attached memory.
  GBuffer(const GBuffer& other);
  // Takes over other's memory; other becomes empty.
  GBuffer(GBuffer&& other) noexcept;
  // The decimal text of value.
  explicit GBuffer(int value);
  // value printed with a printf format (see SetDouble).
  GBuffer(double value, const GBuffer& format);
  ~GBuffer() { ReleaseOwned(); }

  // Copies an owned source, shares an attached one; an empty source only sets
  // the length to 0 (memory is kept).
  GBuffer& operator=(const GBuffer& other);
  // Takes over other's owned memory (other becomes empty); otherwise as the
  // copy.
  GBuffer& operator=(GBuffer&& other) noexcept;

  // Copies length bytes from data, and up to two more bytes behind them when
  // available says they exist (a terminator). length <= 0 or null data only
  // sets the length to 0.
  GBuffer& Assign(const void* data, int length, int available);
  GBuffer& Assign(const void* data, int length) { return Assign(data, length, length); }
  // The text with its terminating NUL.
  GBuffer& Assign(const char* text);

  // Points the buffer at memory it does not own (owned memory is released
  // first). Memory whose capacity holds no NUL right behind the data is
  // copied into owned memory instead. length <= 0 or null data only sets the
  // length to 0.
  void Attach(const void* data, int length, int capacity);
  // Attaches a NUL-terminated text with capacity strlen + 1.
  void AttachCString(const char* text);
  void Swap(GBuffer& other) noexcept;

  // The decimal text of value ("%d").
  GBuffer& SetInt(int value);
  // value clamped to +-DBL_MAX and printed with the printf format (C locale);
  // trailing zeros after a decimal point, then a bare point, are dropped.
  GBuffer& SetDouble(double value, const GBuffer& format);

  // Makes room for n bytes plus the two spare bytes; the buffer owns its
  // memory afterwards (attached memory is copied).
  void Reserve(int n);
  // Reserve(n), then the length becomes n (new bytes are not initialised).
  void SetLength(int n);

  GBuffer& AppendByte(uint8_t byte) {
    if (!HasRoom(3))
      return AppendByteGrowing(byte);
    // Stored as char8_t, which unlike char aliases none of the fields, so a
    // run of appends need not read them again after every byte.
    char8_t* end = reinterpret_cast<char8_t*>(data_) + length_;
    end[0] = static_cast<char8_t>(byte);
    end[1] = 0;
    end[2] = 0;
    ++length_;
    return *this;
  }
  // Appends a 16-bit unit in host byte order.
  GBuffer& AppendUnit16(uint16_t unit) {
    if (!HasRoom(4))
      return AppendUnit16Growing(unit);
    std::memcpy(data_ + length_, &unit, sizeof unit);
    length_ += 2;
    TerminateOwned();
    return *this;
  }
  // Appends count bytes; nothing when count <= 0 or data is null. data may lie
  // in this buffer.
  GBuffer& Append(const void* data, int count) {
    // Bytes of this buffer lie before its length, so they never overlap the
    // bytes written here.
    if (count > 0 && data != nullptr && HasRoom(int64_t{count} + 2)) {
      char* end = data_ + length_;
      std::memcpy(end, data, static_cast<size_t>(count));
      std::memset(end + count, 0, 2);
      length_ += count;
      return *this;
    }
    return AppendGrowing(data, count);
  }
  GBuffer& Append(const char* text) {
    return text == nullptr ? *this : Append(text, static_cast<int>(std::strlen(text)));
  }
  GBuffer& Append(const GBuffer& other) { return Append(other.data_, other.length_); }
  // Appends the code's bytes.
  GBuffer& Append(const GCharCode& code) { return Append(code.GetBytes(), code.GetLength()); }
  GBuffer operator+(const GBuffer& right) const;

  // Replaces the bytes [position, position + count) by dataLength bytes of
  // data. The range is clipped to the buffer.
  void Replace(int position, int count, const void* data, int dataLength);
  void Replace(int position, int count, const GBuffer& other) {
    Replace(position, count, other.data_, other.length_);
  }
  void Remove(int position, int count) { Replace(position, count, nullptr, 0); }
  // out becomes the count bytes from start (count -1: up to the end; other
  // negative counts: empty). A negative start counts as 0; a start past the
  // end gives an empty result.
  void Mid(int start, int count, GBuffer& out) const;

  // The bytes followed by NUL: never null ("" without memory). Writes
  // nothing: the terminator is already in place.
  const char* CString() const;
  // As CString, but null without memory and attached memory always copied, so
  // the result may be written to (its length bytes and the terminator).
  char* CStringOrNull();
  // The leading decimal number of the text (atol).
  int ToInt() const;

  bool operator==(const GBuffer& other) const {
    return length_ == other.length_ &&
           (length_ == 0 || std::memcmp(data_, other.data_, static_cast<size_t>(length_)) == 0);
  }
  bool operator!=(const GBuffer& other) const { return !(*this == other); }
  // h = length, then h = rotate-left(h, 4) ^ byte for every byte.
  unsigned Hash() const {
    uint32_t h = static_cast<uint32_t>(length_);
    const auto* p = reinterpret_cast<const uint8_t*>(data_);
    int i = 0;
    // Eight steps rotate by 32 bits, a full turn: a block of eight bytes
    // changes h by a value of its own, so blocks are folded independently.
    for (; length_ - i >= 8; i += 8)
      h ^= HashBlock(p + i);
    for (; i < length_; ++i)
      h = ((h << 4) | (h >> 28)) ^ p[i];
    return h;
  }

  // Position of the first occurrence of pattern at or after from: a byte
  // position, or with wide a unit index over 16-bit units. An empty pattern
  // gives 0; -1 when there is none.
  int Find(const GBuffer& pattern, int from = 0, bool wide = false) const;
  // First byte position >= from whose byte is one of the n bytes; -1 if none.
  int FindFirstOf(const uint8_t* bytes, int n, int from) const;
  int FindFirstOf(const uint16_t* units, int n, int from) const;
  // First byte position >= from whose byte is none of the n bytes (from itself
  // when n <= 0); -1 when none or from is past the end.
  int FindFirstNotOf(const uint8_t* bytes, int n, int from) const;
  int FindFirstNotOf(const uint16_t* units, int n, int from) const;
  // Unit index of the first unit equal to unit at or after unit index from.
  int FindUnit16(uint16_t unit, int from) const;
  // Unit index of the last unit equal to unit at or before unit index upTo
  // (clipped to the last unit); -1 when none.
  int ReverseFindUnit16(uint16_t unit, int upTo) const;

  // The bytes (null without memory). Attached memory must not be written.
  char* GetData() { return data_; }
  const char* GetData() const { return data_; }
  int GetLength() const { return length_; }
  // Size of the memory at GetData(), owned or attached.
  int GetCapacity() const { return static_cast<int>(capacityWord_ & kCapacityMask); }
  bool IsOwned() const { return (capacityWord_ & kOwnedBit) != 0; }
  bool IsEmpty() const { return length_ == 0; }

 private:
  static constexpr uint32_t kOwnedBit = 0x80000000u;
  static constexpr uint32_t kCapacityMask = 0x7fffffffu;

  // Replaces the memory by an owned block of capacity bytes holding the
  // first keep bytes of the current data and a terminator behind them.
  void Regrow(int64_t capacity, int keep);
  // Gives owned memory back; the fields are left as they are.
  void ReleaseOwned() {
    if (IsOwned())
      GAllocator::Deallocate(data_, GetCapacity());
  }
  // True when the memory is owned and holds n bytes behind the data. The
  // capacity word of memory that is not owned is below the owned bit, so one
  // comparison tells both.
  bool HasRoom(int64_t n) const {
    return int64_t{capacityWord_} >= int64_t{kOwnedBit} + length_ + n;
  }
  // Writes the two NUL bytes behind the data of owned memory.
  void TerminateOwned() { std::memset(data_ + length_, 0, 2); }
  void Terminate() {
    if (IsOwned())
      TerminateOwned();
  }
  // The length becomes n (within the memory), terminated.
  void SetLengthTerminated(int n) {
    length_ = n;
    Terminate();
  }
  // XOR of rotate-left(b[j], 28 - 4j) over the eight bytes b[0..7]: low
  // nibbles land on nibble 7 - j, high nibbles on nibble 8 - j (mod 8).
  static uint32_t HashBlock(const uint8_t* b) {
    uint64_t x;
    std::memcpy(&x, b, sizeof x);
    if constexpr (std::endian::native == std::endian::little)
      x = __builtin_bswap64(x);
    // Byte k of x now holds b[7 - k]; gather one nibble per byte into nibble k.
    const auto pack = [](uint64_t y) {
      y = (y | (y >> 4)) & 0x00ff00ff00ff00ffull;
      y = (y | (y >> 8)) & 0x0000ffff0000ffffull;
      return static_cast<uint32_t>(y | (y >> 16));
    };
    const uint32_t low = pack(x & 0x0f0f0f0f0f0f0f0full);
    const uint32_t high = pack((x >> 4) & 0x0f0f0f0f0f0f0f0full);
    return low ^ ((high << 4) | (high >> 28));
  }
  // Makes room for size more bytes and the terminator, growing as the item
  // appends do.
  void GrowForItem(int size);
  GBuffer& AppendByteGrowing(uint8_t byte);
  GBuffer& AppendUnit16Growing(uint16_t unit);
  // Append when the memory has no room for the bytes (or nothing to append).
  GBuffer& AppendGrowing(const void* data, int count);
  // snprintf of value with format in the C locale, whatever the process's
  // locale; returns what snprintf returns.
  static int FormatDouble(char* out, int size, const char* format, double value);

  char* data_ = nullptr;
  int length_ = 0;
  // Bits 0-30 the capacity, bit 31 set when the memory is owned.
  uint32_t capacityWord_ = 0;
};
