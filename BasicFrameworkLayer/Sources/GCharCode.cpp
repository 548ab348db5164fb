// GCharCode: character codes held in place or in a pooled block.
#include "GCharCode.h"

#include <cstring>

#include "GAllocator.h"
#include "GBuffer.h"

GCharCode::GCharCode() = default;

GCharCode::GCharCode(uint8_t byte) {
  SetByte(byte);
}

GCharCode::GCharCode(uint16_t value) {
  SetUnicode(value);
}

GCharCode::GCharCode(const GCharCode& other) {
  SetBytes(other.GetBytes(), other.length_);
}

GCharCode::~GCharCode() {
  FreeBlock();
}

GCharCode& GCharCode::operator=(const GCharCode& other) {
  if (this != &other)
    SetBytes(other.GetBytes(), other.length_);
  return *this;
}

const uint8_t* GCharCode::GetBytes() const {
  // The length alone tells which union member is live: above kInlineBytes it is the block pointer,
  // otherwise the inline bytes.
  return length_ > kInlineBytes ? storage_.block : storage_.bytes;
}

void GCharCode::ToBuffer(GBuffer& out) const {
  out.Assign(GetBytes(), length_);
}

void GCharCode::ToUnicodeBuffer(GBuffer& out) const {
  // SetLength gives out owned room for length_ bytes. Each high-first pair is written back as one
  // unit in host order; bytes 0x00 0x41 become the unit 0x0041. An odd trailing byte is copied as
  // it is.
  out.SetLength(length_);
  const uint8_t* from = GetBytes();
  uint8_t* to = reinterpret_cast<uint8_t*>(out.GetData());
  int i = 0;
  for (; i + 1 < length_; i += 2) {
    const uint16_t unit = static_cast<uint16_t>(from[i] << 8 | from[i + 1]);
    std::memcpy(to + i, &unit, 2);
  }
  if (i < length_)
    to[i] = from[i];
}

bool GCharCode::operator==(const GCharCode& other) const {
  return length_ == other.length_ && std::memcmp(GetBytes(), other.GetBytes(), length_) == 0;
}

uint32_t GCharCode::GetValue() const {
  // Example: bytes 0x12 0x34 give 0x1234. Five or more bytes would not fit in 32 bits, so they
  // give 0.
  if (length_ == 0 || length_ > 4)
    return 0;
  uint32_t value = 0;
  const uint8_t* bytes = GetBytes();
  for (int i = 0; i < length_; ++i)
    value = value << 8 | bytes[i];
  return value;
}

void GCharCode::Clear() {
  FreeBlock();
  length_ = 0;
}

void GCharCode::SetByte(uint8_t byte) {
  FreeBlock();
  storage_.bytes[0] = byte;
  length_ = 1;
}

void GCharCode::SetUnicode(uint16_t value) {
  FreeBlock();
  storage_.bytes[0] = static_cast<uint8_t>(value >> 8);
  storage_.bytes[1] = static_cast<uint8_t>(value);
  length_ = 2;
}

void GCharCode::SetBytes(const void* bytes, int length) {
  // The length is clamped to 0..255 so that it fits the one-byte length_.
  if (length < 0)
    length = 0;
  if (length > 255)
    length = 255;
  // Copy first: bytes may lie in this code's own block.
  uint8_t* block = nullptr;
  if (length > kInlineBytes) {
    block = static_cast<uint8_t*>(GAllocator::Get()->Alloc(static_cast<unsigned>(length)));
    std::memcpy(block, bytes, length);
  } else if (length > 0) {
    // Short codes also go through local: when the old code lives in a block, FreeBlock releases
    // that block before the inline bytes are written.
    uint8_t local[kInlineBytes];
    std::memcpy(local, bytes, length);
    FreeBlock();
    std::memcpy(storage_.bytes, local, length);
    length_ = static_cast<uint8_t>(length);
    return;
  }
  // Reached for new block codes and for length 0; with 0, no block is set and the code simply
  // becomes empty.
  FreeBlock();
  if (block != nullptr)
    storage_.block = block;
  length_ = static_cast<uint8_t>(length);
}

void GCharCode::SetBytes(const GBuffer& bytes) {
  SetBytes(bytes.GetData(), bytes.GetLength());
}

void GCharCode::SetValue(uint32_t value, int length) {
  if (length < 0 || length > 4)
    return;
  uint8_t bytes[4];
  for (int i = 0; i < length; ++i)
    bytes[i] = static_cast<uint8_t>(value >> (8 * (length - 1 - i)));
  SetBytes(bytes, length);
}

void GCharCode::SetUnicodeBuffer(const GBuffer& utf16) {
  const int length = utf16.GetLength();
  const uint8_t* from = reinterpret_cast<const uint8_t*>(utf16.GetData());
  // Short input is turned high byte first in local and stored in one step. Longer input is first
  // copied into its block and then swapped there in place, so no second block is needed.
  if (length <= kInlineBytes) {
    uint8_t local[kInlineBytes];
    int i = 0;
    for (; i + 1 < length; i += 2) {
      uint16_t unit;
      std::memcpy(&unit, from + i, 2);
      local[i] = static_cast<uint8_t>(unit >> 8);
      local[i + 1] = static_cast<uint8_t>(unit);
    }
    if (i < length)
      local[i] = from[i];
    SetBytes(local, length);
    return;
  }
  SetBytes(from, length);
  uint8_t* to = MutableBytes();
  // The loop runs to length_ rather than length because SetBytes clamps the copy to 255 bytes.
  for (int i = 0; i + 1 < length_; i += 2) {
    uint16_t unit;
    std::memcpy(&unit, to + i, 2);
    to[i] = static_cast<uint8_t>(unit >> 8);
    to[i + 1] = static_cast<uint8_t>(unit);
  }
}

void GCharCode::FreeBlock() {
  // length_ is cleared together with the block, so a second call, for instance from the
  // destructor, cannot free it again; callers set the new length afterwards. Free is given
  // length_, the size the block was allocated with.
  if (length_ > kInlineBytes) {
    GAllocator::Get()->Free(storage_.block, length_);
    length_ = 0;
  }
}
