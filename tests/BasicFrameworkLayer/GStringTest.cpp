// Tests of GString: storage, conversions, comparison, numbers and the
// character operations.
#include "GString.h"

#include <locale.h>
#include <climits>
#include <clocale>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "GArray.h"
#include "GBuffer.h"
#include "GEncoding.h"
#include "GPlatformEncoding.h"
#include "GSimpleEncoding.h"

namespace {

// Shorthands for the three built-in encodings these tests compare against.
class GStringTest : public ::testing::Test {
 protected:
  static GEncoding* Ascii() { return GASCIIEncoding::Get(); }
  static GEncoding* Utf8() { return GUTF8Encoding::Get(); }
  static GEncoding* Unicode() { return GUnicodeEncoding::Get(); }
};

// A UTF-16 string of the given units (normalised on construction).
GString U16(std::u16string_view units) {
  // Passes the units' bytes in native order, with twice the unit count as the byte length.
  return GString(units.data(), static_cast<int>(2 * units.size()), GUnicodeEncoding::Get());
}

GString Utf8String(const std::string& bytes) {
  return GString(bytes, GUTF8Encoding::Get());
}

// The string's UTF-16 units.
std::u16string UnitsOf(const GString& s) {
  GBuffer out;
  s.GetBytes(out, GUnicodeEncoding::Get());
  // The byte length is halved to get the unit count; memcpy is skipped for an empty result, whose
  // data pointer may be null.
  std::u16string units(out.GetLength() / 2, u'\0');
  if (!units.empty())
    std::memcpy(units.data(), out.GetData(), units.size() * 2);
  return units;
}

std::string BytesOf(const GBuffer& b) {
  // An empty buffer gives an empty string without touching its data pointer.
  return b.GetLength() > 0 ? std::string(b.GetData(), b.GetLength()) : std::string();
}

// The string as UTF-8, for readable failure messages.
std::string Text(const GString& s) {
  return BytesOf(s.ToBuffer(GUTF8Encoding::Get()));
}

TEST_F(GStringTest, BuildsFromCStringsInAsciiWithoutValidating) {
  // A C string is tagged ASCII even when empty, while the static Empty has no encoding; the two
  // still compare equal.
  GString empty("");
  EXPECT_TRUE(empty.IsEmpty());
  EXPECT_EQ(empty.GetEncoding(), Ascii());
  EXPECT_EQ(empty, GString::Empty);
  EXPECT_EQ(GString::Empty.GetEncoding(), nullptr);

  // The byte E9 is kept as given and the string is still tagged ASCII, since this constructor
  // doesn't check bytes.
  GString raw("caf\xE9");
  EXPECT_EQ(BytesOf(raw.GetBuffer()), "caf\xE9");
  EXPECT_EQ(raw.GetEncoding(), Ascii());

  const uint16_t units[] = {'a', 0xE9, 0, 'x'};
  // The UTF-16 array constructor stops at the first zero unit, so the x after it is dropped.
  GString terminated(units, Unicode());
  EXPECT_EQ(UnitsOf(terminated), u"a\u00E9");

  // With an explicit length the NUL stays inside, giving three bytes.
  GString withNul(std::string("a\0b", 3), Utf8());
  EXPECT_EQ(withNul.GetBuffer().GetLength(), 3);
}

TEST_F(GStringTest, ConvertsBetweenEncodingsWithStatus) {
  struct Case {
    const char* name;
    GString text;
    GEncoding* target;
    std::string bytes;
    int status;
  };
  // UTF-8 to ASCII goes through UTF-16, so its status ORs the 1 of the first step with the 2 of
  // the substitution of é by @; a failed decode sets 4.
  const Case cases[] = {
      {"UTF-16 to ASCII substitutes", U16(u"caf\u00E9"), Ascii(), "caf@", 2},
      {"UTF-8 to ASCII ORs both steps", Utf8String("caf\xC3\xA9"), Ascii(), "caf@", 3},
      {"UTF-8 to UTF-16", Utf8String("caf\xC3\xA9"), Unicode(), std::string("c\0a\0f\0\xE9\0", 8),
       1},
      {"same encoding copies", Utf8String("\xFF"), Utf8(), "\xFF", 1},
      {"no encoding gives nothing", GString(), Ascii(), "", 1},
      {"failed decoding", Utf8String("a\x80"), Ascii(), "", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The output starts non-empty to show that GetBytes replaces its contents.
    GBuffer out("stale");
    int status = c.text.GetBytes(out, c.target);
    // For the failed decode only bit 4 is checked, and the output bytes are not compared.
    EXPECT_EQ(status & 4, c.status & 4);
    if (c.status != 4) {
      EXPECT_EQ(status, c.status);
      EXPECT_EQ(BytesOf(out), c.bytes);
    }
  }
}

TEST_F(GStringTest, NormalisesUnicodeTextToFormC) {
  // e followed by a combining acute composes into one unit, two bytes.
  GString decomposed = U16(u"e\u0301");
  EXPECT_EQ(decomposed.GetBuffer().GetLength(), 2);
  EXPECT_EQ(UnitsOf(decomposed), u"\u00E9");
  // It equals the WinAnsi é, so comparison goes by text, not by bytes.
  EXPECT_EQ(decomposed, GString("\xE9", GWinAnsiEncoding::Get()));

  GString fromUtf8 = Utf8String("e\xCC\x81");  // e + U+0301
  // MakeUnicode normalises as well as converting.
  fromUtf8.MakeUnicode();
  EXPECT_EQ(UnitsOf(fromUtf8), u"\u00E9");
}

TEST_F(GStringTest, ChecksValidityInBuiltInEncodingsOnly) {
  struct Case {
    std::string bytes;
    GEncoding* enc;
    bool valid;
  };
  const Case cases[] = {
      {"\xC3", Utf8(), false},     // truncated
      {"\x80", Utf8(), false},     // not a lead byte
      {"\xC3\xA9", Utf8(), true},  //
      {"\x80", Ascii(), false},    // substituted only
      {"abc", Ascii(), true},
      {"\xFF\xFE", GPlatformEncoding::GetSystemEncoding(), true},  // taken on trust
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    GBuffer bytes(c.bytes.data(), static_cast<int>(c.bytes.size()));
    EXPECT_EQ(GString::IsValidInEncoding(bytes, c.enc), c.valid);
  }
}

TEST_F(GStringTest, ReadsLeadingIntegers) {
  struct Case {
    GString text;
    int value;
  };
  // Leading whitespace is skipped and a sign counts only when a digit follows it directly;
  // overflow clamps to INT_MAX or INT_MIN, and empty or unencoded text gives 0.
  const Case cases[] = {
      {" 42abc", 42},
      {"abc", 0},
      {"-7", -7},
      {"+5", 5},
      {"", 0},
      {GString(), 0},
      {U16(u"\t12"), 12},
      {"- 3", 0},
      {"99999999999", INT_MAX},
      {"-99999999999", INT_MIN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Text(c.text));
    EXPECT_EQ(c.text.ToInt(), c.value);
  }
  EXPECT_EQ(GString(-123).ToInt(), -123);
}

TEST_F(GStringTest, FormatsNumbersWithTrimmedDecimals) {
  struct Case {
    double value;
    int decimals;
    const char* text;
  };
  // decimals is the most digits kept; trailing zeros and a bare point are dropped, so 1.0 with 2
  // gives 1 and 2.50 with 3 gives 2.5.
  const Case cases[] = {
      {1.0, 2, "1"}, {2.50, 3, "2.5"}, {100.0, 0, "100"}, {3.14159, 2, "3.14"}, {-0.5, 1, "-0.5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Starts as UTF-16 to show that SetDouble replaces it with an ASCII string.
    GString s = U16(u"old");
    s.SetDouble(c.value, c.decimals);
    EXPECT_EQ(s.GetEncoding(), Ascii());
    EXPECT_EQ(BytesOf(s.GetBuffer()), c.text);
  }
  // The format would print 0.250, and the trailing zero is trimmed here too.
  GString fromFormat(0.25, GBuffer("%1.3f"));
  EXPECT_EQ(BytesOf(fromFormat.GetBuffer()), "0.25");
  GString i(7);
  i.SetInt(-42);
  EXPECT_EQ(BytesOf(i.GetBuffer()), "-42");
}

TEST_F(GStringTest, WritesDecimalPointInCommaLocale) {
  // Tries several names for a comma-decimal locale and skips the test if none is installed.
  locale_t comma = static_cast<locale_t>(0);
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de_DE", "fr_FR"}) {
    comma = newlocale(LC_NUMERIC_MASK, name, static_cast<locale_t>(0));
    if (comma != static_cast<locale_t>(0))
      break;
  }
  if (comma == static_cast<locale_t>(0)) {
    GTEST_SKIP() << "no comma-decimal locale is installed";
  }
  // uselocale affects only this thread; the old locale is restored and the new one freed before
  // any check.
  locale_t previous = uselocale(comma);
  GString s;
  s.SetDouble(2.5, 2);
  GString parsed(" 12,5");
  int value = parsed.ToInt();
  uselocale(previous);
  freelocale(comma);
  // Output keeps a point and parsing stops at the comma, so 12,5 reads as 12 even under this
  // locale.
  EXPECT_EQ(BytesOf(s.GetBuffer()), "2.5");
  EXPECT_EQ(value, 12);
}

TEST_F(GStringTest, ComparesAndHashesAcrossEncodings) {
  GString ascii("abc");
  GString utf8 = Utf8String("abc");
  GString utf16 = U16(u"abc");
  // Equality and Hash go by text, so the same letters in ASCII, UTF-8 and UTF-16 compare equal and
  // hash alike; no encoding equals an empty ASCII string.
  EXPECT_EQ(ascii, utf8);
  EXPECT_EQ(ascii, utf16);
  EXPECT_EQ(ascii.Hash(), utf8.Hash());
  EXPECT_EQ(ascii.Hash(), utf16.Hash());
  EXPECT_NE(ascii, GString("ABC"));
  EXPECT_NE(ascii, GString("abcd"));
  EXPECT_EQ(GString(), GString(""));
  EXPECT_EQ(GString().Hash(), GString("").Hash());
  // A character lost to the substitution compares as '@'.
  EXPECT_EQ(GString("caf\x80"), U16(u"caf@"));
}

TEST_F(GStringTest, KeepsEncodingReferencesBalanced) {
  // Copies, moves and self-assignment must neither drop the last reference
  // (the sanitizer build sees a use after free) nor lose the text.
  GString s = Utf8String("x\xC3\xA9");
  for (int i = 0; i < 100; ++i) {
    GString copy(s);
    GString moved(std::move(copy));
    GString assigned;
    assigned = moved;
    // Self-assignment, both direct and through a reference, is repeated with the copies and moves
    // 100 times, so an unbalanced reference count would show up.
    assigned = assigned;
    GString& self = assigned;
    assigned = self;
    assigned = std::move(moved);
    EXPECT_EQ(assigned, s);
  }
  s = s;
  EXPECT_EQ(s.GetEncoding(), Utf8());
  EXPECT_EQ(BytesOf(s.GetBuffer()), "x\xC3\xA9");
  // Clear drops the encoding as well as the text.
  s.Clear();
  EXPECT_EQ(s.GetEncoding(), nullptr);
  EXPECT_TRUE(s.IsEmpty());
  EXPECT_EQ(Text(Utf8String("still \xC3\xA9")), "still \xC3\xA9");
}

TEST_F(GStringTest, MakesUnicodeInPlace) {
  GString none;
  // A string without an encoding becomes an empty UTF-16 one.
  none.MakeUnicode();
  EXPECT_EQ(none.GetEncoding(), Unicode());
  EXPECT_TRUE(none.IsEmpty());

  GString s("ab");
  s.MakeUnicode();
  EXPECT_EQ(s.GetEncoding(), Unicode());
  EXPECT_EQ(UnitsOf(s), u"ab");
  // Two ASCII letters become four UTF-16 bytes.
  EXPECT_EQ(s.GetBuffer().GetLength(), 4);
}

TEST_F(GStringTest, FindsUnitsAndPatterns) {
  GString s("a/b/c");
  // Find converts the string to UTF-16 in place, as the encoding check below shows; positions are
  // unit indexes.
  EXPECT_EQ(s.Find("/b", 0), 1);
  EXPECT_EQ(s.Find("/", 2), 3);
  EXPECT_EQ(s.Find("x", 0), -1);
  // An empty pattern gives 0 whatever the start.
  EXPECT_EQ(s.Find("", 5), 0);
  EXPECT_EQ(s.GetEncoding(), Unicode());
  EXPECT_EQ(GString("").Find("a", 0), -1);
  // FindChar from a start past the end gives -1; ReverseFindChar searches backward from the given
  // start inclusive, and a start past the end is clamped to the last unit.
  EXPECT_EQ(s.FindChar('/', 2), 3);
  EXPECT_EQ(s.FindChar('/', 4), -1);
  EXPECT_EQ(s.FindChar('/', 9), -1);
  EXPECT_EQ(s.ReverseFindChar('/', 3), 3);
  EXPECT_EQ(s.ReverseFindChar('/', 2), 1);
  EXPECT_EQ(s.ReverseFindChar('x', 4), -1);
  EXPECT_EQ(s.ReverseFindChar('/', 100), 3);
  // A character outside the Basic Multilingual Plane counts as two units.
  GString emoji = Utf8String("\xF0\x9F\x98\x80/");
  // The emoji takes two units, so the slash is at unit 2.
  EXPECT_EQ(emoji.FindChar('/', 0), 2);
}

TEST_F(GStringTest, CutsPiecesWithMid) {
  struct Case {
    int start;
    int count;
    std::u16string piece;
  };
  // A count of -1 means to the end; any other negative count, or a start at the end, gives an
  // empty piece; a count past the end is clipped and a negative start counts as 0.
  const Case cases[] = {
      {2, -1, u"cdef"}, {2, 0, u""},   {6, 3, u""},    {4, 10, u"ef"},
      {1, -2, u""},     {0, 2, u"ab"}, {-3, 2, u"ab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start << "," << c.count);
    GString s("abcdef");
    GString piece = s.Mid(c.start, c.count);
    // Mid returns UTF-16 in every case here, empty pieces included.
    EXPECT_EQ(piece.GetEncoding(), Unicode());
    EXPECT_EQ(UnitsOf(piece), c.piece);
  }
}

TEST_F(GStringTest, InsertsAndRemovesUnits) {
  GString s("ace");
  // Positions are in units, and inserting at the length appends.
  s.Insert(1, "b");
  s.Insert(3, Utf8String("d"));
  s.Insert(5, "f");  // at the length: appends
  EXPECT_EQ(UnitsOf(s), u"abcdef");
  s.InsertChar(6, '!');
  s.InsertChar(8, '?');  // past the length: nothing
  // A negative position inserts nothing.
  s.InsertChar(-1, '?');
  EXPECT_EQ(UnitsOf(s), u"abcdef!");
  s.Remove(1, 2);
  EXPECT_EQ(UnitsOf(s), u"adef!");
  s.Remove(3, 10);  // clipped
  EXPECT_EQ(UnitsOf(s), u"ade");
  // The inserted text is s as it was before the insert: a, then ade, then de.
  s.Insert(1, s);  // inserting itself
  EXPECT_EQ(UnitsOf(s), u"aadede");
}

TEST_F(GStringTest, ReplacesAllOccurrencesOnce) {
  struct Case {
    const char* text;
    int from;
    const char* pattern;
    const char* replacement;
    bool replaced;
    std::u16string result;
  };
  // Searching goes on after each replacement: aaaa with aa to a matches twice and gives aa, from 1
  // in abab only the second ab is found, and an empty pattern replaces nothing and returns false.
  const Case cases[] = {
      {"aaaa", 0, "aa", "a", true, u"aa"},
      {"aaaa", 0, "", "x", false, u"aaaa"},
      {"abab", 1, "ab", "x", true, u"abx"},
      {"a.b.c", 0, ".", "..", true, u"a..b..c"},  // replaced text is not searched again
      {"abc", 0, "x", "y", false, u"abc"},
      {"abc", 0, "b", "", true, u"ac"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    GString s(c.text);
    EXPECT_EQ(s.ReplaceAll(c.from, c.pattern, c.replacement), c.replaced);
    EXPECT_EQ(UnitsOf(s), c.result);
  }
}

TEST_F(GStringTest, ReplaceAllIgnoresPatternThatConvertsToNothing) {
  // The byte 0x80 does not decode in UTF-8: the pattern has bytes but no
  // units, and must not match everywhere.
  GString s("abc");
  EXPECT_FALSE(s.ReplaceAll(0, Utf8String("\x80"), "x"));
  EXPECT_EQ(UnitsOf(s), u"abc");
  // An odd byte alone is no UTF-16 unit either.
  EXPECT_FALSE(s.ReplaceAll(0, GString("a", 1, Unicode()), "x"));
  EXPECT_EQ(UnitsOf(s), u"abc");
}

TEST_F(GStringTest, ReplaceAllAcceptsItselfAsArgument) {
  GString s("ab");
  // Replacing b with s itself uses the text from before the call, so a plus ab gives aab; then the
  // whole aab, used as its own pattern, matches once and leaves x.
  EXPECT_TRUE(s.ReplaceAll(0, "b", s));
  EXPECT_EQ(UnitsOf(s), u"aab");
  EXPECT_TRUE(s.ReplaceAll(0, s, "x"));
  EXPECT_EQ(UnitsOf(s), u"x");
}

TEST_F(GStringTest, ReplacesUnits) {
  GString s("a:b:c");
  // ReplaceChar changes matching units from the start position on; from 4 no colon remains, so it
  // returns false, and from 2 only the second colon changes.
  EXPECT_TRUE(s.ReplaceChar(0, ':', '/'));
  EXPECT_EQ(UnitsOf(s), u"a/b/c");
  GString t("a:b:c");
  EXPECT_FALSE(t.ReplaceChar(4, ':', '/'));
  EXPECT_TRUE(t.ReplaceChar(2, ':', '/'));
  EXPECT_EQ(UnitsOf(t), u"a:b/c");
}

TEST_F(GStringTest, MapsCaseOfEveryUnit) {
  GString none;
  none.ToUpper();
  // Case mapping leaves an unencoded string unencoded and an empty ASCII string ASCII; any other
  // string ends up UTF-16.
  EXPECT_EQ(none.GetEncoding(), nullptr);
  GString empty("");
  empty.ToUpper();
  EXPECT_EQ(empty.GetEncoding(), Ascii());

  GString abc("abc");
  abc.ToUpper();
  EXPECT_EQ(abc.GetEncoding(), Unicode());
  EXPECT_EQ(UnitsOf(abc), u"ABC");

  // In the C locale only ASCII letters change; units beyond one byte
  // (surrogates included) are mapped without fault.
  GString mixed = Utf8String("Mix\xC3\xA9\xCE\xB1\xF0\x9F\x98\x80");
  mixed.ToLower();
  EXPECT_EQ(UnitsOf(mixed), u"mix\u00E9\u03B1\U0001F600");
  mixed.ToUpper();
  EXPECT_EQ(UnitsOf(mixed), u"MIX\u00E9\u03B1\U0001F600");
}

TEST_F(GStringTest, MapsCaseBeyondAsciiInUnicodeLocale) {
  // The current LC_CTYPE name is copied into a std::string before changing it, since the buffer
  // setlocale returns may be overwritten by the next call.
  const char* old = std::setlocale(LC_CTYPE, nullptr);
  std::string saved = old != nullptr ? old : "C";
  if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) {
    GTEST_SKIP() << "C.UTF-8 is not available";
  }
  GString s = U16(u"\u00E9\u03B1\U0001F600z");
  s.ToUpper();
  std::u16string upper = UnitsOf(s);
  s.ToLower();
  std::u16string lower = UnitsOf(s);
  // Restored before the checks, so a failing check can't leave the locale changed.
  std::setlocale(LC_CTYPE, saved.c_str());
  // é and α map to their capitals, and the emoji, a surrogate pair, stays as it is.
  EXPECT_EQ(upper, u"\u00C9\u0391\U0001F600Z");
  EXPECT_EQ(lower, u"\u00E9\u03B1\U0001F600z");
}

TEST_F(GStringTest, AppendsKeepingOrConvertingEncoding) {
  GString utf8 = Utf8String("a\xC3\xA9");
  // Appending text in the same encoding keeps the bytes and the encoding.
  utf8.Append(Utf8String("b"));
  EXPECT_EQ(utf8.GetEncoding(), Utf8());
  EXPECT_EQ(BytesOf(utf8.GetBuffer()),
            "a\xC3\xA9"
            "b");

  GString mixed = U16(u"x");
  mixed.Append("y");
  EXPECT_EQ(mixed.GetEncoding(), Unicode());
  EXPECT_EQ(UnitsOf(mixed), u"xy");

  GString ascii("x");
  // ASCII plus a non-ASCII UTF-8 character turns the result into UTF-16.
  ascii.Append(Utf8String("\xC3\xA9"));
  EXPECT_EQ(ascii.GetEncoding(), Unicode());
  EXPECT_EQ(UnitsOf(ascii), u"x\u00E9");

  GString empty("");
  // An empty string takes on the encoding of the text appended to it.
  empty.Append(Utf8String("z"));
  EXPECT_EQ(empty.GetEncoding(), Utf8());

  GString keep("k");
  // Appending an unencoded or empty string changes neither the text nor the encoding.
  keep.Append(GString());
  keep.Append("");
  EXPECT_EQ(keep.GetEncoding(), Ascii());
  EXPECT_EQ(BytesOf(keep.GetBuffer()), "k");

  GString self("ab");
  // Appending itself doubles the text.
  self.Append(self);
  EXPECT_EQ(BytesOf(self.GetBuffer()), "abab");

  GString sum = GString("left ") + Utf8String("\xC3\xA9");
  EXPECT_EQ(UnitsOf(sum), u"left \u00E9");
}

TEST_F(GStringTest, FormatsNumberedAndSequentialArguments) {
  struct Case {
    const char* name;
    GString text;
    std::vector<GString> arguments;
    std::u16string result;
  };
  // %n picks the nth argument, one digit only, while %s takes arguments in order with a counter of
  // its own; a marker with no argument stays as written, and inserted text is not scanned again.
  const Case cases[] = {
      {"numbered in any order", "%3:%2:%1", {"05", "07", "09"}, u"09:07:05"},
      {"missing argument stays", "%2", {"a"}, u"%2"},
      {"trailing percent stays", "100%", {"a"}, u"100%"},
      {"sequential uses the first ones", "%s-%s", {"a", "b", "c"}, u"a-b"},
      {"sequential runs out", "%s%s", {"a"}, u"a%s"},
      {"independent counters", "%1 %s", {"a", "b"}, u"a a"},
      {"inserted text is not scanned", "%1", {"%2"}, u"%2"},
      {"one digit only", "%10", {"x"}, u"x0"},
      {"other followers stay", "%d%%%1", {"x"}, u"%d%%x"},
      {"no arguments", "%1%s", {}, u"%1%s"},
      {"converts arguments", "[%1]", {Utf8String("\xC3\xA9")}, u"[\u00E9]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Format takes an array of pointers, so each argument's address is appended.
    GArray<const GString*> arguments;
    for (const GString& a : c.arguments) {
      const GString* p = &a;
      arguments.Append(&p, 1);
    }
    GString s(c.text);
    s.Format(arguments);
    // The result is UTF-16 in every case here.
    EXPECT_EQ(s.GetEncoding(), Unicode());
    EXPECT_EQ(UnitsOf(s), c.result);
  }
  GString one("<%1>");
  EXPECT_EQ(UnitsOf(one.Format("x")), u"<x>");
  GString three("%3%2%1");
  EXPECT_EQ(UnitsOf(three.Format("a", "b", "c")), u"cba");
  // A decomposed argument is composed in the result.
  GString composed("e%1");
  EXPECT_EQ(UnitsOf(composed.Format(U16(u"\u0301"))), u"\u00E9");
}

}  // namespace
