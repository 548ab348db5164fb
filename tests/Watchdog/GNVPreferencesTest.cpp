// The watchdog's preferences: first run, restarts, integer settings, ports,
// process ids, damaged files and failures.
#include "GNVPreferences.h"

#include <errno.h>

#include <filesystem>
#include <functional>

#include <QSettings>

#include "GEncoding.h"
#include "GMessage.h"
#include "GPrefFileModule.h"
#include "PFileManager.h"
#include "WatchdogTestSupport.h"

namespace {

using test::Utf8;

// A preference file read back through the framework's reader.
std::string ValueIn(const std::string& path, const char* section, const char* key) {
  // Reads through the framework's own preference reader with the same encoding the watchdog uses,
  // so a test sees a value as the watchdog would see it, not as raw bytes on disk.
  GPrefFileModule module(GPathName(path.c_str()), GUnicodeEncoding::Get());
  // A missing key gives the marker "<absent>". It compares unequal to any stored value, including
  // an empty one.
  if (!module.HasValue(GBuffer(section), GBuffer(key)))
    return "<absent>";
  // Converts the framework string to UTF-8 so results can be compared with plain literals.
  return Utf8(module.GetValue(GBuffer(section), GBuffer(key)));
}

// Sets each key of one section and saves. The restart test calls it twice on the same path and
// expects both sections to be present afterwards.
void WritePrefs(const std::string& path,
                const char* section,
                std::initializer_list<std::pair<const char*, const char*>> values) {
  // These two modes match the ones the first-run test expects of the watchdog's own folders and
  // files.
  GPrefFileModule::CreateFileWithModes(GPathName(path.c_str()), 0755, 0644);
  GPrefFileModule module(GPathName(path.c_str()), GUnicodeEncoding::Get());
  for (const auto& [key, value] : values)
    module.SetValue(GBuffer(section), GBuffer(key), GString(value));
  // The file on disk holds the values only after this call; the tests read it back only after
  // WritePrefs returns.
  module.Save();
}

using GNVPreferencesTest = watchdog_test::WatchdogStartTest;

// Creates the folders and both files with default values. With the umask cleared, every mode
// checked below is exactly the mode the watchdog asked for, not one narrowed by the process mask.
TEST_F(GNVPreferencesTest, FirstRunCreatesTheFolderAndBothFilesWithDefaultsAndFixedModes) {
  ::umask(0);
  // Get does not create an instance; before Create it returns null.
  ASSERT_EQ(GNVPreferences::Get(), nullptr);
  GNVPreferences* preferences = GNVPreferences::Create();
  ASSERT_NE(preferences, nullptr);
  // A second Create hands back the same object instead of building a new one.
  EXPECT_EQ(GNVPreferences::Create(), preferences);
  EXPECT_EQ(GNVPreferences::Get(), preferences);

  const std::string settings = Folder() + "/CustomSettings.prefs";
  const std::string session = Folder() + "/SessionInfo.dat";
  // Both the company folder under data and the preferences folder inside it get 0755.
  EXPECT_EQ(watchdog_test::ModeOf(root_ + "/data/Corvane"), 0755u);
  EXPECT_EQ(watchdog_test::ModeOf(Folder()), 0755u);
  EXPECT_EQ(watchdog_test::ModeOf(settings), 0644u);
  EXPECT_EQ(watchdog_test::ModeOf(session), 0644u);
  // The session file starts empty because no process id has been recorded yet.
  EXPECT_EQ(watchdog_test::ReadFileText(session), "");
  // The defaults are written into the new settings file as text: ping interval 30, 10 restarts,
  // reset period 60, SOAP timeout 30.
  EXPECT_EQ(ValueIn(settings, "ProcessMonitoring", "PingInterval"), "30");
  EXPECT_EQ(ValueIn(settings, "ProcessMonitoring", "MaxNumberOfRestarts"), "10");
  EXPECT_EQ(ValueIn(settings, "ProcessMonitoring", "ResetRestartCountPeriod"), "60");
  EXPECT_EQ(ValueIn(settings, "ProcessMonitoring", "SoapTimeout"), "30");
  // UTF-16 with the byte-order mark.
  EXPECT_EQ(watchdog_test::ReadFileText(settings).substr(0, 2), "\xFF\xFE");

  // The getters return the same defaults as numbers.
  EXPECT_EQ(preferences->GetPingInterval(), 30);
  EXPECT_EQ(preferences->GetMaxNumberOfRestarts(), 10);
  EXPECT_EQ(preferences->GetResetRestartCountPeriod(), 60);
  EXPECT_EQ(preferences->GetSoapTimeout(), 30);
  // The combined name joins the company name, the product name and the word Watchdog, separated by
  // single spaces.
  EXPECT_EQ(Utf8(preferences->GetCompanyAndWatchdogName()), "Corvane FullNorvik Watchdog");
  EXPECT_EQ(Utf8(preferences->GetProductName()), "FullNorvik");
  // A clean first run leaves no start-up message to show.
  EXPECT_TRUE(preferences->TakeStartupMessages().empty());

  // The session file is written with the first process id, mode unchanged.
  preferences->SetProcessID(GBuffer("Server"), GBuffer(), 4321);
  // The key is the application name followed by " PID". An empty instance adds nothing to it;
  // compare "Helper PID 2" in the restart test.
  EXPECT_EQ(ValueIn(session, "WatchedProcesses", "Server PID"), "4321");
  // Saving the session file again keeps the modes it was created with.
  EXPECT_EQ(watchdog_test::ModeOf(session), 0644u);
  EXPECT_EQ(watchdog_test::ModeOf(settings), 0644u);
}

// Values from an earlier run, a key the watchdog does not know and a mode the user chose must all
// survive being read, completed with defaults and saved again.
TEST_F(GNVPreferencesTest, UserValuesAndModesSurviveARestart) {
  const std::string settings = Folder() + "/CustomSettings.prefs";
  // Only PingInterval is set here; the other monitoring keys are missing, so they fall back to
  // their defaults (MaxNumberOfRestarts reads 10).
  WritePrefs(settings, "ProcessMonitoring", {{"PingInterval", "5"}, {"Custom", "kept"}});
  // The double space checks that the value is stored and read back exactly as written.
  WritePrefs(settings, "StartupPreferences", {{"Server ExtraArguments", "-a  -b"}});
  ::chmod(settings.c_str(), 0600);

  GNVPreferences* preferences = GNVPreferences::Create();
  EXPECT_EQ(preferences->GetPingInterval(), 5);
  EXPECT_EQ(preferences->GetMaxNumberOfRestarts(), 10);
  preferences->SetProcessID(GBuffer("Server"), GBuffer(), 77);
  // Instance "2" with id -1: the negative id is stored as it is and read back later.
  preferences->SetProcessID(GBuffer("Helper"), GBuffer("2"), -1);

  // Drops the singleton, so the next Create reads the files from disk as a new run would.
  GNVPreferences::ResetForTesting();
  preferences = GNVPreferences::Create();
  EXPECT_EQ(ValueIn(settings, "ProcessMonitoring", "PingInterval"), "5");
  EXPECT_EQ(ValueIn(settings, "ProcessMonitoring", "Custom"), "kept");
  // SoapTimeout was missing from the file; the first run added its default and saved it.
  EXPECT_EQ(ValueIn(settings, "ProcessMonitoring", "SoapTimeout"), "30");
  EXPECT_EQ(ValueIn(settings, "StartupPreferences", "Server ExtraArguments"), "-a  -b");
  // The rewrite keeps the user's 0600 mode instead of going back to 0644.
  EXPECT_EQ(watchdog_test::ModeOf(settings), 0600u);
  EXPECT_EQ(preferences->GetProcessID(GBuffer("Server"), GBuffer()), 77);
  EXPECT_EQ(preferences->GetProcessID(GBuffer("Helper"), GBuffer("2")), -1);
  // The instance is part of the key, so "Helper" with no instance has no stored id and reads 0.
  EXPECT_EQ(preferences->GetProcessID(GBuffer("Helper"), GBuffer()), 0);
  // The instance comes after " PID ", which gives "Helper PID 2".
  EXPECT_EQ(ValueIn(Folder() + "/SessionInfo.dat", "WatchedProcesses", "Helper PID 2"), "-1");
}

// Reading follows atol: an optional sign, then leading digits, stopping at the first other
// character. Text with no digits reads 0. SoapTimeout also falls back to 30 for any result that is
// not above zero.
TEST_F(GNVPreferencesTest, IntegerSettingsReadLikeAtol) {
  struct Case {
    const char* key;
    const char* value;
    int expected;
  };
  // For example, "15min" reads 15, "abc" reads 0 and PingInterval keeps "-3" as -3. For
  // SoapTimeout, "0", "-5" and "x" give 30, while "12" gives 12.
  const Case cases[] = {
      {"PingInterval", "abc", 0},     {"PingInterval", "-3", -3},
      {"MaxNumberOfRestarts", "", 0}, {"ResetRestartCountPeriod", "15min", 15},
      {"SoapTimeout", "0", 30},       {"SoapTimeout", "-5", 30},
      {"SoapTimeout", "12", 12},      {"SoapTimeout", "x", 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "=" + c.value);
    // Each case starts from a fresh singleton, so the file is read again with the value of this
    // case.
    GNVPreferences::ResetForTesting();
    WritePrefs(Folder() + "/CustomSettings.prefs", "ProcessMonitoring", {{c.key, c.value}});
    GNVPreferences* preferences = GNVPreferences::Create();
    const std::string key = c.key;
    // Chooses the getter that matches the key; any key not named earlier in the chain reads
    // ResetRestartCountPeriod.
    const int read = key == "PingInterval"          ? preferences->GetPingInterval()
                     : key == "MaxNumberOfRestarts" ? preferences->GetMaxNumberOfRestarts()
                     : key == "SoapTimeout"         ? preferences->GetSoapTimeout()
                                                    : preferences->GetResetRestartCountPeriod();
    EXPECT_EQ(read, c.expected);
  }
}

// Only the exact lowercase text "true" enables a start; "TRUE" and "1" both read as disabled.
TEST_F(GNVPreferencesTest, StartSettingIsExactlyTrue) {
  const std::string settings = Folder() + "/CustomSettings.prefs";
  WritePrefs(settings, "StartupPreferences",
             {{"Server Start 1", "TRUE"}, {"Server Start 2", "1"}, {"Server Start 3", "true"}});
  GNVPreferences* preferences = GNVPreferences::Create();
  // The instance is added to the key after " Start ", as in "Server Start 1".
  EXPECT_FALSE(preferences->IsStartEnabled(GBuffer("Server"), GBuffer("1")));
  EXPECT_FALSE(preferences->IsStartEnabled(GBuffer("Server"), GBuffer("2")));
  EXPECT_TRUE(preferences->IsStartEnabled(GBuffer("Server"), GBuffer("3")));
  // A missing key becomes "true"; the caller saves it.
  EXPECT_TRUE(preferences->IsStartEnabled(GBuffer("Server"), GBuffer()));
  // Flush writes the key that IsStartEnabled added, so the check below can find it on disk.
  preferences->GetSettings().Flush();
  EXPECT_EQ(ValueIn(settings, "StartupPreferences", "Server Start"), "true");
}

// Each port is taken from the Qt settings first, then from the customization file, then from the
// built-in value. A value counts only when it lies in 1..65535; anything else is treated as absent
// and the next source is used.
TEST_F(GNVPreferencesTest, PortsComeFromQtSettingsThenCustomizationThenBuiltIn) {
  struct Case {
    const char* name;
    const char* qtValue;        // null: no key in the Qt settings
    const char* customization;  // null: no customization file
    int watchdogPort;
    int serverPort;
  };
  // The built-in ports are 51053 for the watchdog and 51083 for the server. When Qt's 65536 is
  // rejected, the customization's 51999/52000 apply; when the customization's 0 or 70000 is
  // rejected, the built-in pair applies.
  const Case cases[] = {
      {"built in", nullptr, nullptr, 51053, 51083},
      {"customization", nullptr, "51999", 51999, 52000},
      {"Qt settings win", "40000", "51999", 40000, 40000},
      {"Qt 65535", "65535", nullptr, 65535, 65535},
      {"Qt 0 is absent", "0", nullptr, 51053, 51083},
      {"Qt 65536 is absent", "65536", "51999", 51999, 52000},
      {"Qt -1 is absent", "-1", nullptr, 51053, 51083},
      {"Qt text is absent", "abc", nullptr, 51053, 51083},
      {"customization 0 is absent", nullptr, "0", 51053, 51083},
      {"customization 70000 is absent", nullptr, "70000", 51053, 51083},
  };
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GNVPreferences::ResetForTesting();
    // Removes the previous case's customization file, so a case without one really falls back to
    // the built-in ports.
    std::filesystem::remove_all(root_ + "/install/Customization");
    // A folder of its own per case: Qt caches the settings files it read.
    const std::string config = root_ + "/config-" + std::to_string(++run);
    watchdog_test::SetQtSettingsFolder(config);
    if (c.customization != nullptr) {
      // In the 51999 case the server gets 52000, so the two ports can be told apart. Every other
      // value goes into both fields, so 0 and 70000 are tested in both.
      const std::string server =
          std::string(c.customization) == "51999" ? "52000" : c.customization;
      watchdog_test::WriteFileText(
          CustomizationFile(), std::string("<Customization><ProductIdentity>"
                                           "<CompanyName>Corvane</CompanyName>"
                                           "<ProductName>FullNorvik</ProductName></ProductIdentity>"
                                           "<WatchdogPortNumber>") +
                                   c.customization + "</WatchdogPortNumber><ServerPortNumber>" +
                                   server + "</ServerPortNumber></Customization>");
    }
    // The preferences exist before the Qt file is written: ports are looked up when asked for, not
    // when Create runs.
    GNVPreferences* preferences = GNVPreferences::Create();
    EXPECT_TRUE(preferences->TakeStartupMessages().empty());
    if (c.qtValue != nullptr) {
      // The organization and application follow the customized names.
      const std::string file = config + "/" + GetCustomizedCompanyName(3, 1).toStdString() + "/" +
                               GetCustomizedDesignerName(3, 1).toStdString() + ".conf";
      // Writes the same value under both keys, so one case covers both the watchdog port and the
      // server port.
      watchdog_test::WriteFileText(file, std::string("[InternalCommunication]\n") +
                                             "PortForListeningByWatchdog=" + c.qtValue + "\n" +
                                             "PortForWatchdogServer=" + c.qtValue + "\n");
    }
    EXPECT_EQ(preferences->GetWatchdogPort(), c.watchdogPort);
    // The server's port stays 0 until UpdateApplicationPort runs the lookup for it.
    EXPECT_EQ(preferences->GetApplicationPort(GBuffer("Server"), GBuffer()), 0);
    preferences->UpdateApplicationPort(GBuffer("Server"), GBuffer());
    EXPECT_EQ(preferences->GetApplicationPort(GBuffer("Server"), GBuffer()), c.serverPort);
  }
}

// The first call finds no Qt file and returns 51053. After the file is written, the next call
// returns 41000 with no new Create.
TEST_F(GNVPreferencesTest, WatchdogPortFollowsTheQtSettingsAtEveryCall) {
  GNVPreferences* preferences = GNVPreferences::Create();
  EXPECT_EQ(preferences->GetWatchdogPort(), 51053);
  watchdog_test::WriteFileText(QtSettingsFile(),
                               "[InternalCommunication]\nPortForListeningByWatchdog=41000\n");
  EXPECT_EQ(preferences->GetWatchdogPort(), 41000);
}

// The settings are parsed again only when a file they come from changed;
// with time stamps trusted at once, each kind of change must still show.
TEST_F(GNVPreferencesTest, WatchdogPortFollowsEveryChangeOfTheQtSettingsFiles) {
  // Setting the trust age to zero lets cached settings be relied on at once. Each step then checks
  // that its kind of change is still picked up.
  GNVPreferences::SetQtSettingsTrustAgeForTesting(0);
  // Qt falls back to the organization-wide file when the application's own file does not hold the
  // key.
  const std::string organizationFile = root_ + "/config/Corvane.conf";
  auto write = [](const std::string& path, const char* port) {
    watchdog_test::WriteFileText(
        path, std::string("[InternalCommunication]\nPortForListeningByWatchdog=") + port + "\n");
  };
  struct Step {
    const char* name;
    std::function<void()> change;
    int port;
  };
  const Step steps[] = {
      {"no file", [] {}, 51053},
      {"created", [&] { write(QtSettingsFile(), "41000"); }, 41000},
      {"rewritten in place, shorter", [&] { write(QtSettingsFile(), "4100"); }, 4100},
      {"saved through QSettings",
       [&] {
         // Writes through QSettings itself, the way another Qt program would change the value.
         QSettings settings(QString::fromStdString(QtSettingsFile()), QSettings::IniFormat);
         settings.setValue("InternalCommunication/PortForListeningByWatchdog", 42000);
         // Writes to disk now rather than when the object is destroyed.
         settings.sync();
       },
       42000},
      {"the organization's file instead",
       [&] {
         // With the application file gone, the value must come from the organization file.
         std::filesystem::remove(QtSettingsFile());
         write(organizationFile, "43000");
       },
       43000},
      {"removed", [&] { std::filesystem::remove(organizationFile); }, 51053},
  };
  GNVPreferences* preferences = GNVPreferences::Create();
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    // The first read after a change must notice it; the second read must give the same port again.
    step.change();
    EXPECT_EQ(preferences->GetWatchdogPort(), step.port);
    EXPECT_EQ(preferences->GetWatchdogPort(), step.port);  // now from the cache
  }
}

// Only the application without an instance is given a port. With instance "1" the lookup fails,
// the port stays 0, and a line naming the application and the instance goes to the dump output.
TEST_F(GNVPreferencesTest, OnlyTheServerHasAPort) {
  // Sends dump output to standard output, which Captured returns.
  GNVDump::AddDestination(GNVDump::kStandardOutput);
  GNVPreferences* preferences = GNVPreferences::Create();
  preferences->UpdateApplicationPort(GBuffer("Server"), GBuffer("1"));
  EXPECT_EQ(preferences->GetApplicationPort(GBuffer("Server"), GBuffer("1")), 0);
  EXPECT_EQ(Captured(), "Could not get port for application Server (1).\n");
}

// A failed save is logged and the run goes on. The ids stay in memory and are written by the next
// save that succeeds.
TEST_F(GNVPreferencesTest, FailedSessionSaveIsLoggedAndTheRunGoesOn) {
  GNVPreferences* preferences = GNVPreferences::Create();
  OpenLogFile();
  GNVDump::AddDestination(GNVDump::kStandardOutput);
  const std::string session = Folder() + "/SessionInfo.dat";
  // The next two opens fail with ENOSPC, so both SetProcessID saves below fail.
  PFileManager::InjectErrorForTesting(PFileCall::kOpen, ENOSPC, 2);
  preferences->SetProcessID(GBuffer("Server"), GBuffer(), 54);
  preferences->SetProcessID(GBuffer("Server"), GBuffer(), 55);
  PFileManager::ClearInjectionsForTesting();
  // The id in memory was updated even though neither save reached the file.
  EXPECT_EQ(preferences->GetProcessID(GBuffer("Server"), GBuffer()), 55);
  EXPECT_EQ(watchdog_test::ReadFileText(session), "");
  // The failure shows in the dump output as a logged exception.
  EXPECT_NE(Captured().find(" -!- Log GException: "), std::string::npos) << Captured();
  // One entry for the run of failures.
  const std::string log = watchdog_test::ReadFileText(Folder() + "/log.txt");
  const size_t first = log.find(" at GNVPreferences::SetProcessID()");
  EXPECT_NE(first, std::string::npos) << log;
  // Searching again from just after the first match finds nothing: two failed saves leave only one
  // log entry.
  EXPECT_EQ(log.find(" at GNVPreferences::SetProcessID()", first + 1), std::string::npos) << log;

  // The next id saves both.
  preferences->SetProcessID(GBuffer("Other"), GBuffer(), 56);
  // The save for "Other" also writes 55, the value kept from the failed saves.
  EXPECT_EQ(ValueIn(session, "WatchedProcesses", "Server PID"), "55");
  EXPECT_EQ(ValueIn(session, "WatchedProcesses", "Other PID"), "56");
}

// A settings file cut short is copied next to itself with the suffix .damaged, reported once, and
// written again in full. The undamaged session file is left as it is.
TEST_F(GNVPreferencesTest, DamagedFileIsKeptBesideItAndReported) {
  const std::string settings = Folder() + "/CustomSettings.prefs";
  const std::string session = Folder() + "/SessionInfo.dat";
  WritePrefs(settings, "ProcessMonitoring", {{"PingInterval", "7"}, {"Custom", "x"}});
  WritePrefs(session, "WatchedProcesses", {{"Server PID", "99"}});
  // Cut the settings file off before its end word.
  std::string whole = watchdog_test::ReadFileText(settings);
  const std::string cut = whole.substr(0, whole.size() - 24);
  watchdog_test::WriteFileText(settings, cut);
  // A link where the copy goes is replaced, its target left alone.
  watchdog_test::WriteFileText(root_ + "/victim", "keep");
  // A link placed where the copy goes.
  std::filesystem::create_symlink(root_ + "/victim", settings + ".damaged");

  ::umask(0);
  GNVPreferences* preferences = GNVPreferences::Create();
  // The link's target keeps its content: the copy does not write through the link.
  EXPECT_EQ(watchdog_test::ReadFileText(root_ + "/victim"), "keep");
  EXPECT_FALSE(std::filesystem::is_symlink(settings + ".damaged"));
  // The copy is a regular file holding exactly the cut bytes, with mode 0644 under umask 0.
  EXPECT_EQ(watchdog_test::ReadFileText(settings + ".damaged"), cut);
  EXPECT_EQ(watchdog_test::ModeOf(settings + ".damaged"), 0644u);
  EXPECT_FALSE(std::filesystem::exists(session + ".damaged"));
  // One message, which names the copy.
  const std::vector<GString> messages = preferences->TakeStartupMessages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(Utf8(messages[0]).find("CustomSettings.prefs.damaged"), std::string::npos);
  // TakeStartupMessages empties the list, so a second call returns nothing.
  EXPECT_TRUE(preferences->TakeStartupMessages().empty());
  // The start-up save wrote a whole file again.
  EXPECT_EQ(ValueIn(settings, "ProcessMonitoring", "SoapTimeout"), "30");
  // The session id is still read from the intact session file.
  EXPECT_EQ(preferences->GetProcessID(GBuffer("Server"), GBuffer()), 99);
}

// When the save at start fails, the values that were read stay in use and one message is kept; a
// later SaveChanges writes them once writes work again.
TEST_F(GNVPreferencesTest, FailedSaveAtStartKeepsWhatWasReadAndSavesLater) {
  const std::string settings = Folder() + "/CustomSettings.prefs";
  const std::string session = Folder() + "/SessionInfo.dat";
  WritePrefs(settings, "ProcessMonitoring", {{"PingInterval", "7"}, {"MaxNumberOfRestarts", "2"}});
  WritePrefs(settings, "StartupPreferences", {{"Server ExtraArguments", "-a -b"}});
  WritePrefs(session, "WatchedProcesses", {{"Server PID", "99"}});
  const std::string before = watchdog_test::ReadFileText(settings);

  // Every write fails, as on a full disk.
  PFileManager::InjectErrorForTesting(PFileCall::kWrite, ENOSPC, 1000);
  GNVPreferences* preferences = GNVPreferences::Create();
  // Values read from the file are in effect, and the missing SoapTimeout takes its default in
  // memory.
  EXPECT_EQ(preferences->GetPingInterval(), 7);
  EXPECT_EQ(preferences->GetMaxNumberOfRestarts(), 2);
  EXPECT_EQ(preferences->GetSoapTimeout(), 30);
  EXPECT_EQ(preferences->GetProcessID(GBuffer("Server"), GBuffer()), 99);
  {
    // Reads the settings object directly while holding the preferences' lock.
    GMutexLocker lock(preferences->GetLock());
    EXPECT_EQ(Utf8(preferences->GetSettings().GetValue(GBuffer("StartupPreferences"),
                                                       GBuffer("Server ExtraArguments"))),
              "-a -b");
  }
  const std::vector<GString> messages = preferences->TakeStartupMessages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(Utf8(messages[0]).find("CustomSettings.prefs"), std::string::npos);
  preferences->SaveChanges();
  // While writes still fail, the file stays identical, byte for byte, to what was there before.
  EXPECT_EQ(watchdog_test::ReadFileText(settings), before);

  // Once the disk takes writes again, the next try saves what was kept.
  PFileManager::ClearInjectionsForTesting();
  // With writes working again, this save writes the kept values, the added defaults and the
  // session id.
  preferences->SaveChanges();
  EXPECT_EQ(ValueIn(settings, "ProcessMonitoring", "PingInterval"), "7");
  EXPECT_EQ(ValueIn(settings, "ProcessMonitoring", "SoapTimeout"), "30");
  EXPECT_EQ(ValueIn(settings, "StartupPreferences", "Server ExtraArguments"), "-a -b");
  EXPECT_EQ(ValueIn(session, "WatchedProcesses", "Server PID"), "99");
}

// An unusable folder is logged as an exception. The defaults stay in memory, ids are kept only in
// memory, and the blocking file is left untouched.
TEST_F(GNVPreferencesTest, UnusableFolderLeavesDefaultsInMemory) {
  // A file stands where the company folder belongs.
  watchdog_test::WriteFileText(root_ + "/data/Corvane", "not a folder");
  GNVDump::AddDestination(GNVDump::kStandardOutput);
  GNVPreferences* preferences = GNVPreferences::Create();
  // rfind with position 0 checks that the captured output starts with the logged exception.
  EXPECT_EQ(Captured().rfind(" -!- Log GException: ", 0), 0u) << Captured();
  EXPECT_EQ(preferences->GetPingInterval(), 30);
  EXPECT_EQ(preferences->GetSoapTimeout(), 30);
  preferences->SetProcessID(GBuffer("Server"), GBuffer(), 12);
  EXPECT_EQ(preferences->GetProcessID(GBuffer("Server"), GBuffer()), 12);
  EXPECT_EQ(watchdog_test::ReadFileText(root_ + "/data/Corvane"), "not a folder");
}

// A customization file that cannot be parsed gives one non-empty start-up message. The built-in
// names are used, and the settings file is still created.
TEST_F(GNVPreferencesTest, UnreadableCustomizationIsReportedAndBuiltInNamesUsed) {
  watchdog_test::WriteFileText(CustomizationFile(), "<Customization><ProductIdentity>");
  GNVPreferences* preferences = GNVPreferences::Create();
  EXPECT_EQ(Utf8(preferences->GetCompanyAndWatchdogName()), "Corvane FullNorvik Watchdog");
  EXPECT_TRUE(std::filesystem::exists(Folder() + "/CustomSettings.prefs"));
  const std::vector<GString> messages = preferences->TakeStartupMessages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_FALSE(messages[0].IsEmpty());
}

}  // namespace
