// Tests of the exit-time dump of the string tables into language files.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "GDateTime.h"
#include "GEncoding.h"
#include "GFileSystem.h"
#include "GPathName.h"
#include "GPrefFileModule.h"
#include "GSimpleEncoding.h"
#include "GStringTable.h"
#include "TestEnvironment.h"
#include "TestExceptions.h"
#include "TestFramework.h"

namespace {

namespace fs = std::filesystem;

// 5 March 2011, 14:23:47 UTC.
long long FixedClock() {
  // Installed by SetUp through GDateTime::SetClockForTesting, so every dump stamps the same time
  // into its run folder name and RunFolder can spell that stamp out in full.
  return 1299335027;
}

// Reads in binary mode so UTF-16 bytes and line ends compare byte for byte; a file that can't be
// opened yields an empty string, because its unopened buffer gives no characters.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Names come back sorted, so comparisons don't depend on directory iteration order; a missing path
// or a plain file gives an empty list instead of letting directory_iterator throw.
std::vector<std::string> ListFolder(const fs::path& folder) {
  std::vector<std::string> names;
  if (!fs::is_directory(folder))
    return names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Each test works in a fresh temporary root holding a fake application bundle, with the
// application path, the clock and the string-file prefix redirected; TearDown puts those three
// back.
class GStringFileDumpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::EnsureEncodings();
    GStringTable::InitDefaultTables();
    root_ = test::MakeTempDir("dump");
    bundle_ = root_ + "/Flow.app";
    fs::create_directories(bundle_ + "/Contents/MacOS");
    // The marker is looked for beside the outermost .app in the application path, as the first
    // test shows, so pointing the application at root_/Flow.app puts the marker in root_.
    GFileSystem::SetApplicationPathForTesting(GPathName(bundle_.c_str()));
    GDateTime::SetClockForTesting(&FixedClock);
    // The prefix is process-wide, so the old one is kept for TearDown; the file names the tests
    // expect begin with NVD.
    oldPrefix_ = GStringTable::GetStringFilePrefix();
    GStringTable::SetStringFilePrefix(GString("NVD"));
  }

  void TearDown() override {
    GStringTable::SetStringFilePrefix(oldPrefix_);
    GDateTime::SetClockForTesting(nullptr);
    GFileSystem::SetApplicationPathForTesting(GPathName());
  }

  // Where the dump looks for its preference file with the bundle from SetUp; the file's presence
  // is what turns the dump on.
  std::string Marker() const { return root_ + "/CorvaneStringFiles.prefs"; }

  // The run folder the dump makes for runName below output.
  static std::string RunFolder(const std::string& output, const std::string& runName) {
    // The caller passes the run name already in its folder form (see .._x_y); the middle stamp
    // comes from FixedClock and the suffix is this process's id, so only dumps made by this
    // process match.
    return output + "/StringFiles/strings from run " + runName + " UTC_05032011_142347_" +
           std::to_string(getpid());
  }

  // A table of its own, so that other tests' texts do not matter: two
  // WinAnsi texts (one with a negative id that needs escapes) and one
  // registered without an encoding.
  static void RegisterOwnLanguage() {
    // Registering first creates the xxTS table in WinAnsi; the further texts go through AddString
    // on that same table.
    const GStringTableEntry entries[] = {{5, "plain"}};
    GStringTable::RegisterTable(GBuffer("xxTS"), "WinAnsiEncoding", entries, 1, false);
    GStringTable* table = GStringTable::GetTableForLanguage(GString("xxTS"));
    GEncoding* winAnsi = GWinAnsiEncoding::Get();
    // The cast wraps -3 to a large unsigned id; the dump writes it back as -3, as the expected
    // file shows.
    table->AddString(static_cast<unsigned>(-3), GString("a\tb\n\"q\"\\", winAnsi), winAnsi);
    // A null encoding keeps this text apart from the WinAnsi ones, which is why the dump writes a
    // second file for xxTS.
    table->AddString(7, GString("bare"), nullptr);
  }

  std::string root_;
  std::string bundle_;
  GString oldPrefix_;
};

// For each case the marker is first absent, so FindStringFilesPrefs returns false but still fills
// in the path it would use; once the file exists it returns true. A nested bundle resolves to the
// outermost .app's folder, a plain executable to its own folder.
TEST_F(GStringFileDumpTest, FindsTheMarkerBesideTheOutermostBundle) {
  const struct {
    const char* label;
    std::string application;
    std::string marker;
  } kCases[] = {
      {"bundle", root_ + "/Flow.app", root_ + "/CorvaneStringFiles.prefs"},
      {"nested bundle", root_ + "/Outer.app/Contents/Inner.app",
       root_ + "/CorvaneStringFiles.prefs"},
      {"plain executable", root_ + "/bin/tool", root_ + "/bin/CorvaneStringFiles.prefs"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    GFileSystem::SetApplicationPathForTesting(GPathName(c.application.c_str()));
    GPathName marker;
    EXPECT_FALSE(GStringTable::FindStringFilesPrefs(marker));
    EXPECT_EQ(marker.GetPath(), GString(c.marker.c_str()));
    fs::create_directories(fs::path(c.marker).parent_path());
    std::ofstream(c.marker).put('\n');
    EXPECT_TRUE(GStringTable::FindStringFilesPrefs(marker));
    // Removed so that the next case, which may share the same marker path, starts without one.
    fs::remove(c.marker);
  }
}

// With no marker the root afterwards holds only the bundle: neither a StringFiles folder nor a
// marker is created.
TEST_F(GStringFileDumpTest, WithoutMarkerWritesNothing) {
  GStringTable::DumpStringFiles(GString("run"));
  EXPECT_EQ(ListFolder(root_), std::vector<std::string>{"Flow.app"});
}

TEST_F(GStringFileDumpTest, WritesOneFilePerLanguageAndEncoding) {
  RegisterOwnLanguage();
  std::ofstream(Marker()).close();  // an empty preference file
  GStringTable::DumpStringFiles(GString("Corvane FullNorvik Watchdog"));

  const std::string folder = RunFolder(root_, "Corvane FullNorvik Watchdog");
  const std::vector<std::string> files = ListFolder(folder);
  // ASSERT so the reads below don't run against a folder lacking the WinAnsi file; the count of
  // two means one file per encoding group of this language.
  ASSERT_NE(std::find(files.begin(), files.end(), "NVD__StringFile_xxTS_1.lng"), files.end());
  EXPECT_EQ(std::count_if(files.begin(), files.end(),
                          [](const std::string& f) { return f.find("_xxTS_") != f.npos; }),
            2);

  // The entries without an encoding come first, in UTF-16 with a mark.
  const std::u16string unicode =
      u"\uFEFFStringTable xxTS Unknown\n\tString\t7,\t\"bare\"\nEndStringTable\n";
  // The expected bytes are the u16string's units copied raw, so the file must be UTF-16 in this
  // machine's byte order with the FEFF mark first.
  EXPECT_EQ(ReadAll(folder + "/NVD__StringFile_xxTS_0.lng"),
            std::string(reinterpret_cast<const char*>(unicode.data()), unicode.size() * 2));
  // The id is written signed, and tab, newline, quote and backslash are each escaped with a
  // backslash; here -3 comes before 5.
  EXPECT_EQ(ReadAll(folder + "/NVD__StringFile_xxTS_1.lng"),
            "StringTable xxTS WinAnsiEncoding\n"
            "\tString\t-3,\t\"a\\tb\\n\\\"q\\\"\\\\\"\n"
            "\tString\t5,\t\"plain\"\n"
            "EndStringTable\n");

  // The empty output folder was replaced by the marker's folder and saved.
  GPrefFileModule marker(GPathName(Marker().c_str()), GUnicodeEncoding::Get());
  // Read back as UTF-16 preferences, OutputFolder now holds root_, the marker's own folder.
  EXPECT_EQ(marker.GetValue(GBuffer("General"), GBuffer("OutputFolder")), GString(root_.c_str()));
}

// Here the marker names another folder, so the run folder is made there and the root keeps only
// the marker and the bundle.
TEST_F(GStringFileDumpTest, WritesIntoTheConfiguredFolder) {
  RegisterOwnLanguage();
  const std::string output = test::MakeTempDir("out");
  {
    GPrefFileModule marker(GPathName(Marker().c_str()), GUnicodeEncoding::Get());
    marker.SetValue(GBuffer("General"), GBuffer("OutputFolder"), GString(output.c_str()));
    // Flush writes the setting to disk, and the closing scope ends the module before the dump
    // reads the marker.
    marker.Flush();
  }
  // A slash in the prefix turns into an underscore in the file name, giving A_B.
  GStringTable::SetStringFilePrefix(GString("A/B"));
  // The slashes in ../x/y become underscores, giving .._x_y, so the run name can't lead out of
  // StringFiles.
  GStringTable::DumpStringFiles(GString("../x/y"));

  EXPECT_EQ(ListFolder(root_), (std::vector<std::string>{"CorvaneStringFiles.prefs", "Flow.app"}));
  const std::string folder = RunFolder(output, ".._x_y");
  EXPECT_TRUE(fs::is_regular_file(folder + "/A_B__StringFile_xxTS_1.lng")) << folder;
  EXPECT_EQ(ListFolder(output + "/StringFiles").size(), 1u);
}

TEST_F(GStringFileDumpTest, BadRunNamesAndFailuresWriteNothingAndThrowNothing) {
  std::ofstream(Marker()).close();
  // A run name of . or .. would name StringFiles itself or its parent, so no folder is made at
  // all.
  for (const char* name : {".", ".."}) {
    SCOPED_TRACE(name);
    GStringTable::DumpStringFiles(GString(name));
    EXPECT_FALSE(fs::exists(root_ + "/StringFiles"));
  }

  // A run name or prefix with an invalid byte would be cut to name another
  // folder or file.
  const GString badText(std::string("ru\xFFn"), GUTF8Encoding::Get());
  GStringTable::DumpStringFiles(badText);
  EXPECT_FALSE(fs::exists(root_ + "/StringFiles"));
  // With a bad prefix the run folder may still be created, but no file is written into it;
  // ListFolder gives an empty list either way.
  GStringTable::SetStringFilePrefix(badText);
  GStringTable::DumpStringFiles(GString("run"));
  EXPECT_TRUE(ListFolder(RunFolder(root_, "run")).empty());
  // Restored so that the blocker case below fails only on its output folder.
  GStringTable::SetStringFilePrefix(GString("NVD"));

  // An output folder that is a file: the dump gives up silently.
  const std::string blocker = root_ + "/blocker";
  std::ofstream(blocker).close();
  {
    GPrefFileModule marker(GPathName(Marker().c_str()), GUnicodeEncoding::Get());
    marker.SetValue(GBuffer("General"), GBuffer("OutputFolder"), GString(blocker.c_str()));
    marker.Flush();
  }
  // No folder can be made where a regular file sits; the dump must not throw, and it leaves the
  // file as it is.
  EXPECT_NO_THROW(GStringTable::DumpStringFiles(GString("run")));
  EXPECT_TRUE(fs::is_regular_file(blocker));
}

// A relative application path makes FindStringFilesPrefs throw with code 40068, while
// DumpStringFiles catches that failure and returns normally.
TEST_F(GStringFileDumpTest, RelativeApplicationPathIsInvalid) {
  GFileSystem::SetApplicationPathForTesting(GPathName("relative/Flow.app"));
  GPathName marker;
  EXPECT_EQ(test::CodeOf([&] { GStringTable::FindStringFilesPrefs(marker); }), 40068);
  EXPECT_NO_THROW(GStringTable::DumpStringFiles(GString("run")));
}

}  // namespace
