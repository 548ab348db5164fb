// GASCIIEncoding: the encoding of texts built from plain character strings.
#include "GEncoding.h"

#include <cstdint>

#include "GBuffer.h"
#include "GCharCode.h"
#include "GEncodingPrivate.h"

namespace {

using encoding_internal::IsASCIIUnit;

// Process-wide encoding object, read through Get and replaced through Set.
encoding_internal::Slot<GASCIIEncoding> gASCIIEncoding;

}  // namespace

GASCIIEncoding* GASCIIEncoding::Get() {
  return gASCIIEncoding.Get("GASCIIEncoding");
}

void GASCIIEncoding::Set(GASCIIEncoding* encoding) {
  gASCIIEncoding.Set(encoding);
}

int GASCIIEncoding::ConvertFrom(const GBuffer& in, const GEncoding* source, GBuffer& out) const {
  // Dispatches on the source encoding, which converts into ASCII with this as the target.
  return source->ConvertToASCII(in, this, out);
}

int GASCIIEncoding::ConvertToUnicode(const GBuffer& in, const GEncoding*, GBuffer& out) const {
  // Decodes each byte on its own. Bytes that IsASCIIUnit accepts keep their value; any other byte
  // becomes -1.
  return encoding_internal::DecodeBytes(
      in, out, [](uint8_t byte) { return IsASCIIUnit(byte) ? int32_t{byte} : int32_t{-1}; });
}

void GASCIIEncoding::GetGlyphName(const GCharCode& code, GBuffer& glyphName) const {
  // Only a one-byte code can name a glyph; any other length yields an empty name.
  if (code.GetLength() != 1) {
    encoding_internal::MakeEmpty(glyphName);
    return;
  }
  const uint8_t byte = code.GetBytes()[0];
  // A non-ASCII byte is looked up as code 0 in the Unicode encoding.
  const GCharCode unicode(static_cast<uint16_t>(IsASCIIUnit(byte) ? byte : 0));
  GUnicodeEncoding::Get()->GetGlyphName(unicode, glyphName);
}

void GASCIIEncoding::GetCharCode(const GBuffer& glyphName, GCharCode& code) const {
  encoding_internal::GlyphNameToCharCode(
      glyphName, code, [this](const GBuffer& utf16, GBuffer& bytes) {
        // Turns the name's UTF-16 form into ASCII bytes through the Unicode encoding, with this as
        // the target.
        return GUnicodeEncoding::Get()->ConvertToASCII(utf16, this, bytes);
      });
}

const GBuffer& GASCIIEncoding::GetName() const {
  // Built on the first call only.
  static const GBuffer name = encoding_internal::AttachedName("ASCIIEncoding");
  return name;
}
