/*
 * Tests the process-wide string tables: texts registered per language and looked up by id through
 * the Neutral table and then enUS, ids counting on after -1 entries, the first registration of an
 * id winning, hex texts decoded and line ends converted. SetUp clears every table and reinstalls
 * the defaults, and TearDown clears again, so no test sees another's texts. Register wraps
 * RegisterTable with the WinAnsi encoding name. The last test checks that a text once handed out
 * keeps its address and contents while other threads add strings.
 */
#include "GStringTable.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "GArray.h"
#include "GBuffer.h"
#include "GEncoding.h"
#include "GPlatformEncoding.h"
#include "GSimpleEncoding.h"
#include "GStringUtilities.h"
#include "TestText.h"

namespace {

using test::Utf8;

// Converts the text found to UTF-8 so checks can use narrow literals; an unknown id gives an empty
// string.
std::string Text(unsigned id) {
  return Utf8(GStringTable::GetString(id));
}

void Register(const char* language,
              const std::vector<GStringTableEntry>& entries,
              bool hex = false) {
  // Every test registers in WinAnsi; hex asks RegisterTable to decode each text from hex digits
  // first.
  GStringTable::RegisterTable(GBuffer(language), "WinAnsiEncoding", entries.data(),
                              static_cast<int>(entries.size()), hex);
}

class GStringTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GStringTable::ClearAll();
    GStringTable::InitDefaultTables();
  }
  void TearDown() override { GStringTable::ClearAll(); }
};

TEST_F(GStringTableTest, LooksUpNeutralBeforeDefaultAndGivesEmptyTextForUnknownIds) {
  // Neutral is tried before enUS, so id 5 gives neutral while 6 falls back to enUS; an unknown id
  // returns a reference to the shared GString::Empty.
  Register("enUS", {{5, "default"}, {6, "only default"}});
  Register("Neutral", {{5, "neutral"}});
  EXPECT_EQ(Text(5), "neutral");
  EXPECT_EQ(Text(6), "only default");
  EXPECT_TRUE(GStringTable::GetString(7).IsEmpty());
  EXPECT_EQ(&GStringTable::GetString(7), &GString::Empty);
}

TEST_F(GStringTableTest, CountsOnFromTheLastGivenId) {
  // An id of -1 means one past the previous entry: after 1300 come 1301 and 1302, after 20 comes
  // 21, and a table starting with -1 begins at 0.
  Register("enUS", {{1300, "a"}, {-1, "b"}, {-1, "c"}, {20, "d"}, {-1, "e"}});
  Register("Neutral", {{-1, "zero"}, {-1, "one"}});
  EXPECT_EQ(Text(1300), "a");
  EXPECT_EQ(Text(1301), "b");
  EXPECT_EQ(Text(1302), "c");
  EXPECT_EQ(Text(20), "d");
  EXPECT_EQ(Text(21), "e");
  EXPECT_EQ(Text(0), "zero");
  EXPECT_EQ(Text(1), "one");
}

TEST_F(GStringTableTest, KeepsTheFirstRegistrationOfAnId) {
  Register("enUS", {{10, "first"}});
  Register("enUS", {{10, "second"}, {11, "other"}});
  // AddString for an id already present is ignored as well.
  GStringTable::GetTableForLanguage(GString("enUS"))->AddString(10, GString("third"), nullptr);
  EXPECT_EQ(Text(10), "first");
  EXPECT_EQ(Text(11), "other");
}

TEST_F(GStringTableTest, ListsEachLanguageOnceInOrderOfCreation) {
  GStringTable* german = GStringTable::GetTableForLanguage(GString("deDE"));
  EXPECT_EQ(GStringTable::GetTableForLanguage(GString("deDE")), german);
  GStringTable* neutral = GStringTable::GetTableForLanguage(GString("Neutral"));
  EXPECT_NE(neutral, german);

  // enUS is listed first because InitDefaultTables already made it; asking again for deDE adds
  // nothing, and Neutral does not appear in the list.
  const GArray<GString> languages = GStringTable::GetLanguages();
  ASSERT_EQ(languages.GetCount(), 2);
  EXPECT_EQ(Utf8(languages[0]), "enUS");
  EXPECT_EQ(Utf8(languages[1]), "deDE");
}

TEST_F(GStringTableTest, DecodesHexTextsAndConvertsLineEnds) {
  SetLineEndMode(false, true);
  // In this mode both CRLF and a lone CR become LF.
  Register("enUS", {{1, "a\r\nb\rc"}});
  // The hex digits decode to the bytes 0x41, 0xE9 and 0x42, which are then read in WinAnsi.
  Register("enUS", {{2, "41E942"}}, true);
  EXPECT_EQ(Text(1), "a\nb\nc");
  EXPECT_EQ(Text(2),
            "A\xC3\xA9"
            "B");               // 0xE9 in WinAnsi is U+00E9
  SetLineEndMode(false, true);  // the started framework's mode
}

TEST_F(GStringTableTest, MapsTheFourEncodingNames) {
  const struct {
    const char* name;
    GEncoding* expected;
  } kCases[] = {
      {"WinAnsiEncoding", GWinAnsiEncoding::Get()},
      {"MacRomanEncoding", GMacRomanEncoding::Get()},
      {"UnicodeEncoding", GUnicodeEncoding::Get()},
      {"ShiftJISEncoding", GPlatformEncoding::GetJapaneseEncoding()},
      {"UTF-8Encoding", nullptr},
      {"winansiencoding", nullptr},
      {"", nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Only the four exact names map; other names, another case and the empty name give null.
    EXPECT_EQ(GStringTable::EncodingFromName(c.name), c.expected);
  }
  EXPECT_NE(GStringTable::EncodingFromName("ShiftJISEncoding"), nullptr);
  EXPECT_EQ(GStringTable::EncodingFromName(nullptr), nullptr);

  const GStringTableEntry entry{3, "x"};
  // With an unknown encoding name nothing is registered.
  GStringTable::RegisterTable(GBuffer("enUS"), "NoSuchEncoding", &entry, 1, false);
  EXPECT_TRUE(GStringTable::GetString(3).IsEmpty());
}

TEST_F(GStringTableTest, ClearAllForgetsTablesAndLanguages) {
  Register("enUS", {{1, "one"}});
  GStringTable::ClearAll();
  EXPECT_TRUE(GStringTable::GetString(1).IsEmpty());
  EXPECT_EQ(GStringTable::GetLanguages().GetCount(), 0);
}

TEST_F(GStringTableTest, HandsOutStableTextsWhileOtherThreadsRegister) {
  // The reference is taken before the writers start and must still name the same object with the
  // same text after thousands of additions have grown the tables.
  Register("enUS", {{0, "kept"}});
  const GString& kept = GStringTable::GetString(0);

  // Each writer registers enough ids to grow the tables many times over.
  constexpr int kWriters = 3;
  constexpr int kIdsPerWriter = 3000;
  std::atomic<bool> failed{false};
  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w) {
    threads.emplace_back([w] {
      GStringTable* table = GStringTable::GetTableForLanguage(GString(w == 0 ? "enUS" : "frFR"));
      for (int i = 1; i <= kIdsPerWriter; ++i) {
        // Writer 0 fills enUS and writers 1 and 2 fill frFR, with disjoint ids 1 to 3000, 3001 to
        // 6000 and 6001 to 9000.
        table->AddString(static_cast<unsigned>(w * kIdsPerWriter + i), GString("text"), nullptr);
      }
    });
  }
  // The reader accepts only an empty text or one of the two registered texts; anything else marks
  // the run failed.
  threads.emplace_back([&failed] {
    for (int i = 0; i < 20000; ++i) {
      if (Utf8(GStringTable::GetString(0)) != "kept")
        failed = true;
      const GString& maybe = GStringTable::GetString(static_cast<unsigned>(i % kIdsPerWriter));
      if (!maybe.IsEmpty() && Utf8(maybe) != "text" && Utf8(maybe) != "kept")
        failed = true;
    }
  });
  for (std::thread& thread : threads)
    thread.join();

  EXPECT_FALSE(failed);
  EXPECT_EQ(Utf8(kept), "kept");
  EXPECT_EQ(&GStringTable::GetString(0), &kept);
  // Id 3000 is writer 0's last one in enUS.
  EXPECT_EQ(Text(kIdsPerWriter), "text");
}

}  // namespace
