/*
 * Tests the single-byte encodings built from tables, where each code carries a glyph name and a
 * Unicode value. ConvertToUnicode and ConvertFromUnicode translate through those tables, and
 * ConvertFrom retries through glyph names when a direct conversion had to substitute. The tests
 * expect status 1 for a clean conversion, 2 when a unit or byte was replaced by 0x40, and 4 when
 * the source failed to decode. The fixture holds one reference to each of the five encodings and
 * lists them in a fixed order that the naming test relies on.
 */
#include "GSimpleEncoding.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "GBuffer.h"
#include "GCharCode.h"
#include "GEncoding.h"
#include "GPlatformEncoding.h"
#include "TestBuffers.h"

namespace {

using test::Bytes;
using test::BytesOf;
using test::TextOf;
using test::Units;
using test::UnitsOf;

// Holds one reference to an encoding made for the test.
template <class T>
struct Held {
  // Takes the one reference the holder keeps; the destructor gives it back when the fixture ends.
  Held() : encoding(new T) { encoding->AddRef(); }
  ~Held() { encoding->Release(); }
  T* operator->() const { return encoding; }
  T* encoding;
};

class GSimpleEncodingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The order here must match the names listed in the naming test.
    encodings_ = {standard_.encoding, macRoman_.encoding, winAnsi_.encoding, pdfDoc_.encoding,
                  macExpert_.encoding};
  }

  Held<GStandardEncoding> standard_;
  Held<GMacRomanEncoding> macRoman_;
  Held<GWinAnsiEncoding> winAnsi_;
  Held<GPDFDocEncoding> pdfDoc_;
  Held<GMacExpertEncoding> macExpert_;
  std::vector<GSimpleEncoding*> encodings_;
};

TEST_F(GSimpleEncodingTest, DecodesEachEncodingThroughItsTable) {
  struct Case {
    const char* what;
    GSimpleEncoding* encoding;
    std::vector<uint8_t> bytes;
    std::vector<uint16_t> units;
    int status;
  };
  // Status 2 marks rows where at least one byte had no value and came out as 0x40. All other rows
  // decode cleanly, including empty input.
  const Case table[] = {
      {"WinAnsi euro", winAnsi_.encoding, {0x80, 0x41}, {0x20AC, 0x41}, 1},
      {"WinAnsi gaps are bullets",
       winAnsi_.encoding,
       {0x81, 0x95, 0x7F},
       {0x2022, 0x2022, 0x2022},
       1},
      {"WinAnsi line ends", winAnsi_.encoding, {0x09, 0x0A, 0x0D}, {0x09, 0x0A, 0x0D}, 1},
      {"WinAnsi control", winAnsi_.encoding, {0x01}, {0x40}, 2},
      {"WinAnsi latin", winAnsi_.encoding, {0xE9, 0xFF}, {0x00E9, 0x00FF}, 1},
      {"MacRoman currency", macRoman_.encoding, {0xDB}, {0x00A4}, 1},
      {"MacRoman omega has none", macRoman_.encoding, {0xBD}, {0x40}, 2},
      {"MacRoman controls", macRoman_.encoding, {0x01, 0x7F, 0x8E}, {0x01, 0x7F, 0x00E9}, 1},
      {"PDFDoc divide", pdfDoc_.encoding, {0x87}, {0x00F7}, 1},
      {"PDFDoc minus is hyphen", pdfDoc_.encoding, {0x8A}, {0x002D}, 1},
      {"PDFDoc euro", pdfDoc_.encoding, {0xA0}, {0x20AC}, 1},
      {"Standard quotes", standard_.encoding, {0x27, 0x60}, {0x2019, 0x2018}, 1},
      {"Standard fraction", standard_.encoding, {0xA4}, {0x2044}, 1},
      {"Standard unassigned", standard_.encoding, {0x80}, {0x40}, 2},
      {"empty", standard_.encoding, {}, {}, 1},
  };
  for (const Case& c : table) {
    SCOPED_TRACE(c.what);
    // Starts with a unit so each case checks that the output is replaced, not appended to.
    GBuffer out = Units({0x1234});
    EXPECT_EQ(c.encoding->ConvertToUnicode(Bytes(c.bytes), GUnicodeEncoding::Get(), out), c.status);
    EXPECT_EQ(UnitsOf(out), c.units);
  }
  for (GSimpleEncoding* encoding : encodings_) {
    SCOPED_TRACE(TextOf(encoding->GetName()));
    GBuffer out;
    // Byte 0x00 has no value in any of the five tables.
    EXPECT_EQ(encoding->ConvertToUnicode(Bytes({0x00}), GUnicodeEncoding::Get(), out), 2);
    EXPECT_EQ(UnitsOf(out), (std::vector<uint16_t>{0x40}));
  }
}

TEST_F(GSimpleEncodingTest, EncodesUnitsToTheFirstCodeWithTheValue) {
  struct Case {
    const char* what;
    GSimpleEncoding* encoding;
    std::vector<uint16_t> units;
    std::vector<uint8_t> bytes;
    int status;
  };
  // The WinAnsi bullet encodes to 0x95 even though gap codes such as 0x81 also decode to U+2022.
  // Units without a code come out as 0x40 with status 2.
  const Case table[] = {
      {"WinAnsi bullet", winAnsi_.encoding, {0x2022}, {0x95}, 1},
      {"WinAnsi euro", winAnsi_.encoding, {0x20AC, 0x41}, {0x80, 0x41}, 1},
      {"MacRoman euro and omega", macRoman_.encoding, {0x20AC, 0x03A9}, {0x40, 0x40}, 2},
      {"MacRoman e acute", macRoman_.encoding, {0x00E9}, {0x8E}, 1},
      {"PDFDoc divide", pdfDoc_.encoding, {0x00F7}, {0x87}, 1},
      {"PDFDoc hyphen", pdfDoc_.encoding, {0x002D}, {0x2D}, 1},
      {"PDFDoc fraction slash", pdfDoc_.encoding, {0x2044}, {0x40}, 2},
      {"Standard right quote", standard_.encoding, {0x2019}, {0x27}, 1},
      {"empty", standard_.encoding, {}, {}, 1},
  };
  for (const Case& c : table) {
    SCOPED_TRACE(c.what);
    GBuffer in = Units(c.units);
    // Pre-filled so the check also proves the old bytes are dropped.
    GBuffer out = Bytes({9, 9, 9});
    EXPECT_EQ(c.encoding->ConvertFromUnicode(in, out), c.status);
    EXPECT_EQ(BytesOf(out), c.bytes);
  }
  GBuffer oddLength = Units({0x41});
  oddLength.AppendByte(0x42);
  GBuffer out;
  // The trailing odd byte does not form a unit and is dropped without lowering the status.
  EXPECT_EQ(standard_->ConvertFromUnicode(oddLength, out), 1);
  EXPECT_EQ(BytesOf(out), (std::vector<uint8_t>{0x41}));
}

TEST_F(GSimpleEncodingTest, MapsCodesToGlyphNamesAndBack) {
  GBuffer name;
  EXPECT_TRUE(winAnsi_->HasGlyphName(GCharCode(uint8_t{0x81}), name));
  EXPECT_EQ(TextOf(name), "bullet");
  GCharCode code;
  // 0x81 also carries the name "bullet", yet the name maps back to 0x95.
  winAnsi_->GetCharCode(GBuffer("bullet", 6), code);
  EXPECT_EQ(code, GCharCode(uint8_t{0x95}));
  winAnsi_->GetCharCode(GBuffer("sfthyphen", 9), code);
  EXPECT_EQ(code, GCharCode(uint8_t{173}));
  macRoman_->GetCharCode(GBuffer("nbspace", 7), code);
  EXPECT_EQ(code, GCharCode(uint8_t{202}));
  standard_->GetCharCode(GBuffer("Euro", 4), code);
  // A name the encoding lacks leaves an empty code rather than throwing.
  EXPECT_EQ(code.GetLength(), 0);

  // A code without a name; a code of the wrong length.
  EXPECT_FALSE(standard_->HasGlyphName(GCharCode(uint8_t{0x80}), name));
  // A failed lookup also clears the name buffer.
  EXPECT_EQ(name.GetLength(), 0);
  // A two-byte code is refused by this single-byte encoding.
  EXPECT_FALSE(standard_->HasGlyphName(GCharCode(uint16_t{0x0041}), name));
  standard_->GetGlyphName(GCharCode(uint8_t{0x41}), name);
  EXPECT_EQ(TextOf(name), "A");

  // MacExpert names map to the glyph list's values (private use for most).
  macExpert_->GetCharCode(GBuffer("onesuperior", 11), code);
  ASSERT_EQ(code.GetLength(), 1);
  GBuffer out;
  // The target encoding is passed as null here.
  EXPECT_EQ(macExpert_->ConvertToUnicode(Bytes({code.GetBytes()[0]}), nullptr, out), 1);
  EXPECT_EQ(UnitsOf(out), (std::vector<uint16_t>{0x00B9}));
}

TEST_F(GSimpleEncodingTest, RetriesThroughGlyphNamesWhenTheFirstAttemptSubstitutes) {
  GBuffer out;
  // StandardEncoding's "fraction" is U+2044, which PDFDoc has no value for,
  // but PDFDoc names its code 0x87 "fraction".
  EXPECT_EQ(pdfDoc_->ConvertFrom(Bytes({0x41, 0xA4}), standard_.encoding, out), 1);
  // The first attempt would substitute for U+2044. The retry looks up the source's glyph name for
  // 0xA4 and finds PDFDoc's code 0x87, so the result is clean.
  EXPECT_EQ(BytesOf(out), (std::vector<uint8_t>{0x41, 0x87}));

  // No MacRoman code for "Euro": the first attempt stays.
  EXPECT_EQ(macRoman_->ConvertFrom(Units({0x41, 0x20AC}), GUnicodeEncoding::Get(), out), 2);
  EXPECT_EQ(BytesOf(out), (std::vector<uint8_t>{0x41, 0x40}));

  // A source that fails to decode: the retry cannot help either.
  EXPECT_EQ(winAnsi_->ConvertFrom(Bytes({0x41, 0xC3}), GUTF8Encoding::Get(), out), 4);
  EXPECT_EQ(BytesOf(out), (std::vector<uint8_t>{}));

  // Clean conversions and empty input.
  EXPECT_EQ(winAnsi_->ConvertFrom(Bytes({0xC3, 0xA9}), GUTF8Encoding::Get(), out), 1);
  EXPECT_EQ(BytesOf(out), (std::vector<uint8_t>{0xE9}));
  // The out buffer is reused across calls; each conversion replaces it, so empty input leaves it
  // empty.
  EXPECT_EQ(winAnsi_->ConvertFrom(Bytes({}), GUTF8Encoding::Get(), out), 1);
  EXPECT_EQ(out.GetLength(), 0);
}

TEST_F(GSimpleEncodingTest, KeepsTheFirstCodeOfANameOrValue) {
  GSimpleEncoding encoding(GBuffer("Test", 4));
  const GBuffer name("x", 1);
  encoding.SetGlyphAndUnicode(10, name, 0x2022);
  // Codes 10 and 20 now share the name and the value. Forward lookups for 20 still work, while
  // reverse lookups return 10, the first code set.
  encoding.SetGlyphAndUnicode(20, name, 0x2022);
  GBuffer got;
  EXPECT_TRUE(encoding.HasGlyphName(GCharCode(uint8_t{20}), got));
  EXPECT_EQ(TextOf(got), "x");
  GCharCode code;
  encoding.GetCharCode(name, code);
  EXPECT_EQ(code, GCharCode(uint8_t{10}));
  GBuffer out;
  EXPECT_EQ(encoding.ConvertFromUnicode(Units({0x2022}), out), 1);
  EXPECT_EQ(BytesOf(out), (std::vector<uint8_t>{10}));

  // A later name overwrites the code's entry only.
  encoding.SetGlyphName(10, GBuffer("y", 1));
  encoding.GetGlyphName(GCharCode(uint8_t{10}), got);
  EXPECT_EQ(TextOf(got), "y");
  encoding.GetCharCode(name, code);
  // The name x still maps back to 10, though code 10 is now named y.
  EXPECT_EQ(code, GCharCode(uint8_t{10}));

  // Forced empty names define a code; a value alone does too.
  EXPECT_FALSE(encoding.IsCodeDefined(30));
  // The true flag makes the empty name count as a definition.
  encoding.SetCode(30, GBuffer(), GCharCode(), true);
  EXPECT_TRUE(encoding.IsCodeDefined(30));
  encoding.SetUnicode(40, 0x41);
  EXPECT_TRUE(encoding.IsCodeDefined(40));
  // Code 40 is defined by its value alone and has no glyph name.
  EXPECT_FALSE(encoding.HasGlyphName(GCharCode(uint8_t{40}), got));
}

TEST_F(GSimpleEncodingTest, NamesTheEncodingsAndInstallsTheTwoWithGetters) {
  const char* names[] = {"StandardEncoding", "MacRomanEncoding", "WinAnsiEncoding",
                         "PDFDocEncoding", "MacExpertEncoding"};
  // Relies on encodings_ being filled in the same order as names.
  for (size_t i = 0; i < encodings_.size(); ++i) {
    EXPECT_EQ(TextOf(encodings_[i]->GetName()), names[i]);
  }
  EXPECT_EQ(TextOf(GWinAnsiEncoding::Get()->GetName()), "WinAnsiEncoding");
  // Only WinAnsi and MacRoman are checked through a shared getter.
  EXPECT_EQ(TextOf(GMacRomanEncoding::Get()->GetName()), "MacRomanEncoding");
}

}  // namespace
