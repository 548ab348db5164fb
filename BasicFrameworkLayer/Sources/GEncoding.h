// Text encodings: the GEncoding interface with its conversions through UTF-16,
// and the ASCII, UTF-8 and UTF-16 encodings (the singletons every string uses).
#pragma once

#include <cstdint>

#include "GThreadSafeRefCount.h"

class GBuffer;
class GCharCode;
class GCustomEncoding;
template <class T>
class GArray;

// An encoding says how the bytes of a text are read. Encodings are shared and
// reference-counted (the count starts at 0); they are immutable once built, so
// any thread may use them. Every conversion into another encoding goes through
// UTF-16 in host byte order.
//
// A conversion returns a status bit set: kComplete, kSubstituted (a character
// had no code in the target and became the substitution character '@'), or
// kFailed (the input is not valid in its encoding; the output is not the
// text). Two-step conversions OR the statuses of their steps, so only
// kComplete means a clean conversion.
class GEncoding : public GThreadSafeRefCount {
 public:
  static constexpr int kComplete = 1;
  static constexpr int kSubstituted = 2;
  static constexpr int kFailed = 4;

  virtual ~GEncoding();

  // Converts in, text in source, into this encoding. out is replaced.
  // Callers apply Normalize to the result (GString::GetBytes does).
  virtual int ConvertFrom(const GBuffer& in, const GEncoding* source, GBuffer& out) const = 0;
  // Decodes in (this encoding) into UTF-16 in host byte order. target is the
  // UTF-16 encoding and is not otherwise used.
  virtual int ConvertToUnicode(const GBuffer& in, const GEncoding* target, GBuffer& out) const = 0;
  // Conversions into the named encodings: through UTF-16 unless overridden.
  // When decoding fails (kFailed) out is left untouched.
  virtual int ConvertToMacRoman(const GBuffer& in, const GEncoding* target, GBuffer& out) const;
  virtual int ConvertToASCII(const GBuffer& in, const GEncoding* target, GBuffer& out) const;
  virtual int ConvertToWinAnsi(const GBuffer& in, const GEncoding* target, GBuffer& out) const;
  virtual int ConvertToCustom(const GBuffer& in, const GCustomEncoding* target, GBuffer& out) const;
  virtual int ConvertToPDFDoc(const GBuffer& in, const GEncoding* target, GBuffer& out) const;

  // The glyph name of a code of this encoding; empty when there is none.
  virtual void GetGlyphName(const GCharCode& code, GBuffer& glyphName) const = 0;
  // GetGlyphName, and whether the name is non-empty.
  virtual bool HasGlyphName(const GCharCode& code, GBuffer& glyphName) const;
  // The code of a glyph name in this encoding; the empty code when none.
  virtual void GetCharCode(const GBuffer& glyphName, GCharCode& code) const = 0;

  virtual const GBuffer& GetName() const = 0;
  // GetName equals name byte for byte.
  virtual bool IsNamed(const GBuffer& name) const;
  // Post-processing of text in this encoding after a conversion (UTF-16:
  // normalisation form C). Nothing by default.
  virtual void Normalize(GBuffer& text) const;
  // Byte length of a terminated text, terminator excluded (bytes before the
  // first 0 byte by default).
  virtual int TerminatedLength(const void* text) const;

  // The character that replaces what a target cannot represent: '@'.
  static char GetSubstitutionChar() { return '@'; }

  // Creates and installs the eight built-in encodings (ASCII, MacRoman,
  // PDFDoc, UTF-16, MacExpert, Standard, UTF-8, WinAnsi). Needs the glyph
  // tables (GUnicodeEncoding::BuildGlyphTables) and the platform-encoding
  // factory (GPlatformEncodingFactory::Set) first.
  static void CreateSingletons();
  // Installs null as each of the eight (WinAnsi, UTF-8, UTF-16, Standard,
  // PDFDoc, MacRoman, MacExpert, ASCII); strings still holding one keep it.
  static void ReleaseSingletons();

 protected:
  GEncoding() = default;
  GEncoding(const GEncoding&) = delete;
  GEncoding& operator=(const GEncoding&) = delete;
};

// Base of the encodings that convert from UTF-16 by their own means (the
// table-driven and the platform encodings). ConvertFrom decodes the source
// into UTF-16 and encodes with ConvertFromUnicode; when that is not complete
// it retries character by character through glyph names and keeps whichever
// result is better.
class GCustomEncoding : public GEncoding {
 public:
  int ConvertFrom(const GBuffer& in, const GEncoding* source, GBuffer& out) const override;
  // Encodes UTF-16 text (host byte order; a trailing odd byte is ignored).
  virtual int ConvertFromUnicode(const GBuffer& utf16, GBuffer& out) const = 0;

 protected:
  GCustomEncoding() = default;
};

// "ASCIIEncoding": bytes 0x07 to 0x7F; the others are not ASCII text.
class GASCIIEncoding : public GEncoding {
 public:
  GASCIIEncoding() = default;

  // The installed singleton; no reference is added. Aborts when none is
  // installed (before framework start or after stop).
  static GASCIIEncoding* Get();
  // Adds a reference to encoding (may be null), installs it and releases the
  // one installed before.
  static void Set(GASCIIEncoding* encoding);

  int ConvertFrom(const GBuffer& in, const GEncoding* source, GBuffer& out) const override;
  int ConvertToUnicode(const GBuffer& in, const GEncoding* target, GBuffer& out) const override;
  void GetGlyphName(const GCharCode& code, GBuffer& glyphName) const override;
  void GetCharCode(const GBuffer& glyphName, GCharCode& code) const override;
  const GBuffer& GetName() const override;
};

// "UTF-8Encoding": all of Unicode; 4-byte sequences are surrogate pairs in
// UTF-16. Malformed input (overlong forms, encoded surrogates, bad or missing
// continuation bytes, bytes F5-FF) fails with the prefix decoded so far; a NUL
// byte decodes to U+0000 with kSubstituted.
class GUTF8Encoding : public GEncoding {
 public:
  GUTF8Encoding() = default;

  static GUTF8Encoding* Get();
  static void Set(GUTF8Encoding* encoding);

  int ConvertFrom(const GBuffer& in, const GEncoding* source, GBuffer& out) const override;
  int ConvertToUnicode(const GBuffer& in, const GEncoding* target, GBuffer& out) const override;
  void GetGlyphName(const GCharCode& code, GBuffer& glyphName) const override;
  void GetCharCode(const GBuffer& glyphName, GCharCode& code) const override;
  const GBuffer& GetName() const override;
};

// "UnicodeEncoding": UTF-16 in host byte order without a byte-order mark, the
// pivot of every conversion. Owns the process-wide glyph-name tables.
class GUnicodeEncoding : public GEncoding {
 public:
  GUnicodeEncoding() = default;

  static GUnicodeEncoding* Get();
  static void Set(GUnicodeEncoding* encoding);

  // Builds the reverse code tables and the glyph-name and compatibility maps.
  // Called once at framework start before any encoding is made; a second
  // call while they exist does nothing. Lookups are read-only afterwards.
  static void BuildGlyphTables();
  // Frees the maps; glyph lookups then find nothing. Called at framework stop
  // when no other thread uses the encodings any more.
  static void FreeGlyphTables();

  int ConvertFrom(const GBuffer& in, const GEncoding* source, GBuffer& out) const override;
  int ConvertToUnicode(const GBuffer& in, const GEncoding* target, GBuffer& out) const override;
  int ConvertToMacRoman(const GBuffer& in, const GEncoding* target, GBuffer& out) const override;
  int ConvertToASCII(const GBuffer& in, const GEncoding* target, GBuffer& out) const override;
  int ConvertToWinAnsi(const GBuffer& in, const GEncoding* target, GBuffer& out) const override;
  int ConvertToCustom(const GBuffer& in,
                      const GCustomEncoding* target,
                      GBuffer& out) const override;
  int ConvertToPDFDoc(const GBuffer& in, const GEncoding* target, GBuffer& out) const override;
  // code is a 2-byte Unicode value; its first glyph name (a shortest one).
  void GetGlyphName(const GCharCode& code, GBuffer& glyphName) const override;
  // The 2-byte Unicode value of a glyph name, or the empty code.
  void GetCharCode(const GBuffer& glyphName, GCharCode& code) const override;
  const GBuffer& GetName() const override;
  // NormalizeUnicode.
  void Normalize(GBuffer& text) const override;
  // Twice the number of 16-bit units before the first 0 unit.
  int TerminatedLength(const void* text) const override;

  // Every glyph name of a 1- or 2-byte Unicode value, a shortest first;
  // names is replaced (empty for any other code).
  virtual void GetGlyphNames(const GCharCode& unicode, GArray<GBuffer>& names) const;
  // The one-character compatibility equivalent of a code of up to 2 bytes
  // (U+00B5 gives U+03BC). false, and out unchanged, when there is none.
  virtual bool GetCompatibilityEquivalent(const GCharCode& in, GCharCode& out) const;
  // Brings UTF-16 text into normalisation form C in place, through the
  // system platform encoding.
  virtual void NormalizeUnicode(GBuffer& utf16) const;
};
