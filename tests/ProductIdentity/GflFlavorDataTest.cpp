// Tests of the version record: its version text, what it publishes, the
// process-wide record and the application date.
#include "GflFlavorData.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include <QString>

#include "GDateTime.h"
#include "GFileSystem.h"
#include "GStringTable.h"
#include "GStringUtilities.h"
#include "TestEnvironment.h"
#include "TestExceptions.h"
#include "TestFramework.h"
#include "TestQtPrinters.h"

namespace {

// Converts framework text to QString so comparisons print readably through TestQtPrinters.
QString Text(const GString& text) {
  return GStringToQString(text);
}

// Reads the current text under id from the string table.
QString Published(unsigned id) {
  return Text(GStringTable::GetString(id));
}

// The record the watchdog's command line builds, with the given names.
GflFlavorData* MakeWatchdogRecord(const char* fullName, const char* name) {
  return new GflFlavorData(GBuffer(fullName), GBuffer(name), GBuffer(name), GBuffer(),
                           GBuffer("NVD"), 9, 300, ReleaseTypeFromWord(kGflReleaseWord), 0, 243215,
                           1, GString::Empty);
}

// Only the four version fields vary; everything else is fixed filler.
GflFlavorData MakeVersion(int major, int update, int releaseType, int releaseTypeNumber) {
  return GflFlavorData(GBuffer("F"), GBuffer("N"), GBuffer("S"), GBuffer(), GBuffer("NVD"), major,
                       update, releaseType, releaseTypeNumber, 1, 1, GString::Empty);
}

class GflFlavorDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::EnsureEncodings();
    // Each test starts from empty tables: the first text under an id wins.
    GStringTable::ClearAll();
    GStringTable::InitDefaultTables();
    oldPrefix_ = GStringTable::GetStringFilePrefix();
  }

  void TearDown() override {
    // Passing nullptr deletes the installed record (see InstallsAndDeletesTheProcessRecord), so no
    // record leaks into the next test.
    SetFlavorData(nullptr);
    GflFlavorData::SetModulePathForTesting(std::nullopt);
    GFileSystem::SetApplicationPathForTesting(GPathName());
    GStringTable::SetStringFilePrefix(oldPrefix_);
  }

  GString oldPrefix_;
};

// The major version is two digits, zero-padded. The update appears as update/100 only when it is
// 100 or more: 350 shows 3, 99 shows nothing, 1250 shows 12. Types 1, 2 and 3 append Alpha, Beta
// or RC with the type number; types 4 and 5 append nothing.
TEST_F(GflFlavorDataTest, BuildsTheVersionText) {
  const struct {
    int major;
    int update;
    int releaseType;
    int releaseTypeNumber;
    const char* expected;
  } kCases[] = {
      {9, 300, 4, 0, "09, update 3"},
      {10, 0, 4, 0, "10"},
      {0, 0, 4, 0, "00"},
      {9, 99, 4, 0, "09"},
      {9, 350, 4, 0, "09, update 3"},
      {9, 300, 2, 1, "09, update 3 Beta 1"},
      {9, 300, 1, 0, "09, update 3 Alpha 0"},
      {9, 300, 3, 2, "09, update 3 RC 2"},
      {9, 300, 5, 7, "09, update 3"},
      {12, 1250, 3, 10, "12, update 12 RC 10"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.expected);
    // The text starts as "stale", so an exact match shows the getter replaces the text instead of
    // appending to it.
    GString text("stale");
    MakeVersion(c.major, c.update, c.releaseType, c.releaseTypeNumber).GetVersionText(text);
    EXPECT_EQ(Text(text), c.expected);
  }
}

TEST_F(GflFlavorDataTest, ReleaseWordGivesReleaseType) {
  const struct {
    const char* word;
    int type;
  } kCases[] = {{"alpha", 1}, {"BeTa", 2}, {"beta", 2},  {"RC", 3},
                {"rc1", 4},   {"", 4},     {nullptr, 4}, {"final", 4}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.word ? c.word : "(null)");
    EXPECT_EQ(ReleaseTypeFromWord(c.word), c.type);
  }
  EXPECT_EQ(ReleaseTypeFromWord(kGflReleaseWord), kReleaseTypeFinal);
}

// Installing the record fills the Neutral table: the full name under 2000000 and 2000009, the
// short name under 2000001 unless a text is already there, the code under 2000002, and the version
// text under 2000003 and 2000010. Ids 2000004 to 2000008 stay empty.
TEST_F(GflFlavorDataTest, PublishesNamesAndVersionInTheNeutralTable) {
  // An earlier text under an id stays.
  GStringTable::GetTableForLanguage(GString("Neutral"))
      ->AddString(kFlavorShortNameId, GString("Earlier"), nullptr);
  // An accented name passes through as UTF-8, not as '@'.
  const QString fullName = QString::fromUtf8("Société Ærø FullNorvik Watchdog");
  const QByteArray fullNameBytes = fullName.toUtf8();
  SetFlavorData(MakeWatchdogRecord(fullNameBytes.constData(), "FullNorvik Watchdog"));

  EXPECT_EQ(Published(2000000), fullName);
  EXPECT_EQ(Published(2000009), fullName);
  EXPECT_EQ(Published(2000001), "Earlier");
  EXPECT_EQ(Published(2000002), "NVD");
  EXPECT_EQ(Published(2000003), "09, update 3");
  EXPECT_EQ(Published(2000010), "09, update 3");
  EXPECT_TRUE(Published(2000008).isEmpty());
  for (unsigned id = 2000004; id <= 2000007; ++id)
    EXPECT_TRUE(Published(id).isEmpty()) << id;
  EXPECT_EQ(Text(GStringTable::GetStringFilePrefix()), "NVD");

  const GflFlavorData* record = GetFlavorData();
  ASSERT_NE(record, nullptr);
  GString text;
  record->GetFullName(text);
  EXPECT_EQ(Text(text), fullName);
  record->GetName(text);
  EXPECT_EQ(Text(text), "FullNorvik Watchdog");
  record->GetShortName(text);
  EXPECT_EQ(Text(text), "FullNorvik Watchdog");
  GBuffer shortName;
  record->GetShortNameBuffer(shortName);
  EXPECT_EQ(shortName, GBuffer("FullNorvik Watchdog"));
  record->GetBuildDate(text);
  EXPECT_EQ(Text(text), kGflBuildDate);
  EXPECT_EQ(record->GetMajorVersion(), 9);
  EXPECT_EQ(record->GetUpdateVersion(), 300);
  EXPECT_EQ(record->GetReleaseType(), 4);
  EXPECT_EQ(record->GetReleaseTypeNumber(), 0);
  EXPECT_EQ(record->GetBuildNumber(), 243215);
  EXPECT_EQ(record->GetFlavorId(), 1);
}

// The code and the file prefix change, but text already published under 2000002 keeps "NVD".
TEST_F(GflFlavorDataTest, NewApplicationCodeChangesOnlyTheCodeAndPrefix) {
  SetFlavorData(MakeWatchdogRecord("Corvane FullNorvik Watchdog", "FullNorvik Watchdog"));
  GetFlavorData()->SetApplicationCode(GBuffer("XYZ"));
  GString code;
  GetFlavorData()->GetApplicationCode(code);
  EXPECT_EQ(Text(code), "XYZ");
  EXPECT_EQ(Text(GStringTable::GetStringFilePrefix()), "XYZ");
  EXPECT_EQ(Published(2000002), "NVD");
}

// SetFlavorData owns the record. Installing another deletes the previous one, and nullptr deletes
// the current one, so the count reaches 1 and then 2. The virtual destructor lets Counted count
// these deletions.
TEST_F(GflFlavorDataTest, InstallsAndDeletesTheProcessRecord) {
  struct Counted : GflFlavorData {
    explicit Counted(int* deletions)
        : GflFlavorData(GBuffer("F"),
                        GBuffer("N"),
                        GBuffer("S"),
                        GBuffer(),
                        GBuffer("NVD"),
                        9,
                        300,
                        4,
                        0,
                        1,
                        1,
                        GString::Empty),
          deletions_(deletions) {}
    ~Counted() override { ++*deletions_; }
    int* deletions_;
  };
  EXPECT_EQ(GetFlavorData(), nullptr);
  int deletions = 0;
  auto* first = new Counted(&deletions);
  SetFlavorData(first);
  EXPECT_EQ(GetFlavorData(), first);
  SetFlavorData(new Counted(&deletions));
  EXPECT_EQ(deletions, 1);
  SetFlavorData(nullptr);
  EXPECT_EQ(deletions, 2);
  EXPECT_EQ(GetFlavorData(), nullptr);
}

TEST_F(GflFlavorDataTest, DeletingTheRecordDumpsTheStringFiles) {
  const std::string root = test::MakeTempDir("flavor");
  std::filesystem::create_directories(root + "/Watchdog.app/Contents/MacOS");
  GFileSystem::SetApplicationPathForTesting(GPathName((root + "/Watchdog.app").c_str()));
  // An empty .prefs file is created beside the bundle; no StringFiles folder exists until the
  // record is deleted.
  std::ofstream(root + "/CorvaneStringFiles.prefs").close();

  SetFlavorData(MakeWatchdogRecord("Corvane FullNorvik/Watchdog", "FullNorvik Watchdog"));
  EXPECT_FALSE(std::filesystem::exists(root + "/StringFiles"));
  SetFlavorData(nullptr);

  std::vector<std::string> runs;
  for (const auto& entry : std::filesystem::directory_iterator(root + "/StringFiles"))
    runs.push_back(entry.path().filename().string());
  ASSERT_EQ(runs.size(), 1u);
  // The run folder's name comes from the full name with '/' turned into '_'. Only its start is
  // checked. The table file inside is named from code NVD and table Neutral.
  EXPECT_EQ(runs[0].rfind("strings from run Corvane FullNorvik_Watchdog UTC_", 0), 0u) << runs[0];
  EXPECT_TRUE(std::filesystem::is_regular_file(root + "/StringFiles/" + runs[0] +
                                               "/NVD__StringFile_Neutral_0.lng"));
}

// GetApplicationDate takes the later of the module's creation and modification dates. With 2001 as
// the modification date, the creation date (now) wins; with 2099, the modification date wins.
TEST_F(GflFlavorDataTest, ApplicationDateIsTheLaterOfModificationAndCreation) {
  const std::string file = test::MakeTempDir("module") + "/Watchdog";
  std::ofstream(file).put('x');
  const GPathName module(file.c_str());
  GflFlavorData::SetModulePathForTesting(module);
  const GflFlavorData record = MakeVersion(9, 300, 4, 0);

  // The file was created now (its birth time); its content date is moved
  // into the past, then into the future.
  for (const int year : {2001, 2099}) {
    SCOPED_TRACE(year);
    GDateTime modified;
    modified.Set(1, 1, year, 12, 0, 0, true);
    module.SetModificationDate(modified);
    GDateTime created;
    module.GetCreationDate(created);
    module.GetModificationDate(modified);
    // Reading the date back first confirms the file system kept the set modification year.
    ASSERT_EQ(modified.GetYear(), year);

    GDateTime date;
    record.GetApplicationDate(date);
    if (year == 2001) {
      EXPECT_GT(created.GetYear(), 2001);  // the file system reports birth times
      EXPECT_EQ(GDateTime::Compare(date, created), 0);
    } else {
      EXPECT_EQ(GDateTime::Compare(date, modified), 0);
    }
  }

  GflFlavorData::SetModulePathForTesting(GPathName("relative/Watchdog"));
  GDateTime date;
  // A relative module path makes the date call report error code 40068, as captured by
  // test::CodeOf.
  EXPECT_EQ(test::CodeOf([&] { record.GetApplicationDate(date); }), 40068);
}

}  // namespace
