/*
 * Checks GUTF8Encoding: decoding UTF-8 to UTF-16 units, encoding units to UTF-8, converting from
 * other encodings through the UTF-8 object, and glyph-name lookups. Each table row gives input,
 * expected output and the status the call returns. The tables expect 1 for clean input, 2 when
 * decoding meets a NUL byte or encoding puts '@' for a lone surrogate, and 4 for malformed UTF-8.
 * Output buffers start with other content, so every row also checks that the call replaces it.
 */
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "GBuffer.h"
#include "GCharCode.h"
#include "GEncoding.h"
#include "TestBuffers.h"

namespace {

using test::Bytes;
using test::BytesOf;
using test::TextOf;
using test::Units;
using test::UnitsOf;

class GUTF8EncodingTest : public ::testing::Test {};

TEST_F(GUTF8EncodingTest, DecodesAllOfUnicodeAndStopsAtMalformedInput) {
  // On failure the output holds the units decoded before the bad sequence.
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
    std::vector<uint16_t> units;
    int status;
  } cases[] = {
      {"empty", {}, {}, 1},
      {"ascii", {0x41, 0x7F}, {0x41, 0x7F}, 1},
      {"two bytes", {0xC3, 0xA9}, {0x00E9}, 1},
      {"two bytes max", {0xDF, 0xBF}, {0x07FF}, 1},
      {"three bytes", {0xE2, 0x82, 0xAC}, {0x20AC}, 1},
      {"three bytes min", {0xE0, 0xA0, 0x80}, {0x0800}, 1},
      {"last before surrogates", {0xED, 0x9F, 0xBF}, {0xD7FF}, 1},
      {"first after surrogates", {0xEE, 0x80, 0x80}, {0xE000}, 1},
      {"three bytes max", {0xEF, 0xBF, 0xBF}, {0xFFFF}, 1},
      {"four bytes", {0xF0, 0x9F, 0x98, 0x80}, {0xD83D, 0xDE00}, 1},
      {"four bytes min", {0xF0, 0x90, 0x80, 0x80}, {0xD800, 0xDC00}, 1},
      {"four bytes max", {0xF4, 0x8F, 0xBF, 0xBF}, {0xDBFF, 0xDFFF}, 1},
      {"nul", {0x00}, {0x0000}, 2},
      {"nul inside", {0x41, 0x00, 0xC3, 0xA9}, {0x41, 0x0000, 0x00E9}, 2},
      {"truncated two", {0x41, 0xC3}, {0x41}, 4},
      {"truncated three", {0xE2, 0x82}, {}, 4},
      {"truncated four", {0x41, 0xF0, 0x9F, 0x98}, {0x41}, 4},
      {"stray continuation", {0x80}, {}, 4},
      {"byte FF", {0x41, 0xFF, 0x41}, {0x41}, 4},
      {"byte F5", {0xF5, 0x80, 0x80, 0x80}, {}, 4},
      {"bad continuation", {0xC3, 0x41}, {}, 4},
      {"bad third byte", {0xE2, 0x82, 0x41}, {}, 4},
      {"bad fourth byte", {0xF0, 0x9F, 0x98, 0xC0}, {}, 4},
      {"overlong nul", {0xC0, 0x80}, {}, 4},
      {"overlong two", {0xC1, 0xBF}, {}, 4},
      {"overlong three", {0xE0, 0x9F, 0xBF}, {}, 4},
      {"overlong four", {0xF0, 0x8F, 0xBF, 0xBF}, {}, 4},
      {"encoded surrogate", {0x41, 0xED, 0xA0, 0xBD}, {0x41}, 4},
      {"encoded low surrogate", {0xED, 0xB8, 0x80}, {}, 4},
      {"beyond U+10FFFF", {0xF4, 0x90, 0x80, 0x80}, {}, 4},
  };
  // Four-byte sequences decode to surrogate pairs, so F0 9F 98 80 gives D83D DE00. Overlong forms,
  // encoded surrogates, the bytes F5 and FF, and values past U+10FFFF all fail.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    GBuffer out = Units({0x1234});
    EXPECT_EQ(GUTF8Encoding::Get()->ConvertToUnicode(Bytes(c.bytes), GUnicodeEncoding::Get(), out),
              c.status);
    EXPECT_EQ(UnitsOf(out), c.units);
  }
}

TEST_F(GUTF8EncodingTest, EncodesUnitsAndPairsAndSubstitutesLoneSurrogates) {
  // A pair of units becomes one four-byte sequence. A high surrogate without a low one after it,
  // or a low one alone, becomes '@', and the rest of the text is still encoded.
  const struct {
    const char* what;
    std::vector<uint16_t> units;
    std::vector<uint8_t> bytes;
    int status;
  } cases[] = {
      {"empty", {}, {}, 1},
      {"nul", {0x0000}, {0x00}, 1},
      {"ascii", {0x41, 0x7F}, {0x41, 0x7F}, 1},
      {"two bytes", {0x0080, 0x07FF}, {0xC2, 0x80, 0xDF, 0xBF}, 1},
      {"three bytes", {0x0800, 0xFFFF}, {0xE0, 0xA0, 0x80, 0xEF, 0xBF, 0xBF}, 1},
      {"pair", {0xD83D, 0xDE00}, {0xF0, 0x9F, 0x98, 0x80}, 1},
      {"highest pair", {0xDBFF, 0xDFFF}, {0xF4, 0x8F, 0xBF, 0xBF}, 1},
      {"lone high", {0x41, 0xD83D}, {0x41, 0x40}, 2},
      {"lone high before text", {0xD83D, 0x41}, {0x40, 0x41}, 2},
      {"lone low", {0xDE00, 0x41}, {0x40, 0x41}, 2},
      {"reversed pair", {0xDE00, 0xD83D}, {0x40, 0x40}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    GBuffer out = Bytes({9, 9});
    EXPECT_EQ(GUTF8Encoding::Get()->ConvertFrom(Units(c.units), GUnicodeEncoding::Get(), out),
              c.status);
    EXPECT_EQ(BytesOf(out), c.bytes);
  }
}

TEST_F(GUTF8EncodingTest, KeepsTheSourceStatusWhenEncodingOtherEncodings) {
  GUTF8Encoding* utf8 = GUTF8Encoding::Get();
  GBuffer out = Bytes({9});
  // The ASCII decoding substituted a character.
  EXPECT_EQ(utf8->ConvertFrom(Bytes({0x41, 0x80}), GASCIIEncoding::Get(), out), 2);
  EXPECT_EQ(BytesOf(out), (std::vector<uint8_t>{0x41, 0x40}));
  // The source failed: nothing is written.
  EXPECT_EQ(utf8->ConvertFrom(Bytes({0x41, 0xC3}), utf8, out), 4);
  EXPECT_EQ(out.GetLength(), 0);
  // Round trip of a whole four-byte sequence through itself.
  EXPECT_EQ(utf8->ConvertFrom(Bytes({0xF0, 0x9F, 0x98, 0x80}), utf8, out), 1);
  EXPECT_EQ(BytesOf(out), (std::vector<uint8_t>{0xF0, 0x9F, 0x98, 0x80}));
}

TEST_F(GUTF8EncodingTest, MapsCodesToGlyphNamesAndBack) {
  GUTF8Encoding* utf8 = GUTF8Encoding::Get();
  GCharCode code;
  // A glyph name maps to the UTF-8 bytes of its character, packed into the code with the first
  // byte highest: eacute gives C3 A9 with length 2.
  utf8->GetCharCode(GBuffer("eacute", 6), code);
  EXPECT_EQ(code.GetValue(), 0xC3A9u);
  EXPECT_EQ(code.GetLength(), 2);
  utf8->GetCharCode(GBuffer("Euro", 4), code);
  EXPECT_EQ(code.GetValue(), 0xE282ACu);
  // An unknown name leaves a code of length 0.
  utf8->GetCharCode(GBuffer("noSuchGlyph", 11), code);
  EXPECT_EQ(code.GetLength(), 0);

  GBuffer name;
  code.SetValue(0xC3A9, 2);
  EXPECT_TRUE(utf8->HasGlyphName(code, name));
  EXPECT_EQ(TextOf(name), "eacute");
  code.SetByte(0xC3);  // a lead byte alone decodes to nothing
  EXPECT_FALSE(utf8->HasGlyphName(code, name));
  code.SetValue(0xF09F9880, 4);  // two units: no single glyph
  EXPECT_FALSE(utf8->HasGlyphName(code, name));
  EXPECT_EQ(TextOf(utf8->GetName()), "UTF-8Encoding");
}

}  // namespace
