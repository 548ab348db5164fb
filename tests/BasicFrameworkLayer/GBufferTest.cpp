/*
 * Tests GBuffer, a byte buffer that either owns its memory or is attached to outside memory, and
 * that copies into its own block before any write to attached bytes. The cases fix its hash, its
 * growth and capacity rules, and the two NUL bytes kept behind the data. They also fix the sharing
 * and copying of attached text, range operations that clamp their arguments, searches by byte and
 * by 16-bit unit, and number formatting and parsing. A threaded case reads one buffer from four
 * threads at once through const members and expects the same results every time.
 */
#include "GBuffer.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

// An empty buffer may have no memory, so the length is checked before GetData is read.
std::string Text(const GBuffer& b) {
  return b.GetLength() == 0 ? std::string() : std::string(b.GetData(), b.GetLength());
}

// UTF-16 in host byte order from ASCII text.
GBuffer Wide(const char* ascii) {
  GBuffer b;
  for (const char* p = ascii; *p != '\0'; ++p)
    b.AppendUnit16(static_cast<uint16_t>(*p));
  return b;
}

}  // namespace

TEST(GBufferTest, HashesLengthThenRotatedBytes) {
  struct Case {
    GBuffer bytes;
    unsigned hash;
  };
  // The hash starts from the length, then for each byte rotates left by 4 and XORs the byte in.
  // "a" goes 1 → 0x10 ^ 0x61 = 0x71; "abc" goes 3 → 0x51 → 0x572 → 0x5743; two NULs go 2 → 0x20 →
  // 0x200.
  const Case cases[] = {
      {GBuffer(), 0},
      {GBuffer("a", 1), 0x71},
      {GBuffer("abc", 3), 0x5743},
      {GBuffer("\0\0", 2), 0x200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Text(c.bytes));
    EXPECT_EQ(c.bytes.Hash(), c.hash);
  }
  // Longer runs, byte by byte as defined.
  std::string text;
  for (int n = 0; n < 40; ++n) {
    uint32_t expected = static_cast<uint32_t>(n);
    for (unsigned char byte : text)
      expected = ((expected << 4) | (expected >> 28)) ^ byte;
    EXPECT_EQ(GBuffer(text.data(), n).Hash(), expected) << n;
    text += static_cast<char>(0x9d * (n + 1) + 0x31);
  }
}

TEST(GBufferTest, GrowsByAThirdWithTwoSpareBytes) {
  GBuffer one;
  one.AppendByte('x');
  EXPECT_TRUE(one.IsOwned());
  // One byte appended to an empty buffer allocates 10 bytes of owned memory.
  EXPECT_EQ(one.GetCapacity(), 10);

  GBuffer three;
  three.Append("abc", 3);
  EXPECT_EQ(three.GetCapacity(), 8);

  GBuffer many;
  for (int i = 0; i < 1000; ++i)
    many.AppendByte(static_cast<uint8_t>(i));
  ASSERT_EQ(many.GetLength(), 1000);
  // Capacity always leaves room for the two terminator bytes.
  EXPECT_GE(many.GetCapacity(), many.GetLength() + 2);
  for (int i = 0; i < 1000; ++i)
    ASSERT_EQ(static_cast<uint8_t>(many.GetData()[i]), i % 256);
}

TEST(GBufferTest, CopiesOwnedBytesWithTheirTerminator) {
  GBuffer source("0123456789", 10);
  source.CString();
  GBuffer assigned;
  assigned = source;
  const GBuffer constructed(source);
  const GBuffer* targets[] = {&assigned, &constructed};
  for (const GBuffer* target : targets) {
    EXPECT_TRUE(target->IsOwned());
    // 10 bytes plus the two terminator bytes give capacity 12, and both copies carry NULs at 10
    // and 11.
    EXPECT_EQ(target->GetCapacity(), 12);
    EXPECT_NE(target->GetData(), source.GetData());
    EXPECT_EQ(std::memcmp(target->GetData() + 10, "\0\0", 2), 0);
    EXPECT_EQ(*target, source);
  }

  // A source of length 0 gives a buffer without memory.
  GBuffer cut(source);
  cut.SetLength(0);
  const GBuffer fromCut(cut);
  // Copying a buffer of length 0 allocates nothing, even when the source has memory.
  EXPECT_EQ(fromCut.GetData(), nullptr);
  EXPECT_EQ(fromCut.GetCapacity(), 0);
}

TEST(GBufferTest, SharesAttachedTextUntilChanged) {
  static const char kText[] = "constant";
  GBuffer attached;
  attached.AttachCString(kText);
  EXPECT_FALSE(attached.IsOwned());
  EXPECT_EQ(attached.CString(), kText);

  GBuffer copy(attached);
  // A copy of attached text shares the same memory until it is changed.
  EXPECT_EQ(copy.GetData(), kText);
  EXPECT_FALSE(copy.IsOwned());

  // The first write copies into owned memory; the constant text and the original's pointer stay
  // untouched.
  copy.AppendByte('!');
  EXPECT_TRUE(copy.IsOwned());
  EXPECT_STREQ(copy.CString(), "constant!");
  EXPECT_STREQ(kText, "constant");
  EXPECT_EQ(attached.GetData(), kText);
}

TEST(GBufferTest, NeverWritesIntoAttachedMemory) {
  char text[] = "hello world";
  GBuffer b;
  b.Attach(text, 11, 12);
  // Attach gives length 11 with capacity 12. Assigning Empty keeps the attachment at length 0, so
  // the appends below must copy before they write. 0x5959 has two equal bytes, so it reads YY in
  // either byte order.
  b = GBuffer::Empty;  // length 0, still attached to text with its capacity
  ASSERT_EQ(b.GetLength(), 0);
  ASSERT_EQ(b.GetData(), text);
  b.AppendByte('X').AppendUnit16(0x5959);
  EXPECT_STREQ(text, "hello world");
  EXPECT_EQ(Text(b), "XYY");

  GBuffer prefix;
  prefix.Attach(text, 5, 12);
  // A terminator after 5 bytes would overwrite the blank in text, so CString takes an owned copy.
  EXPECT_STREQ(prefix.CString(), "hello");
  EXPECT_NE(prefix.GetData(), text);
  EXPECT_STREQ(text, "hello world");

  GBuffer reserved;
  reserved.Attach(text, 5, 12);
  // Even shortening turns attached memory into owned memory.
  reserved.SetLength(2);
  EXPECT_TRUE(reserved.IsOwned());
  EXPECT_EQ(Text(reserved), "he");
}

TEST(GBufferTest, KeepsItsTerminatorThroughEveryChange) {
  // Each change starts from owned memory full of non-NUL bytes, so a
  // terminator found behind the data was written by the change itself.
  static const char kBytes[] = "0123456789abcdefghijklmnopqrstuv";
  struct Case {
    const char* what;
    std::function<void(GBuffer&)> change;
  };
  const Case cases[] = {
      {"Assign", [](GBuffer& b) { b.Assign(kBytes, 5); }},
      {"Assign empty", [](GBuffer& b) { b.Assign(kBytes, 0); }},
      {"Append in place", [](GBuffer& b) { b.SetLength(4), b.Append(kBytes, 3); }},
      {"Append growing", [](GBuffer& b) { b.Append(kBytes, 32); }},
      {"AppendByte", [](GBuffer& b) { b.SetLength(4), b.AppendByte('x'); }},
      {"AppendUnit16", [](GBuffer& b) { b.SetLength(4), b.AppendUnit16(0x4141); }},
      {"Replace shorter", [](GBuffer& b) { b.Replace(2, 10, "xy", 2); }},
      {"Replace longer", [](GBuffer& b) { b.Replace(2, 1, kBytes, 32); }},
      {"Remove", [](GBuffer& b) { b.Remove(0, 20); }},
      {"SetLength shorter", [](GBuffer& b) { b.SetLength(7); }},
      {"Reserve", [](GBuffer& b) { b.SetLength(3), b.Reserve(200); }},
      {"Mid", [](GBuffer& b) { GBuffer(kBytes, 32).Mid(3, 4, b); }},
      {"Mid empty", [](GBuffer& b) { GBuffer(kBytes, 32).Mid(40, 4, b); }},
      {"copy", [](GBuffer& b) { b = GBuffer(kBytes, 9); }},
      {"copy of empty", [](GBuffer& b) { b = GBuffer(); }},
      {"SetInt", [](GBuffer& b) { b.SetInt(42); }},
      {"Attach unterminated", [](GBuffer& b) { b.Attach(kBytes, 6, 32); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // 32 non-NUL bytes cut to 30 leave u and v at 30 and 31, so the two NULs checked after each
    // change must have been written by that change.
    GBuffer b(kBytes, 32);
    b.SetLength(30);
    c.change(b);
    ASSERT_TRUE(b.IsOwned());
    EXPECT_EQ(b.GetData()[b.GetLength()], '\0');
    EXPECT_EQ(b.GetData()[b.GetLength() + 1], '\0');
    EXPECT_EQ(b.CString(), b.GetData());
  }
}

TEST(GBufferTest, LetsThreadsReadOneBufferTogether) {
  // CString and the other const members write nothing: under the thread
  // sanitizer concurrent readers of one buffer are no race.
  static const char kText[] = "12345 shared text";
  GBuffer owned(kText, 17);
  // The result is "678 shared text": ToInt gives 678, and "text" starts at 3 + 1 + 6 + 1 = 11.
  owned.Replace(0, 5, "678", 3);
  GBuffer attached;
  attached.AttachCString(kText);
  GBuffer cut;
  // Five bytes of kText, so ToInt reads 12345; the byte after them is a blank, not a NUL.
  cut.Attach(kText, 5, 18);
  const GBuffer* buffers[] = {&owned, &attached, &cut};
  std::vector<std::thread> readers;
  // One counter per thread, so the threads never write a shared count.
  std::vector<int> wrong(4, 0);
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&, t] {
      for (int i = 0; i < 500; ++i) {
        for (const GBuffer* b : buffers) {
          if (std::strlen(b->CString()) != static_cast<size_t>(b->GetLength()))
            ++wrong[t];
        }
        if (owned.ToInt() != 678 || cut.ToInt() != 12345 || owned.Find(GBuffer("text", 4)) != 11) {
          ++wrong[t];
        }
      }
    });
  }
  for (std::thread& reader : readers)
    reader.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
  EXPECT_EQ(attached.CString(), kText);
}

TEST(GBufferTest, ReadsNoByteBehindAnAttachedCapacity) {
  // Exactly three bytes on the heap: the sanitizer build sees any read of a
  // fourth.
  auto bytes = std::make_unique<char[]>(3);
  std::memcpy(bytes.get(), "abc", 3);
  GBuffer b;
  // Capacity equals length, leaving no room for a terminator, so CString must return a copy.
  b.Attach(bytes.get(), 3, 3);
  EXPECT_STREQ(b.CString(), "abc");
  EXPECT_NE(b.GetData(), bytes.get());
}

TEST(GBufferTest, AssignFromEmptyKeepsMemory) {
  GBuffer b("abcdef", 6);
  const char* data = b.GetData();
  const int capacity = b.GetCapacity();
  // Assigning an empty buffer keeps the memory and capacity and only sets the length to 0.
  b = GBuffer();
  EXPECT_EQ(b.GetLength(), 0);
  EXPECT_EQ(b.GetData(), data);
  EXPECT_EQ(b.GetCapacity(), capacity);
  EXPECT_STREQ(b.CString(), "");
}

TEST(GBufferTest, CStringOfBufferWithoutMemoryIsEmptyText) {
  GBuffer b;
  EXPECT_STREQ(b.CString(), "");
  EXPECT_EQ(b.GetData(), nullptr);
  // Without memory, CStringOrNull gives null where CString gives empty text.
  EXPECT_EQ(b.CStringOrNull(), nullptr);
  EXPECT_STREQ(GBuffer::Empty.CString(), "");
}

TEST(GBufferTest, CStringOrNullCopiesAttachedText) {
  static const char kText[] = "abc";
  GBuffer b;
  b.AttachCString(kText);
  // A writable pointer must not point into constant attached text, so the buffer takes an owned
  // copy.
  char* writable = b.CStringOrNull();
  ASSERT_NE(writable, nullptr);
  EXPECT_NE(writable, kText);
  EXPECT_STREQ(writable, "abc");
  EXPECT_TRUE(b.IsOwned());
}

TEST(GBufferTest, ComparesLengthAndBytes) {
  GBuffer a("abc", 3);
  GBuffer emptyWithMemory("x", 1);
  emptyWithMemory.SetLength(0);
  // Buffers compare by length and bytes, so whether memory exists does not matter.
  EXPECT_EQ(GBuffer(), emptyWithMemory);
  EXPECT_EQ(a, GBuffer("abc"));  // the C-string form keeps its NUL as spare
  EXPECT_NE(a, GBuffer("abd", 3));
  EXPECT_NE(a, GBuffer("ab", 2));
}

TEST(GBufferTest, CutsWithMid) {
  const GBuffer source("abcdef", 6);
  struct Case {
    int start;
    int count;
    const char* expected;
  };
  // A count of -1 runs to the end; any other negative count, and any start at or past the end,
  // gives an empty result. A negative start is clamped to 0, so {-3,2} gives "ab". Each out starts
  // as "previous" to show that Mid replaces its content.
  const Case cases[] = {
      {0, 3, "abc"}, {2, -1, "cdef"}, {4, 10, "ef"}, {6, 1, ""},    {6, -1, ""},
      {7, 1, ""},    {1, -2, ""},     {1, 0, ""},    {-3, 2, "ab"}, {-1, -1, "abcdef"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start << "," << c.count);
    GBuffer out("previous", 8);
    source.Mid(c.start, c.count, out);
    EXPECT_EQ(Text(out), c.expected);
  }
  GBuffer self("abcdef", 6);
  // The output may be the source itself.
  self.Mid(2, 3, self);
  EXPECT_EQ(Text(self), "cde");
}

TEST(GBufferTest, AppendsItsOwnBytes) {
  GBuffer grows("abcd", 4);
  // Length 4 with capacity under 10, so appending 4 more must grow while it reads the buffer's own
  // bytes.
  ASSERT_LT(grows.GetCapacity(), 10);
  grows.Append(grows);
  EXPECT_EQ(Text(grows), "abcdabcd");

  GBuffer fits;
  fits.Reserve(20);
  fits.Append("xyz", 3);
  // Appends bytes taken from its own memory without growing.
  fits.Append(fits.GetData() + 1, 2);
  EXPECT_EQ(Text(fits), "xyzyz");

  GBuffer sum = GBuffer("ab", 2) + GBuffer("cd", 2);
  EXPECT_EQ(Text(sum), "abcd");
}

TEST(GBufferTest, ReplacesRanges) {
  struct Case {
    int position;
    int count;
    const char* data;
    const char* expected;
  };
  // Position is clamped into 0..length, so {-2,1} replaces the first byte and {9,1} appends. Count
  // is clipped at the end, so {4,99} replaces "ef". Each case runs on tight owned memory, on
  // reserved memory and on attached text.
  const Case cases[] = {
      {1, 2, "XYZW", "aXYZWdef"}, {0, 6, "", ""},        {6, 0, "gh", "abcdefgh"},
      {2, 1, "", "abdef"},        {4, 99, "Z", "abcdZ"}, {-2, 1, "_", "_bcdef"},
      {9, 1, "!", "abcdef!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.position << "," << c.count << "," << c.data);
    GBuffer owned("abcdef", 6);
    owned.Replace(c.position, c.count, c.data, static_cast<int>(std::strlen(c.data)));
    EXPECT_EQ(Text(owned), c.expected);

    GBuffer roomy("abcdef", 6);
    roomy.Reserve(64);
    roomy.Replace(c.position, c.count, c.data, static_cast<int>(std::strlen(c.data)));
    EXPECT_EQ(Text(roomy), c.expected);

    GBuffer attached;
    attached.AttachCString("abcdef");
    attached.Replace(c.position, c.count, c.data, static_cast<int>(std::strlen(c.data)));
    EXPECT_EQ(Text(attached), c.expected);
  }
}

TEST(GBufferTest, ReplacesWithItsOwnBytes) {
  GBuffer b("abcdef", 6);
  b.Reserve(64);
  // Replacing 1 byte by 3 shifts the tail two places right, moving "def" from 3 to 5 before it is
  // copied; the expected "defbcdef" shows the original bytes were used.
  b.Replace(0, 1, b.GetData() + 3, 3);  // "def" is moved by the tail shift
  EXPECT_EQ(Text(b), "defbcdef");
  b.Remove(0, 3);
  EXPECT_EQ(Text(b), "bcdef");
}

TEST(GBufferTest, FindsBytesAndUnits) {
  const GBuffer hay("abcabcab", 8);
  struct Case {
    const char* pattern;
    int from;
    int expected;
  };
  // An empty pattern matches at 0 even from 5, and a negative start is clamped to 0 ({"bc",-4}
  // gives 1). A match must fit wholly before the end.
  const Case cases[] = {
      {"", 5, 0},    {"abc", 0, 0},  {"abc", 1, 3},        {"cab", 0, 2}, {"ab", 6, 6},
      {"ab", 7, -1}, {"abd", 0, -1}, {"abcabcabc", 0, -1}, {"bc", -4, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pattern << " from " << c.from);
    EXPECT_EQ(hay.Find(GBuffer(c.pattern, static_cast<int>(std::strlen(c.pattern))), c.from),
              c.expected);
  }
  EXPECT_EQ(GBuffer().Find(GBuffer()), 0);
  EXPECT_EQ(GBuffer().Find(GBuffer("a", 1)), -1);

  const GBuffer abab = Wide("abab");
  // With the third argument true, positions count in 16-bit units: b is found at unit 1, not byte
  // 2.
  EXPECT_EQ(abab.Find(Wide("b"), 0, true), 1);
  EXPECT_EQ(abab.Find(Wide("b"), 2, true), 3);
  EXPECT_EQ(abab.Find(Wide("ba"), 0, true), 1);
  EXPECT_EQ(abab.Find(Wide("bb"), 0, true), -1);
  // A byte-mode match at an odd offset is no unit match.
  GBuffer odd("\x01\x02\x03\x04", 4);
  // "\x02\x03" starts at byte 1, which is not a unit boundary.
  EXPECT_EQ(odd.Find(GBuffer("\x02\x03", 2), 0, false), 1);
  EXPECT_EQ(odd.Find(GBuffer("\x02\x03", 2), 0, true), -1);
}

TEST(GBufferTest, FindsFirstOfAndNotOf) {
  const GBuffer b("  a,b ", 6);
  const uint8_t blanks[] = {' ', ','};
  // b holds blanks at 0, 1 and 5, 'a' at 2, ',' at 3 and 'b' at 4. With an empty set, FindFirstOf
  // finds nothing and FindFirstNotOf returns the start unless the start is at the end. A negative
  // start is clamped to 0.
  EXPECT_EQ(b.FindFirstOf(blanks + 1, 1, 0), 3);
  EXPECT_EQ(b.FindFirstOf(blanks, 2, 3), 3);
  EXPECT_EQ(b.FindFirstOf(blanks, 0, 0), -1);
  EXPECT_EQ(b.FindFirstOf(blanks + 1, 1, 4), -1);
  EXPECT_EQ(b.FindFirstNotOf(blanks, 2, 0), 2);
  EXPECT_EQ(b.FindFirstNotOf(blanks, 2, 5), -1);
  EXPECT_EQ(b.FindFirstNotOf(blanks, 0, 4), 4);
  EXPECT_EQ(b.FindFirstNotOf(blanks, 0, 6), -1);
  EXPECT_EQ(b.FindFirstNotOf(blanks, 2, -3), 2);

  const GBuffer w = Wide("  a,b ");
  const uint16_t units[] = {' ', ','};
  // The same searches on UTF-16 count positions in units.
  EXPECT_EQ(w.FindFirstOf(units + 1, 1, 0), 3);
  EXPECT_EQ(w.FindFirstOf(units, 2, 3), 3);
  EXPECT_EQ(w.FindFirstNotOf(units, 2, 0), 2);
  EXPECT_EQ(w.FindFirstNotOf(units, 2, 5), -1);
  EXPECT_EQ(w.FindFirstNotOf(units, 0, 6), -1);
}

TEST(GBufferTest, FindsUnitsForwardAndBackward) {
  const GBuffer w = Wide("xyxxyx");  // y at 1 and 4
  EXPECT_EQ(w.FindUnit16('y', 0), 1);
  EXPECT_EQ(w.FindUnit16('y', 2), 4);
  EXPECT_EQ(w.FindUnit16('y', 5), -1);
  EXPECT_EQ(w.FindUnit16('y', 6), -1);
  EXPECT_EQ(w.FindUnit16('y', -2), 1);

  const GBuffer v = Wide("..a..a");  // a at 2 and 5
  EXPECT_EQ(v.ReverseFindUnit16('a', 4), 2);
  // Searching backward from 1 finds nothing, since the first a is at 2.
  EXPECT_EQ(v.ReverseFindUnit16('a', 1), -1);
  EXPECT_EQ(v.ReverseFindUnit16('a', 5), 5);
  EXPECT_EQ(v.ReverseFindUnit16('a', 1000), 5);  // clipped to the last unit
  EXPECT_EQ(v.ReverseFindUnit16('a', -1), -1);

  // A trailing odd byte is not half a unit.
  GBuffer oddLength = Wide("ab");
  oddLength.AppendByte('c');
  // Five bytes hold two units; the trailing c is never searched, and the backward start 9 is
  // clipped to unit 1.
  EXPECT_EQ(oddLength.FindUnit16(static_cast<uint16_t>('c'), 2), -1);
  EXPECT_EQ(oddLength.ReverseFindUnit16('b', 9), 1);
}

TEST(GBufferTest, FormatsDoublesWithoutTrailingZeros) {
  char maxText[400];
  std::snprintf(maxText, sizeof maxText, "%.0f", DBL_MAX);
  struct Case {
    double value;
    const char* format;
    std::string expected;
  };
  // Zeros after the decimal point are dropped, and so is the point when nothing follows it; the
  // exponent form keeps its mantissa digits. Infinities print as the full digits of plus or minus
  // DBL_MAX.
  const Case cases[] = {
      {0.5, "%.3f", "0.5"},
      {2.0, "%.2f", "2"},
      {-1.25, "%.4f", "-1.25"},
      {100.0, "%.0f", "100"},
      {1.5e10, "%.2e", "1.50e+10"},
      {HUGE_VAL, "%.0f", maxText},
      {-HUGE_VAL, "%.0f", std::string("-") + maxText},
      {NAN, "%.1f", "nan"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    GBuffer b(c.value, GBuffer(c.format));
    EXPECT_STREQ(b.CString(), c.expected.c_str());
  }
}

TEST(GBufferTest, ConvertsIntegers) {
  for (int value : {0, -5, 42, INT_MAX, INT_MIN}) {
    SCOPED_TRACE(value);
    GBuffer b(value);
    EXPECT_EQ(Text(b), std::to_string(value));
    EXPECT_EQ(b.ToInt(), value);
  }
  // ToInt reads the leading digits and stops at the first other character; an empty buffer gives
  // 0.
  EXPECT_EQ(GBuffer("12abc").ToInt(), 12);
  EXPECT_EQ(GBuffer().ToInt(), 0);
}

TEST(GBufferTest, ReservesAndSetsLengthKeepingBytes) {
  GBuffer b("abc", 3);
  b.Reserve(100);
  // Reserve asks for 100 and adds the two terminator bytes; a later, smaller Reserve keeps 102.
  EXPECT_EQ(b.GetCapacity(), 102);
  EXPECT_EQ(Text(b), "abc");
  b.Reserve(50);
  EXPECT_EQ(b.GetCapacity(), 102);
  b.SetLength(2);
  EXPECT_EQ(Text(b), "ab");
  // A negative length becomes 0.
  b.SetLength(-4);
  EXPECT_EQ(b.GetLength(), 0);
}

TEST(GBufferTest, SwapsAndMovesMemory) {
  GBuffer a("abc", 3);
  GBuffer b;
  const char* data = a.GetData();
  // Swap exchanges the memory blocks themselves, not their bytes.
  a.Swap(b);
  EXPECT_EQ(a.GetData(), nullptr);
  EXPECT_EQ(b.GetData(), data);

  GBuffer moved(std::move(b));
  EXPECT_EQ(moved.GetData(), data);
  // The moved-from buffer is left empty and without memory.
  EXPECT_EQ(b.GetData(), nullptr);
  EXPECT_EQ(b.GetLength(), 0);

  GBuffer target("xyz", 3);
  target = std::move(moved);
  EXPECT_EQ(Text(target), "abc");
}

TEST(GBufferTest, LivesOnThePooledHeap) {
  std::unique_ptr<GBuffer> b(new GBuffer("abc", 3));
  // Appending a C string adds its bytes without the NUL.
  b->Append("def");
  EXPECT_EQ(Text(*b), "abcdef");
}
