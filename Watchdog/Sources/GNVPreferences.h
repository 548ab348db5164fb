// GNVPreferences: the watchdog's settings ("CustomSettings.prefs"), the
// process ids of the watched processes ("SessionInfo.dat"), the product's
// names and the SOAP ports.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "GBuffer.h"
#include "GHashTable.h"
#include "GMutex.h"
#include "GPathName.h"
#include "GString.h"

class GException;
class GNVWatchedProcess;
class GPrefModule;
class QString;
class QVariant;
template <class T>
class GArray;

// Section and key names of the two preference files.
inline constexpr char kNVProcessMonitoringSection[] = "ProcessMonitoring";
inline constexpr char kNVPingIntervalKey[] = "PingInterval";
inline constexpr char kNVMaxNumberOfRestartsKey[] = "MaxNumberOfRestarts";
inline constexpr char kNVResetRestartCountPeriodKey[] = "ResetRestartCountPeriod";
inline constexpr char kNVSoapTimeoutKey[] = "SoapTimeout";
inline constexpr char kNVStartupPreferencesSection[] = "StartupPreferences";
inline constexpr char kNVWatchedProcessesSection[] = "WatchedProcesses";
// Key suffixes after the application name: "Server Start", "Server PID".
inline constexpr char kNVStartKeySuffix[] = " Start";
inline constexpr char kNVExtraArgumentsKeySuffix[] = " ExtraArguments";
inline constexpr char kNVWatchdogOptionsKeySuffix[] = " WatchdogOptions";
inline constexpr char kNVProcessIDKeySuffix[] = " PID";
// The one application whose port is known: the server, instance "".
inline constexpr char kNVServerApplicationName[] = "Server";

inline constexpr char kNVSettingsFileName[] = "CustomSettings.prefs";
inline constexpr char kNVProcessIDFileName[] = "SessionInfo.dat";

// Built-in ports when neither the Qt settings nor the customization give one.
constexpr int kNVDefaultWatchdogPort = 51053;
constexpr int kNVDefaultServerPort = 51083;
constexpr int kNVDefaultSoapTimeout = 30;

// The process-wide preferences. Created once by the command-line parser and
// kept to the end of the process. Every member takes the object's lock, so
// the service thread, request threads and tests may call it at once.
class GNVPreferences {
 public:
  // The first call builds the object (loading the customization and both
  // preference files, and saving the settings with their defaults); later
  // calls only count. Never throws: a file that cannot be made or saved
  // keeps what was read of it in memory, the failure is kept for the log
  // (TakeStartupMessages) and SaveChanges tries the save again.
  static GNVPreferences* Create();
  // The object; null before the first Create.
  static GNVPreferences* Get();
  // Deletes the object and forgets the calls of Create; restores the trust
  // age below.
  static void ResetForTesting();
  // How old a Qt settings file's last change must be before its time stamps
  // are trusted to show a further change (2 s unless set).
  static void SetQtSettingsTrustAgeForTesting(double seconds);
  // To be called after QSettings::setPath: the files the Qt settings come
  // from are found again at the next read.
  static void QtSettingsPathChangedForTesting();

  virtual ~GNVPreferences();
  GNVPreferences(const GNVPreferences&) = delete;
  GNVPreferences& operator=(const GNVPreferences&) = delete;

  // The "ProcessMonitoring" values as integers (text that is no number
  // reads 0). A SoapTimeout of 0 or less reads 30.
  int GetPingInterval() const;
  int GetMaxNumberOfRestarts() const;
  int GetResetRestartCountPeriod() const;
  int GetSoapTimeout() const;

  // The product's public names (the customization's, else built in).
  GString GetProductName() const;
  GString GetCompanyName() const;
  GString GetWatchdogName() const;
  // The company name, a blank and the watchdog name.
  GString GetCompanyAndWatchdogName() const;

  // The watchdog's own port, read from the server's Qt settings at every
  // call; else the customization's port; else 51053. A value outside
  // 1..65535 counts as absent. The Qt settings are parsed again only when a
  // file they come from has changed (see ReadQtSetting).
  int GetWatchdogPort() const;

  // fileName in the watchdog's folder (the local Application Support
  // folder, the company name, the watchdog name). A missing file is created
  // empty, its missing folders 0755 and the file 0644 whatever the umask.
  // Throws GException when the folder or file cannot be made.
  static GPathName GetPreferencesFilePath(const GPathName& fileName);

  // The cached port of an application instance; 0 when none is cached.
  int GetApplicationPort(const GBuffer& applicationName, const GBuffer& instanceID) const;
  // Reads the server's port again from the Qt settings (else the
  // customization's, else 51083) into the cache. Other applications have no
  // known port: a diagnostic line, the cache stays as it is.
  void UpdateApplicationPort(const GBuffer& applicationName, const GBuffer& instanceID);

  // Stores the process id in "SessionInfo.dat" and saves the file at once.
  // A failed save is logged (once until a save of the file succeeds again)
  // and the run goes on (the next save tries again).
  void SetProcessID(const GBuffer& applicationName, const GBuffer& instanceID, int processID);
  // Saves "CustomSettings.prefs" when it holds unsaved changes. A failed
  // save is logged (once until a save succeeds again) and the changes are
  // kept for a later save; never throws.
  void SaveSettings();
  // Tries again to save each file whose changes are not yet saved (a save
  // that failed before). Never throws.
  void SaveChanges();
  // The stored process id; 0 when none is stored.
  int GetProcessID(const GBuffer& applicationName, const GBuffer& instanceID) const;

  // Whether "<name> Start[ <instance>]" is exactly "true"; a missing key is
  // set to "true" first (the caller saves the settings).
  bool IsStartEnabled(const GBuffer& applicationName, const GBuffer& instanceID);

  // Appends the records of the processes to watch (the server's engine
  // when its start setting is exactly "true"); the caller owns them. Adds
  // the missing start settings and saves them then (SaveSettings: a failed
  // save is logged and tried again later).
  void GetWatchedProcesses(GArray<GNVWatchedProcess*>& outProcesses);

  // The settings module, for readers of the start settings. Use under
  // GetLock().
  GPrefModule& GetSettings() { return *settings_; }
  GMutex& GetLock() const { return lock_; }

  // What went wrong while the object was built (a customization file that
  // could not be read, a damaged preference file), to be logged once the
  // log file is open. Each text is handed out once.
  std::vector<GString> TakeStartupMessages();

  // The key of an application instance: the name, the suffix, then a blank
  // and the instance id when there is one.
  static GBuffer MakeKey(const GBuffer& applicationName,
                         const char* suffix,
                         const GBuffer& instanceID);

 private:
  GNVPreferences();

  // The four "ProcessMonitoring" defaults that the settings lack.
  void WriteDefaults();
  int GetIntegerSetting(const char* key) const;
  // Loads a preference file; a file that cannot be read completely is
  // reported and kept beside it as "<name>.damaged". A file that cannot be
  // made is reported and still loaded from its path; only a path that
  // cannot be found at all gives an in-memory module.
  std::unique_ptr<GPrefModule> LoadModule(const char* fileName);
  // fileName in the watchdog's folder; nothing is created. Throws GException
  // when the folder cannot be found or the path is not absolute.
  static GPathName PreferencesFilePathOf(const GPathName& fileName);
  // A diagnostic line at once and the text for the log once it is open.
  void ReportStartupFailure(const GException& exception, const GString& place);
  // Saves module when it is dirty. A failure leaves the module dirty and is
  // logged unless failing says the last save of the file failed already;
  // failing is updated. Never throws. Caller holds lock_.
  static void SaveModule(GPrefModule& module, const char* place, bool& failing);
  // Creates path as a new file holding bytes, with exactly mode. An item
  // already there is removed first (a link itself, never its target); the
  // file is created without following a link. Throws GException.
  static void WriteNewFile(const GPathName& path, const GBuffer& bytes, uint32_t mode);

  // The value of key in the server's Qt settings (invalid when absent).
  // QSettings is asked again only when the stat signature of one of the
  // files it consults (found at the first read; QSettings' folders are
  // fixed for the process) has changed, or one of them changed within the
  // trust age.
  QVariant ReadQtSetting(const QString& key) const;
  // Appends to signature a text that differs whenever the file at path is
  // created, removed, replaced or written. False when the file's last change
  // is younger than trustAgeSeconds: a later change in the same clock tick
  // could leave its time stamps and size as they are.
  static bool AppendFileSignature(const QString& path,
                                  double trustAgeSeconds,
                                  std::string* signature);

  mutable GMutex lock_;
  std::unique_ptr<GPrefModule> settings_;
  std::unique_ptr<GPrefModule> processIDs_;
  GHashTable<std::pair<GBuffer, GBuffer>, int32_t> ports_;
  std::vector<GString> startupMessages_;
  bool settingsSaveFailing_ = false;
  bool processIDsSaveFailing_ = false;
  struct QtSettingsCache;
  std::unique_ptr<QtSettingsCache> qtSettings_;
};
