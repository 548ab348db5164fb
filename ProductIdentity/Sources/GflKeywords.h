// The product's shared vocabulary: two ordered tables of read-only Qt string
// constants (names, then values and settings keys), built before main runs,
// and named references to the constants that this program reads.
#pragma once

#include <array>

#include <QString>

inline constexpr int kKeywordNameTableCount = 948;
inline constexpr int kKeywordValueTableCount = 410;

// The names table: XML element and attribute names and field names, in the
// order in which they are built. Equal texts are separate constants.
extern const std::array<QString, kKeywordNameTableCount> kKeywordNameTable;

// The values table: enumerated values, type names, extensions, settings keys
// and status texts, in the order in which they are built.
extern const std::array<QString, kKeywordValueTableCount> kKeywordValueTable;

// Constants of the names table read by the customization file reader.
extern const QString& kKeywordName;
extern const QString& kKeywordCustomization;
extern const QString& kKeywordApplicationID;
extern const QString& kKeywordOEMID;
extern const QString& kKeywordProductIdentity;
extern const QString& kKeywordCompanyName;
extern const QString& kKeywordProductName;
extern const QString& kKeywordInternalCompanyName;
extern const QString& kKeywordInternalProductName;
extern const QString& kKeywordReleaseVersionNumber;
extern const QString& kKeywordReleaseType;
extern const QString& kKeywordReleaseTypeNumber;
extern const QString& kKeywordUpdateVersionNumber;
extern const QString& kKeywordClientPortNumber;
extern const QString& kKeywordPortNumber;
extern const QString& kKeywordWatchdogPortNumber;
extern const QString& kKeywordServerPortNumber;
extern const QString& kKeywordFlowWizard;
extern const QString& kKeywordHelpAboutProduct;
extern const QString& kKeywordHelpCompanyHomePage;
extern const QString& kKeywordHelpCheckForUpdates;
extern const QString& kKeywordHelpManageLanguages;
extern const QString& kKeywordHelpProductHelp;
extern const QString& kKeywordHelpReadMe;
extern const QString& kKeywordHelpOnlineResources;
extern const QString& kKeywordHelpAutomApp;
extern const QString& kKeywordHelpOnlineDoc;
extern const QString& kKeywordHelpLibrary;
extern const QString& kKeywordHelpKB;
extern const QString& kKeywordHelpGetSupport;
extern const QString& kKeywordHidden;
extern const QString& kKeywordWindowIcon;
extern const QString& kKeywordSplashFile;
extern const QString& kKeywordAboutPictureFile;
extern const QString& kKeywordToolsToSkip;
extern const QString& kKeywordToolName;
extern const QString& kKeywordPreferenceFilePath;
extern const QString& kKeywordAboutLinkText;
extern const QString& kKeywordAboutCopyrightTextShort;
extern const QString& kKeywordAboutCopyrightTextLong;
extern const QString& kKeywordAboutContactInfoTextLeft;
extern const QString& kKeywordAboutContactInfoTextRight;
extern const QString& kKeywordAboutAdditionalInfo;

// Constants of the values table: the attribute value that hides a help
// entry, and the server's settings keys of the two ports.
extern const QString& kKeywordYes;
extern const QString& kKeywordInternalCommunicationPortForListeningByWatchdog;
extern const QString& kKeywordInternalCommunicationPortForWatchdogServer;
