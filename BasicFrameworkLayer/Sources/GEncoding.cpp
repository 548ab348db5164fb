// GEncoding: the conversions through UTF-16 shared by all encodings, the
// glyph-name retry of GCustomEncoding and the set-up of the singletons.
#include "GEncoding.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "GBuffer.h"
#include "GCharCode.h"
#include "GEncodingPrivate.h"
#include "GSimpleEncoding.h"

namespace encoding_internal {

// Writes what to standard error and calls std::abort, so it never returns; Slot::Get relies on
// this to hand back a non-null pointer.
void NotInstalled(const char* what) {
  std::fprintf(stderr, "fatal: %s used while the encodings are not set up\n", what);
  std::abort();
}

bool GlyphNameToUnicodeBuffer(const GBuffer& glyphName, GBuffer& utf16) {
  GCharCode value;
  GUnicodeEncoding::Get()->GetCharCode(glyphName, value);
  // Only a code of exactly 2 bytes (one UTF-16 unit) is accepted; the empty code of an unknown
  // name fails here with utf16 untouched.
  if (value.GetLength() != 2)
    return false;
  value.ToUnicodeBuffer(utf16);
  return true;
}

}  // namespace encoding_internal

namespace {

using encoding_internal::MakeEmpty;
using encoding_internal::UnitAt;

// First step into UTF-16, then the UTF-16 encoding's operation of the same
// name; out is untouched when the first step fails.
template <class Step>
int ConvertThroughUnicode(const GEncoding& self, const GBuffer& in, Step step) {
  GUnicodeEncoding* unicode = GUnicodeEncoding::Get();
  GBuffer utf16;
  int status = self.ConvertToUnicode(in, unicode, utf16);
  // The second step runs only when decoding did not fail, and its status is ORed in: decoding 1
  // (kComplete) with encoding 2 (kSubstituted) returns 3, which is not kComplete.
  if ((status & GEncoding::kFailed) == 0)
    status |= step(*unicode, utf16);
  return status;
}

}  // namespace

GEncoding::~GEncoding() = default;

int GEncoding::ConvertToMacRoman(const GBuffer& in, const GEncoding* target, GBuffer& out) const {
  // The five ConvertTo wrappers differ only in the UTF-16 method their lambda calls; target and
  // out are captured by reference and passed on unchanged.
  return ConvertThroughUnicode(*this, in, [&](const GUnicodeEncoding& u, const GBuffer& utf16) {
    return u.ConvertToMacRoman(utf16, target, out);
  });
}

int GEncoding::ConvertToASCII(const GBuffer& in, const GEncoding* target, GBuffer& out) const {
  return ConvertThroughUnicode(*this, in, [&](const GUnicodeEncoding& u, const GBuffer& utf16) {
    return u.ConvertToASCII(utf16, target, out);
  });
}

int GEncoding::ConvertToWinAnsi(const GBuffer& in, const GEncoding* target, GBuffer& out) const {
  return ConvertThroughUnicode(*this, in, [&](const GUnicodeEncoding& u, const GBuffer& utf16) {
    return u.ConvertToWinAnsi(utf16, target, out);
  });
}

int GEncoding::ConvertToCustom(const GBuffer& in,
                               const GCustomEncoding* target,
                               GBuffer& out) const {
  return ConvertThroughUnicode(*this, in, [&](const GUnicodeEncoding& u, const GBuffer& utf16) {
    return u.ConvertToCustom(utf16, target, out);
  });
}

int GEncoding::ConvertToPDFDoc(const GBuffer& in, const GEncoding* target, GBuffer& out) const {
  return ConvertThroughUnicode(*this, in, [&](const GUnicodeEncoding& u, const GBuffer& utf16) {
    return u.ConvertToPDFDoc(utf16, target, out);
  });
}

bool GEncoding::HasGlyphName(const GCharCode& code, GBuffer& glyphName) const {
  GetGlyphName(code, glyphName);
  // Relies on GetGlyphName leaving glyphName empty when the code has no name.
  return glyphName.GetLength() != 0;
}

bool GEncoding::IsNamed(const GBuffer& name) const {
  return GetName() == name;
}

void GEncoding::Normalize(GBuffer&) const {}

int GEncoding::TerminatedLength(const void* text) const {
  // text must contain a 0 byte; the size_t length is narrowed to int.
  return static_cast<int>(std::strlen(static_cast<const char*>(text)));
}

void GEncoding::CreateSingletons() {
  // Each Set adds the slot's reference to a new object whose count starts at 0, so the slot is its
  // only holder at first.
  GASCIIEncoding::Set(new GASCIIEncoding);
  GMacRomanEncoding::Set(new GMacRomanEncoding);
  GPDFDocEncoding::Set(new GPDFDocEncoding);
  // MacExpert and Standard look their Unicode values up through UTF-16.
  GUnicodeEncoding::Set(new GUnicodeEncoding);
  GMacExpertEncoding::Set(new GMacExpertEncoding);
  GStandardEncoding::Set(new GStandardEncoding);
  GUTF8Encoding::Set(new GUTF8Encoding);
  GWinAnsiEncoding::Set(new GWinAnsiEncoding);
}

void GEncoding::ReleaseSingletons() {
  // Set(nullptr) releases each slot's reference; objects still referenced elsewhere live on, while
  // every Get aborts from now on.
  GWinAnsiEncoding::Set(nullptr);
  GUTF8Encoding::Set(nullptr);
  GUnicodeEncoding::Set(nullptr);
  GStandardEncoding::Set(nullptr);
  GPDFDocEncoding::Set(nullptr);
  GMacRomanEncoding::Set(nullptr);
  GMacExpertEncoding::Set(nullptr);
  GASCIIEncoding::Set(nullptr);
}

int GCustomEncoding::ConvertFrom(const GBuffer& in, const GEncoding* source, GBuffer& out) const {
  MakeEmpty(out);
  GUnicodeEncoding* unicode = GUnicodeEncoding::Get();
  int result;
  if (source == unicode) {
    // UTF-16 decodes to itself: skip the copy.
    result = ConvertFromUnicode(in, out);
  } else {
    GBuffer utf16;
    // A failed decode (kFailed) or a substitution also leads to the glyph-name retry below.
    result = source->ConvertToUnicode(in, unicode, utf16);
    if (result == kComplete)
      result = ConvertFromUnicode(utf16, out);
  }
  if (result == kComplete)
    return result;

  // Retry character by character through glyph names; keep the first attempt
  // when some character has no name or no code here.
  GBuffer firstAttempt;
  // firstAttempt takes the first result, and out is left empty for the retry.
  firstAttempt.Swap(out);
  GCharCode code;
  GCharCode targetCode;
  GBuffer glyphName;
  const int length = in.GetLength();
  const bool units = source == unicode;
  // From UTF-16 each step reads one 2-byte unit and skips a trailing odd byte: length 5 gives
  // positions 0 and 2 and stops at 4. Any other source is read one byte per code.
  for (int position = 0; units ? position + 2 <= length : position < length;) {
    if (units) {
      code.SetUnicode(UnitAt(in, position / 2));
      position += 2;
    } else {
      code.SetByte(static_cast<uint8_t>(in.GetData()[position]));
      position += 1;
    }
    source->GetGlyphName(code, glyphName);
    if (glyphName.GetLength() != 0) {
      GetCharCode(glyphName, targetCode);
    } else {
      targetCode.Clear();
    }
    if (targetCode.GetLength() == 0) {
      // One unmapped character ends the retry: the first attempt goes back into out, the partial
      // retry is dropped, and the first status is returned.
      out.Swap(firstAttempt);
      return result;
    }
    out.Append(targetCode);
  }
  // Every character found a target code through its glyph name, so the retry counts as a clean
  // conversion.
  return kComplete;
}
