/*
 * Checks tables from Quorvel::Encode: two maps that give each byte from 0x80 to 0xFF a class from
 * 0 to 4, and a 256-entry table of hex digit values. Besides sizes, class counts and chosen
 * entries, one test decodes bytes with iconv, the first map as CP1252 and the second as MACINTOSH.
 * It then requires any character found in both maps to get the same class.
 */
#include "QuorvelEncode.h"

#include <iconv.h>

#include <array>
#include <map>

#include <gtest/gtest.h>

namespace {

using Quorvel::Encode;

// The Unicode character of one byte in a charset, or 0 when iconv has none.
char32_t ToUnicode(const char* charset, unsigned char byte) {
  // Converts to UTF-32LE so one character yields exactly four bytes; an unknown charset, a failed
  // conversion or any other output length gives 0.
  iconv_t cd = iconv_open("UTF-32LE", charset);
  if (cd == reinterpret_cast<iconv_t>(-1))
    return 0;
  char in[1] = {static_cast<char>(byte)};
  unsigned char out[4] = {};
  char* inPtr = in;
  char* outPtr = reinterpret_cast<char*>(out);
  size_t inLeft = 1, outLeft = 4;
  size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
  iconv_close(cd);
  if (rc == static_cast<size_t>(-1) || outLeft != 0)
    return 0;
  // Assembles the little-endian bytes; the last one is widened to char32_t first because an int
  // shifted left by 24 could overflow for bytes from 0x80 up.
  return out[0] | (out[1] << 8) | (out[2] << 16) | (static_cast<char32_t>(out[3]) << 24);
}

std::array<int, 5> CountClasses(const Encode::CharClassMap& map) {
  std::array<int, 5> counts{};
  for (const auto& [byte, charClass] : map) {
    EXPECT_GE(byte, 0x80);
    EXPECT_LE(charClass, 4);
    // The guard keeps a bad class, already reported above, from indexing past the array.
    if (charClass <= 4)
      ++counts[charClass];
  }
  return counts;
}

}  // namespace

TEST(QuorvelEncodeTest, CoversTheUpperHalfWithTheListedClassSizes) {
  ASSERT_NE(Encode::GetFirstCharClasses(), nullptr);
  ASSERT_NE(Encode::GetSecondCharClasses(), nullptr);
  EXPECT_EQ(Encode::GetFirstCharClasses()->size(), 128u);
  EXPECT_EQ(Encode::GetSecondCharClasses()->size(), 128u);
  // Each row sums to 128, one class per upper-half byte: 7+45+9+35+32 and 2+58+9+29+30.
  EXPECT_EQ(CountClasses(*Encode::GetFirstCharClasses()), (std::array<int, 5>{7, 45, 9, 35, 32}));
  EXPECT_EQ(CountClasses(*Encode::GetSecondCharClasses()), (std::array<int, 5>{2, 58, 9, 29, 30}));
}

TEST(QuorvelEncodeTest, GivesNamedCharactersTheirClasses) {
  struct Case {
    bool first;
    unsigned char byte;
    int charClass;
  };
  const Case cases[] = {
      {true, 0x80, 2},  {true, 0x81, 0},  {true, 0xA0, 0},  {true, 0xAD, 0},  {true, 0x9A, 3},
      {true, 0x9E, 3},  {true, 0x9C, 4},  {true, 0xDE, 1},  {true, 0xB5, 1},  {true, 0xBF, 2},
      {true, 0xFF, 4},  {false, 0x80, 3}, {false, 0xCA, 0}, {false, 0xF0, 0}, {false, 0xF5, 1},
      {false, 0xDE, 1}, {false, 0xDB, 2}, {false, 0xE4, 2}, {false, 0x87, 4}, {false, 0xFF, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.first ? "first " : "second ") << int(c.byte));
    const auto& map = c.first ? *Encode::GetFirstCharClasses() : *Encode::GetSecondCharClasses();
    EXPECT_EQ(map.at(c.byte), c.charClass);
  }
}

TEST(QuorvelEncodeTest, GivesOneCharacterTheSameClassInBothMaps) {
  std::map<char32_t, int> firstByCharacter;
  for (const auto& [byte, charClass] : *Encode::GetFirstCharClasses()) {
    if (char32_t ch = ToUnicode("CP1252", byte))
      firstByCharacter[ch] = charClass;
  }
  // Skips when iconv cannot convert CP1252, since no first-map character is known then.
  if (firstByCharacter.empty())
    GTEST_SKIP() << "iconv lacks CP1252";
  int shared = 0;
  for (const auto& [byte, charClass] : *Encode::GetSecondCharClasses()) {
    char32_t ch = ToUnicode("MACINTOSH", byte);
    auto it = firstByCharacter.find(ch);
    // Bytes with no MACINTOSH character, or whose character the first map lacks, are left out of
    // the comparison.
    if (ch == 0 || it == firstByCharacter.end())
      continue;
    ++shared;
    EXPECT_EQ(it->second, charClass) << "U+" << std::hex << unsigned(ch);
  }
  if (shared == 0)
    GTEST_SKIP() << "iconv lacks MACINTOSH";
  // Requires a large overlap, so that a few matching bytes alone cannot pass the test.
  EXPECT_GT(shared, 80);
}

TEST(QuorvelEncodeTest, GivesUpperCaseHexDigitsOnly) {
  const unsigned char* values = Encode::GetHexDigitValues();
  ASSERT_NE(values, nullptr);
  int digits = 0;
  for (int i = 0; i < 256; ++i) {
    // 0x82 marks a byte that is no hex digit, so exactly 16 entries differ: '0' to '9' and 'A' to
    // 'F', with lower case marked like any other byte.
    if (values[i] != 0x82)
      ++digits;
  }
  EXPECT_EQ(digits, 16);
  EXPECT_EQ(values['0'], 0);
  EXPECT_EQ(values['9'], 9);
  EXPECT_EQ(values['A'], 10);
  EXPECT_EQ(values['F'], 15);
  EXPECT_EQ(values['a'], 0x82);
  EXPECT_EQ(values['G'], 0x82);
  EXPECT_EQ(values[' '], 0x82);
}
