// Tests of the system information: the host report and its temporary file,
// the fact lines, file versions through a fed version reader.
#include "PMacXSystemInfo.h"

#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "GEncoding.h"
#include "TestEnvironment.h"
#include "TestExceptions.h"
#include "TestFramework.h"
#include "TestText.h"

namespace {

using test::FromUtf8;
using test::Utf8;

// Lists the entry names of a folder, skipping those that begin with a dot, and gives an empty list
// when the folder cannot be opened.
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr)
    return names;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] != '.')
      names.push_back(entry->d_name);
  }
  closedir(dir);
  return names;
}

// A reader fed with version bytes per file leaf; "nofork" has no fork.
class FedReader : public PVersionResourceReader {
 public:
  explicit FedReader(std::map<int, std::string> resources) : resources_(std::move(resources)) {}
  // Opening fails only for a leaf named "nofork"; every other path opens, even one where no file
  // exists.
  bool Open(const GPathName& file) override { return file.GetLeafName() != GString("nofork"); }
  bool GetVersionResource(int id, GBuffer& out) override {
    auto found = resources_.find(id);
    if (found == resources_.end())
      return false;
    // Copies the bytes fed for the id, or reports none when that id was not fed.
    out.Assign(found->second.data(), static_cast<int>(found->second.size()));
    return true;
  }
  void Close() override {}

 private:
  std::map<int, std::string> resources_;
};

class PMacXSystemInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::EnsureEncodings();
    dir_ = test::MakeTempDir("sys");
  }
  GPathName P(const std::string& name) const { return GPathName(FromUtf8(dir_ + "/" + name)); }
  void MakeFile(const std::string& name) {
    FILE* f = fopen((dir_ + "/" + name).c_str(), "w");
    ASSERT_NE(f, nullptr);
    fclose(f);
  }

  std::string dir_;
};

TEST_F(PMacXSystemInfoTest, ReportsTheHostThroughATemporaryFileInAnyFolder) {
  // Names with quotes, a dollar sign, a semicolon and a space check that the folder path reaches
  // the report step whole and is not split or run as shell text.
  for (const char* name : {"plain", "quote's \"x\"", "$HOME;rm -rf x", "a b"}) {
    SCOPED_TRACE(name);
    const std::string folder = dir_ + "/" + name;
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    PMacXSystemInfo info(GPathName(FromUtf8(folder)), new PNoResourceForkReader);
    GString report(FromUtf8("before\n"));
    info.GetSystemReport(report);
    const std::string text = Utf8(report);
    // The report is appended to the text already in the string, which must stay first.
    EXPECT_EQ(text.rfind("before\nKernel Version: Linux ", 0), 0u) << text;
    EXPECT_NE(text.find("\nProcessors available: "), std::string::npos);
    EXPECT_NE(text.find("\nPrimary memory available: "), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 2), "\n\n");
    // The temporary file is gone again once the report is read.
    EXPECT_TRUE(Names(folder).empty());
  }
}

TEST_F(PMacXSystemInfoTest, ReportsIntoThePreferencesFolderByDefault) {
  GString report;
  PMacXSystemInfo().GetSystemReport(report);
  EXPECT_EQ(Utf8(report).rfind("Kernel Version: ", 0), 0u);
  // Without a folder argument, the report goes through the preferences folder, here the one in
  // XDG_CONFIG_HOME, and no file with that prefix may stay there.
  for (const std::string& name : Names(getenv("XDG_CONFIG_HOME")))
    EXPECT_NE(name.rfind("Cvn_SystemInfo_", 0), 0u) << name;
}

TEST_F(PMacXSystemInfoTest, FallsBackWhenTheReportFileCannotBeMade) {
  MakeFile("file");
  // The folder is a path below a plain file, so no report file can be made there.
  PMacXSystemInfo info(P("file/below"), new PNoResourceForkReader);
  GString report;
  info.GetSystemReport(report);
  EXPECT_EQ(Utf8(report), " Unable to get hostinfo...\n");
}

TEST_F(PMacXSystemInfoTest, GivesThreeFactLines) {
  PMacXSystemInfo info;
  GString report;
  info.GetGestaltReport(report);
  const std::string text = Utf8(report);
  EXPECT_EQ(text.rfind("Translation manager attr\tnot available\nSystemVersion\t", 0), 0u) << text;
  // 25 is the length of "\nColorSync\tnot available\n": a newline, nine letters, a tab, thirteen
  // characters and a final newline.
  EXPECT_EQ(text.substr(text.size() - 25), "\nColorSync\tnot available\n");
  int32_t version = 0;
  // The report must contain the value from Gestalt for this selector, written in decimal.
  ASSERT_EQ(PMacXSystemInfo::Gestalt(0x73797376, &version), 0);
  EXPECT_NE(text.find("SystemVersion\t" + std::to_string(version) + "\n"), std::string::npos);
  EXPECT_GT(version, 0x0200);
}

TEST_F(PMacXSystemInfoTest, FormatsVersionResources) {
  MakeFile("app");
  MakeFile("nofork");
  // Resources 1 and 2 are fed: 0x12 0x34 prints as 12.3.4 and 0x05 0x10 as 5.1.0, joined by a
  // slash; when both give 5.1.2 it appears once; a missing or one-byte resource 1 prints "No
  // Version res"; the two-argument string keeps its zero byte.
  struct Case {
    std::map<int, std::string> resources;
    const char* expected;
  } cases[] = {
      {{{1, "\x12\x34"}, {2, "\x05\x10"}}, "12.3.4/5.1.0"},
      {{{1, "\x05\x12"}, {2, "\x05\x12xx"}}, "5.1.2"},
      {{{2, std::string("\x05\x00", 2)}}, "No Version res/5.0.0"},
      {{{1, "\x01"}}, "No Version res"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    PMacXSystemInfo info(GPathName(), new FedReader(c.resources));
    EXPECT_EQ(Utf8(info.GetFileVersion(P("app"))), c.expected);
  }
  // With an empty feed, the file without a fork, a missing file and the folder itself give the
  // texts below, and the default reader finds no version info in a real file.
  PMacXSystemInfo info(GPathName(), new FedReader({}));
  EXPECT_EQ(Utf8(info.GetFileVersion(P("nofork"))), "No version info present");
  EXPECT_EQ(Utf8(info.GetFileVersion(P("missing"))), "");
  EXPECT_EQ(Utf8(info.GetFileVersion(GPathName(FromUtf8(dir_)))), "");
  EXPECT_EQ(Utf8(PMacXSystemInfo().GetFileVersion(P("app"))), "No version info present");
  // A relative path is refused with its own code instead of being looked up.
  EXPECT_EQ(test::CodeOf([&] { info.GetFileVersion(GPathName("relative")); }), 40068);
}

TEST_F(PMacXSystemInfoTest, FindsOnlyFilesInAFolder) {
  MakeFile("file");
  ASSERT_EQ(mkdir((dir_ + "/sub").c_str(), 0700), 0);
  PMacXSystemInfo info;
  // P("") is the temp folder with a trailing slash; only a plain file is found, and the result is
  // its full path.
  EXPECT_EQ(Utf8(info.FindFileInFolder(P(""), FromUtf8("file")).GetPath()), dir_ + "/file");
  EXPECT_TRUE(info.FindFileInFolder(P(""), FromUtf8("sub")).IsEmpty());
  EXPECT_TRUE(info.FindFileInFolder(P(""), FromUtf8("none")).IsEmpty());
  // A name that contains a slash is refused with a code instead of being searched for.
  EXPECT_EQ(test::CodeOf([&] { info.FindFileInFolder(P(""), FromUtf8("/etc")); }), 40066);
}

}  // namespace
