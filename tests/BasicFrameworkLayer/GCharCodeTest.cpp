/*
 * Tests GCharCode, a byte sequence that holds characters of one or two bytes and longer codes,
 * read and written high byte first. The helpers convert codes to and from byte vectors so each
 * case compares plain vectors. The tests cover how values of up to four bytes are read and set,
 * how codes of up to seven bytes stay inside the object while longer ones move to a separate
 * block, how copies and assignments keep the two layouts apart, how codes compare, and how codes
 * move to and from plain and UTF-16 buffers.
 */
#include "GCharCode.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "GBuffer.h"
#include "TestBuffers.h"

namespace {

// Copies GetLength() bytes starting at GetBytes(); an empty code gives an empty range.
std::vector<uint8_t> BytesOf(const GCharCode& code) {
  return std::vector<uint8_t>(code.GetBytes(), code.GetBytes() + code.GetLength());
}

// Builds a code from any byte vector through SetBytes, the only way the tests reach lengths that
// no constructor covers.
GCharCode CodeOf(const std::vector<uint8_t>& bytes) {
  GCharCode code;
  code.SetBytes(bytes.data(), static_cast<int>(bytes.size()));
  return code;
}

TEST(GCharCodeTest, ConstructsOneAndTwoByteCodesHighByteFirst) {
  EXPECT_EQ(GCharCode().GetLength(), 0);
  EXPECT_EQ(BytesOf(GCharCode(uint8_t{0x41})), (std::vector<uint8_t>{0x41}));
  // The uint16_t constructor always stores two bytes, even when the high byte is zero, so 0x00E9
  // becomes {0x00, 0xE9} and not one byte.
  EXPECT_EQ(BytesOf(GCharCode(uint16_t{0x00E9})), (std::vector<uint8_t>{0x00, 0xE9}));
  GCharCode code;
  code.SetUnicode(0x2126);
  EXPECT_EQ(BytesOf(code), (std::vector<uint8_t>{0x21, 0x26}));
  // SetByte shrinks a two-byte code to one byte.
  code.SetByte(0x7F);
  EXPECT_EQ(BytesOf(code), (std::vector<uint8_t>{0x7F}));
}

// Both an empty code and one of five or more bytes read as 0, so a value of 0 alone does not tell
// them apart.
TEST(GCharCodeTest, ReadsValuesOfOneToFourBytesBigEndian) {
  const struct {
    std::vector<uint8_t> bytes;
    uint32_t value;
  } cases[] = {
      {{}, 0},
      {{0x12}, 0x12},
      {{0x12, 0x34}, 0x1234},
      {{0x12, 0x34, 0x56}, 0x123456},
      {{0x12, 0x34, 0x56, 0x78}, 0x12345678},
      {{0x12, 0x34, 0x56, 0x78, 0x9A}, 0},
      {{1, 2, 3, 4, 5, 6, 7, 8, 9}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes.size());
    EXPECT_EQ(CodeOf(c.bytes).GetValue(), c.value);
  }
}

// SetValue keeps the low length bytes, high first: 0x5678 with length 1 gives {0x78}, and with
// length 3 gains a leading zero, giving {0x00, 0x56, 0x78}. Length 0 empties the code, while 5 and
// -1 leave it as it was.
TEST(GCharCodeTest, SetsValuesOfZeroToFourBytesAndIgnoresOtherLengths) {
  const struct {
    uint32_t value;
    int length;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {0x5678, 1, {0x78}},
      {0x5678, 3, {0x00, 0x56, 0x78}},
      {0x1234, 2, {0x12, 0x34}},
      {0xA1B2C3D4, 4, {0xA1, 0xB2, 0xC3, 0xD4}},
      {0x1234, 0, {}},
      {0x1234, 5, {0xEE, 0xEE, 0xEE}},  // unchanged
      {0x1234, -1, {0xEE, 0xEE, 0xEE}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    // Each case starts from three 0xEE bytes, so an ignored length shows up as those bytes
    // unchanged.
    GCharCode code = CodeOf({0xEE, 0xEE, 0xEE});
    code.SetValue(c.value, c.length);
    EXPECT_EQ(BytesOf(code), c.bytes);
  }
  GCharCode code;
  code.SetValue(0x1234, 2);
  EXPECT_EQ(code.GetValue(), 0x1234u);
}

TEST(GCharCodeTest, KeepsSevenBytesInPlaceAndLongerCodesInABlock) {
  const std::vector<uint8_t> seven{1, 2, 3, 4, 5, 6, 7};
  const std::vector<uint8_t> eight{11, 12, 13, 14, 15, 16, 17, 18};
  std::vector<uint8_t> longest(255);
  for (size_t i = 0; i < longest.size(); ++i)
    longest[i] = static_cast<uint8_t>(i);

  GCharCode inPlace = CodeOf(seven);
  GCharCode inBlock = CodeOf(eight);
  // The bytes are held in place when their address falls within [&inPlace, &inPlace + 1), the
  // object's own storage; seven bytes do, eight do not.
  const uint8_t* inPlaceBytes = inPlace.GetBytes();
  EXPECT_TRUE(inPlaceBytes >= reinterpret_cast<const uint8_t*>(&inPlace) &&
              inPlaceBytes < reinterpret_cast<const uint8_t*>(&inPlace + 1));
  const uint8_t* blockBytes = inBlock.GetBytes();
  EXPECT_FALSE(blockBytes >= reinterpret_cast<const uint8_t*>(&inBlock) &&
               blockBytes < reinterpret_cast<const uint8_t*>(&inBlock + 1));

  // Copies and assignments across the boundary; the sanitizer build reports
  // a block freed twice or never.
  GCharCode copy(inBlock);
  EXPECT_EQ(BytesOf(copy), eight);
  // The copy owns a separate block rather than sharing the source's pointer.
  EXPECT_NE(copy.GetBytes(), inBlock.GetBytes());
  copy = inPlace;
  EXPECT_EQ(BytesOf(copy), seven);
  copy = inBlock;
  EXPECT_EQ(BytesOf(copy), eight);
  // Assigning a code to itself through a reference must keep the block's bytes intact.
  const GCharCode& self = copy;
  copy = self;
  EXPECT_EQ(BytesOf(copy), eight);
  // The source pointer lies inside the code's own block, so the seven bytes 12 to 18 must be taken
  // before that block is given up as the code moves into place.
  copy.SetBytes(copy.GetBytes() + 1, 7);  // from its own block into place
  EXPECT_EQ(BytesOf(copy), (std::vector<uint8_t>{12, 13, 14, 15, 16, 17, 18}));
  copy = CodeOf(longest);
  EXPECT_EQ(BytesOf(copy), longest);
  copy.SetUnicode(0x20AC);
  EXPECT_EQ(BytesOf(copy), (std::vector<uint8_t>{0x20, 0xAC}));
  // Clear, and also SetBytes with a null pointer and a length of zero, both leave an empty code.
  inBlock.Clear();
  EXPECT_EQ(inBlock.GetLength(), 0);
  inBlock.SetBytes(nullptr, 0);
  EXPECT_EQ(inBlock.GetLength(), 0);
}

// Equality needs the same length and the same bytes. {0x41} differs from {0x41, 0x00}, and {0x00,
// 0x41} differs from the uint16_t code 0x4100, whose bytes are {0x41, 0x00}. Block codes compare
// by their content, not by their address.
TEST(GCharCodeTest, ComparesLengthAndBytes) {
  EXPECT_TRUE(GCharCode() == GCharCode());
  EXPECT_TRUE(CodeOf({0x41}) == GCharCode(uint8_t{0x41}));
  EXPECT_FALSE(CodeOf({0x41}) == CodeOf({0x41, 0x00}));
  EXPECT_FALSE(CodeOf({0x00, 0x41}) == GCharCode(uint16_t{0x4100}));
  EXPECT_TRUE(CodeOf({1, 2, 3, 4, 5, 6, 7, 8, 9}) == CodeOf({1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_TRUE(CodeOf({1, 2, 3, 4, 5, 6, 7, 8, 9}) != CodeOf({1, 2, 3, 4, 5, 6, 7, 8, 0}));
}

TEST(GCharCodeTest, MovesBetweenCodesAndBuffers) {
  GBuffer buffer;
  CodeOf({0x82, 0xA0}).ToBuffer(buffer);
  EXPECT_EQ(test::BytesOf(buffer), (std::vector<uint8_t>{0x82, 0xA0}));

  // As UTF-16 the units are in host byte order, and back again.
  GCharCode(uint16_t{0x00E9}).ToUnicodeBuffer(buffer);
  EXPECT_EQ(test::UnitsOf(buffer), (std::vector<uint16_t>{0x00E9}));
  GCharCode code;
  code.SetUnicodeBuffer(buffer);
  EXPECT_EQ(BytesOf(code), (std::vector<uint8_t>{0x00, 0xE9}));

  const std::vector<uint16_t> units{0xD83D, 0xDE00, 0x0041, 0x4E00, 0x00E9};  // a block
  // Each 16-bit unit becomes two bytes, high first, so five units make ten bytes, a block code;
  // ToUnicodeBuffer then gives back the same units.
  code.SetUnicodeBuffer(test::Units(units));
  EXPECT_EQ(BytesOf(code),
            (std::vector<uint8_t>{0xD8, 0x3D, 0xDE, 0x00, 0x00, 0x41, 0x4E, 0x00, 0x00, 0xE9}));
  code.ToUnicodeBuffer(buffer);
  EXPECT_EQ(test::UnitsOf(buffer), units);

  code.SetBytes(test::Bytes({1, 2, 3}));
  EXPECT_EQ(BytesOf(code), (std::vector<uint8_t>{1, 2, 3}));
  // An empty code writes an empty buffer, replacing whatever the buffer held.
  GCharCode().ToBuffer(buffer);
  EXPECT_EQ(buffer.GetLength(), 0);
}

}  // namespace
