/*
 * Checks the shared Unicode encoding from GUnicodeEncoding::Get(): glyph names for 16-bit values
 * and the values for names, compatibility equivalents, conversion of UTF-16 unit buffers to
 * single-byte encodings, normalization to composed form, and the encoding's own name. The fixture
 * helpers wrap the lookups that write to an out-parameter, so each case reads as a value paired
 * with a string. All tests share the one singleton. The test that frees the glyph tables rebuilds
 * them before it ends, so later tests still find names.
 */
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "GArray.h"
#include "GBuffer.h"
#include "GCharCode.h"
#include "GEncoding.h"
#include "TestBuffers.h"

namespace {

using test::TextOf;
using test::Units;
using test::UnitsOf;

// Holds no state; its two static helpers turn out-parameter lookups into plain return values.
class GUnicodeEncodingTest : public ::testing::Test {
 protected:
  // An empty result means no name was given, as the cases for 0x0000, 0xE000 and 0xFFFF expect.
  static std::string GlyphName(uint16_t unicode) {
    GBuffer name;
    GUnicodeEncoding::Get()->GetGlyphName(GCharCode(unicode), name);
    return TextOf(name);
  }

  // The name is passed as its bytes without the terminator; an unknown name yields a code of
  // length 0, as the noSuchGlyph case checks.
  static GCharCode CharCode(const char* name) {
    GCharCode code;
    GUnicodeEncoding::Get()->GetCharCode(GBuffer(name, static_cast<int>(strlen(name))), code);
    return code;
  }
};

// When a value has several names, the shortest one is returned: 0x05D0 has three, listed in the
// next test, and the answer is alef.
TEST_F(GUnicodeEncodingTest, NamesGlyphsWithTheirShortestName) {
  const struct {
    uint16_t unicode;
    const char* name;
  } cases[] = {
      {0x0041, "A"},    {0x00E9, "eacute"},  {0x00B7, "middot"},    {0x2126, "Ohm"},
      {0x20AC, "Euro"}, {0x0020, "space"},   {0x0411, "afii10018"}, {0x05D0, "alef"},
      {0x00C6, "AE"},   {0x01FC, "AEacute"}, {0x2022, "bullet"},    {0x0000, ""},
      {0xE000, ""},     {0xFFFF, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.unicode);
    EXPECT_EQ(GlyphName(c.unicode), c.name);
  }
  // A 1-byte code stands for its value; longer codes have no name.
  GBuffer name;
  // The uint8_t constructor makes a 1-byte code, and its value 0x41 names like the 16-bit 0x0041.
  GUnicodeEncoding::Get()->GetGlyphName(GCharCode(uint8_t{0x41}), name);
  EXPECT_EQ(TextOf(name), "A");
  GCharCode threeBytes;
  // Length 3 makes a code wider than 16 bits; name still holds A from the call above, so the empty
  // result shows the lookup clears it.
  threeBytes.SetValue(0x41, 3);
  GUnicodeEncoding::Get()->GetGlyphName(threeBytes, name);
  EXPECT_EQ(TextOf(name), "");
}

// For 0x05D0 the shortest name alef comes first, and afii57664 and alefhebrew follow in list
// order; a value with no names gives an empty array.
TEST_F(GUnicodeEncodingTest, ListsEveryNameOfAValueShortestFirstThenInListOrder) {
  const struct {
    uint16_t unicode;
    std::vector<std::string> names;
  } cases[] = {
      {0x05D0, {"alef", "afii57664", "alefhebrew"}},
      {0x00B7, {"middot", "periodcentered"}},
      {0x0411, {"afii10018", "Becyrillic"}},
      {0x0041, {"A"}},
      {0x0000, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.unicode);
    GArray<GBuffer> names;
    // The stale entry shows that GetGlyphNames replaces the array rather than appending to it; the
    // 0x0000 case expects it gone and nothing added.
    names.InsertAt(0, GBuffer("stale", 5));
    GUnicodeEncoding::Get()->GetGlyphNames(GCharCode(c.unicode), names);
    std::vector<std::string> got;
    for (int i = 0; i < names.GetCount(); ++i)
      got.push_back(TextOf(names[i]));
    EXPECT_EQ(got, c.names);
  }
}

TEST_F(GUnicodeEncodingTest, FindsTheValueOfAGlyphName) {
  EXPECT_EQ(CharCode("Omega").GetValue(), 0x2126u);
  // A 16-bit value comes back with length 2, and an unknown name leaves length 0.
  EXPECT_EQ(CharCode("Omega").GetLength(), 2);
  EXPECT_EQ(CharCode("bullet").GetValue(), 0x2022u);
  EXPECT_EQ(CharCode("mu").GetValue(), 0x00B5u);
  EXPECT_EQ(CharCode("afii57664").GetValue(), 0x05D0u);
  EXPECT_EQ(CharCode("noSuchGlyph").GetLength(), 0);
  EXPECT_EQ(CharCode("omega").GetValue(), 0x03C9u);  // names are case-sensitive
}

TEST_F(GUnicodeEncodingTest, MapsCompatibilityEquivalents) {
  const struct {
    uint16_t from;
    bool found;
    uint16_t to;
  } cases[] = {
      {0x00B5, true, 0x03BC}, {0x017F, true, 0x0073}, {0x2002, true, 0x0020},
      {0x00A0, true, 0x0020}, {0x00AD, true, 0x002D}, {0x0041, false, 0},
      {0x2007, false, 0},     {0xFB00, false, 0},     {0x202F, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from);
    // Seeded with a 1-byte 0x99, so a false return can be checked to leave out untouched.
    GCharCode out(uint8_t{0x99});
    EXPECT_EQ(GUnicodeEncoding::Get()->GetCompatibilityEquivalent(GCharCode(c.from), out), c.found);
    if (c.found) {
      EXPECT_EQ(out, GCharCode(c.to));
    } else {
      EXPECT_EQ(out, GCharCode(uint8_t{0x99}));  // unchanged
    }
  }
  GCharCode out;
  // A 1-byte code is looked up by its value, so 0xB5 maps as 0x00B5 does; a 3-byte code with the
  // same value has no equivalent.
  EXPECT_TRUE(GUnicodeEncoding::Get()->GetCompatibilityEquivalent(GCharCode(uint8_t{0xB5}), out));
  GCharCode threeBytes;
  threeBytes.SetValue(0xB5, 3);
  EXPECT_FALSE(GUnicodeEncoding::Get()->GetCompatibilityEquivalent(threeBytes, out));
}

// Each converter writes one byte per unit. It returns 1 when every unit was mapped and 2 when any
// unit fell back to 0x40. For example, WinAnsi turns {0x20AC, 0x41} into {0x80, 0x41} with 1, but
// turns {0x0100} into {0x40} with 2.
TEST_F(GUnicodeEncodingTest, ConvertsUnitsToSingleByteEncodingsByTable) {
  GUnicodeEncoding* u = GUnicodeEncoding::Get();
  using Convert = int (GUnicodeEncoding::*)(const GBuffer&, const GEncoding*, GBuffer&) const;
  const struct {
    const char* what;
    Convert convert;
    std::vector<uint16_t> units;
    std::vector<uint8_t> bytes;
    int status;
  } cases[] = {
      {"WinAnsi bullet", &GUnicodeEncoding::ConvertToWinAnsi, {0x2022}, {0x95}, 1},
      {"WinAnsi euro", &GUnicodeEncoding::ConvertToWinAnsi, {0x20AC, 0x41}, {0x80, 0x41}, 1},
      {"WinAnsi none", &GUnicodeEncoding::ConvertToWinAnsi, {0x0100}, {0x40}, 2},
      {"WinAnsi latin", &GUnicodeEncoding::ConvertToWinAnsi, {0xE9, 0x09}, {0xE9, 0x09}, 1},
      {"WinAnsi NUL", &GUnicodeEncoding::ConvertToWinAnsi, {0x0000}, {0x40}, 2},
      {"PDFDoc first code", &GUnicodeEncoding::ConvertToPDFDoc, {0x00F7}, {0x87}, 1},
      {"PDFDoc euro", &GUnicodeEncoding::ConvertToPDFDoc, {0x20AC}, {0xA0}, 1},
      {"PDFDoc fraction slash", &GUnicodeEncoding::ConvertToPDFDoc, {0x2044}, {0x40}, 2},
      {"MacRoman", &GUnicodeEncoding::ConvertToMacRoman, {0x00A4, 0x03A9}, {0xDB, 0x40}, 2},
      {"MacRoman euro", &GUnicodeEncoding::ConvertToMacRoman, {0x20AC}, {0x40}, 2},
      {"MacRoman control", &GUnicodeEncoding::ConvertToMacRoman, {0x01, 0xE9}, {0x01, 0x8E}, 1},
      {"ASCII", &GUnicodeEncoding::ConvertToASCII, {0x7F, 0x07, 0x41}, {0x7F, 0x07, 0x41}, 1},
      {"ASCII control", &GUnicodeEncoding::ConvertToASCII, {0x0006}, {0x40}, 2},
      {"ASCII latin", &GUnicodeEncoding::ConvertToASCII, {0x00E9, 0x0141}, {0x40, 0x40}, 2},
      {"ASCII empty", &GUnicodeEncoding::ConvertToASCII, {}, {}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Four 9s are written in advance, so each case proves the output is replaced, including the
    // empty case, which must leave no bytes.
    GBuffer out = test::Bytes({9, 9, 9, 9});
    EXPECT_EQ((u->*c.convert)(Units(c.units), nullptr, out), c.status);
    EXPECT_EQ(test::BytesOf(out), c.bytes);
  }
}

TEST_F(GUnicodeEncodingTest, IgnoresATrailingOddByte) {
  // Five bytes are two whole units plus one byte of the third; both converters drop that odd byte
  // and still return 1.
  GBuffer fiveBytes = Units({0x41, 0x42, 0x43});
  fiveBytes.SetLength(5);
  GBuffer out;
  EXPECT_EQ(GUnicodeEncoding::Get()->ConvertToASCII(fiveBytes, nullptr, out), 1);
  EXPECT_EQ(test::BytesOf(out), (std::vector<uint8_t>{0x41, 0x42}));
  EXPECT_EQ(GUnicodeEncoding::Get()->ConvertToWinAnsi(fiveBytes, nullptr, out), 1);
  EXPECT_EQ(test::BytesOf(out), (std::vector<uint8_t>{0x41, 0x42}));
}

TEST_F(GUnicodeEncodingTest, DecodesToItselfAndCountsTerminatedUnits) {
  GUnicodeEncoding* u = GUnicodeEncoding::Get();
  GBuffer out;
  // With itself as the source, ConvertFrom copies the units unchanged, surrogate pair included.
  EXPECT_EQ(u->ConvertFrom(Units({0x41, 0xD83D, 0xDE00}), u, out), 1);
  EXPECT_EQ(UnitsOf(out), (std::vector<uint16_t>{0x41, 0xD83D, 0xDE00}));
  const uint16_t text[] = {0x41, 0x42, 0x00, 0x43};
  // Two units come before the zero and the result is 4, two per unit; the 0x43 after the
  // terminator is not counted.
  EXPECT_EQ(u->TerminatedLength(text), 4);
  const uint16_t empty[] = {0};
  EXPECT_EQ(u->TerminatedLength(empty), 0);
}

// Normalize rewrites the buffer in place: a base plus a combining mark becomes one precomposed
// unit, already composed text and surrogate pairs stay as they are, and an empty buffer stays
// empty.
TEST_F(GUnicodeEncodingTest, NormalizesToCompositionForm) {
  const struct {
    std::vector<uint16_t> in;
    std::vector<uint16_t> out;
  } cases[] = {
      {{0x65, 0x0301}, {0x00E9}},
      {{0x41, 0x030A, 0x42}, {0x00C5, 0x42}},
      {{0x1100, 0x1161}, {0xAC00}},  // Hangul jamo compose
      {{0x2126}, {0x03A9}},          // singleton decomposition
      {{0x00E9, 0x4E00}, {0x00E9, 0x4E00}},
      {{0xD83D, 0xDE00}, {0xD83D, 0xDE00}},
      {{}, {}},
  };
  for (const auto& c : cases) {
    // The cases have no labels, so the printed input vector identifies a failing one.
    SCOPED_TRACE(testing::PrintToString(c.in));
    GBuffer text = Units(c.in);
    GUnicodeEncoding::Get()->Normalize(text);
    EXPECT_EQ(UnitsOf(text), c.out);
  }
}

TEST_F(GUnicodeEncodingTest, FindsNoGlyphsWhileTheTablesAreFreed) {
  // Once the tables are freed, name lookups, value lookups and compatibility equivalents all fail
  // until BuildGlyphTables runs again.
  GUnicodeEncoding::FreeGlyphTables();
  EXPECT_EQ(GlyphName(0x41), "");
  EXPECT_EQ(CharCode("A").GetLength(), 0);
  GCharCode out;
  EXPECT_FALSE(GUnicodeEncoding::Get()->GetCompatibilityEquivalent(GCharCode(uint16_t{0xB5}), out));
  GUnicodeEncoding::BuildGlyphTables();
  EXPECT_EQ(GlyphName(0x41), "A");
  GUnicodeEncoding::BuildGlyphTables();  // a second build keeps the tables
  EXPECT_EQ(GlyphName(0x05D0), "alef");
}

TEST_F(GUnicodeEncodingTest, NamesItselfByteExactly) {
  // The comparison is byte-exact, so the lowercase spelling of the same 15 bytes does not match.
  EXPECT_EQ(TextOf(GUnicodeEncoding::Get()->GetName()), "UnicodeEncoding");
  EXPECT_TRUE(GUnicodeEncoding::Get()->IsNamed(GBuffer("UnicodeEncoding", 15)));
  EXPECT_FALSE(GUnicodeEncoding::Get()->IsNamed(GBuffer("unicodeencoding", 15)));
}

}  // namespace
