// GSimpleEncoding and the five table-driven encodings built on it.
#include "GSimpleEncoding.h"

#include "GEncodingPrivate.h"
#include "GEncodingTables.h"

namespace {

using encoding_internal::AttachedName;
using encoding_internal::MakeEmpty;
using encoding_internal::UnitAt;
using encoding_internal::UnitCount;

// One installed instance per encoding; each class's static Set stores into its slot, and the Get
// accessors below read it back.
encoding_internal::Slot<GStandardEncoding> gStandardEncoding;
encoding_internal::Slot<GMacRomanEncoding> gMacRomanEncoding;
encoding_internal::Slot<GWinAnsiEncoding> gWinAnsiEncoding;
encoding_internal::Slot<GPDFDocEncoding> gPDFDocEncoding;
encoding_internal::Slot<GMacExpertEncoding> gMacExpertEncoding;

// Every per-code array, cache and table walk here covers exactly this many codes, one per byte
// value.
constexpr int kCodeCount = 256;

// Gives every code of a column of the Latin glyph table its glyph name, with
// the Unicode value from the glyph list when withUnicode is set.
template <class Column>
void SetLatinGlyphs(GSimpleEncoding& encoding, Column column, bool withUnicode) {
  // The table ends at the row whose name is null. A column value of 0 means the glyph has no code
  // in that encoding, so code 0 is never assigned from this table.
  for (const GLatinGlyphRow* row = LatinGlyphTable; row->name != nullptr; ++row) {
    const uint8_t code = column(*row);
    if (code == 0)
      continue;
    const GBuffer name = AttachedName(row->name);
    if (withUnicode) {
      GCharCode unicode;
      // An empty result leaves the code without a Unicode value, because SetCode skips an empty
      // one.
      GUnicodeEncoding::Get()->GetCharCode(name, unicode);
      encoding.SetCode(code, name, unicode, false);
    } else {
      encoding.SetGlyphName(code, name);
    }
  }
}

void SetUnicodeTable(GSimpleEncoding& encoding, const uint16_t* table) {
  // Reads exactly 256 entries, and 0 means no value, so U+0000 is never set from a table. Only the
  // Unicode side changes: SetCode leaves the name alone when it is empty and not forced.
  for (int code = 0; code < kCodeCount; ++code) {
    if (table[code] != 0)
      encoding.SetUnicode(static_cast<uint8_t>(code), table[code]);
  }
}

}  // namespace

GSimpleEncoding::GSimpleEncoding(const GBuffer& name) : name_(name) {
  const GBuffer emptyName;
  const GCharCode emptyCode;
  // Every code starts undefined, with an empty name, no Unicode value and -1 in both caches, which
  // the two conversions read as no mapping.
  for (int code = 0; code < kCodeCount; ++code) {
    glyphNames_.InsertAt(code, emptyName);
    defined_.InsertAt(code, 0);
    unicodes_.InsertAt(code, emptyCode);
    unitByCode_[code] = -1;
    codeByLowUnit_[code] = -1;
  }
}

GSimpleEncoding::~GSimpleEncoding() = default;

void GSimpleEncoding::SetCode(uint8_t code,
                              const GBuffer& glyphName,
                              const GCharCode& unicode,
                              bool force) {
  // With force, a code can be marked defined with an empty name; HasGlyphName then reports true
  // while GetGlyphName gives an empty name.
  if (force || glyphName.GetLength() != 0) {
    glyphNames_[code] = glyphName;
    defined_[code] = 1;
    // Only the first code given a name keeps the reverse entry: if codes 10 and 20 get one name,
    // GetCharCode returns 10.
    if (codeByGlyphName_.FindValue(glyphName) == nullptr)
      codeByGlyphName_.Insert(glyphName, code);
  }
  if (unicode.GetLength() != 0) {
    unicodes_[code] = unicode;
    // Only a two-byte value fits the per-byte cache. Any other length stores -1 there, even though
    // unicodes_ holds the value.
    unitByCode_[code] = unicode.GetLength() == 2 ? static_cast<int32_t>(unicode.GetValue()) : -1;
    if (codeByUnicode_.FindValue(unicode) == nullptr) {
      codeByUnicode_.Insert(unicode, code);
      // The low-unit cache follows the same first-code rule. If code 10 and then code 20 are both
      // given U+00E9, ConvertFromUnicode writes byte 10, while both bytes decode to U+00E9.
      if (unicode.GetLength() == 2 && unicode.GetValue() < 0x100) {
        codeByLowUnit_[unicode.GetValue()] = code;
      }
    }
  }
}

void GSimpleEncoding::SetGlyphName(uint8_t code, const GBuffer& glyphName) {
  SetCode(code, glyphName, GCharCode(), false);
}

void GSimpleEncoding::SetGlyphAndUnicode(uint8_t code, const GBuffer& glyphName, uint16_t unicode) {
  SetCode(code, glyphName, GCharCode(unicode), false);
}

void GSimpleEncoding::SetUnicode(uint8_t code, uint16_t unicode) {
  SetCode(code, GBuffer(), GCharCode(unicode), false);
}

bool GSimpleEncoding::IsCodeDefined(uint8_t code) const {
  // Either a name flag or a non-empty Unicode value is enough, so a code filled only from a
  // Unicode table counts as defined. The WinAnsi bullet fill relies on this.
  return defined_[code] != 0 || unicodes_[code].GetLength() != 0;
}

int GSimpleEncoding::ConvertToUnicode(const GBuffer& in, const GEncoding*, GBuffer& out) const {
  // Each byte is mapped through the per-byte cache. A -1 marks a byte with no value, and
  // DecodeBytes decides what to write for it. The target argument is not used.
  return encoding_internal::DecodeBytes(in, out,
                                        [this](uint8_t byte) { return unitByCode_[byte]; });
}

void GSimpleEncoding::GetGlyphName(const GCharCode& code, GBuffer& glyphName) const {
  // Only one-byte codes index the table; a code of any other length gets an empty name.
  if (code.GetLength() == 1) {
    glyphName = glyphNames_[code.GetBytes()[0]];
  } else {
    MakeEmpty(glyphName);
  }
}

bool GSimpleEncoding::HasGlyphName(const GCharCode& code, GBuffer& glyphName) const {
  if (code.GetLength() != 1) {
    MakeEmpty(glyphName);
    return false;
  }
  const uint8_t byte = code.GetBytes()[0];
  glyphName = glyphNames_[byte];
  return defined_[byte] != 0;
}

void GSimpleEncoding::GetCharCode(const GBuffer& glyphName, GCharCode& code) const {
  if (const uint8_t* byte = codeByGlyphName_.FindValue(glyphName)) {
    code.SetByte(*byte);
  } else {
    code.Clear();
  }
}

const GBuffer& GSimpleEncoding::GetName() const {
  return name_;
}

int GSimpleEncoding::ConvertFromUnicode(const GBuffer& utf16, GBuffer& out) const {
  // One output byte per UTF-16 unit. Each half of a surrogate pair is looked up on its own, and
  // the output length always equals the unit count.
  const int units = UnitCount(utf16);
  out.SetLength(units);
  char* to = out.GetData();
  int status = kComplete;
  GCharCode key;
  for (int i = 0; i < units; ++i) {
    const uint16_t unit = UnitAt(utf16, i);
    int code = -1;
    // Units below 0x100 use the array cache; other units go through the hash table, with one key
    // reused for the whole loop.
    if (unit < 0x100) {
      code = codeByLowUnit_[unit];
    } else {
      key.SetUnicode(unit);
      if (const uint8_t* found = codeByUnicode_.FindValue(key))
        code = *found;
    }
    if (code >= 0) {
      to[i] = static_cast<char>(code);
    } else {
      to[i] = GetSubstitutionChar();
      // A single unmapped unit makes the result kSubstituted, but the remaining units are still
      // converted.
      status = kSubstituted;
    }
  }
  return status;
}

GStandardEncoding::GStandardEncoding() : GSimpleEncoding(AttachedName("StandardEncoding")) {
  // Among the Latin-table encodings, only this one takes its Unicode values from the glyph names;
  // the others use fixed tables.
  SetLatinGlyphs(
      *this, [](const GLatinGlyphRow& row) { return row.standard; }, true);
}

void GStandardEncoding::Set(GStandardEncoding* encoding) {
  gStandardEncoding.Set(encoding);
}

GMacRomanEncoding::GMacRomanEncoding() : GSimpleEncoding(AttachedName("MacRomanEncoding")) {
  SetLatinGlyphs(
      *this, [](const GLatinGlyphRow& row) { return row.macRoman; }, false);
  // The table is applied after the names, so its values are set independently of the glyph list,
  // and the names already given are kept.
  SetUnicodeTable(*this, MacRomanUnicodeTable);
}

GMacRomanEncoding* GMacRomanEncoding::Get() {
  return gMacRomanEncoding.Get("GMacRomanEncoding");
}

void GMacRomanEncoding::Set(GMacRomanEncoding* encoding) {
  gMacRomanEncoding.Set(encoding);
}

GWinAnsiEncoding::GWinAnsiEncoding() : GSimpleEncoding(AttachedName("WinAnsiEncoding")) {
  // The bullet goes first so that "bullet" and U+2022 map back to 149.
  const GBuffer bullet = AttachedName("bullet");
  SetGlyphAndUnicode(149, bullet, 0x2022);
  SetLatinGlyphs(
      *this, [](const GLatinGlyphRow& row) { return row.winAnsi; }, false);
  // From code 33 up, codes left empty by the Latin table get the bullet name only, with no Unicode
  // value. Codes below 33 stay undefined.
  for (int code = 33; code < kCodeCount; ++code) {
    if (!IsCodeDefined(static_cast<uint8_t>(code)))
      SetGlyphName(static_cast<uint8_t>(code), bullet);
  }
  // This runs after the fill, so a code that received the bullet name can still get a Unicode
  // value from the table.
  SetUnicodeTable(*this, WinAnsiUnicodeTable);
}

GWinAnsiEncoding* GWinAnsiEncoding::Get() {
  return gWinAnsiEncoding.Get("GWinAnsiEncoding");
}

void GWinAnsiEncoding::Set(GWinAnsiEncoding* encoding) {
  gWinAnsiEncoding.Set(encoding);
}

GPDFDocEncoding::GPDFDocEncoding() : GSimpleEncoding(AttachedName("PDFDocEncoding")) {
  SetLatinGlyphs(
      *this, [](const GLatinGlyphRow& row) { return row.pdfDoc; }, false);
  SetUnicodeTable(*this, PDFDocUnicodeTable);
}

void GPDFDocEncoding::Set(GPDFDocEncoding* encoding) {
  gPDFDocEncoding.Set(encoding);
}

GMacExpertEncoding::GMacExpertEncoding() : GSimpleEncoding(AttachedName("MacExpertEncoding")) {
  // Each row carries its own code rather than a column of the Latin table. Its Unicode value is
  // looked up from the glyph name.
  for (const GMacExpertGlyphRow* row = MacExpertGlyphTable; row->name != nullptr; ++row) {
    const GBuffer name = AttachedName(row->name);
    GCharCode unicode;
    GUnicodeEncoding::Get()->GetCharCode(name, unicode);
    SetCode(static_cast<uint8_t>(row->code), name, unicode, false);
  }
}

void GMacExpertEncoding::Set(GMacExpertEncoding* encoding) {
  gMacExpertEncoding.Set(encoding);
}
