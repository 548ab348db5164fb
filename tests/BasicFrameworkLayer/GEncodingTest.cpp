/*
 * Checks the framework's text encodings through the shared GEncoding interface. It covers
 * conversion between every pair of built-in and platform encodings, the status bits a two-step
 * conversion returns, the exact names each encoding answers to, and the reference-counted
 * singletons behind each Get. The fixture gathers the encodings afresh on each call, so a test
 * that swaps singletons through Set, ReleaseSingletons or CreateSingletons changes what later Get
 * calls return in the same process. Tests that replace a singleton therefore put the original back
 * or recreate the set.
 */
#include "GEncoding.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "GBuffer.h"
#include "GCharCode.h"
#include "GPlatformEncoding.h"
#include "GSimpleEncoding.h"
#include "PMacPlatformEncoding.h"
#include "TestBuffers.h"

namespace {

using test::Bytes;
using test::BytesOf;
using test::TextOf;
using test::Units;

class GEncodingTest : public ::testing::Test {
 protected:
  // Returns eight encodings: the five built-in singletons, the system and Japanese platform
  // encodings, and a MacRoman encoding from the platform factory. The static_cast takes it for
  // granted that the installed factory is a PMacPlatformEncodingFactory.
  static std::vector<GEncoding*> AllEncodings() {
    auto* factory = static_cast<PMacPlatformEncodingFactory*>(GPlatformEncodingFactory::Get());
    return {GASCIIEncoding::Get(),
            GUTF8Encoding::Get(),
            GUnicodeEncoding::Get(),
            GMacRomanEncoding::Get(),
            GWinAnsiEncoding::Get(),
            GPlatformEncoding::GetSystemEncoding(),
            GPlatformEncoding::GetJapaneseEncoding(),
            factory->GetEncoding(PMacPlatformEncoding::kMacRoman)};
  }
};

// Records its own deletion.
class TrackedASCIIEncoding : public GASCIIEncoding {
 public:
  explicit TrackedASCIIEncoding(bool* deleted) : deleted_(deleted) {}
  // Runs only when the last reference is released, which is how the tests see whether Set or
  // ReleaseSingletons let go of the object.
  ~TrackedASCIIEncoding() override { *deleted_ = true; }

 private:
  // Owned by the test and written by the destructor, so the flag must outlive the encoding.
  bool* deleted_;
};

// Each of the 64 source/target pairs must turn an empty buffer into an empty output with
// kComplete. The output starts as {9, 9}, so a conversion that leaves it untouched fails the
// length check.
TEST_F(GEncodingTest, ConvertsEmptyInputCleanlyInEveryDirection) {
  for (GEncoding* target : AllEncodings()) {
    for (GEncoding* source : AllEncodings()) {
      SCOPED_TRACE(TextOf(source->GetName()) + " to " + TextOf(target->GetName()));
      GBuffer out = Bytes({9, 9});
      EXPECT_EQ(target->ConvertFrom(GBuffer(), source, out), GEncoding::kComplete);
      EXPECT_EQ(out.GetLength(), 0);
    }
  }
}

TEST_F(GEncodingTest, CombinesTheStatusesOfTwoStepConversions) {
  auto* factory = static_cast<PMacPlatformEncodingFactory*>(GPlatformEncodingFactory::Get());
  GCustomEncoding* macRoman = factory->GetEncoding(PMacPlatformEncoding::kMacRoman);
  GUTF8Encoding* utf8 = GUTF8Encoding::Get();
  GASCIIEncoding* ascii = GASCIIEncoding::Get();

  GBuffer out;
  // First step substitutes, second is clean: 2 | 1.
  EXPECT_EQ(ascii->ConvertToWinAnsi(Bytes({0x41, 0x80}), GWinAnsiEncoding::Get(), out), 3);
  EXPECT_EQ(BytesOf(out), (std::vector<uint8_t>{0x41, 0x40}));
  // First step clean, second substitutes: 1 | 2.
  EXPECT_EQ(utf8->ConvertToMacRoman(Bytes({0xE2, 0x82, 0xAC}), nullptr, out), 3);
  EXPECT_EQ(BytesOf(out), (std::vector<uint8_t>{0x40}));
  // The same character becomes the one byte 0xA0 in PDFDoc with status 1 alone, so no substitution
  // bit is set.
  EXPECT_EQ(utf8->ConvertToPDFDoc(Bytes({0xE2, 0x82, 0xAC}), nullptr, out), 1);
  EXPECT_EQ(BytesOf(out), (std::vector<uint8_t>{0xA0}));
  // A platform target converts only a leading part (2) or nothing (4).
  EXPECT_EQ(utf8->ConvertToCustom(Bytes({0x41, 0xE4, 0xB8, 0x80}), macRoman, out), 3);
  EXPECT_EQ(BytesOf(out), (std::vector<uint8_t>{0x41}));
  // Nothing converts here, so bit 4 joins the clean first step's 1, giving 5.
  EXPECT_EQ(utf8->ConvertToCustom(Bytes({0xE4, 0xB8, 0x80}), macRoman, out), 5);
  // 0x80 is substituted in the first step, and the resulting '@' then converts cleanly, so the
  // status is 2 | 1 rather than a platform failure.
  EXPECT_EQ(ascii->ConvertToCustom(Bytes({0x80}), macRoman, out), 3);
  // First step fails: out is not touched.
  out = Bytes({7, 7, 7});
  // 0xC3 opens a two-byte UTF-8 sequence that has no second byte, so decoding fails with 4 before
  // the target is reached.
  EXPECT_EQ(utf8->ConvertToASCII(Bytes({0x41, 0xC3}), ascii, out), 4);
  EXPECT_EQ(BytesOf(out), (std::vector<uint8_t>{7, 7, 7}));
  // 0xFF never occurs in UTF-8, so the first step fails and the platform target is never asked.
  EXPECT_EQ(utf8->ConvertToCustom(Bytes({0xFF}), macRoman, out), 4);
  EXPECT_EQ(BytesOf(out), (std::vector<uint8_t>{7, 7, 7}));
}

TEST_F(GEncodingTest, NamesTheBuiltInEncodingsByteExactly) {
  const struct {
    GEncoding* encoding;
    const char* name;
  } cases[] = {
      {GASCIIEncoding::Get(), "ASCIIEncoding"},     {GUTF8Encoding::Get(), "UTF-8Encoding"},
      {GUnicodeEncoding::Get(), "UnicodeEncoding"}, {GMacRomanEncoding::Get(), "MacRomanEncoding"},
      {GWinAnsiEncoding::Get(), "WinAnsiEncoding"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TextOf(c.encoding->GetName()), c.name);
    // IsNamed compares bytes exactly: the name matches as written, and the lower-cased copy
    // checked below must not match.
    EXPECT_TRUE(c.encoding->IsNamed(GBuffer(c.name, static_cast<int>(strlen(c.name)))));
    std::string lower = c.name;
    for (char& ch : lower)
      ch = static_cast<char>(tolower(ch));
    EXPECT_FALSE(c.encoding->IsNamed(GBuffer(lower.data(), static_cast<int>(lower.size()))));
  }
  // Every '@' (0x40) that the substituting conversions above produce comes from this character.
  EXPECT_EQ(GEncoding::GetSubstitutionChar(), '@');
}

TEST_F(GEncodingTest, ReplacesSingletonsAndKeepsObjectsThatAreStillHeld) {
  GASCIIEncoding* original = GASCIIEncoding::Get();
  original->AddRef();  // the test's own reference, so it can be put back

  bool firstDeleted = false;
  bool secondDeleted = false;
  auto* first = new TrackedASCIIEncoding(&firstDeleted);
  // From here on, Get returns the tracked object instead of the original.
  GASCIIEncoding::Set(first);
  EXPECT_EQ(GASCIIEncoding::Get(), first);

  first->AddRef();  // held elsewhere, like a string would
  // Replacing the singleton drops only the singleton's own reference. The AddRef above keeps first
  // alive, so it can still convert.
  GASCIIEncoding::Set(new TrackedASCIIEncoding(&secondDeleted));
  EXPECT_FALSE(firstDeleted);
  GBuffer out;
  EXPECT_EQ(first->ConvertToUnicode(Bytes({0x41}), GUnicodeEncoding::Get(), out), 1);
  // This drops the last reference, so first is deleted and its flag is set.
  first->Release();
  EXPECT_TRUE(firstDeleted);

  GASCIIEncoding::Set(original);  // releases the second
  EXPECT_TRUE(secondDeleted);
  // This drops the test's extra reference. The singleton still holds original, so Get returns it
  // unchanged.
  original->Release();
  EXPECT_EQ(GASCIIEncoding::Get(), original);
}

TEST_F(GEncodingTest, FailsLoudlyWhenAnEncodingIsUsedWithoutSetUp) {
  // Each statement runs in a child process, so the Set(nullptr) and ReleaseSingletons calls inside
  // them leave this process's singletons in place. Each expected text is matched as a regular
  // expression against the child's error output.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        GASCIIEncoding::Set(nullptr);
        GASCIIEncoding::Get();
      },
      "GASCIIEncoding used while the encodings are not set up");
  EXPECT_DEATH(
      {
        GEncoding::ReleaseSingletons();
        GUnicodeEncoding::Get();
      },
      "not set up");
  EXPECT_DEATH(
      {
        GPlatformEncodingFactory::Set(nullptr);
        GPlatformEncoding::GetSystemEncoding();
      },
      "GPlatformEncodingFactory used");
}

TEST_F(GEncodingTest, TellsGlyphNamesAndTerminatedLengths) {
  GBuffer name = Bytes({1});
  // A code with no glyph name yields false and also empties name, which began with one byte.
  EXPECT_FALSE(GASCIIEncoding::Get()->HasGlyphName(GCharCode(uint8_t{0x01}), name));
  EXPECT_EQ(name.GetLength(), 0);
  EXPECT_TRUE(GUTF8Encoding::Get()->HasGlyphName(GCharCode(uint8_t{0x41}), name));
  EXPECT_EQ(TextOf(name), "A");
  // Counts bytes up to the first zero. That is the two bytes of é; the 'x' after the zero is not
  // counted.
  EXPECT_EQ(GUTF8Encoding::Get()->TerminatedLength("\xC3\xA9\0x"), 2);
  const uint16_t units[] = {0x41, 0x42, 0x00};
  // For 16-bit units the length comes back in bytes: two units before the zero give 4.
  EXPECT_EQ(GUnicodeEncoding::Get()->TerminatedLength(units), 4);
}

TEST_F(GEncodingTest, ReleasesAndRecreatesTheSingletons) {
  bool deleted = false;
  auto* held = new TrackedASCIIEncoding(&deleted);
  GASCIIEncoding::Set(held);
  // This reference keeps the replaced singleton alive through ReleaseSingletons.
  held->AddRef();
  GEncoding::ReleaseSingletons();
  EXPECT_FALSE(deleted);  // a holder keeps it alive after shut-down
  held->Release();
  EXPECT_TRUE(deleted);
  // Fresh singletons are back in place, so WinAnsi maps U+20AC to 0x80 with status 1.
  GEncoding::CreateSingletons();
  GBuffer out;
  EXPECT_EQ(GWinAnsiEncoding::Get()->ConvertFrom(Units({0x20AC}), GUnicodeEncoding::Get(), out), 1);
  EXPECT_EQ(BytesOf(out), (std::vector<uint8_t>{0x80}));
}

}  // namespace
