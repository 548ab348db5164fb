/*
 * Tests the platform encodings that PMacPlatformEncodingFactory hands out, each known by a 32-bit
 * number. The factory caches one instance per number, even across threads, and the system and
 * Japanese encodings come from that same cache. An encoding decodes bytes to UTF-16 units, encodes
 * them back, maps codes to glyph names and normalizes to composed form. A conversion returns 1 on
 * full success, 2 when only a leading part could be encoded, and 4 on failure with an empty
 * output. The last tests check per-thread conversion state and that a held encoding outlives its
 * factory.
 */
#include "PMacPlatformEncoding.h"

#include <cstdint>
#include <set>
#include <thread>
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

class PMacPlatformEncodingTest : public ::testing::Test {
 protected:
  // Returns the global factory as the Mac type, which gives access to GetEncoding by number.
  static PMacPlatformEncodingFactory* Factory() {
    return static_cast<PMacPlatformEncodingFactory*>(GPlatformEncodingFactory::Get());
  }
};

TEST_F(PMacPlatformEncodingTest, CachesOneEncodingPerNumber) {
  PMacPlatformEncodingFactory* factory = Factory();
  // Repeated requests for one number give the same pointer, and different numbers give different
  // ones. The system encoding is the one for kUTF8, and the Japanese one is number 1.
  EXPECT_EQ(GPlatformEncoding::GetSystemEncoding(), GPlatformEncoding::GetSystemEncoding());
  EXPECT_EQ(GPlatformEncoding::GetSystemEncoding(),
            factory->GetEncoding(PMacPlatformEncoding::kUTF8));
  EXPECT_EQ(GPlatformEncoding::GetJapaneseEncoding(), factory->GetEncoding(1));
  EXPECT_EQ(factory->GetEncoding(0), factory->GetEncoding(0));
  EXPECT_NE(factory->GetEncoding(0), factory->GetEncoding(1));
}

TEST_F(PMacPlatformEncodingTest, NamesEncodingsByTheirNumber) {
  PMacPlatformEncoding* macRoman = Factory()->GetEncoding(0);
  // A name is a fixed prefix followed by the encoding's number in decimal digits.
  EXPECT_EQ(TextOf(macRoman->GetName()), "MacPlatformEncoding_TextEncoding0");
  EXPECT_TRUE(macRoman->IsNamed(GBuffer("MacPlatformEncoding_TextEncoding0", 33)));
  EXPECT_EQ(TextOf(Factory()->GetEncoding(1)->GetName()), "MacPlatformEncoding_TextEncoding1");
  EXPECT_EQ(TextOf(GPlatformEncoding::GetSystemEncoding()->GetName()),
            "MacPlatformEncoding_TextEncoding134217984");
}

TEST_F(PMacPlatformEncodingTest, DecodesValidBytesAndFailsOnInvalidOnes) {
  struct Case {
    const char* what;
    uint32_t number;
    std::vector<uint8_t> bytes;
    std::vector<uint16_t> units;
    int status;
  };
  const Case cases[] = {
      {"Shift_JIS hiragana", 1, {0x82, 0xA0}, {0x3042}, 1},
      {"Shift_JIS mixed", 1, {0x41, 0x88, 0x9F}, {0x41, 0x4E9C}, 1},
      {"Shift_JIS truncated", 1, {0x41, 0x82}, {}, 4},
      {"MacRoman", 0, {0x8E, 0xDB}, {0x00E9, 0x20AC}, 1},
      {"UTF-8 pair", PMacPlatformEncoding::kUTF8, {0xF0, 0x9F, 0x98, 0x80}, {0xD83D, 0xDE00}, 1},
      {"UTF-8 invalid", PMacPlatformEncoding::kUTF8, {0x41, 0xC3}, {}, 4},
      {"empty", 1, {}, {}, 1},
      {"unknown number", 0x7777, {0x41}, {}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // One unit is put in first, so each case shows the output is replaced. A failure leaves it
    // empty: for {0x41, 0x82} the result is 4 with no units, although 0x41 alone would decode.
    GBuffer out = Units({0x1234});
    // An unknown number such as 0x7777 still yields an encoding, but its conversions fail with 4.
    EXPECT_EQ(Factory()->GetEncoding(c.number)->ConvertToUnicode(Bytes(c.bytes), nullptr, out),
              c.status);
    EXPECT_EQ(UnitsOf(out), c.units);
  }
}

// Encoding, unlike decoding, keeps the part before the first unit the target lacks. For example,
// {0x41, 0x4E00, 0x42} in encoding 0 gives {0x41} with 2. With no such part, the result is 4 and
// the output is empty.
TEST_F(PMacPlatformEncodingTest, EncodesTheLeadingPartThatTheTargetCanHold) {
  struct Case {
    const char* what;
    uint32_t number;
    std::vector<uint16_t> units;
    std::vector<uint8_t> bytes;
    int status;
  };
  const Case cases[] = {
      {"MacRoman ascii", 0, {0x41}, {0x41}, 1},
      {"MacRoman prefix", 0, {0x41, 0x4E00, 0x42}, {0x41}, 2},
      {"MacRoman nothing", 0, {0x4E00}, {}, 4},
      {"Shift_JIS", 1, {0x3042, 0x41}, {0x82, 0xA0, 0x41}, 1},
      {"UTF-8 pair", PMacPlatformEncoding::kUTF8, {0xD83D, 0xDE00}, {0xF0, 0x9F, 0x98, 0x80}, 1},
      {"UTF-8 lone surrogate", PMacPlatformEncoding::kUTF8, {0x41, 0xD83D}, {0x41}, 2},
      {"empty", 0, {}, {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GBuffer out = Bytes({9, 9});
    EXPECT_EQ(Factory()->GetEncoding(c.number)->ConvertFromUnicode(Units(c.units), out), c.status);
    EXPECT_EQ(BytesOf(out), c.bytes);
  }
  // Through ConvertFrom: the glyph-name retry finds no code either and the
  // converted prefix stays.
  GBuffer out;
  EXPECT_EQ(
      Factory()->GetEncoding(0)->ConvertFrom(Units({0x41, 0x4E00}), GUnicodeEncoding::Get(), out),
      2);
  EXPECT_EQ(BytesOf(out), (std::vector<uint8_t>{0x41}));
}

TEST_F(PMacPlatformEncodingTest, MapsCodesToGlyphNamesAndBack) {
  GPlatformEncoding* japanese = GPlatformEncoding::GetJapaneseEncoding();
  GBuffer name;
  // A two-byte code is named by its Unicode glyph name, and a one-byte code is named like ASCII.
  japanese->GetGlyphName(GCharCode(uint16_t{0x82A0}), name);
  EXPECT_EQ(TextOf(name), "ahiragana");
  japanese->GetGlyphName(GCharCode(uint8_t{0x41}), name);
  EXPECT_EQ(TextOf(name), "A");
  // A default GCharCode has length 0, and name, which held A, is cleared.
  japanese->GetGlyphName(GCharCode(), name);
  EXPECT_EQ(name.GetLength(), 0);

  GCharCode code;
  japanese->GetCharCode(GBuffer("ahiragana", 9), code);
  EXPECT_EQ(code.GetValue(), 0x82A0u);
  // Encoding 0 finds no code for ahiragana and leaves a length-0 code.
  Factory()->GetEncoding(0)->GetCharCode(GBuffer("ahiragana", 9), code);
  EXPECT_EQ(code.GetLength(), 0);
  GPlatformEncoding::GetSystemEncoding()->GetCharCode(GBuffer("Euro", 4), code);
  // The UTF-8 system encoding packs a character's bytes into the value: Euro becomes the three
  // bytes 0xE2 0x82 0xAC, and that code names back to Euro.
  EXPECT_EQ(code.GetValue(), 0xE282ACu);
  GPlatformEncoding::GetSystemEncoding()->GetGlyphName(code, name);
  EXPECT_EQ(TextOf(name), "Euro");
}

TEST_F(PMacPlatformEncodingTest, NormalizesToCompositionForm) {
  GBuffer text = Units({0x41, 0x030A});
  // The units are normalized in place whatever encoding makes the call; an empty buffer stays
  // empty.
  GPlatformEncoding::GetSystemEncoding()->NormalizeUnicode(text);
  EXPECT_EQ(UnitsOf(text), (std::vector<uint16_t>{0x00C5}));
  GBuffer empty;
  GPlatformEncoding::GetJapaneseEncoding()->NormalizeUnicode(empty);
  EXPECT_EQ(empty.GetLength(), 0);
}

TEST_F(PMacPlatformEncodingTest, KeepsNormalizingWhileAnyEncodingLives) {
  // A second encoding that comes and goes must not take the routine along.
  auto* extra = new PMacPlatformEncoding(0);
  extra->AddRef();
  extra->Release();
  // The system encoding must still normalize after the extra encoding's references are released.
  GBuffer text = Units({0x65, 0x0301});
  GPlatformEncoding::GetSystemEncoding()->NormalizeUnicode(text);
  EXPECT_EQ(UnitsOf(text), (std::vector<uint16_t>{0x00E9}));
}

TEST_F(PMacPlatformEncodingTest, MakesOneEncodingPerNumberAcrossThreads) {
  // Eight threads ask for the same 64 numbers in the same order, mixed with system-encoding
  // lookups. Identical lists with 64 distinct pointers show that concurrent first requests make
  // only one instance per number.
  PMacPlatformEncodingFactory* factory = Factory();
  constexpr int kThreads = 8;
  std::vector<std::vector<PMacPlatformEncoding*>> seen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (uint32_t number = 0x1000; number < 0x1040; ++number) {
        seen[t].push_back(factory->GetEncoding(number));
        GPlatformEncoding::GetSystemEncoding();
      }
    });
  }
  for (std::thread& thread : threads)
    thread.join();
  for (int t = 1; t < kThreads; ++t)
    EXPECT_EQ(seen[t], seen[0]);
  EXPECT_EQ(std::set<PMacPlatformEncoding*>(seen[0].begin(), seen[0].end()).size(), 64u);
}

TEST_F(PMacPlatformEncodingTest, ConvertsOnManyThreadsAfterFailedConversions) {
  // Each thread keeps its own descriptors: a conversion that stopped at a bad
  // character must not disturb the next one on the same descriptor, and the
  // descriptors go with their thread (the leak checker sees any left open).
  PMacPlatformEncoding* japanese = Factory()->GetEncoding(1);
  PMacPlatformEncoding* macRoman = Factory()->GetEncoding(0);
  PMacPlatformEncoding* utf8 = Factory()->GetEncoding(PMacPlatformEncoding::kUTF8);
  constexpr int kThreads = 6;
  std::vector<int> failures(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      GBuffer out;
      for (int i = 0; i < 300; ++i) {
        // Each round on the shared encodings runs a failing decode, a good decode, a partial
        // encode, a UTF-8 encode and a failing UTF-8 decode. Any wrong status or output counts as
        // one failure for the thread.
        bool right = japanese->ConvertToUnicode(Bytes({0x41, 0x82}), nullptr, out) == 4 &&
                     out.GetLength() == 0;
        right = right && japanese->ConvertToUnicode(Bytes({0x82, 0xA0}), nullptr, out) == 1 &&
                UnitsOf(out) == std::vector<uint16_t>{0x3042};
        right = right && macRoman->ConvertFromUnicode(Units({0x41, 0x4E00, 0x42}), out) == 2 &&
                BytesOf(out) == std::vector<uint8_t>{0x41};
        right = right && utf8->ConvertFromUnicode(Units({0xE9}), out) == 1 &&
                BytesOf(out) == std::vector<uint8_t>{0xC3, 0xA9};
        right = right && utf8->ConvertToUnicode(Bytes({0x41, 0xC3}), nullptr, out) == 4;
        // Each thread writes only its own slot, and the counts are compared after every thread has
        // joined.
        if (!right)
          ++failures[t];
      }
    });
  }
  for (std::thread& thread : threads)
    thread.join();
  EXPECT_EQ(failures, std::vector<int>(kThreads, 0));
}

TEST_F(PMacPlatformEncodingTest, ReleasesItsEncodingsWithTheFactory) {
  // This factory is separate from the global one. Deleting it releases its cached encodings, yet
  // the encoding with an extra reference still converts until its own Release.
  auto* factory = new PMacPlatformEncodingFactory;
  PMacPlatformEncoding* held = factory->GetEncoding(1);
  held->AddRef();  // like a string holding it
  // These calls also fill this factory's Japanese and system entries before it is deleted.
  factory->GetJapaneseEncoding();
  factory->GetSystemEncoding();
  delete factory;
  GBuffer out;
  EXPECT_EQ(held->ConvertToUnicode(Bytes({0x82, 0xA0}), nullptr, out), 1);
  held->Release();
}

}  // namespace
