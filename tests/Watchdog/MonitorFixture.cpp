// Fixture for the tests of the process monitor and the watched process.
#include "MonitorFixture.h"

#include <stdlib.h>

#include <QSettings>
#include <QString>

#include "GEncoding.h"
#include "GNVLogFile.h"
#include "GNVPreferences.h"
#include "GNVSoapProxies.h"
#include "GNVWatchdogStrings.h"
#include "GPathName.h"
#include "GPrefFileModule.h"
#include "GProcessInfo.h"
#include "GString.h"
#include "GStringTable.h"
#include "GflCustomization.h"
#include "SoapTestPeers.h"
#include "TestChildProcess.h"
#include "TestEnvironment.h"
#include "TestFramework.h"

namespace test {

namespace {

// The Qt settings key that carries enginePort_. SetUp writes it, and TearDown removes it, so no
// port from one test is left for the next.
constexpr const char* kServerPortKey = "InternalCommunication/PortForWatchdogServer";

// SetUp and TearDown both reach the native user-scope store through this function, so they always
// address the same place.
QSettings ServerSettings() {
  return QSettings(QSettings::NativeFormat, QSettings::UserScope, GetCustomizedCompanyName(3, 1),
                   GetCustomizedDesignerName(3, 1));
}

// Joins the folder and the name with a slash, e.g. "/tmp/d" and "log.txt" give "/tmp/d/log.txt".
GPathName FileInFolder(const std::string& folder, const char* name) {
  return GPathName((folder + "/" + name).c_str());
}

void SetPreference(GPrefFileModule& module,
                   const std::string& sectionAndKey,
                   const std::string& value) {
  // Splits at the first slash, so "StartupPreferences/Server Start" gives section
  // "StartupPreferences" and key "Server Start", space kept. The value is read as UTF-8.
  const size_t slash = sectionAndKey.find('/');
  module.SetValue(GBuffer(sectionAndKey.substr(0, slash).c_str()),
                  GBuffer(sectionAndKey.substr(slash + 1).c_str()),
                  GString(value.c_str(), GUTF8Encoding::Get()));
}

}  // namespace

void MonitorFixture::SetUp() {
  EnsureEncodings();
  PMacXProcessInfo::InitFunctions();
  // A process-info singleton left by an earlier test is kept rather than replaced.
  if (GProcessInfo::Get() == nullptr)
    GProcessInfo::SetInstance(new PMacXProcessInfo);
  GStringTable::InitDefaultTables();
  RegisterWatchdogStrings();

  // Each test has its own preference folder.
  const char* old = getenv("XDG_DATA_HOME");
  // An unset variable is remembered as empty text, so TearDown then sets it to "" rather than
  // unsetting it.
  oldDataHome_ = old != nullptr ? old : "";
  dataHome_ = MakeTempDir("data");
  // PreferencesFolder is built from dataHome_, so the preference files, the session file and
  // log.txt all land under this temporary directory.
  setenv("XDG_DATA_HOME", dataHome_.c_str(), 1);

  // One port per test: the Qt settings below and EngineArguments both use it, so the server side
  // and the engine agree on it.
  enginePort_ = UnusedPort();
  eventFile_ = MakeTempDir("events") + "/engine.events";
  QSettings settings = ServerSettings();
  settings.setValue(kServerPortKey, enginePort_);
  // Writes the value out now rather than when the object goes away.
  settings.sync();

  clock_ = std::make_unique<ScopedStopwatchClock>();
  tree_ = std::make_unique<EngineInstallTree>();
}

void MonitorFixture::TearDown() {
  // Teardown runs roughly in reverse of setup: install tree, log file, preferences, clock, port
  // key, and last the environment variable.
  tree_.reset();
  CloseLogFile();
  GNVPreferences::ResetForTesting();
  clock_.reset();
  QSettings settings = ServerSettings();
  settings.remove(kServerPortKey);
  settings.sync();
  setenv("XDG_DATA_HOME", oldDataHome_.c_str(), 1);
}

std::string MonitorFixture::PreferencesFolder() const {
  return dataHome_ + "/Corvane/FullNorvik Watchdog";
}

void MonitorFixture::StartPreferences(const Settings& changes) {
  // Closing the log and resetting the preferences first lets a test call this more than once, e.g.
  // to change a limit halfway through.
  CloseLogFile();
  GNVPreferences::ResetForTesting();
  Settings settings = {
      {"ProcessMonitoring/PingInterval", "0"},
      {"ProcessMonitoring/MaxNumberOfRestarts", "10"},
      {"ProcessMonitoring/ResetRestartCountPeriod", "60"},
      {"ProcessMonitoring/SoapTimeout", "2"},
      {"StartupPreferences/Server Start", "true"},
      {"StartupPreferences/Server ExtraArguments", EngineArguments()},
      {"StartupPreferences/Server WatchdogOptions", ""},
  };
  // Entries are matched by their full "section/key" text: {"ProcessMonitoring/SoapTimeout","5"}
  // replaces "2", and an unknown key is added.
  for (const auto& change : changes)
    settings[change.first] = change.second;
  {
    // The block ends the module's life right after Flush, before Create reads the folder.
    GPrefFileModule module(FileInFolder(PreferencesFolder(), "CustomSettings.prefs"),
                           GUnicodeEncoding::Get());
    for (const auto& setting : settings)
      SetPreference(module, setting.first, setting.second);
    module.Flush();
  }
  GNVPreferences::Create();
  OpenLogFile();
  // Uses the time-out from the preferences just created, which is 2 unless changes overrode it.
  SetSoapTimeout(GNVPreferences::Get()->GetSoapTimeout());
}

void MonitorFixture::StoreProcessIDInFile(int processID) {
  GPrefFileModule module(FileInFolder(PreferencesFolder(), "SessionInfo.dat"),
                         GUnicodeEncoding::Get());
  // Stored as decimal text, e.g. 4242 becomes "4242".
  SetPreference(module, "WatchedProcesses/Server PID", std::to_string(processID));
  module.Flush();
}

int MonitorFixture::StoredProcessID() const {
  // Opens the file anew on each call, so the result reflects what is on disk now.
  GPrefFileModule module(FileInFolder(PreferencesFolder(), "SessionInfo.dat"),
                         GUnicodeEncoding::Get());
  return module.GetValue(GBuffer("WatchedProcesses"), GBuffer("Server PID")).ToInt();
}

std::string MonitorFixture::EngineArguments(const std::string& more, bool listen) const {
  // With eventFile_ "/tmp/e/engine.events", port 12345 and more "-v", this gives "--events
  // /tmp/e/engine.events --port 12345 -v".
  std::string arguments = "--events " + eventFile_;
  if (listen)
    arguments += " --port " + std::to_string(enginePort_);
  if (!more.empty())
    arguments += " " + more;
  return arguments;
}

std::vector<std::string> MonitorFixture::EngineEvents() const {
  return ReadLines(eventFile_);
}

bool MonitorFixture::WaitUntilEngineListens(int listens) const {
  // Every engine writes to the same event file, so listens=2 waits until a restarted engine has
  // begun listening too.
  return WaitFor([this, listens] { return CountContaining(EngineEvents(), "listen ") >= listens; });
}

std::vector<std::string> MonitorFixture::LogLines() const {
  return ReadLines(PreferencesFolder() + "/log.txt");
}

}  // namespace test
