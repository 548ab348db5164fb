// GASCIIEncoding: the encoding of texts built from plain character strings.
#include "GEncoding.h"

#include <cstdint>

#include "GBuffer.h"
#include "GCharCode.h"
#include "GEncodingPrivate.h"

namespace {

using encoding_internal::IsASCIIUnit;
using encoding_internal::StoreUnit;

encoding_internal::Slot<GASCIIEncoding> gASCIIEncoding;

}  // namespace

GASCIIEncoding* GASCIIEncoding::Get() {
  return gASCIIEncoding.Get("GASCIIEncoding");
}

void GASCIIEncoding::Set(GASCIIEncoding* encoding) {
  gASCIIEncoding.Set(encoding);
}

int GASCIIEncoding::ConvertFrom(const GBuffer& in, const GEncoding* source, GBuffer& out) const {
  return source->ConvertToASCII(in, this, out);
}

int GASCIIEncoding::ConvertToUnicode(const GBuffer& in, const GEncoding*, GBuffer& out) const {
  const int length = in.GetLength();
  out.SetLength(2 * length);
  const uint8_t* from = reinterpret_cast<const uint8_t*>(in.GetData());
  char* to = out.GetData();
  int status = kComplete;
  for (int i = 0; i < length; ++i) {
    uint16_t unit = from[i];
    if (!IsASCIIUnit(unit)) {
      unit = static_cast<uint8_t>(GetSubstitutionChar());
      status = kSubstituted;
    }
    StoreUnit(to + 2 * i, unit);
  }
  return status;
}

void GASCIIEncoding::GetGlyphName(const GCharCode& code, GBuffer& glyphName) const {
  if (code.GetLength() != 1) {
    encoding_internal::MakeEmpty(glyphName);
    return;
  }
  const uint8_t byte = code.GetBytes()[0];
  const GCharCode unicode(static_cast<uint16_t>(IsASCIIUnit(byte) ? byte : 0));
  GUnicodeEncoding::Get()->GetGlyphName(unicode, glyphName);
}

void GASCIIEncoding::GetCharCode(const GBuffer& glyphName, GCharCode& code) const {
  GBuffer utf16;
  if (!encoding_internal::GlyphNameToUnicodeBuffer(glyphName, utf16)) {
    code.Clear();
    return;
  }
  GUnicodeEncoding* unicode = GUnicodeEncoding::Get();
  GBuffer bytes;
  if (unicode->ConvertToASCII(utf16, this, bytes) == kComplete) {
    code.SetByte(static_cast<uint8_t>(bytes.GetData()[0]));
  } else {
    code.Clear();
  }
}

const GBuffer& GASCIIEncoding::GetName() const {
  static const GBuffer name = encoding_internal::AttachedName("ASCIIEncoding");
  return name;
}
