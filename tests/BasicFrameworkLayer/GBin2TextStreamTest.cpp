/*
 * Tests GBin2TextStream reading text from bytes through a memory source and a buffered decorator.
 * It covers choosing the encoding from a byte-order mark or from a given encoding, and splitting
 * tokens at white space and lines at every line-end form. It also covers quoted strings with
 * backslash escapes. Inputs are built as raw bytes or as UTF-16 in either byte order, and results
 * are compared as UTF-16 units, so one set of expectations serves every encoding. Further cases
 * cover data longer than one refill, Shift JIS trail bytes, undecodable tokens, and the raw stream
 * calls passed on to the source.
 */
#include "GBin2TextStream.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "GBufferedInStreamDecorator.h"
#include "GEncoding.h"
#include "GPlatformEncoding.h"
#include "GString.h"
#include "GStringUtilities.h"
#include "TestBuffers.h"
#include "TestStreams.h"

namespace {

class GBin2TextStreamTest : public ::testing::Test {
 protected:
  void SetUp() override { SetLineEndMode(false, true); }
};

// The reader chain the framework's file readers build, over memory.
struct Chain {
  // Members are declared in chain order, so each one is built after the stream it wraps; 1024 is
  // passed to the buffered decorator.
  explicit Chain(std::vector<uint8_t> bytes, GEncoding* encoding = nullptr)
      : source(std::move(bytes)), buffered(&source, 1024), text(&buffered, encoding) {}
  test::MemoryInStream source;
  GBufferedInStreamDecorator buffered;
  GBin2TextStream text;
};

std::vector<uint8_t> Bytes(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

// With mark set, the two mark bytes come first: FE FF for big-endian, FF FE for little-endian.
// Each unit then follows as high then low byte, or low then high.
std::vector<uint8_t> Utf16(const std::u16string& text, bool bigEndian, bool mark = true) {
  std::vector<uint8_t> bytes;
  if (mark)
    bytes = bigEndian ? std::vector<uint8_t>{0xFE, 0xFF} : std::vector<uint8_t>{0xFF, 0xFE};
  for (char16_t unit : text) {
    uint8_t high = static_cast<uint8_t>(unit >> 8);
    uint8_t low = static_cast<uint8_t>(unit & 0xFF);
    bytes.push_back(bigEndian ? high : low);
    bytes.push_back(bigEndian ? low : high);
  }
  return bytes;
}

std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::string NameOf(const GString& text) {
  return text.GetEncoding() == nullptr ? "(none)" : test::TextOf(text.GetEncoding()->GetName());
}

// The text as UTF-16 units, whatever its encoding.
std::u16string U16(const GString& text) {
  // Converts a copy, so the caller's string keeps its own encoding.
  GString copy(text);
  copy.MakeUnicode();
  std::vector<uint16_t> units = test::UnitsOf(copy.GetBuffer());
  return std::u16string(units.begin(), units.end());
}

// Every token left in the reader.
std::vector<std::u16string> Tokens(GBin2TextStream& text) {
  std::vector<std::u16string> tokens;
  GString token;
  // Stops at the first failed read; an empty token from undecodable bytes still counts as read.
  while (text.ReadToken(token))
    tokens.push_back(U16(token));
  return tokens;
}

TEST_F(GBin2TextStreamTest, ChoosesTheEncodingFromTheLeadingBytes) {
  // Unmarked input is read in the platform's system encoding, so its expected name comes from
  // there.
  const std::string system = test::TextOf(GPlatformEncoding::GetSystemEncoding()->GetName());
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::string encoding;
    std::vector<std::u16string> tokens;
  } cases[] = {
      {"UTF-16 little-endian mark",
       Utf16(u"ab c\u00e9", false),
       "UnicodeEncoding",
       {u"ab", u"c\u00e9"}},
      {"UTF-16 big-endian mark",
       Utf16(u"ab c\u00e9", true),
       "UnicodeEncoding",
       {u"ab", u"c\u00e9"}},
      {"UTF-8 mark",
       Concat({0xEF, 0xBB, 0xBF}, Bytes("ab c\xC3\xA9")),
       "UTF-8Encoding",
       {u"ab", u"c\u00e9"}},
      {"no mark", Bytes("ab c\xC3\xA9"), system, {u"ab", u"c\u00e9"}},
      {"one byte", Bytes("a"), system, {u"a"}},
      {"UTF-16 mark only", {0xFF, 0xFE}, "UnicodeEncoding", {}},
      {"UTF-8 mark only", {0xEF, 0xBB, 0xBF}, "UTF-8Encoding", {}},
      {"empty", {}, system, {}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Chain chain(c.bytes);
    GString token;
    for (const std::u16string& expected : c.tokens) {
      ASSERT_TRUE(chain.text.ReadToken(token));
      EXPECT_EQ(NameOf(token), c.encoding);
      EXPECT_EQ(U16(token), expected);
    }
    // After the last token, a failed read leaves an empty token that still carries the detected
    // encoding, even for input that is only a mark or is empty.
    EXPECT_FALSE(chain.text.ReadToken(token));
    EXPECT_TRUE(token.IsEmpty());
    EXPECT_EQ(NameOf(token), c.encoding);
  }
}

TEST_F(GBin2TextStreamTest, KeepsAnIncompleteUTF8MarkAsText) {
  Chain chain(
      Bytes("\xEF\xBB"
            "a b"));
  GString token;
  // Only two of the three UTF-8 mark bytes are present, so there is no mark and they stay as text
  // in the first token.
  ASSERT_TRUE(chain.text.ReadToken(token));
  EXPECT_EQ(test::TextOf(token.GetBuffer()),
            "\xEF\xBB"
            "a");
  EXPECT_EQ(Tokens(chain.text), std::vector<std::u16string>{u"b"});
}

TEST_F(GBin2TextStreamTest, GivenEncodingConsumesOnlyItsOwnMark) {
  {
    SCOPED_TRACE("UTF-16 given, big-endian mark: swapped");
    // With UTF-16 given, a big-endian mark is consumed and the units that follow are swapped.
    Chain chain(Utf16(u"x y", true), GUnicodeEncoding::Get());
    EXPECT_EQ(Tokens(chain.text), (std::vector<std::u16string>{u"x", u"y"}));
  }
  {
    SCOPED_TRACE("UTF-16 given, no mark: host order, nothing consumed");
    Chain chain(Utf16(u"x y", false, false), GUnicodeEncoding::Get());
    EXPECT_EQ(Tokens(chain.text), (std::vector<std::u16string>{u"x", u"y"}));
  }
  {
    SCOPED_TRACE("UTF-8 given, UTF-8 mark");
    Chain chain(Bytes("\xEF\xBB\xBFx y"), GUTF8Encoding::Get());
    EXPECT_EQ(Tokens(chain.text), (std::vector<std::u16string>{u"x", u"y"}));
  }
  {
    SCOPED_TRACE("ASCII given: a UTF-16 mark is not looked for");
    // The leading FF FE is not a mark here. It stays in the first token, which then fails to
    // decode as ASCII and carries no encoding.
    Chain chain(Bytes("\xFF\xFEx y"), GASCIIEncoding::Get());
    GString token;
    ASSERT_TRUE(chain.text.ReadToken(token));
    EXPECT_EQ(NameOf(token), "(none)");  // not ASCII text
    EXPECT_EQ(Tokens(chain.text), std::vector<std::u16string>{u"y"});
  }
}

TEST_F(GBin2TextStreamTest, ReadsTokensBetweenWhiteSpace) {
  // Spaces, tabs and CR LF all separate tokens; quotes are ordinary characters inside a token.
  Chain chain(Bytes("  key  value\r\n\t\"q\"\n"));
  EXPECT_EQ(Tokens(chain.text), (std::vector<std::u16string>{u"key", u"value", u"\"q\""}));
}

TEST_F(GBin2TextStreamTest, ReadsTokensAcrossRefillsInEveryByteOrder) {
  // Tokens straddle the decorator's refills and the reader's blocks.
  std::u16string text;
  std::vector<std::u16string> expected;
  // 400 words of 5 to 7 units, with a blank or CR LF plus blanks between them, come to thousands
  // of bytes, well past the 1024 passed to the decorator.
  for (int i = 0; i < 400; ++i) {
    std::u16string word = u"w\u00e9rd";
    for (char c : std::to_string(i))
      word.push_back(static_cast<char16_t>(c));
    expected.push_back(word);
    text += word + (i % 7 == 0 ? u"\r\n  " : u" ");
  }
  for (bool big : {false, true}) {
    SCOPED_TRACE(big ? "big-endian" : "little-endian");
    Chain chain(Utf16(text, big));
    EXPECT_EQ(Tokens(chain.text), expected);
  }
}

TEST_F(GBin2TextStreamTest, ReadsLinesWithEveryLineEnd) {
  // A CR LF pair is one line end, and so is a lone CR or LF, so "a\r\n\rb" gives an empty line
  // between a and b. A line end at the very end of the data adds no empty line.
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::u16string> lines;
  } cases[] = {
      {"CR LF, CR, none", "a\r\n\rb", {u"a", u"", u"b"}},
      {"LF", "x\ny\n", {u"x", u"y"}},
      {"LF CR is two line ends", "a\n\rb", {u"a", u"", u"b"}},
      {"CR at the very end", "a\r", {u"a"}},
      {"blanks kept", " a b \n", {u" a b "}},
      {"empty", "", {}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case runs on its bytes and again on the same characters widened to big-endian UTF-16
    // with a mark.
    for (bool utf16 : {false, true}) {
      std::u16string wide(c.bytes.begin(), c.bytes.end());
      Chain chain(utf16 ? Utf16(wide, true) : Bytes(c.bytes));
      std::vector<std::u16string> lines;
      GString line;
      while (chain.text.ReadLine(line))
        lines.push_back(U16(line));
      EXPECT_EQ(lines, c.lines) << (utf16 ? "UTF-16" : "bytes");
    }
  }
}

TEST_F(GBin2TextStreamTest, ReadsQuotedStringsAndResolvesEscapes) {
  struct Case {
    const char* name;
    std::string bytes;
    std::u16string text;
    std::u16string rest;  // the next token after the string
  } cases[] = {
      {"escaped quote", "\"a\\\"b\" z", u"a\"b", u"z"},
      {"escaped backslash before the end", "\"a\\\\\" z", u"a\\", u"z"},
      {"tab and line end", "\"a\\tb\\nc\"z", u"a\tb\nc", u"z"},
      {"apostrophe, unknown escape kept", "\"\\'\\q\"", u"'\\q", u""},
      {"line ends inside stay", "\"a\r\nb\"", u"a\r\nb", u""},
      {"empty", "\"\"z", u"", u"z"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool utf16 : {false, true}) {
      std::u16string wide(c.bytes.begin(), c.bytes.end());
      Chain chain(utf16 ? Utf16(wide, true) : Bytes(c.bytes));
      GString text;
      ASSERT_TRUE(chain.text.ReadQuotedString(text)) << (utf16 ? "UTF-16" : "bytes");
      EXPECT_EQ(U16(text), c.text) << (utf16 ? "UTF-16" : "bytes");
      GString rest;
      chain.text.ReadToken(rest);
      EXPECT_EQ(U16(rest), c.rest) << (utf16 ? "UTF-16" : "bytes");
    }
  }
}

TEST_F(GBin2TextStreamTest, TakesOnlyTheBackslashAsEscapeIntroducer) {
  // 0xA5 and 0x80 before a quote are ordinary characters: the quote ends the
  // string.
  Chain chain(Utf16(u"\"\u00a5\"\"\u0080\"", false));
  GString text;
  ASSERT_TRUE(chain.text.ReadQuotedString(text));
  // Each of these characters is a single unit before a quote, so neither counts as an escape.
  EXPECT_EQ(U16(text), u"\u00a5");
  ASSERT_TRUE(chain.text.ReadQuotedString(text));
  EXPECT_EQ(U16(text), u"\u0080");
}

TEST_F(GBin2TextStreamTest, TakesNoShiftJISTrailByteForABackslash) {
  // 95 5C is one character (U+8868) whose second byte is the backslash's
  // code. The last string has it across the first block's end.
  const std::string kanji = "\x95\x5C";
  const std::string x(255, 'x');
  Chain chain(
      Bytes("\"" + kanji + "\" \"" + kanji + "\\\"" + kanji + "\\n\" \"" + x + kanji + "\" end"),
      GPlatformEncoding::GetJapaneseEncoding());
  GString text;
  ASSERT_TRUE(chain.text.ReadQuotedString(text));
  // The trail byte 5C inside 95 5C does not escape the closing quote, so the first string is just
  // that one character.
  EXPECT_EQ(U16(text), u"\u8868");
  // Skips the blank between strings, so the next unit is the opening quote.
  chain.text.SkipWhiteSpace(false);
  ASSERT_TRUE(chain.text.ReadQuotedString(text));
  // Here a real backslash follows each character: \" and \n resolve, and the characters themselves
  // stay whole.
  EXPECT_EQ(U16(text), u"\u8868\"\u8868\n");
  chain.text.SkipWhiteSpace(false);
  ASSERT_TRUE(chain.text.ReadQuotedString(text));
  EXPECT_EQ(U16(text), std::u16string(x.begin(), x.end()) + u"\u8868");
  EXPECT_EQ(Tokens(chain.text), std::vector<std::u16string>{u"end"});
}

TEST_F(GBin2TextStreamTest, ReadsQuotedStringsLongerThanOneBlock) {
  // The closing quote lies beyond the first blocks, and an escaped quote
  // straddles a block boundary (units 255 and 256 of the text).
  std::string body(254, 'x');
  body += "\\\"";
  body += std::string(700, 'y');
  Chain chain(Bytes("\"" + body + "\" next"));
  GString text;
  ASSERT_TRUE(chain.text.ReadQuotedString(text));
  // The escaped quote becomes one quote, so the text holds 254 + 1 + 700 = 955 units.
  std::string expected(254, 'x');
  expected += "\"";
  expected += std::string(700, 'y');
  EXPECT_EQ(U16(text), std::u16string(expected.begin(), expected.end()));
  EXPECT_EQ(Tokens(chain.text), std::vector<std::u16string>{u"next"});
}

TEST_F(GBin2TextStreamTest, FailedQuotedReadsLeaveTheOutputAlone) {
  GString text("kept");
  {
    SCOPED_TRACE("no opening quote: the unit stays unread");
    Chain chain(Bytes("word"));
    // The output keeps "kept" after every failure below.
    EXPECT_FALSE(chain.text.ReadQuotedString(text));
    EXPECT_EQ(U16(text), u"kept");
    EXPECT_EQ(Tokens(chain.text), std::vector<std::u16string>{u"word"});
  }
  {
    SCOPED_TRACE("no closing quote: the text is consumed");
    Chain chain(Bytes("\"open \\\" end"));
    EXPECT_FALSE(chain.text.ReadQuotedString(text));
    EXPECT_EQ(U16(text), u"kept");
    // The unterminated string is consumed to the end, so no token is left.
    EXPECT_TRUE(Tokens(chain.text).empty());
  }
  {
    SCOPED_TRACE("end of the data");
    Chain chain(Bytes(""));
    EXPECT_FALSE(chain.text.ReadQuotedString(text));
    EXPECT_EQ(U16(text), u"kept");
  }
}

TEST_F(GBin2TextStreamTest, ReadsATokenThatDoesNotDecodeAsNothing) {
  Chain chain(
      Bytes("\xEF\xBB\xBF"
            "ok bad\xC3( ok2"));
  GString token;
  ASSERT_TRUE(chain.text.ReadToken(token));
  EXPECT_EQ(U16(token), u"ok");
  ASSERT_TRUE(chain.text.ReadToken(token));
  // "bad\xC3(" is not valid UTF-8. The read still succeeds and gives an empty token with no
  // encoding, and reading goes on past it.
  EXPECT_TRUE(token.IsEmpty());
  EXPECT_EQ(token.GetEncoding(), nullptr);
  EXPECT_EQ(Tokens(chain.text), std::vector<std::u16string>{u"ok2"});
}

TEST_F(GBin2TextStreamTest, DropsAnOddTrailingByteOfUTF16) {
  std::vector<uint8_t> bytes = Utf16(u"a b", false);
  // One byte follows the last full unit; it is dropped, and "a" and "b" remain.
  bytes.push_back('c');
  Chain chain(bytes);
  EXPECT_EQ(Tokens(chain.text), (std::vector<std::u16string>{u"a", u"b"}));
}

TEST_F(GBin2TextStreamTest, SkipsBlanksButNotLineEnds) {
  Chain chain(Bytes(" \t \nx"));
  chain.text.SkipWhiteSpace(false);
  GString line;
  ASSERT_TRUE(chain.text.ReadLine(line));
  // SkipWhiteSpace(false) stopped at the LF, so the first line is empty.
  EXPECT_TRUE(line.IsEmpty());
  ASSERT_TRUE(chain.text.ReadLine(line));
  EXPECT_EQ(U16(line), u"x");
}

TEST_F(GBin2TextStreamTest, PassesMarksAndRawReadsToTheSource) {
  Chain chain(Utf16(u"one two", false));
  chain.text.SetMark();
  GString token;
  ASSERT_TRUE(chain.text.ReadToken(token));
  // Steps back to the mark; 6 matches the three two-byte units of "one".
  EXPECT_EQ(chain.text.ResetToMark(), 6);
  chain.text.Rewind();  // does nothing
  EXPECT_EQ(chain.source.rewinds, 0);
  GBuffer raw;
  // Raw reads bypass decoding: the little-endian unit 'o' comes out as 'o' then 0.
  EXPECT_EQ(chain.text.Read(raw, 2), 2);
  EXPECT_EQ(test::BytesOf(raw), (std::vector<uint8_t>{'o', 0}));
  // Unread puts the two bytes back, so tokenizing starts again at "one".
  EXPECT_EQ(chain.text.Unread(2), 2);
  EXPECT_EQ(Tokens(chain.text), (std::vector<std::u16string>{u"one", u"two"}));
  // This stream gives null from Clone.
  EXPECT_EQ(chain.text.Clone(), nullptr);
}

}  // namespace
