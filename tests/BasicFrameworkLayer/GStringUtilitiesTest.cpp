// Tests of the text helpers: split and join, escapes, line ends, hex text,
// byte swapping and the Qt bridge.
#include "GStringUtilities.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "GArray.h"
#include "GBuffer.h"
#include "GEncoding.h"
#include "GSimpleEncoding.h"
#include "GString.h"

// After the framework's headers: Qt's keyword macros (slots, signals) would
// rewrite their identifiers.
#include <QString>

namespace {

// Every test here uses this fixture, so each one ends with the line-end mode restored, even when
// it fails part way.
class GStringUtilitiesTest : public ::testing::Test {
 protected:
  // The line-end mode is process-wide: leave it as framework start left it.
  void TearDown() override { SetLineEndMode(false, true); }  // the started framework's mode
};

// Wraps UTF-16 code units as raw bytes in host byte order. The length is in bytes, two per unit,
// so u"ab" becomes a 4-byte buffer.
GBuffer Buffer16(std::u16string_view units) {
  return GBuffer(units.data(), static_cast<int>(2 * units.size()));
}

// Reads a buffer back as whole UTF-16 units. The length is halved with integer division, so a
// 5-byte buffer yields 2 units and the odd byte is dropped.
std::u16string Units16(const GBuffer& b) {
  std::u16string units(b.GetLength() / 2, u'\0');
  // memcpy needs valid pointers even for zero bytes, so the copy is skipped when there is nothing
  // to read.
  if (!units.empty())
    std::memcpy(units.data(), b.GetData(), units.size() * 2);
  return units;
}

std::string Bytes(const GBuffer& b) {
  // Returns an empty string for an empty buffer instead of building one from its data pointer.
  return b.GetLength() > 0 ? std::string(b.GetData(), b.GetLength()) : std::string();
}

// Re-encodes any GString as UTF-16, so results held in ASCII, UTF-8 or UTF-16 strings all compare
// the same way against u"" literals.
std::u16string UnitsOf(const GString& s) {
  GBuffer out;
  s.GetBytes(out, GUnicodeEncoding::Get());
  return Units16(out);
}

// Converts each element of a split result to UTF-16 units in order, so a whole result compares in
// one EXPECT_EQ.
std::vector<std::u16string> Pieces(const GArray<GString>& list) {
  std::vector<std::u16string> pieces;
  for (int i = 0; i < list.GetCount(); ++i)
    pieces.push_back(UnitsOf(list[i]));
  return pieces;
}

TEST_F(GStringUtilitiesTest, SplitsWithAndWithoutEmptyPieces) {
  using P = std::vector<std::u16string>;
  struct Case {
    const char* text;
    const char* separator;
    bool keepEmpty;
    P pieces;
  };
  // Each row holds text, separator, keepEmpty and the expected pieces. With keepEmpty false, empty
  // pieces are dropped, and that includes the single empty piece that empty text gives.
  const Case cases[] = {
      {"a,,b", ",", true, P{u"a", u"", u"b"}},
      {"a,,b", ",", false, P{u"a", u"b"}},
      {"", ",", true, P{u""}},
      {"", ",", false, P{}},
      {",a,", ",", true, P{u"", u"a", u""}},
      {",a,", ",", false, P{u"a"}},
      {"a::b", "::", true, P{u"a", u"b"}},
      {"abc", "", true, P{u"abc"}},  // an empty separator gives the whole text
      {"", "", true, P{u""}},
      {"", "", false, P{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << c.text << "\" by \"" << c.separator << '"');
    GArray<GString> out;
    // A leftover element goes into the output first, so the expectations hold only if Split clears
    // the array before appending.
    GString stale("stale");
    out.Append(&stale, 1);
    GString::Split(c.text, c.separator, out, c.keepEmpty);
    EXPECT_EQ(Pieces(out), c.pieces);
  }
}

TEST_F(GStringUtilitiesTest, SplitsTextHeldInItsOwnOutput) {
  GArray<GString> out;
  GString text("x/y");
  out.Append(&text, 1);
  // The text is an element of the output array itself, so Split must read it before clearing the
  // array. The result is the two pieces, not an empty list.
  GString::Split(out[0], "/", out, true);
  EXPECT_EQ(Pieces(out), (std::vector<std::u16string>{u"x", u"y"}));
  // A separator that decodes to nothing counts as empty.
  GString::Split(
      "a\x80"
      "b",
      GString("\x80", GUTF8Encoding::Get()), out, true);
  // The byte 0x80 is not valid UTF-8, so the separator decodes to nothing and the whole text comes
  // back as one piece. The same byte in the plain text reads as '@'.
  EXPECT_EQ(Pieces(out), (std::vector<std::u16string>{u"a@b"}));
}

TEST_F(GStringUtilitiesTest, JoinsWithSeparatorBetweenElements) {
  GArray<GString> list;
  GString out("stale");
  GString::Join(list, "/", out);
  // An empty list leaves out with no encoding at all, and the old "stale" content is gone.
  EXPECT_EQ(out.GetEncoding(), nullptr);
  EXPECT_TRUE(out.IsEmpty());

  GString a("a");
  list.Append(&a, 1);
  GString::Join(list, "/", out);
  // One element gives that element alone, with no separator.
  EXPECT_EQ(out, GString("a"));

  GString rest[] = {GString("b"), GString("\xC3\xA9", GUTF8Encoding::Get())};
  list.Append(rest, 2);
  GString::Join(list, "/", out);
  // The UTF-8 element is joined as the character é, not as its two bytes.
  EXPECT_EQ(UnitsOf(out), u"a/b/\u00E9");
}

TEST_F(GStringUtilitiesTest, ComparesIgnoringCaseWithoutChangingArguments) {
  GString a("Hello");
  GString b = GString("hELLO", GUTF8Encoding::Get());
  // The comparison folds case, so "Hello" and "hELLO" match even though one string is ASCII and
  // the other UTF-8.
  EXPECT_TRUE(GString::EqualsIgnoreCase(a, b));
  EXPECT_FALSE(GString::EqualsIgnoreCase(a, "help"));
  // Neither argument is converted or case-folded in place: a keeps its ASCII encoding and b keeps
  // its bytes.
  EXPECT_EQ(a.GetEncoding(), GASCIIEncoding::Get());
  EXPECT_EQ(Bytes(b.GetBuffer()), "hELLO");
}

TEST_F(GStringUtilitiesTest, EscapesAndUnescapesText16) {
  // In CR-only mode, escaping writes one \n for a CR LF pair and unescaping turns \n into a lone
  // CR. The round trip therefore gives "a\rb" and not the input.
  SetLineEndMode(true, false);
  GBuffer text = Buffer16(u"a\r\nb\t\"");
  EscapeText16(text);
  EXPECT_EQ(Units16(text), u"a\\nb\\t\\\"");
  UnescapeText16(text);
  EXPECT_EQ(Units16(text), u"a\rb\t\"");

  struct Case {
    std::u16string in;
    std::u16string escaped;
  };
  // An LF CR pair also counts as one line end, while two CRs or two LFs count as two. A backslash
  // is doubled, an apostrophe is left alone, and U+00A5 and U+0080 are ordinary characters.
  const Case escapes[] = {
      {u"\n\r", u"\\n"}, {u"\r\r", u"\\n\\n"}, {u"\n\n", u"\\n\\n"},
      {u"\\", u"\\\\"},  {u"'", u"'"},         {u"\u00A5n\u0080t", u"\u00A5n\u0080t"},
  };
  for (const Case& c : escapes) {
    SCOPED_TRACE(std::string(c.escaped.begin(), c.escaped.end()));
    GBuffer b = Buffer16(c.in);
    EscapeText16(b);
    EXPECT_EQ(Units16(b), c.escaped);
  }

  const Case unescapes[] = {
      {u"\\x", u"\\x"},
      {u"a\\", u"a\\"},
      {u"\\'\\\\\\\"", u"'\\\""},
      {u"\\\\n", u"\\n"},
      {u"\u00A5n\u0080t", u"\u00A5n\u0080t"},
  };
  for (const Case& c : unescapes) {
    SCOPED_TRACE(std::string(c.in.begin(), c.in.end()));
    GBuffer b = Buffer16(c.in);
    UnescapeText16(b);
    EXPECT_EQ(Units16(b), c.escaped);
  }
}

TEST_F(GStringUtilitiesTest, ReadsBackEveryEscapedText) {
  // LF-only mode makes an escaped \n read back as the LF it came from, so every text here must
  // survive escape and then unescape unchanged.
  SetLineEndMode(false, true);
  const std::u16string texts[] = {u"plain",
                                  u"tab\there",
                                  u"q\"uote",
                                  u"back\\slash\\n",
                                  u"line\nend",
                                  u"\\",
                                  u"\u00A5n\u0080t\u00A5\\",
                                  u"\\t\\\\\\\""};
  for (const std::u16string& t : texts) {
    SCOPED_TRACE(std::string(t.begin(), t.end()));
    GBuffer wide = Buffer16(t);
    EscapeText16(wide);
    UnescapeText16(wide);
    EXPECT_EQ(Units16(wide), t);
  }
  // WinAnsi 0x80 and 0xA5 are the euro and yen signs, not escape introducers.
  const std::string narrowTexts[] = {"\x80n\xA5t", "\xA5\"", "a\\b\tc\"", "\\"};
  for (const std::string& t : narrowTexts) {
    SCOPED_TRACE(t);
    // Escape runs on the GString and the result is re-encoded to WinAnsi. UnescapeText8 must then
    // restore the starting bytes, including 0x80 and 0xA5 placed next to n, t and a quote.
    GString escaped(t.c_str(), GWinAnsiEncoding::Get());
    escaped.Escape();
    GBuffer bytes = escaped.ToBuffer(GWinAnsiEncoding::Get());
    UnescapeText8(bytes);
    EXPECT_EQ(Bytes(bytes), t);
  }
}

// Form C would compose an escape letter with a following combining mark
// ('n' U+0300 is U+01F9), losing the line end or tab.
TEST_F(GStringUtilitiesTest, KeepsEscapesApartFromFollowingCombiningMarks) {
  SetLineEndMode(false, true);
  struct Case {
    std::u16string text;
    std::u16string escaped;
    std::u16string readBack;
  };
  const Case cases[] = {
      {u"\n\u0300", u"\\n\u0300", u"\n\u0300"},
      {u"a\r\n\u0301b", u"a\\n\u0301b", u"a\n\u0301b"},
      {u"\t\u030C", u"\\t\u030C", u"\t\u030C"},
      {u"\"\u0301\\\u0303", u"\\\"\u0301\\\\\u0303", u"\"\u0301\\\u0303"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::vector<int>(c.text.begin(), c.text.end())));
    // The UTF-16 text is escaped as a GString and read back through UTF-8 bytes with
    // UnescapeText8.
    GString s(Buffer16(c.text), GUnicodeEncoding::Get());
    s.Escape();
    EXPECT_EQ(UnitsOf(s), c.escaped);
    GBuffer bytes = s.ToBuffer(GUTF8Encoding::Get());
    UnescapeText8(bytes);
    EXPECT_EQ(UnitsOf(GString(bytes, GUTF8Encoding::Get())), c.readBack);
  }
}

TEST_F(GStringUtilitiesTest, UnescapesLineEndsByMode) {
  struct Case {
    bool cr, lf;
    std::string result;
  };
  // With both flags clear, an escaped line end unescapes to nothing.
  const Case cases[] = {
      {true, false, "a\rb"}, {false, true, "a\nb"}, {true, true, "a\r\nb"}, {false, false, "ab"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.cr << c.lf);
    SetLineEndMode(c.cr, c.lf);
    GBuffer b("a\\nb");
    UnescapeText8(b);
    EXPECT_EQ(Bytes(b), c.result);
  }
}

TEST_F(GStringUtilitiesTest, EscapesAndQuotesStrings) {
  GString s("say \"hi\"\n");
  // EscapeAndQuote escapes the text and wraps it in double quotes. The string ends up in the
  // UTF-16 encoding even though it started as ASCII.
  s.EscapeAndQuote();
  EXPECT_EQ(s.GetEncoding(), GUnicodeEncoding::Get());
  EXPECT_EQ(UnitsOf(s), u"\"say \\\"hi\\\"\\n\"");
  GString none;
  // A default-constructed string still gets its pair of quotes.
  none.EscapeAndQuote();
  EXPECT_EQ(UnitsOf(none), u"\"\"");
}

TEST_F(GStringUtilitiesTest, ConvertsLineEnds) {
  struct Case {
    bool cr, lf;
    std::string result;
  };
  // Every row has five line ends. EscapeText16 writes one \n for LF CR, but line-end conversion
  // counts LF CR as two, and with both flags clear all of them are removed.
  const Case cases[] = {{true, false, "a\rb\rc\r\r\r"},
                        {false, true, "a\nb\nc\n\n\n"},
                        {true, true, "a\r\nb\r\nc\r\n\r\n\r\n"},
                        {false, false, "abc"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.cr << c.lf);
    SetLineEndMode(c.cr, c.lf);
    // CR LF, LF, CR LF, then LF CR (two line ends).
    GBuffer narrow;
    narrow.AttachCString("a\r\nb\nc\r\n\n\r");
    ConvertLineEnds8(narrow);
    EXPECT_EQ(Bytes(narrow), c.result);

    // The same input as UTF-16 units must give the same result, unit for unit.
    GBuffer wide = Buffer16(u"a\r\nb\nc\r\n\n\r");
    ConvertLineEnds16(wide);
    EXPECT_EQ(Units16(wide), std::u16string(c.result.begin(), c.result.end()));
  }
}

TEST_F(GStringUtilitiesTest, DecodesHexText) {
  struct Case {
    std::string digits;
    std::string bytes;
  };
  // Digit pairs become bytes, which are then unescaped in CR-only mode, so 5C 6E (backslash, n)
  // gives CR. A lone trailing digit is dropped, and the rows with G pin how a non-hex digit
  // decodes.
  const Case cases[] = {
      {"415C6E42", "A\rB"},
      {"415C74", "A\t"},
      {"4G", "\xFF"},
      {"G1", "\xF1"},
      {"6e", "n"},
      {"5C5C6E", "\\\r"},
      {"5C6E6E", "\rn"},
      {"4142", "AB"},
      {"414", "A"},
      {"4", ""},
      {"", ""},
      {"806E", std::string("\x80n")},  // only the backslash introduces an escape
  };
  SetLineEndMode(true, false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.digits);
    // Exactly sized heap copy: the sanitizer build sees any read past it.
    std::unique_ptr<char[]> digits(new char[c.digits.size() + 1]);
    std::memcpy(digits.get(), c.digits.data(), c.digits.size());
    // out starts with content, so each row also checks that the old bytes are replaced.
    GBuffer out("stale");
    DecodeHexText(digits.get(), static_cast<int>(c.digits.size()), out);
    EXPECT_EQ(Bytes(out), c.bytes);
  }
  // A single digit with nothing after it in memory decodes to nothing.
  std::unique_ptr<char[]> one(new char[1]{'4'});
  GBuffer out;
  DecodeHexText(one.get(), 1, out);
  EXPECT_EQ(out.GetLength(), 0);
}

TEST_F(GStringUtilitiesTest, MakesDecimalFormats) {
  GBuffer format;
  MakeDecimalFormat(2, format);
  // The format is %1. followed by the number of decimals and then f, so 2 gives %1.2f.
  EXPECT_EQ(Bytes(format), "%1.2f");
  MakeDecimalFormat(0, format);
  EXPECT_EQ(Bytes(format), "%1.0f");
  MakeDecimalFormat(12, format);
  // Two-digit counts are written in full.
  EXPECT_EQ(Bytes(format), "%1.12f");
}

TEST_F(GStringUtilitiesTest, SwapsBytesOfUnits) {
  static const char kText[] = "abcde";
  GBuffer attached;
  attached.AttachCString(kText);
  // Bytes are swapped in pairs. The fifth byte of "abcde" has no partner and stays last, giving
  // "badce".
  SwapBytes16(attached);
  EXPECT_EQ(Bytes(attached), "badce");
  EXPECT_STREQ(kText, "abcde");  // attached memory is never written

  uint16_t units[] = {0x1234, 0xABCD};
  // A count of 3 covers one whole pair, so only units[0] is swapped, just as the odd byte of
  // "abcde" is left alone.
  SwapBytes16(units, 3);
  EXPECT_EQ(units[0], 0x3412);
  EXPECT_EQ(units[1], 0xABCD);
}

TEST_F(GStringUtilitiesTest, BuildsUnicodeFromCStrings) {
  // Each WinAnsi byte 0xE9 becomes U+00E9 in the UTF-16 result.
  GBuffer units = CStringToUnicode("\xE9t\xE9", GWinAnsiEncoding::Get());
  EXPECT_EQ(Units16(units), u"\u00E9t\u00E9");
}

TEST_F(GStringUtilitiesTest, BridgesQStringsThroughUtf8) {
  QString e = QString::fromUtf16(u"caf\u00E9");
  // QString to GString goes through UTF-8: é becomes the two bytes C3 A9, and converting back
  // gives an equal QString.
  GString g = QStringToGString(e);
  EXPECT_EQ(g.GetEncoding(), GUTF8Encoding::Get());
  EXPECT_EQ(Bytes(g.GetBuffer()), "caf\xC3\xA9");
  EXPECT_EQ(GStringToQString(g), e);

  // Characters outside the Basic Multilingual Plane pass unchanged.
  QString emoji = QString::fromUtf16(u"x\U0001F600y");
  GString wide = QStringToGString(emoji);
  EXPECT_EQ(Bytes(wide.GetBuffer()), "x\xF0\x9F\x98\x80y");
  EXPECT_EQ(UnitsOf(wide), u"x\U0001F600y");
  EXPECT_EQ(GStringToQString(wide), emoji);
  // The length 4 counts bytes, which here are the two units of one surrogate pair; that pair also
  // converts to the same QString.
  GString fromUnits(u"\U0001F600", 4, GUnicodeEncoding::Get());
  EXPECT_EQ(GStringToQString(fromUnits), QString::fromUtf16(u"\U0001F600"));

  // Both directions end at the first NUL.
  QString withNul = QString::fromUtf16(u"ab\0cd", 5);
  // QStringToGString stops at the NUL, so "cd" is lost.
  EXPECT_EQ(Bytes(QStringToGString(withNul).GetBuffer()), "ab");
  GString gNul(std::string("ab\0cd", 5), GUTF8Encoding::Get());
  // GStringToQString also stops at the NUL. An empty GString gives an empty QString.
  EXPECT_EQ(GStringToQString(gNul), QString("ab"));
  EXPECT_TRUE(GStringToQString(GString()).isEmpty());
}

}  // namespace
