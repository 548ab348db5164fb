// Tests of the customization file reader: where it looks, what it stores and
// the messages of every failure.
#include "GflCustomization.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include "CustomizationTestSupport.h"

namespace test {
namespace {

using GflCustomizationReaderTest = CustomizationTest;

// Reads the record held by the process-wide object from GetCustomization(), so it always shows the
// result of the latest Load or LoadXml call.
const GflCustomizationSettings& Settings() {
  return GetCustomization().GetSettings();
}

const QString& ErrorText() {
  return GetCustomization().GetErrorText();
}

// When no Customization folder sits beside the executable, loading succeeds and stores nothing.
// The fallback function then gives kind 1's name, which is built from the "FullNorvik" argument
// the fixture passes to LoadCustomization.
TEST_F(GflCustomizationReaderTest, NoCustomizationFolderIsNoError) {
  ASSERT_TRUE(Load());
  EXPECT_FALSE(GetCustomization().HasCustomizationFolder());
  EXPECT_TRUE(ErrorText().isEmpty());
  EXPECT_TRUE(Settings().companyName.isEmpty());
  EXPECT_TRUE(Settings().toolsToSkip.isEmpty());
  EXPECT_EQ(GetCustomizedWatchdogName(2, 1), QStringLiteral("FullNorvik Watchdog"));
}

// A folder without the file is a failure, while no folder at all is not. The message ends with the
// file's full path.
TEST_F(GflCustomizationReaderTest, FolderWithoutFileFails) {
  std::filesystem::create_directories(CustomizationFolder());
  EXPECT_FALSE(Load());
  EXPECT_TRUE(GetCustomization().HasCustomizationFolder());
  EXPECT_EQ(ErrorText(), "Customization xml file does not exist: " + Q(CustomizationFile()));
}

TEST_F(GflCustomizationReaderTest, FileThatCannotBeOpenedFails) {
  // A directory created at the file's path passes the existence check but cannot be opened for
  // reading, so the second message is reached.
  std::filesystem::create_directories(CustomizationFile());  // a folder of that name
  EXPECT_FALSE(Load());
  EXPECT_EQ(ErrorText(),
            "Cannot open customization xml file for reading: " + Q(CustomizationFile()));
}

TEST_F(GflCustomizationReaderTest, ReadsEveryElementAsWritten) {
  // The fixture XML names these files and referenced files must exist, so each is created first.
  // One byte of content is enough.
  for (const char* name : {"wizard.flow", "help.html", "readme.txt", "icon.png", "splash.png",
                           "about.png", "prefs.prefs"}) {
    WriteFile(CustomizationFolder() + "/" + name, "x");
  }
  // TEST_FIXTURES_DIR is joined to the file name by string literal concatenation, so it must
  // expand to a string literal.
  std::filesystem::copy_file(TEST_FIXTURES_DIR "/CompleteCustomization.xml", CustomizationFile());
  ASSERT_TRUE(Load()) << ErrorText().toStdString();

  // Values are kept exactly as written: paths stay relative with their "Customization/" prefix,
  // the product name keeps its outer and doubled spaces, and the tools list keeps its empty middle
  // entry.
  const GflCustomizationSettings& s = Settings();
  EXPECT_EQ(s.applicationID, "app-42");
  EXPECT_EQ(s.oemID, "oem-7");
  EXPECT_EQ(s.companyName, QString::fromUtf8("Société Ærø"));
  EXPECT_EQ(s.productName, " Flow  Pro ");  // not trimmed
  EXPECT_EQ(s.internalCompanyName, "SocInt");
  EXPECT_EQ(s.internalProductName, "FlowInt");
  EXPECT_EQ(s.releaseVersionNumber, "9");
  EXPECT_EQ(s.releaseType, "beta");
  EXPECT_EQ(s.releaseTypeNumber, "2");
  EXPECT_EQ(s.updateVersionNumber, "300");
  EXPECT_EQ(s.portNumber, "51080");
  EXPECT_EQ(s.watchdogPortNumber, "51999");
  EXPECT_EQ(s.serverPortNumber, "52000");
  EXPECT_EQ(s.clientPortNumber, "52001");
  EXPECT_EQ(s.aboutLinkText, "link");
  EXPECT_EQ(s.aboutCopyrightTextShort, "(c) short");
  EXPECT_EQ(s.aboutCopyrightTextLong, "(c) long");
  EXPECT_EQ(s.aboutContactInfoTextLeft, "left");
  EXPECT_EQ(s.aboutContactInfoTextRight, "right");
  EXPECT_EQ(s.aboutAdditionalInfo, "more");
  EXPECT_EQ(s.flowWizard, "Customization/wizard.flow");
  EXPECT_EQ(s.toolsToSkip, QStringList({"alpha", "", "beta"}));
  EXPECT_EQ(s.windowIcon, "Customization/icon.png");
  EXPECT_EQ(s.splashFile, "Customization/splash.png");
  EXPECT_EQ(s.aboutPictureFile, "Customization/about.png");
  EXPECT_EQ(s.preferenceFilePath, "Customization/prefs.prefs");

  // Each row binds a reference to one help entry of s, so one loop checks name, text and hidden
  // for all twelve entries. Each label says what the fixture XML does for that entry.
  const struct {
    const char* label;
    const GflHelpEntry& entry;
    const char* name;
    const char* text;
    bool hidden;
  } kHelp[] = {
      {"about", s.helpAboutProduct, "About", "about-target", true},
      {"home (yes in lower case)", s.helpCompanyHomePage, "Home", "https://example.invalid/",
       false},
      {"updates (true, no name)", s.helpCheckForUpdates, "", "updates", false},
      {"languages", s.helpManageLanguages, "Languages", "languages", false},
      {"product help", s.helpProductHelp, "Help", "Customization/help.html", false},
      {"read me", s.helpReadMe, "ReadMe", "Customization/readme.txt", false},
      {"online", s.helpOnlineResources, "Online", "online", false},
      {"automator", s.helpAutomApp, "Automator", "automator", false},
      {"doc", s.helpOnlineDoc, "Doc", "doc", false},
      {"library", s.helpLibrary, "Library", "library", false},
      {"kb", s.helpKB, "KB", "kb", false},
      {"support (repeated: the last wins)", s.helpGetSupport, "Support", "support", false},
  };
  for (const auto& h : kHelp) {
    // SCOPED_TRACE adds the row's label to any failure inside this iteration.
    SCOPED_TRACE(h.label);
    EXPECT_EQ(h.entry.name, h.name);
    EXPECT_EQ(h.entry.text, h.text);
    EXPECT_EQ(h.entry.hidden, h.hidden);
  }
}

struct FailureCase {
  const char* label;
  std::string xml;
  std::string message;  // "$" stands for the customization folder
};

TEST_F(GflCustomizationReaderTest, FailuresSetTheirMessages) {
  // The root name is matched case-sensitively. A later unknown key replaces an earlier empty-name
  // message, so only the last failure's message is kept. The unknown key's value "%2 and %1" must
  // appear literally and not be filled in as placeholders.
  const FailureCase kCases[] = {
      {"root differs in case", "<customization><ApplicationID/></customization>",
       "Cannot find root element 'Customization' in customization xml file"},
      {"root with text only", "<Customization>just text</Customization>",
       "There is empty root element 'Customization' in customization xml file"},
      {"no identity", "<Customization><ApplicationID>a</ApplicationID></Customization>",
       "Following required customization key(s) cannot be found: CompanyName, ProductName"},
      {"product name only",
       "<Customization><ProductIdentity><ProductName>P</ProductName></ProductIdentity>"
       "</Customization>",
       "Following required customization key(s) cannot be found: CompanyName"},
      {"empty company name",
       "<Customization><ProductIdentity><CompanyName/><ProductName>P</ProductName>"
       "</ProductIdentity><WatchdogPortNumber>5</WatchdogPortNumber></Customization>",
       "The 'CompanyName' tag must not be empty"},
      {"unknown key", WithIdentity("<Bogus>%2 and %1</Bogus><OEMID>o</OEMID>"),
       "Found unknown customization key: Bogus, value: %2 and %1"},
      {"unknown key replaces empty-name message",
       "<Customization><ProductIdentity><CompanyName></CompanyName></ProductIdentity>"
       "<Bogus>v</Bogus></Customization>",
       "Found unknown customization key: Bogus, value: v"},
      {"missing splash file", WithIdentity("<SplashFile>Customization/none.png</SplashFile>"),
       "File referenced from customization xml doesn't exist: $/none.png"},
      {"missing read-me file",
       WithIdentity("<HelpReadMe Name=\"r\">Customization/none.txt</HelpReadMe>"),
       "File referenced from customization xml doesn't exist: $/none.txt"},
      {"splash file is a folder", WithIdentity("<SplashFile>Customization</SplashFile>"),
       "File referenced from customization xml cannot be opened for reading: $"},
  };
  for (const FailureCase& c : kCases) {
    SCOPED_TRACE(c.label);
    // LoadXml overwrites the one customization file and reloads it, so the cases never see each
    // other's XML.
    EXPECT_FALSE(LoadXml(c.xml));
    QString expected = Q(c.message);
    expected.replace(QLatin1Char('$'), Q(CustomizationFolder()));
    EXPECT_EQ(ErrorText(), expected);
    // The folder exists for every case, so the flag stays true even when the content fails.
    EXPECT_TRUE(GetCustomization().HasCustomizationFolder());
  }
}

TEST_F(GflCustomizationReaderTest, ParseErrorNamesLineAndColumn) {
  EXPECT_FALSE(
      LoadXml("<Customization>\n  <ApplicationID>a</ApplicationID>\n  <Open>\n"
              "</Customization>\n"));
  const QString prefix = QStringLiteral("Parse error while reading customization xml: line: ");
  // The prefix is asserted first, so a wholly different message stops the test and prints the full
  // text.
  ASSERT_TRUE(ErrorText().startsWith(prefix)) << ErrorText().toStdString();
  EXPECT_TRUE(ErrorText().startsWith(prefix + "4, column: 16, message: "))
      << ErrorText().toStdString();
}

TEST_F(GflCustomizationReaderTest, KeepsWhatWasReadBeforeAFailure) {
  // The empty CompanyName skips the rest of its ProductIdentity but the walk
  // goes on: the port after it is stored.
  EXPECT_FALSE(
      LoadXml("<Customization><ApplicationID>a</ApplicationID><ProductIdentity><CompanyName/>"
              "<ProductName>P</ProductName></ProductIdentity>"
              "<WatchdogPortNumber>51999</WatchdogPortNumber></Customization>"));
  EXPECT_EQ(Settings().applicationID, "a");
  EXPECT_TRUE(Settings().productName.isEmpty());
  EXPECT_EQ(Settings().watchdogPortNumber, "51999");
  // The port accessor parses the stored text, giving 51999 even though the load failed.
  EXPECT_EQ(GetCustomization().GetWatchdogPort(), 51999);

  // An unknown key ends the walk: later elements are not read; the failed
  // check's value is already stored.
  EXPECT_FALSE(LoadXml(WithIdentity("<SplashFile>/nowhere/x.png</SplashFile><OEMID>o</OEMID>")));
  EXPECT_EQ(Settings().splashFile, "/nowhere/x.png");
  EXPECT_TRUE(Settings().oemID.isEmpty());
  // The company name came before the failing SplashFile and stays stored.
  EXPECT_EQ(Settings().companyName, "Acme");
}

TEST_F(GflCustomizationReaderTest, CompletesNamePairs) {
  // With no internal names given, each internal name copies its display name: "Acme" and "Flow".
  ASSERT_TRUE(LoadXml(WithIdentity("")));
  EXPECT_EQ(Settings().internalCompanyName, "Acme");
  EXPECT_EQ(Settings().internalProductName, "Flow");

  // In the other direction, the display names are filled from the internal ones, although the load
  // still reports failure.
  EXPECT_FALSE(
      LoadXml("<Customization><ProductIdentity><InternalCompanyName>IC</InternalCompanyName>"
              "<InternalProductName>IP</InternalProductName></ProductIdentity></Customization>"));
  EXPECT_EQ(Settings().companyName, "IC");
  EXPECT_EQ(Settings().productName, "IP");
  // The fallback function's kind 2 now uses the filled product name "IP" with the " Watchdog"
  // suffix.
  EXPECT_EQ(GetCustomizedWatchdogName(2, 1), QStringLiteral("IP Watchdog"));
}

TEST_F(GflCustomizationReaderTest, ChecksReferencedFiles) {
  // A file outside the customization folder, reached by an absolute path, is also accepted when it
  // exists.
  WriteFile(CustomizationFolder() + "/splash.png", "x");
  const std::string outside = root_ + "/outside.txt";
  WriteFile(outside, "x");
  const struct {
    const char* label;
    std::string body;
    bool ok;
  } kCases[] = {
      {"empty path passes", "<SplashFile></SplashFile>", true},
      {"file in the folder", "<SplashFile>Customization/splash.png</SplashFile>", true},
      {"absolute path", "<AboutPictureFile>" + outside + "</AboutPictureFile>", true},
      {"folder for a file that is not read", "<FlowWizard>Customization</FlowWizard>", true},
      {"folder for a help file", "<HelpProductHelp>Customization</HelpProductHelp>", true},
      {"missing absolute path", "<FlowWizard>" + outside + ".none</FlowWizard>", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(LoadXml(WithIdentity(c.body)), c.ok) << ErrorText().toStdString();
  }
}

// Only a case-sensitive "Customization" text prefix is expanded, against contents_, the parent of
// the executable's folder. "CustomizationX" is expanded too, so the match is on text and not on a
// path component. Other relative paths and absolute paths come back unchanged.
TEST_F(GflCustomizationReaderTest, ResolvesCustomizationPathsBesideTheExecutable) {
  ASSERT_TRUE(Load());
  const GflCustomization& customization = GetCustomization();
  EXPECT_EQ(customization.ResolvePath("Customization/a.png"),
            Q(contents_ + "/Customization/a.png"));
  EXPECT_EQ(customization.ResolvePath("CustomizationX"), Q(contents_ + "/CustomizationX"));
  EXPECT_EQ(customization.ResolvePath("customization/a.png"), "customization/a.png");
  EXPECT_EQ(customization.ResolvePath("other/a.png"), "other/a.png");
  EXPECT_EQ(customization.ResolvePath("/abs/Customization"), "/abs/Customization");
}

// Changes the working folder for one scope and restores the previous one on destruction, so later
// tests keep the original working folder.
class ScopedCurrentFolder {
 public:
  explicit ScopedCurrentFolder(const std::string& folder) : old_(QDir::currentPath()) {
    EXPECT_TRUE(QDir::setCurrent(QString::fromStdString(folder)));
  }
  ~ScopedCurrentFolder() { QDir::setCurrent(old_); }

 private:
  QString old_;
};

// Sets PATH for one scope. It remembers whether PATH existed at all, so the destructor can unset
// it instead of leaving it set to an empty string.
class ScopedPath {
 public:
  explicit ScopedPath(const std::string& value) {
    const char* old = getenv("PATH");
    hadOld_ = old != nullptr;
    if (hadOld_)
      old_ = old;
    setenv("PATH", value.c_str(), 1);
  }
  ~ScopedPath() {
    if (hadOld_)
      setenv("PATH", old_.c_str(), 1);
    else
      unsetenv("PATH");
  }

 private:
  std::string old_;
  bool hadOld_ = false;
};

// The broken XML would make Load fail if the reader searched the working folder's parent, so a
// successful Load shows no search is made there.
TEST_F(GflCustomizationReaderTest, UnknownExecutableMeansNoCustomizationFolder) {
  // A customization the reader must not find under the working folder's parent.
  const std::string work = root_ + "/work/sub";
  std::filesystem::create_directories(work);
  WriteFile(root_ + "/work/Customization/WatchdogCustomization.xml", "<broken");
  ScopedCurrentFolder cwd(work);
  // An empty string, unlike std::nullopt (which TearDown uses), disables the system lookup and
  // leaves the executable unknown.
  GflCustomization::SetExecutablePathForTesting(QString());

  ASSERT_TRUE(Load());
  EXPECT_FALSE(GetCustomization().HasCustomizationFolder());
  EXPECT_TRUE(GetCustomization().GetExecutablePath().isEmpty());
  // With no executable path, even a "Customization/" path resolves to empty text.
  EXPECT_TRUE(GetCustomization().ResolvePath("Customization/x").isEmpty());
}

TEST_F(GflCustomizationReaderTest, FindsTheExecutable) {
  // The system's answer is the canonical path of this test program.
  GflCustomization::SetExecutablePathForTesting(std::nullopt);
  GflCustomization own(QStringLiteral("P"), QStringLiteral("PP"), nullptr);
  EXPECT_EQ(own.GetExecutablePath(), QFileInfo("/proc/self/exe").canonicalFilePath());

  // A symbolic link is resolved; a path that names nothing gives nothing.
  const std::string link = root_ + "/link-to-watchdog";
  std::filesystem::create_symlink(executable_, link);
  GflCustomization::SetExecutablePathForTesting(Q(link));
  EXPECT_EQ(own.GetExecutablePath(), Q(executable_));
  GflCustomization::SetExecutablePathForTesting(Q(root_ + "/none"));
  EXPECT_TRUE(own.GetExecutablePath().isEmpty());

  // Without the system's answer the first argument decides.
  GflCustomization::SetExecutablePathForTesting(QString());
  const std::string bin = root_ + "/bin";
  WriteFile(bin + "/tool", "");
  std::filesystem::create_directories(root_ + "/early/tool");  // a folder is skipped
  // The PATH has two empty entries and then early, whose "tool" is a folder and is skipped, so the
  // search reaches bin/tool.
  ScopedPath path("::" + root_ + "/early:" + bin);
  ScopedCurrentFolder cwd(root_);
  const struct {
    const char* argument;
    QString expected;
  } kCases[] = {
      {nullptr, QString()},
      {"tool", Q(bin + "/tool")},
      {"missing-tool", QString()},
      {"bin/../bin/./tool", Q(bin + "/tool")},
      {"./link-to-watchdog", Q(executable_)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.argument ? c.argument : "(none)");
    const char* argv[] = {c.argument, nullptr};
    GflCustomization customization(QStringLiteral("P"), QStringLiteral("PP"), argv);
    EXPECT_EQ(customization.GetExecutablePath(), c.expected);
  }
  // An absolute argv[0] is used directly; it is already canonical here.
  const std::string absolute = executable_;
  const char* argv[] = {absolute.c_str(), nullptr};
  EXPECT_EQ(GflCustomization(QStringLiteral("P"), QStringLiteral("PP"), argv).GetExecutablePath(),
            Q(executable_));
}

TEST_F(GflCustomizationReaderTest, EachLoadStartsFromAnEmptyRecord) {
  // The second load has no OEMID and finds it empty, so values from an earlier load never carry
  // over.
  ASSERT_TRUE(LoadXml(WithIdentity("<OEMID>o</OEMID>")));
  EXPECT_EQ(Settings().oemID, "o");
  ASSERT_TRUE(LoadXml(WithIdentity("")));
  EXPECT_TRUE(Settings().oemID.isEmpty());
}

}  // namespace
}  // namespace test
