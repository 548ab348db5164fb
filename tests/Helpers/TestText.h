// Conversions between framework text and the UTF-8 strings tests compare.
#pragma once

#include <cstddef>
#include <string>

#include "GBuffer.h"
#include "GEncoding.h"
#include "GString.h"

namespace test {

// The UTF-8 bytes of text (whatever converts; nothing for empty text).
inline std::string Utf8(const GString& text) {
  GBuffer bytes;
  text.GetBytes(bytes, GUTF8Encoding::Get());
  return std::string(bytes.GetData() != nullptr ? bytes.GetData() : "",
                     static_cast<size_t>(bytes.GetLength()));
}

// Framework text from UTF-8 bytes.
inline GString FromUtf8(const std::string& utf8) {
  return GString(utf8, GUTF8Encoding::Get());
}

}  // namespace test
