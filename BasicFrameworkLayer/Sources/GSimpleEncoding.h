// Table-driven single-byte encodings: GSimpleEncoding and the StandardEncoding,
// MacRomanEncoding, WinAnsiEncoding, PDFDocEncoding and MacExpertEncoding.
#pragma once

#include <cstdint>

#include "GArray.h"
#include "GBuffer.h"
#include "GCharCode.h"
#include "GEncoding.h"
#include "GHashTable.h"

// A single-byte encoding defined by 256 entries, each with a glyph name and a
// Unicode value. Filled by the constructors of the subclasses and read-only
// afterwards.
class GSimpleEncoding : public GCustomEncoding {
 public:
  // An encoding named name with no code defined.
  explicit GSimpleEncoding(const GBuffer& name);
  ~GSimpleEncoding() override;

  // Gives code a glyph name (when non-empty or force is set) and a Unicode
  // value (when unicode is non-empty). A later call overwrites the code's
  // entries, but a name or value already mapped keeps mapping to its first
  // code.
  void SetCode(uint8_t code, const GBuffer& glyphName, const GCharCode& unicode, bool force);
  void SetGlyphName(uint8_t code, const GBuffer& glyphName);
  void SetGlyphAndUnicode(uint8_t code, const GBuffer& glyphName, uint16_t unicode);
  void SetUnicode(uint8_t code, uint16_t unicode);
  // The code has a glyph name or a Unicode value.
  bool IsCodeDefined(uint8_t code) const;

  // Codes without a Unicode value become U+0040 (kSubstituted).
  int ConvertToUnicode(const GBuffer& in, const GEncoding* target, GBuffer& out) const override;
  // A 1-byte code's glyph name, empty when none.
  void GetGlyphName(const GCharCode& code, GBuffer& glyphName) const override;
  // The glyph name, and whether the code was given one.
  bool HasGlyphName(const GCharCode& code, GBuffer& glyphName) const override;
  void GetCharCode(const GBuffer& glyphName, GCharCode& code) const override;
  const GBuffer& GetName() const override;
  // Units without a code become '@' (kSubstituted).
  int ConvertFromUnicode(const GBuffer& utf16, GBuffer& out) const override;

 private:
  GBuffer name_;
  GArray<GBuffer> glyphNames_;
  GArray<char> defined_;
  GHashTable<GBuffer, uint8_t> codeByGlyphName_;
  GArray<GCharCode> unicodes_;
  GHashTable<GCharCode, uint8_t> codeByUnicode_;
  // Caches of the two Unicode maps for the per-character loops, -1 for none:
  // each code's value, and the code of each value below 0x100.
  int32_t unitByCode_[256];
  int16_t codeByLowUnit_[256];
};

// "StandardEncoding": the standard Latin text encoding of Type 1 fonts.
class GStandardEncoding : public GSimpleEncoding {
 public:
  // Needs the glyph tables (its Unicode values come from the glyph names).
  GStandardEncoding();
  static void Set(GStandardEncoding* encoding);
};

// "MacRomanEncoding": Mac OS Roman restricted to the Latin character set.
class GMacRomanEncoding : public GSimpleEncoding {
 public:
  GMacRomanEncoding();
  // The installed singleton; aborts when none is installed.
  static GMacRomanEncoding* Get();
  static void Set(GMacRomanEncoding* encoding);
};

// "WinAnsiEncoding": Windows code page 1252; its unused codes are bullets.
class GWinAnsiEncoding : public GSimpleEncoding {
 public:
  GWinAnsiEncoding();
  static GWinAnsiEncoding* Get();
  static void Set(GWinAnsiEncoding* encoding);
};

// "PDFDocEncoding": the encoding of PDF text strings.
class GPDFDocEncoding : public GSimpleEncoding {
 public:
  GPDFDocEncoding();
  static void Set(GPDFDocEncoding* encoding);
};

// "MacExpertEncoding": expert glyphs (small capitals, fractions, figures).
class GMacExpertEncoding : public GSimpleEncoding {
 public:
  // Needs the glyph tables.
  GMacExpertEncoding();
  static void Set(GMacExpertEncoding* encoding);
};
