/*
 * Checks the static encoding tables: a glyph name list with Unicode values, a Latin glyph table
 * giving each glyph's code in four encodings, byte-to-Unicode tables for MacRoman, WinAnsi and
 * PDFDoc, a MacExpert glyph table and a table of compatibility pairs. The name tables end with a
 * row whose name is null, and the pair table with a zero source. The helpers count rows up to that
 * end and look names up by binary or linear search. Tests cross-check the tables: each name in the
 * Latin and MacExpert tables must exist in the glyph list, and each Latin code must map to that
 * name's glyph-list value. Row counts and code sets are pinned exactly, so any change to a table
 * needs these numbers changed with it.
 */
#include "GEncodingTables.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

template <typename Row>
size_t CountRows(const Row* table) {
  size_t n = 0;
  while (table[n].name != nullptr)
    ++n;
  return n;
}

template <typename Row>
void ExpectStrictByteOrder(const Row* table) {
  for (size_t i = 1; table[i].name != nullptr; ++i) {
    EXPECT_LT(std::strcmp(table[i - 1].name, table[i].name), 0)
        << table[i - 1].name << " before " << table[i].name;
  }
}

// Binary search, which the byte order of the glyph list allows.
const GGlyphListRow* FindGlyph(const char* name) {
  // The search keeps the half-open range [lo, hi). For a name below GlyphList[mid], hi drops to
  // mid, otherwise lo rises past mid. When the range empties, the name is absent and null is
  // returned.
  size_t lo = 0, hi = CountRows(GlyphList);
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    int order = std::strcmp(GlyphList[mid].name, name);
    if (order == 0)
      return &GlyphList[mid];
    if (order < 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return nullptr;
}

const GLatinGlyphRow* FindLatin(const char* name) {
  // The search is linear, so it depends on no ordering of the Latin table.
  for (const GLatinGlyphRow* row = LatinGlyphTable; row->name; ++row) {
    if (std::strcmp(row->name, name) == 0)
      return row;
  }
  return nullptr;
}

std::map<uint16_t, uint16_t> CompatibilityPairs() {
  std::map<uint16_t, uint16_t> pairs;
  // The table ends at a row whose source is zero. emplace fails on a repeated source, and that is
  // reported instead of the first value being silently kept.
  for (const GCompatibilityPairRow* row = CompatibilityPairTable; row->from; ++row) {
    EXPECT_TRUE(pairs.emplace(row->from, row->to).second) << "repeated " << row->from;
  }
  return pairs;
}

}  // namespace

TEST(GEncodingTablesTest, GlyphListHoldsOneRowPerNameInByteOrder) {
  EXPECT_EQ(CountRows(GlyphList), 4200u);
  EXPECT_EQ(GlyphList[4200].unicode, 0u);
  ExpectStrictByteOrder(GlyphList);

  std::map<uint32_t, int> namesPerValue;
  for (const GGlyphListRow* row = GlyphList; row->name; ++row) {
    // Every value is a nonzero code in the 16-bit range, so the list holds no value above 0xFFFF.
    EXPECT_GT(row->unicode, 0u) << row->name;
    EXPECT_LE(row->unicode, 0xFFFFu) << row->name;
    ++namesPerValue[row->unicode];
  }
  // The names are spread over 3305 + 375 = 3680 distinct values. The other 520 of the 4200 names
  // are extra names for values already named, with at most 17 names on one value.
  int single = 0, several = 0, most = 0;
  for (const auto& [value, count] : namesPerValue) {
    (count == 1 ? single : several)++;
    most = std::max(most, count);
  }
  EXPECT_EQ(single, 3305);
  EXPECT_EQ(several, 375);
  EXPECT_EQ(most, 17);
}

TEST(GEncodingTablesTest, GlyphListMapsNamesToTheirValues) {
  struct Case {
    const char* name;
    uint32_t unicode;
  };
  const Case cases[] = {
      {"A", 0x0041},          {"AE", 0x00C6},        {"AEacute", 0x01FC},
      {"Omega", 0x2126},      {"Ohm", 0x2126},       {"Delta", 0x2206},
      {"mu", 0x00B5},         {"space", 0x0020},     {"bullet", 0x2022},
      {"Euro", 0x20AC},       {"middot", 0x00B7},    {"periodcentered", 0x00B7},
      {"nbspace", 0x00A0},    {"sfthyphen", 0x00AD}, {"alef", 0x05D0},
      {"afii57664", 0x05D0},  {"fraction", 0x2044},  {"minus", 0x2212},
      {"zukatakana", 0x30BA},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const GGlyphListRow* row = FindGlyph(c.name);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->unicode, c.unicode);
  }
  // Names that stand for several code points are left out.
  EXPECT_EQ(FindGlyph("dalethatafpatah"), nullptr);
  EXPECT_EQ(FindGlyph("lamedholamdagesh"), nullptr);
}

TEST(GEncodingTablesTest, LatinTableHasOneRowPerGlyphWithUniqueCodes) {
  EXPECT_EQ(CountRows(LatinGlyphTable), 231u);
  ExpectStrictByteOrder(LatinGlyphTable);

  std::set<int> seen[4];
  int counts[4] = {};
  for (const GLatinGlyphRow* row = LatinGlyphTable; row->name; ++row) {
    // The columns are standard, MacRoman, WinAnsi and PDFDoc in that order. A zero code means the
    // glyph is absent from that encoding and is skipped, so it neither counts nor collides.
    const uint8_t codes[4] = {row->standard, row->macRoman, row->winAnsi, row->pdfDoc};
    for (int column = 0; column < 4; ++column) {
      if (codes[column] == 0)
        continue;
      ++counts[column];
      EXPECT_TRUE(seen[column].insert(codes[column]).second)
          << row->name << " repeats code " << int(codes[column]) << " in column " << column;
    }
    EXPECT_NE(FindGlyph(row->name), nullptr) << row->name;
  }
  EXPECT_EQ(counts[0], 149);  // StandardEncoding
  EXPECT_EQ(counts[1], 208);  // MacRoman
  EXPECT_EQ(counts[2], 218);  // WinAnsi
  EXPECT_EQ(counts[3], 229);  // PDFDoc

  // WinAnsi leaves exactly these codes without a glyph of the set.
  std::set<int> unnamed;
  // The scan starts at 33. Any code not found in the WinAnsi column is collected, and exactly the
  // six listed codes must remain.
  for (int code = 33; code < 256; ++code) {
    if (!seen[2].count(code))
      unnamed.insert(code);
  }
  EXPECT_EQ(unnamed, (std::set<int>{127, 129, 141, 143, 144, 157}));
}

TEST(GEncodingTablesTest, LatinTableRowsCarryEachEncodingsCodes) {
  // Rows are written as standard, MacRoman, WinAnsi and PDFDoc codes, then the name. A zero marks
  // a glyph that the encoding lacks.
  const GLatinGlyphRow cases[] = {
      {65, 65, 65, 65, "A"},
      {32, 32, 32, 32, "space"},
      {45, 45, 45, 45, "hyphen"},
      {0, 202, 160, 0, "nbspace"},
      {0, 0, 173, 0, "sfthyphen"},
      {0, 0, 128, 160, "Euro"},
      {164, 218, 0, 135, "fraction"},
      {0, 0, 0, 138, "minus"},
      {183, 165, 149, 128, "bullet"},
      {39, 213, 146, 144, "quoteright"},
      {169, 39, 39, 39, "quotesingle"},
      {168, 219, 164, 164, "currency"},
      {232, 0, 0, 149, "Lslash"},
  };
  for (const GLatinGlyphRow& c : cases) {
    SCOPED_TRACE(c.name);
    const GLatinGlyphRow* row = FindLatin(c.name);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->standard, c.standard);
    EXPECT_EQ(row->macRoman, c.macRoman);
    EXPECT_EQ(row->winAnsi, c.winAnsi);
    EXPECT_EQ(row->pdfDoc, c.pdfDoc);
  }
}

TEST(GEncodingTablesTest, UnicodeTablesAgreeWithTheGlyphNamesOfTheirCodes) {
  for (const GLatinGlyphRow* row = LatinGlyphTable; row->name; ++row) {
    SCOPED_TRACE(row->name);
    const GGlyphListRow* glyph = FindGlyph(row->name);
    ASSERT_NE(glyph, nullptr);
    // Only codes the glyph has are checked. Each must map through its encoding's table to the
    // glyph list's value for the name.
    if (row->macRoman) {
      EXPECT_EQ(MacRomanUnicodeTable[row->macRoman], glyph->unicode);
    }
    if (row->winAnsi) {
      EXPECT_EQ(WinAnsiUnicodeTable[row->winAnsi], glyph->unicode);
    }
    // PDFDoc 135 and 138 carry the values of divide and hyphen instead.
    if (row->pdfDoc && row->pdfDoc != 135 && row->pdfDoc != 138) {
      EXPECT_EQ(PDFDocUnicodeTable[row->pdfDoc], glyph->unicode);
    }
  }
}

TEST(GEncodingTablesTest, MacRomanTableIsRestrictedToTheLatinSet) {
  EXPECT_EQ(MacRomanUnicodeTable[0], 0);
  // Code 0 maps to 0 and codes 1 to 127 map to themselves.
  for (int code = 1; code < 0x80; ++code)
    EXPECT_EQ(MacRomanUnicodeTable[code], code);
  const std::set<int> outside = {173, 176, 178, 179, 182, 183, 184, 185,
                                 186, 189, 195, 197, 198, 215, 240};
  for (int code = 0x80; code < 256; ++code) {
    SCOPED_TRACE(code);
    // Above 127, a code maps to 0 exactly when it is in the outside set, so every other high code
    // has a value.
    EXPECT_EQ(MacRomanUnicodeTable[code] == 0, outside.count(code) == 1);
  }
  EXPECT_EQ(MacRomanUnicodeTable[219], 0x00A4);
  EXPECT_EQ(MacRomanUnicodeTable[0x80], 0x00C4);
  EXPECT_EQ(MacRomanUnicodeTable[0xCA], 0x00A0);
  EXPECT_EQ(MacRomanUnicodeTable[0xB5], 0x00B5);
}

TEST(GEncodingTablesTest, WinAnsiTableDropsControlsAndFillsGapsWithBullet) {
  for (int code = 0; code < 0x20; ++code) {
    SCOPED_TRACE(code);
    const bool kept = code == 0x09 || code == 0x0A || code == 0x0D;
    EXPECT_EQ(WinAnsiUnicodeTable[code], kept ? code : 0);
  }
  // The gaps map to the bullet value, and so does 149, which is WinAnsi's own bullet code in the
  // Latin table.
  for (int code : {127, 129, 141, 143, 144, 149, 157}) {
    EXPECT_EQ(WinAnsiUnicodeTable[code], 0x2022) << code;
  }
  for (int code = 0x20; code < 0x7F; ++code)
    EXPECT_EQ(WinAnsiUnicodeTable[code], code);
  for (int code = 0xA0; code < 256; ++code)
    EXPECT_EQ(WinAnsiUnicodeTable[code], code);
  EXPECT_EQ(WinAnsiUnicodeTable[0x80], 0x20AC);
  EXPECT_EQ(WinAnsiUnicodeTable[0x8A], 0x0160);
  EXPECT_EQ(WinAnsiUnicodeTable[0x9F], 0x0178);
}

TEST(GEncodingTablesTest, PDFDocTableKeepsTabsAndLineEndsAndItsTwoOverrides) {
  for (int code = 0; code < 0x18; ++code) {
    SCOPED_TRACE(code);
    const bool kept = code == 0x09 || code == 0x0A || code == 0x0D;
    EXPECT_EQ(PDFDocUnicodeTable[code], kept ? code : 0);
  }
  EXPECT_EQ(PDFDocUnicodeTable[135], 0x00F7);
  EXPECT_EQ(PDFDocUnicodeTable[138], 0x002D);
  EXPECT_EQ(PDFDocUnicodeTable[160], 0x20AC);
  EXPECT_EQ(PDFDocUnicodeTable[0x18], 0x02D8);
  EXPECT_EQ(PDFDocUnicodeTable[0x80], 0x2022);
  // Unlike WinAnsi, PDFDoc leaves 0xAD without a value, so the identity check above 0xA0 skips it.
  for (int code : {0x7F, 0x9F, 0xAD})
    EXPECT_EQ(PDFDocUnicodeTable[code], 0) << code;
  for (int code = 0xA1; code < 256; ++code) {
    if (code != 0xAD) {
      EXPECT_EQ(PDFDocUnicodeTable[code], code) << code;
    }
  }
}

TEST(GEncodingTablesTest, MacExpertTableNamesGlyphsOfTheGlyphList) {
  EXPECT_EQ(CountRows(MacExpertGlyphTable), 165u);
  ExpectStrictByteOrder(MacExpertGlyphTable);
  std::set<int> codes;
  int privateUse = 0;
  for (const GMacExpertGlyphRow* row = MacExpertGlyphTable; row->name; ++row) {
    SCOPED_TRACE(row->name);
    EXPECT_GE(row->code, 32);
    EXPECT_LE(row->code, 255);
    // Codes lie between 32 and 255 with no code used twice. A glyph value between 0xE000 and
    // 0xF8FF lies in Unicode's Private Use Area.
    EXPECT_TRUE(codes.insert(row->code).second);
    const GGlyphListRow* glyph = FindGlyph(row->name);
    ASSERT_NE(glyph, nullptr);
    if (glyph->unicode >= 0xE000 && glyph->unicode <= 0xF8FF)
      ++privateUse;
  }
  EXPECT_EQ(privateUse, 115);
  // Byte order puts uppercase names first, so the first row is AEsmall, whose code is 190.
  EXPECT_EQ(MacExpertGlyphTable[0].code, 190);
  EXPECT_STREQ(MacExpertGlyphTable[0].name, "AEsmall");
}

TEST(GEncodingTablesTest, CompatibilityPairsAreSingleCharacterEquivalents) {
  const std::map<uint16_t, uint16_t> pairs = CompatibilityPairs();
  // Each pair maps one 16-bit value to one other. The map has already rejected repeated sources,
  // so 365 is the number of distinct sources.
  EXPECT_EQ(pairs.size(), 365u);
  const std::pair<uint16_t, uint16_t> present[] = {
      {0x00B5, 0x03BC}, {0x017F, 0x0073}, {0x2002, 0x0020},
      {0x00A0, 0x0020}, {0x00AD, 0x002D}, {0xFE4F, 0x005F},
  };
  for (const auto& [from, to] : present) {
    SCOPED_TRACE(from);
    ASSERT_TRUE(pairs.count(from));
    EXPECT_EQ(pairs.at(from), to);
  }
  for (uint16_t absent : {0x0041, 0xFB00, 0x0F0C, 0x2007, 0x2011, 0x202F}) {
    EXPECT_FALSE(pairs.count(absent)) << absent;
  }
  // No pair maps a value to itself.
  for (const auto& [from, to] : pairs)
    EXPECT_NE(from, to);
}
