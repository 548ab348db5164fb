// Tests of the trace settings: the file's keys and categories, which files
// are read at all, the assert handler and the singleton.
#include "GTraceSettings.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "GEncoding.h"
#include "GException.h"
#include "TestEnvironment.h"
#include "TestFramework.h"

namespace {

// Wraps a C string as a category name.
GBuffer B(const char* text) {
  return GBuffer(text);
}

// Uses "" when the buffer has no data pointer, since std::string needs a valid pointer even for
// length zero.
std::string Str(const GBuffer& bytes) {
  return std::string(bytes.GetData() != nullptr ? bytes.GetData() : "",
                     static_cast<size_t>(bytes.GetLength()));
}

// Assert handler that does nothing but count its own deletion, so tests can see when the settings
// object deletes it.
class CountingHandler : public GCallbackAssert {
 public:
  explicit CountingHandler(int* deleted) : deleted_(deleted) {}
  ~CountingHandler() override { ++*deleted_; }
  void OnAssert(const GString&, const GString&, int) override {}

 private:
  int* deleted_;
};

class GTraceSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::EnsureEncodings();
    dir_ = test::MakeTempDir("trace");
  }
  // Clearing the singleton deletes any settings a test installed, so none carry into the next
  // test.
  void TearDown() override { GTraceSettings::SetInstance(nullptr); }

  // Writes a settings file of sections (each "name" followed by its block
  // lines) and returns its path.
  GPathName Write(const std::string& body, const std::string& name = "p.tpr") {
    const std::string path = dir_ + "/" + name;
    FILE* f = fopen(path.c_str(), "w");
    EXPECT_NE(f, nullptr);
    // Wraps the sections in the #BEGINPREFS and #ENDPREFS markers.
    const std::string text = "#BEGINPREFS\n" + body + "#ENDPREFS\n";
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
    return GPathName(GString(path, GUTF8Encoding::Get()));
  }

  // Formats one section as its quoted name, followed by its quoted key-value lines between
  // #BEGINDICT and #ENDDICT.
  static std::string Section(const std::string& name, const std::string& entries) {
    return "\"" + name + "\"\n#BEGINDICT\n" + entries + "#ENDDICT\n";
  }

  std::string dir_;
};

TEST_F(GTraceSettingsTest, StartsFromTheDefaultsWithoutAFile) {
  GTraceSettings settings;
  settings.ReadFile(GPathName(GString(dir_ + "/missing.tpr", GUTF8Encoding::Get())));
  // A missing file leaves every setting at its default value.
  EXPECT_FALSE(settings.GetLog());
  EXPECT_FALSE(settings.GetAssertOnAssert());
  EXPECT_TRUE(settings.GetLogLocation());
  EXPECT_TRUE(settings.GetLogTime());
  EXPECT_EQ(Str(settings.GetIndent()), " ");
  EXPECT_EQ(Str(settings.GetPrefix()), " *** ");
  EXPECT_EQ(settings.GetCategoryCount(), 0);
  EXPECT_EQ(GTraceSettings::GetFilePath().GetExtension(), GString("tpr"));
}

TEST_F(GTraceSettingsTest, AppliesTheBoolAndTextRulesOfTheDefaults) {
  struct Case {
    const char* value;
    bool expected;  // Log's value afterwards, from the default false
  } cases[] = {{"true", true}, {"TrUe", true}, {"1", true},     {"yes", false},
               {"", false},    {"0", false},   {"FALSE", false}};
  // Only true, in any case, and 1 set the flag. Every other value, including an empty one, gives
  // false.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    GTraceSettings settings;
    settings.ReadFile(Write(Section("Defaults", std::string("\"Log\" \"") + c.value +
                                                    "\"\n\"LogTime\" \"false\"\n"
                                                    "\"Indent\" \"\"\n\"Prefix\" \">> \"\n")));
    EXPECT_EQ(settings.GetLog(), c.expected);
    EXPECT_FALSE(settings.GetLogTime());
    // An empty Indent value keeps the default single space, while a non-empty Prefix replaces its
    // default.
    EXPECT_EQ(Str(settings.GetIndent()), " ");
    EXPECT_EQ(Str(settings.GetPrefix()), ">> ");
    // The Defaults section is not counted as a category.
    EXPECT_EQ(settings.GetCategoryCount(), 0);
  }
}

TEST_F(GTraceSettingsTest, CategoriesTakeTheirLevelByNameEnding) {
  GTraceSettings settings;
  settings.ReadFile(Write(
      Section("Defaults",
              "\"Log\" \"1\"\n\"AssertOnLog\" \"1\"\n\"LogAssert\" \"true\"\n"
              "\"AssertOnAssert\" \"false\"\n\"LogDetail\" \"0\"\n\"AssertOnDetail\" \"1\"\n") +
      Section("NetAS", "") + Section("NetDE", "") + Section("Netas", "") + Section("N", "") +
      Section("OwnDE", "\"Log\" \"true\"\n\"Assert\" \"false\"\n")));
  // A name ending in upper-case AS takes the Assert rules of the defaults, LogAssert true and
  // AssertOnAssert false, so it gets only the log flag.
  EXPECT_EQ(settings.GetCategoryFlags(B("NetAS")), GTraceSettings::kLogFlag);
  // A DE ending takes LogDetail 0 and AssertOnDetail 1, so it gets only the assert flag.
  EXPECT_EQ(settings.GetCategoryFlags(B("NetDE")), GTraceSettings::kAssertFlag);
  // The endings match case-sensitively, so Netas, like the short name N, falls back to Log and
  // AssertOnLog, which are both set.
  EXPECT_EQ(settings.GetCategoryFlags(B("Netas")),
            GTraceSettings::kLogFlag | GTraceSettings::kAssertFlag);
  EXPECT_EQ(settings.GetCategoryFlags(B("N")),
            GTraceSettings::kLogFlag | GTraceSettings::kAssertFlag);
  // A category's own Log and Assert keys override the rules its ending would give.
  EXPECT_EQ(settings.GetCategoryFlags(B("OwnDE")), GTraceSettings::kLogFlag);
  // Defaults is not a category, so the lookup gives -1.
  EXPECT_EQ(settings.GetCategoryFlags(B("Defaults")), -1);
  EXPECT_EQ(settings.GetCategoryCount(), 5);
}

TEST_F(GTraceSettingsTest, IgnoresFilesItMustNotTrust) {
  const std::string body = Section("Defaults", "\"Log\" \"true\"\n");
  const GPathName own = Write(body, "own.tpr");
  const GPathName foreign = Write(body, "foreign.tpr");
  // These copies differ from own.tpr only in owner, link, FIFO or directory, and each must leave
  // Log at false.
  ASSERT_EQ(chown((dir_ + "/foreign.tpr").c_str(), 4242, 4242), 0);
  ASSERT_EQ(symlink((dir_ + "/own.tpr").c_str(), (dir_ + "/link.tpr").c_str()), 0);
  ASSERT_EQ(mkfifo((dir_ + "/fifo.tpr").c_str(), 0600), 0);
  ASSERT_EQ(mkdir((dir_ + "/folder.tpr").c_str(), 0700), 0);
  for (const char* name : {"foreign.tpr", "link.tpr", "fifo.tpr", "folder.tpr"}) {
    SCOPED_TRACE(name);
    GTraceSettings settings;
    settings.ReadFile(GPathName(GString(dir_ + "/" + name, GUTF8Encoding::Get())));
    EXPECT_FALSE(settings.GetLog());
  }
  GTraceSettings settings;
  settings.ReadFile(own);
  // The same content in a regular file owned by the test is read.
  EXPECT_TRUE(settings.GetLog());
}

TEST_F(GTraceSettingsTest, IgnoresAFileAboveTheSizeLimitUnread) {
  struct Case {
    off_t size;  // settings first, then a sparse tail of zeros
    bool read;
  } cases[] = {{GTraceSettings::kMaxFileBytes, true}, {GTraceSettings::kMaxFileBytes + 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    const GPathName path = Write(Section("Defaults", "\"Log\" \"true\"\n"));
    // truncate extends the file with zeros, so the settings still come first. One byte over
    // kMaxFileBytes and nothing is read, not even them.
    ASSERT_EQ(truncate((dir_ + "/p.tpr").c_str(), c.size), 0);
    GTraceSettings settings;
    settings.ReadFile(path);
    EXPECT_EQ(settings.GetLog(), c.read);
  }
}

TEST_F(GTraceSettingsTest, OwnsTheAssertHandlerAndTheSingletonOwnsTheSettings) {
  int deleted = 0;
  auto* settings = new GTraceSettings;
  GTraceSettings::SetInstance(settings);
  EXPECT_EQ(GTraceSettings::Get(), settings);
  auto* first = new CountingHandler(&deleted);
  settings->SetAssertHandler(first);
  // Setting the same handler again must not delete it.
  settings->SetAssertHandler(first);
  EXPECT_EQ(deleted, 0);
  settings->SetAssertHandler(new CountingHandler(&deleted));
  EXPECT_EQ(deleted, 1);
  GTraceSettings::SetInstance(nullptr);
  // Clearing the singleton deletes the settings, and they delete their current handler.
  EXPECT_EQ(deleted, 2);
  EXPECT_EQ(GTraceSettings::Get(), nullptr);
}

}  // namespace
