/*
 * Tests the ASCII encoding singleton: decoding bytes to UTF-16 units, converting into ASCII from
 * UTF-16, UTF-8 and itself, mapping one-byte codes to glyph names and back, and its terminated
 * length and name. Conversions return a status that the cases expect to be 1 when every byte maps
 * and 2 or 3 when a substitute 0x40 was written. The shared test helpers build GBuffers from bytes
 * or UTF-16 units and read them back as bytes, units or text.
 */
#include <cstdint>
#include <cstring>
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

// An empty fixture, only to group these cases under one name.
class GASCIIEncodingTest : public ::testing::Test {};

TEST_F(GASCIIEncodingTest, DecodesBytesFrom07To7FAndSubstitutesTheRest) {
  const struct {
    std::vector<uint8_t> bytes;
    std::vector<uint16_t> units;
    int status;
  } cases[] = {
      {{0x07, 0x09, 0x0A, 0x0D, 0x41, 0x7F}, {0x07, 0x09, 0x0A, 0x0D, 0x41, 0x7F}, 1},
      {{0x00}, {0x40}, 2},
      {{0x06, 0x41}, {0x40, 0x41}, 2},
      {{0x80}, {0x40}, 2},
      {{0xFF, 0xE9}, {0x40, 0x40}, 2},
      {{}, {}, 1},
  };
  // Bytes 0x07 to 0x7F pass through as equal units with status 1; a byte below 0x07 or at 0x80 and
  // up becomes 0x40 with status 2, so {0x06, 0x41} gives {0x40, 0x41}; empty input gives nothing
  // and status 1.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    // Seeded with 0x1234 so each case shows that the conversion replaces what out held rather than
    // appending to it.
    GBuffer out = Units({0x1234});
    EXPECT_EQ(GASCIIEncoding::Get()->ConvertToUnicode(Bytes(c.bytes), GUnicodeEncoding::Get(), out),
              c.status);
    EXPECT_EQ(UnitsOf(out), c.units);
  }
}

TEST_F(GASCIIEncodingTest, ConvertsFromOtherEncodingsThroughTheirASCIIStep) {
  GASCIIEncoding* ascii = GASCIIEncoding::Get();
  GBuffer out;
  // From UTF-16: one step.
  EXPECT_EQ(ascii->ConvertFrom(Units({0x41}), GUnicodeEncoding::Get(), out), 1);
  EXPECT_EQ(BytesOf(out), (std::vector<uint8_t>{0x41}));
  // 0xE9 is outside ASCII, so it is written as 0x40 and the status becomes 2.
  EXPECT_EQ(ascii->ConvertFrom(Units({0x63, 0x61, 0x66, 0xE9}), GUnicodeEncoding::Get(), out), 2);
  EXPECT_EQ(BytesOf(out), (std::vector<uint8_t>{0x63, 0x61, 0x66, 0x40}));
  // From UTF-8: decoding and substitution combine.
  EXPECT_EQ(ascii->ConvertFrom(Bytes({0x63, 0x61, 0x66, 0xC3, 0xA9}), GUTF8Encoding::Get(), out),
            3);
  // The two bytes C3 A9 yield a single 0x40, so the output is one byte shorter than the input.
  EXPECT_EQ(BytesOf(out), (std::vector<uint8_t>{0x63, 0x61, 0x66, 0x40}));
  // From itself: bytes outside ASCII are substituted on the way.
  EXPECT_EQ(ascii->ConvertFrom(Bytes({0x41, 0x80}), ascii, out), 3);
  EXPECT_EQ(BytesOf(out), (std::vector<uint8_t>{0x41, 0x40}));
}

TEST_F(GASCIIEncodingTest, MapsCodesToGlyphNamesAndBack) {
  GASCIIEncoding* ascii = GASCIIEncoding::Get();
  GBuffer name;
  EXPECT_TRUE(ascii->HasGlyphName(GCharCode(uint8_t{0x41}), name));
  EXPECT_EQ(TextOf(name), "A");
  ascii->GetGlyphName(GCharCode(uint8_t{0x20}), name);
  EXPECT_EQ(TextOf(name), "space");
  // An unmapped byte leaves name empty; a two-byte code is refused even though its value lies in
  // the ASCII range.
  EXPECT_FALSE(ascii->HasGlyphName(GCharCode(uint8_t{0xE9}), name));
  EXPECT_EQ(name.GetLength(), 0);
  EXPECT_FALSE(ascii->HasGlyphName(GCharCode(uint16_t{0x0041}), name));  // not one byte

  // Started at 0x99 so the checks prove GetCharCode overwrote it; an unmapped or unknown name
  // leaves a zero-length code, not the old value.
  GCharCode code(uint8_t{0x99});
  ascii->GetCharCode(GBuffer("A", 1), code);
  EXPECT_EQ(code, GCharCode(uint8_t{0x41}));
  ascii->GetCharCode(GBuffer("eacute", 6), code);
  EXPECT_EQ(code.GetLength(), 0);
  ascii->GetCharCode(GBuffer("noSuchGlyph", 11), code);
  EXPECT_EQ(code.GetLength(), 0);
}

TEST_F(GASCIIEncodingTest, CountsBytesUpToTheFirstNul) {
  // The literal holds more bytes, but counting stops at the embedded NUL after two.
  EXPECT_EQ(GASCIIEncoding::Get()->TerminatedLength("ab\0cd"), 2);
  EXPECT_EQ(GASCIIEncoding::Get()->TerminatedLength(""), 0);
  EXPECT_EQ(TextOf(GASCIIEncoding::Get()->GetName()), "ASCIIEncoding");
  EXPECT_TRUE(GASCIIEncoding::Get()->IsNamed(GBuffer("ASCIIEncoding", 13)));
  // IsNamed matches case and length exactly, so lowercase text fails just as a buffer that also
  // holds the terminator does.
  EXPECT_FALSE(GASCIIEncoding::Get()->IsNamed(GBuffer("asciiencoding", 13)));
  EXPECT_FALSE(GASCIIEncoding::Get()->IsNamed(GBuffer("ASCIIEncoding", 14)));  // with the NUL
}

}  // namespace
