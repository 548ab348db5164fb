// The customization object: the product's built-in names, the record read
// from the customization XML file, the name accessors by kind and the two
// port accessors; and the process-wide object with its loader.
#pragma once

#include <cstdint>
#include <optional>

#include <QString>
#include <QStringList>

class QDomElement;

// The built-in product names of this program and its customization file.
inline constexpr char kGflBuiltInProductName[] = "FullNorvik";
inline constexpr char kGflBuiltInUpperProductName[] = "FullNORVIK";
inline constexpr char kGflWatchdogCustomizationFileName[] = "WatchdogCustomization.xml";

// One help entry of the customization file: the "Name" attribute, the
// element's text and whether its "Hidden" attribute is exactly "Yes".
struct GflHelpEntry {
  QString name;
  QString text;
  bool hidden = false;
};

// The customization record: one field per element of the customization
// file, each holding the text exactly as the file gives it (paths as
// written, ports undecoded). Empty after construction.
struct GflCustomizationSettings {
  QString applicationID;
  QString oemID;
  QString companyName;
  QString productName;
  QString internalCompanyName;
  QString internalProductName;
  QString releaseVersionNumber;
  QString releaseType;
  QString releaseTypeNumber;
  QString updateVersionNumber;
  QString portNumber;
  QString watchdogPortNumber;
  QString serverPortNumber;
  QString clientPortNumber;
  QString aboutLinkText;
  QString aboutCopyrightTextShort;
  QString aboutCopyrightTextLong;
  QString aboutContactInfoTextLeft;
  QString aboutContactInfoTextRight;
  QString aboutAdditionalInfo;
  QString flowWizard;
  QStringList toolsToSkip;
  GflHelpEntry helpAboutProduct;
  GflHelpEntry helpCompanyHomePage;
  GflHelpEntry helpCheckForUpdates;
  GflHelpEntry helpManageLanguages;
  GflHelpEntry helpProductHelp;
  GflHelpEntry helpReadMe;
  GflHelpEntry helpOnlineResources;
  GflHelpEntry helpAutomApp;
  GflHelpEntry helpOnlineDoc;
  GflHelpEntry helpLibrary;
  GflHelpEntry helpKB;
  GflHelpEntry helpGetSupport;
  QString windowIcon;
  QString splashFile;
  QString aboutPictureFile;
  QString preferenceFilePath;
};

// The built-in names plus the customization record. Filled by Load on one
// thread; afterwards every const operation may be called from any thread.
// Nothing here throws (the reader reports failures through its result and
// GetErrorText).
class GflCustomization {
 public:
  // productName and upperProductName are the built-in names; argv is the
  // program's argument vector (not owned, may be null), consulted only to
  // find the executable when the system cannot tell.
  GflCustomization(const QString& productName,
                   const QString& upperProductName,
                   const char* const* argv);
  ~GflCustomization();
  GflCustomization(const GflCustomization&) = delete;
  GflCustomization& operator=(const GflCustomization&) = delete;

  // Names by kind: 0 the built-in upper-case form ("Quorvel Software" for
  // the company), 1 the built-in name, 2 the record's public name, 3 the
  // record's internal name, any other kind the built-in name. Designer,
  // server and watchdog names add " Designer", " Server" or " Watchdog" to
  // the built-in names; kinds 2 and 3 give the record's product name as the
  // designer name, and add " Service" or " Watchdog" to a non-empty one for
  // the server and watchdog names (empty stays empty).
  QString GetCompanyName(int kind) const;
  QString GetProductName(int kind) const;
  QString GetDesignerName(int kind) const;
  QString GetServerName(int kind) const;
  QString GetWatchdogName(int kind) const;

  // The record's port as a decimal number when it lies in 1..65535, else 0.
  uint16_t GetWatchdogPort() const;
  uint16_t GetServerPort() const;

  // Clears the error text, reads fileName from the customization folder,
  // then completes the public/internal name pairs whatever the read gave.
  // Returns the read's success; a missing customization folder is success.
  bool Load(const QString& fileName);

  // True when path is empty, or names an existing item (after ResolvePath)
  // that, with mustOpenForReading, also opens for reading. Sets the error
  // text when it fails.
  bool CheckReferencedFile(const QString& path, bool mustOpenForReading);

  // A relative path beginning with "Customization" is taken below the parent
  // of the executable's folder (empty when the executable is unknown); any
  // other path is returned unchanged.
  QString ResolvePath(const QString& path) const;

  // The canonical path of the running executable; empty when none is found.
  QString GetExecutablePath() const;

  const QString& GetErrorText() const { return errorText_; }
  bool HasCustomizationFolder() const { return hasCustomizationFolder_; }
  const GflCustomizationSettings& GetSettings() const { return settings_; }
  const QString& GetServiceName() const { return serviceName_; }

  // Replaces what the system reports as the executable's path (an empty text
  // makes the argument vector decide); nullopt restores the system's answer.
  static void SetExecutablePathForTesting(std::optional<QString> path);

 private:
  bool Read(const QString& fileName);
  void ReadProductIdentity(const QDomElement& element, QStringList& requiredKeys);
  static void ReadHelpEntry(const QDomElement& element, GflHelpEntry& entry);

  QString errorText_;
  QString defaultCompanyName_;
  QString productName_;
  QString upperProductName_;
  const char* const* argv_;
  bool hasCustomizationFolder_ = false;
  QString serviceName_;
  GflCustomizationSettings settings_;
};

// Replaces the process-wide customization object by a new one built from the
// built-in names and argv, then loads fileName into it. The new object stays
// installed whatever the load gives; returns the load's success. Call it
// before other threads use the object.
bool LoadCustomization(const QString& fileName,
                       const QString& productName,
                       const QString& upperProductName,
                       const char* const* argv);

// The installed customization object; before LoadCustomization, a built-in
// one with this program's names and an empty record.
const GflCustomization& GetCustomization();

// Removes the installed object, so that GetCustomization answers from the
// built-in one again.
void ResetCustomizationForTesting();

// The accessor's answer for kind on the installed object; when that is
// empty, its answer for fallbackKind (which may be empty too).
QString GetCustomizedCompanyName(int kind, int fallbackKind);
QString GetCustomizedProductName(int kind, int fallbackKind);
QString GetCustomizedDesignerName(int kind, int fallbackKind);
QString GetCustomizedServerName(int kind, int fallbackKind);
QString GetCustomizedWatchdogName(int kind, int fallbackKind);
