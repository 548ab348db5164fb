// Building and reading GBuffers of bytes and of UTF-16 units in tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "GBuffer.h"

namespace test {

inline GBuffer Bytes(std::initializer_list<uint8_t> bytes) {
  std::vector<uint8_t> v(bytes);
  return GBuffer(v.data(), static_cast<int>(v.size()));
}

inline GBuffer Bytes(const std::vector<uint8_t>& bytes) {
  return GBuffer(bytes.data(), static_cast<int>(bytes.size()));
}

// UTF-16 text in host byte order.
inline GBuffer Units(const std::vector<uint16_t>& units) {
  return GBuffer(units.data(), static_cast<int>(2 * units.size()));
}

inline std::vector<uint8_t> BytesOf(const GBuffer& buffer) {
  const auto* data = reinterpret_cast<const uint8_t*>(buffer.GetData());
  return std::vector<uint8_t>(data, data + buffer.GetLength());
}

// The whole 16-bit units of a buffer, in host byte order.
inline std::vector<uint16_t> UnitsOf(const GBuffer& buffer) {
  std::vector<uint16_t> units(buffer.GetLength() / 2);
  if (!units.empty())
    std::memcpy(units.data(), buffer.GetData(), 2 * units.size());
  return units;
}

// The buffer's bytes as a std::string (glyph names, encoding names).
inline std::string TextOf(const GBuffer& buffer) {
  return std::string(buffer.GetData() == nullptr ? "" : buffer.GetData(),
                     static_cast<size_t>(buffer.GetLength()));
}

}  // namespace test
