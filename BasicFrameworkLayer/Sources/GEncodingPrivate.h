// Helpers shared by the encoding sources: the ASCII table, raw access to the
// 16-bit units of a buffer and the singleton slots. Not for use elsewhere.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>

#include "GBuffer.h"
#include "GCharCode.h"
#include "GEncoding.h"

namespace encoding_internal {

// The ASCII table: bytes 0x07 to 0x7F are ASCII text and map to themselves.
inline bool IsASCIIUnit(uint32_t unit) {
  return unit >= 0x07 && unit <= 0x7F;
}

// Length 0, memory and ownership kept (attached memory is not copied).
inline void MakeEmpty(GBuffer& buffer) {
  buffer.Assign(static_cast<const void*>(nullptr), 0);
}

// A constant name: the text attached, never copied or written.
inline GBuffer AttachedName(const char* text) {
  GBuffer name;
  name.AttachCString(text);
  return name;
}

// Number of whole 16-bit units in a buffer (a trailing odd byte is ignored).
inline int UnitCount(const GBuffer& buffer) {
  return buffer.GetLength() / 2;
}

// The unit at index i, in host byte order (buffers need not be aligned).
inline uint16_t UnitAt(const GBuffer& buffer, int i) {
  uint16_t unit;
  std::memcpy(&unit, buffer.GetData() + 2 * i, 2);
  return unit;
}

inline void StoreUnit(char* at, uint16_t unit) {
  std::memcpy(at, &unit, 2);
}

// Reports use of an encoding that is not installed and aborts: a programmer
// error (the framework is not started, or already stopped).
[[noreturn]] void NotInstalled(const char* what);

// The UTF-16 text of the one character a glyph name stands for; false, with
// utf16 untouched, when the name has no single 16-bit value.
bool GlyphNameToUnicodeBuffer(const GBuffer& glyphName, GBuffer& utf16);

// code becomes the bytes of the one character a glyph name stands for, as
// encode(utf16, bytes) makes them; it is cleared when the name stands for no
// such character or encode does not return kComplete.
template <class Encode>
void GlyphNameToCharCode(const GBuffer& glyphName, GCharCode& code, Encode encode) {
  GBuffer utf16;
  GBuffer bytes;
  if (GlyphNameToUnicodeBuffer(glyphName, utf16) && encode(utf16, bytes) == GEncoding::kComplete) {
    code.SetBytes(bytes);
  } else {
    code.Clear();
  }
}

// Decodes single bytes into UTF-16 units: unitOf(byte) gives a byte's unit,
// or a negative value for a byte without one, which becomes the substitution
// character and makes the status kSubstituted.
template <class UnitOf>
int DecodeBytes(const GBuffer& in, GBuffer& out, UnitOf unitOf) {
  const int length = in.GetLength();
  out.SetLength(2 * length);
  const uint8_t* from = reinterpret_cast<const uint8_t*>(in.GetData());
  char* to = out.GetData();
  int status = GEncoding::kComplete;
  for (int i = 0; i < length; ++i) {
    const int32_t value = unitOf(from[i]);
    uint16_t unit;
    if (value >= 0) {
      unit = static_cast<uint16_t>(value);
    } else {
      unit = static_cast<uint8_t>(GEncoding::GetSubstitutionChar());
      status = GEncoding::kSubstituted;
    }
    StoreUnit(to + 2 * i, unit);
  }
  return status;
}

// The process-wide pointer of one encoding singleton. The slot holds one
// reference to the installed object.
template <class T>
class Slot {
 public:
  T* Get(const char* what) const {
    T* encoding = pointer_.load(std::memory_order_acquire);
    if (encoding == nullptr)
      NotInstalled(what);
    return encoding;
  }
  void Set(T* encoding) {
    if (encoding != nullptr)
      encoding->AddRef();
    T* old = pointer_.exchange(encoding, std::memory_order_acq_rel);
    if (old != nullptr)
      old->Release();
  }

 private:
  std::atomic<T*> pointer_{nullptr};
};

}  // namespace encoding_internal
