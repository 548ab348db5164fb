// GCharCode: one character code of an encoding, from one byte to a few
// hundred, as passed to and from the glyph-name operations of the encodings.
#pragma once

#include <cstdint>

class GBuffer;

// A value type. Codes of up to 7 bytes live in the object; longer codes live in
// a block of exactly their length from the pooled allocator, owned by the code.
// 16-bit values are held high byte first on every host.
class GCharCode {
 public:
  // The empty code (length 0).
  GCharCode();
  // The 1-byte code.
  explicit GCharCode(uint8_t byte);
  // The 2-byte code of value, high byte first.
  explicit GCharCode(uint16_t value);
  GCharCode(const GCharCode& other);
  ~GCharCode();
  GCharCode& operator=(const GCharCode& other);

  // Number of bytes; 0 for the empty code. At most 255.
  int GetLength() const { return length_; }
  // The code's bytes (valid while the code is unchanged).
  const uint8_t* GetBytes() const;

  // out becomes a copy of the bytes.
  void ToBuffer(GBuffer& out) const;
  // out becomes the bytes with every 16-bit unit in host byte order: the code
  // read as UTF-16 text.
  void ToUnicodeBuffer(GBuffer& out) const;

  // Same length and same bytes.
  bool operator==(const GCharCode& other) const;
  bool operator!=(const GCharCode& other) const { return !(*this == other); }

  // Codes of 1 to 4 bytes read as a big-endian number; 0 for any other
  // length. Also the hash of the code.
  uint32_t GetValue() const;

  void Clear();
  void SetByte(uint8_t byte);
  // The 2-byte code of value, high byte first.
  void SetUnicode(uint16_t value);
  // Copies length bytes (0 leaves the code empty). length must be below 256.
  void SetBytes(const void* bytes, int length);
  void SetBytes(const GBuffer& bytes);
  // Lengths 0 to 4: the low length bytes of value, most significant first.
  // Any other length leaves the code unchanged.
  void SetValue(uint32_t value, int length);
  // The code becomes the bytes of utf16 (UTF-16 in host byte order) with
  // every 16-bit unit turned high byte first.
  void SetUnicodeBuffer(const GBuffer& utf16);

 private:
  static constexpr int kInlineBytes = 7;

  void FreeBlock();
  uint8_t* MutableBytes() { return length_ > kInlineBytes ? storage_.block : storage_.bytes; }

  uint8_t length_ = 0;
  // Bytes in place below 8 bytes, else the pointer-sized address of the block.
  union {
    uint8_t bytes[kInlineBytes];
    uint8_t* block;
  } storage_{};
};
