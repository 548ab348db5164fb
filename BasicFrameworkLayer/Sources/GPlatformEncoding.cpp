// GPlatformEncoding: glyph names of platform encodings, and the factory slot.
#include "GPlatformEncoding.h"

#include <atomic>
#include <cstdint>

#include "GBuffer.h"
#include "GCharCode.h"
#include "GEncodingPrivate.h"

namespace {

std::atomic<GPlatformEncodingFactory*> gFactory{nullptr};

GPlatformEncodingFactory* InstalledFactory() {
  GPlatformEncodingFactory* factory = gFactory.load(std::memory_order_acquire);
  if (factory == nullptr)
    encoding_internal::NotInstalled("GPlatformEncodingFactory");
  return factory;
}

}  // namespace

GPlatformEncoding* GPlatformEncoding::GetSystemEncoding() {
  return InstalledFactory()->GetSystemEncoding();
}

GPlatformEncoding* GPlatformEncoding::GetJapaneseEncoding() {
  return InstalledFactory()->GetJapaneseEncoding();
}

void GPlatformEncoding::GetGlyphName(const GCharCode& code, GBuffer& glyphName) const {
  encoding_internal::MakeEmpty(glyphName);
  if (code.GetLength() == 0)
    return;
  const uint32_t value = code.GetValue();
  // The fewest bytes that hold the value.
  int needed = 1;
  if ((value & 0xFF000000u) != 0) {
    needed = 4;
  } else if ((value & 0x00FF0000u) != 0) {
    needed = 3;
  } else if (value >= 0x100) {
    needed = 2;
  }
  // Try the longest form first (a multi-byte encoding may need leading zero
  // bytes) down to the shortest, until one decodes to exactly one unit.
  GCharCode bytes;
  GBuffer input;
  GBuffer utf16;
  for (int k = 4; k >= needed; --k) {
    bytes.SetValue(value, k);
    bytes.ToBuffer(input);
    const int status = ConvertToUnicode(input, nullptr, utf16);
    if (status == kComplete && utf16.GetLength() == 2)
      break;
  }
  if (utf16.GetLength() != 2)
    return;
  GCharCode unicode;
  unicode.SetUnicodeBuffer(utf16);
  GUnicodeEncoding::Get()->GetGlyphName(unicode, glyphName);
}

void GPlatformEncoding::GetCharCode(const GBuffer& glyphName, GCharCode& code) const {
  // Straight from UTF-16: ConvertFrom's glyph-name retry would come back here.
  encoding_internal::GlyphNameToCharCode(
      glyphName, code,
      [this](const GBuffer& utf16, GBuffer& bytes) { return ConvertFromUnicode(utf16, bytes); });
}

GPlatformEncodingFactory::~GPlatformEncodingFactory() = default;

GPlatformEncodingFactory* GPlatformEncodingFactory::Get() {
  return gFactory.load(std::memory_order_acquire);
}

void GPlatformEncodingFactory::Set(GPlatformEncodingFactory* factory) {
  delete gFactory.exchange(factory, std::memory_order_acq_rel);
}
