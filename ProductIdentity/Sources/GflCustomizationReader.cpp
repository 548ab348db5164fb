// The customization file reader: finds the customization folder beside the
// executable, parses the XML file and validates what it references.
#include <mutex>

#include <QDir>
#include <QDomDocument>
#include <QDomElement>
#include <QFile>
#include <QFileInfo>

#include "GCommandArgs.h"
#include "GflCustomization.h"
#include "GflKeywords.h"

namespace {

// Test replacement for the system's answer, guarded by the mutex; nullopt means the system
// answers.
struct ExecutablePathOverride {
  std::mutex mutex;
  std::optional<QString> path;
};

ExecutablePathOverride& Override() {
  // Allocated once and never deleted, so the override can still be read during exit.
  static ExecutablePathOverride* state = new ExecutablePathOverride;
  return *state;
}

QString SystemExecutablePath() {
  ExecutablePathOverride& state = Override();
  {
    // Only the read of the override is locked; the system lookup runs after the lock is released.
    std::lock_guard<std::mutex> lock(state.mutex);
    if (state.path)
      return *state.path;
  }
  return GetExecutablePathQString();
}

QString CanonicalIfExists(const QString& path) {
  // canonicalFilePath() is empty when nothing exists at the path.
  return QFileInfo(path).canonicalFilePath();
}

// The first "entry/name" along $PATH at which something exists that is not
// a folder; empty when there is none.
QString FindInSearchPath(const QString& name) {
  // PATH is split on ':' and empty entries are skipped, and relative entries are taken against the
  // current folder. Example: with PATH "/usr/bin::/opt/bin" and name "prog", the code tests
  // /usr/bin/prog and then /opt/bin/prog, and the first that exists and is not a folder wins.
  const QStringList entries = QString::fromLocal8Bit(qgetenv("PATH")).split(QLatin1Char(':'));
  for (const QString& entry : entries) {
    if (entry.isEmpty())
      continue;
    const QFileInfo candidate(QDir::current().absoluteFilePath(entry + QLatin1Char('/') + name));
    if (candidate.exists() && !candidate.isDir())
      return candidate.absoluteFilePath();
  }
  return QString();
}

// The help entry of the record that an element of this name fills, or null.
GflHelpEntry* HelpEntryFor(GflCustomizationSettings& settings, const QString& tag) {
  const std::pair<const QString*, GflHelpEntry*> entries[] = {
      {&kKeywordHelpAboutProduct, &settings.helpAboutProduct},
      {&kKeywordHelpCompanyHomePage, &settings.helpCompanyHomePage},
      {&kKeywordHelpCheckForUpdates, &settings.helpCheckForUpdates},
      {&kKeywordHelpManageLanguages, &settings.helpManageLanguages},
      {&kKeywordHelpProductHelp, &settings.helpProductHelp},
      {&kKeywordHelpReadMe, &settings.helpReadMe},
      {&kKeywordHelpOnlineResources, &settings.helpOnlineResources},
      {&kKeywordHelpAutomApp, &settings.helpAutomApp},
      {&kKeywordHelpOnlineDoc, &settings.helpOnlineDoc},
      {&kKeywordHelpLibrary, &settings.helpLibrary},
      {&kKeywordHelpKB, &settings.helpKB},
      {&kKeywordHelpGetSupport, &settings.helpGetSupport},
  };
  for (const auto& [name, entry] : entries) {
    if (*name == tag)
      return entry;
  }
  return nullptr;
}

// The plain text field of the record that an element of this name fills
// without any check, or null.
QString* TextFieldFor(GflCustomizationSettings& settings, const QString& tag) {
  // These fields take the element text unchecked. The ports stay text here and are decoded only by
  // the port accessors.
  const std::pair<const QString*, QString*> fields[] = {
      {&kKeywordApplicationID, &settings.applicationID},
      {&kKeywordOEMID, &settings.oemID},
      {&kKeywordAboutLinkText, &settings.aboutLinkText},
      {&kKeywordAboutCopyrightTextShort, &settings.aboutCopyrightTextShort},
      {&kKeywordAboutCopyrightTextLong, &settings.aboutCopyrightTextLong},
      {&kKeywordAboutContactInfoTextLeft, &settings.aboutContactInfoTextLeft},
      {&kKeywordAboutContactInfoTextRight, &settings.aboutContactInfoTextRight},
      {&kKeywordAboutAdditionalInfo, &settings.aboutAdditionalInfo},
      {&kKeywordClientPortNumber, &settings.clientPortNumber},
      {&kKeywordPortNumber, &settings.portNumber},
      {&kKeywordWatchdogPortNumber, &settings.watchdogPortNumber},
      {&kKeywordServerPortNumber, &settings.serverPortNumber},
  };
  for (const auto& [name, field] : fields) {
    if (*name == tag)
      return field;
  }
  return nullptr;
}

// The path field of the record that must name a readable file, or null.
QString* ReadablePathFieldFor(GflCustomizationSettings& settings, const QString& tag) {
  // Paths listed here are checked with mustOpenForReading. Help and flow-wizard paths only need to
  // exist.
  const std::pair<const QString*, QString*> fields[] = {
      {&kKeywordWindowIcon, &settings.windowIcon},
      {&kKeywordSplashFile, &settings.splashFile},
      {&kKeywordAboutPictureFile, &settings.aboutPictureFile},
      {&kKeywordPreferenceFilePath, &settings.preferenceFilePath},
  };
  for (const auto& [name, field] : fields) {
    if (*name == tag)
      return field;
  }
  return nullptr;
}

// Copies whichever side is set into the empty side. Both empty stay empty, and both set stay
// unchanged. Example: only an internal product name "Tool" makes the public product name "Tool" as
// well.
void CompletePair(QString& publicName, QString& internalName) {
  if (publicName.isEmpty() && !internalName.isEmpty())
    publicName = internalName;
  if (internalName.isEmpty() && !publicName.isEmpty())
    internalName = publicName;
}

}  // namespace

void GflCustomization::SetExecutablePathForTesting(std::optional<QString> path) {
  ExecutablePathOverride& state = Override();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.path = std::move(path);
}

bool GflCustomization::Load(const QString& fileName) {
  // Cleared first, so GetErrorText describes only this load.
  errorText_.clear();
  const bool ok = Read(fileName);
  // Runs even when Read failed, so names read before an error still get their partner filled in.
  CompletePair(settings_.companyName, settings_.internalCompanyName);
  CompletePair(settings_.productName, settings_.internalProductName);
  return ok;
}

bool GflCustomization::Read(const QString& fileName) {
  // Reset first, so a load that finds no folder reports none.
  hasCustomizationFolder_ = false;
  // Without a known executable there is no customization folder to look in.
  const QString folderPath = ResolvePath(kKeywordCustomization);
  // An unknown executable, or a folder path that is absent or not a folder, counts as success with
  // the record left empty. The kind-2 and kind-3 names then stay empty.
  if (folderPath.isEmpty() || !QFileInfo(folderPath).isDir())
    return true;
  hasCustomizationFolder_ = true;

  const QString filePath = QDir(folderPath).absoluteFilePath(fileName);
  if (!QFileInfo::exists(filePath)) {
    errorText_ = QStringLiteral("Customization xml file does not exist: %1").arg(filePath);
    return false;
  }
  QFile file(filePath);
  if (!file.open(QIODevice::ReadOnly)) {
    errorText_ = QStringLiteral("Cannot open customization xml file for reading: %1").arg(filePath);
    return false;
  }

  QDomDocument document;
  QString parserMessage;
  int line = 0;
  int column = 0;
  // Namespace processing is on. On failure, the parser's line, column and message go into the
  // error text.
  if (!document.setContent(&file, true, &parserMessage, &line, &column)) {
    errorText_ = QStringLiteral(
                     "Parse error while reading customization xml: line: %1, column: %2, "
                     "message: %3")
                     .arg(QString::number(line), QString::number(column), parserMessage);
    return false;
  }

  const QDomElement root = document.documentElement();
  if (root.tagName() != kKeywordCustomization) {
    errorText_ = QStringLiteral("Cannot find root element '%1' in customization xml file")
                     .arg(kKeywordCustomization);
    return false;
  }
  // A root that holds only text and no child elements also fails here.
  if (root.firstChildElement().isNull()) {
    errorText_ = QStringLiteral("There is empty root element '%1' in customization xml file")
                     .arg(kKeywordCustomization);
    return false;
  }

  // ReadProductIdentity removes each key when it meets that element. Any keys left over are named
  // in the final error, e.g. only the product-name keyword when ProductIdentity lacks it.
  QStringList requiredKeys{kKeywordCompanyName, kKeywordProductName};
  for (QDomElement element = root.firstChildElement(); !element.isNull();
       element = element.nextSiblingElement()) {
    const QString tag = element.tagName();
    // A repeated element overwrites the earlier value, except for tool names, which are appended.
    if (QString* field = TextFieldFor(settings_, tag)) {
      *field = element.text();
    } else if (tag == kKeywordProductIdentity) {
      ReadProductIdentity(element, requiredKeys);
    } else if (tag == kKeywordToolsToSkip) {
      for (QDomElement tool = element.firstChildElement(); !tool.isNull();
           tool = tool.nextSiblingElement()) {
        // Children with any other tag are ignored.
        if (tool.tagName() == kKeywordToolName)
          settings_.toolsToSkip.append(tool.text());
      }
    } else if (GflHelpEntry* entry = HelpEntryFor(settings_, tag)) {
      ReadHelpEntry(element, *entry);
      // Only the product-help and read-me texts are checked as files, and they only need to exist.
      // The other help entries keep their text unchecked.
      const bool namesFile = tag == kKeywordHelpProductHelp || tag == kKeywordHelpReadMe;
      if (namesFile && !CheckReferencedFile(entry->text, false))
        break;
    } else if (tag == kKeywordFlowWizard) {
      settings_.flowWizard = element.text();
      // The text is stored before the check, so a failing path still remains in the record.
      if (!CheckReferencedFile(settings_.flowWizard, false))
        break;
    } else if (QString* path = ReadablePathFieldFor(settings_, tag)) {
      *path = element.text();
      if (!CheckReferencedFile(*path, true))
        break;
    } else {
      // Any unrecognized element stops the walk, and elements after it are not read.
      errorText_ =
          QStringLiteral("Found unknown customization key: %1, value: %2").arg(tag, element.text());
      break;
    }
  }

  // This also catches an error set by ReadProductIdentity, which does not stop the walk. The
  // missing-key message therefore never replaces an earlier error.
  if (!errorText_.isEmpty())
    return false;
  if (!requiredKeys.isEmpty()) {
    errorText_ = QStringLiteral("Following required customization key(s) cannot be found: %1")
                     .arg(requiredKeys.join(QStringLiteral(", ")));
    return false;
  }
  return true;
}

// Unknown child tags are ignored here, unlike at the root, and a repeated tag overwrites the
// earlier value.
void GflCustomization::ReadProductIdentity(const QDomElement& element, QStringList& requiredKeys) {
  const std::pair<const QString*, QString*> fields[] = {
      {&kKeywordCompanyName, &settings_.companyName},
      {&kKeywordProductName, &settings_.productName},
      {&kKeywordInternalCompanyName, &settings_.internalCompanyName},
      {&kKeywordInternalProductName, &settings_.internalProductName},
      {&kKeywordReleaseVersionNumber, &settings_.releaseVersionNumber},
      {&kKeywordReleaseType, &settings_.releaseType},
      {&kKeywordReleaseTypeNumber, &settings_.releaseTypeNumber},
      {&kKeywordUpdateVersionNumber, &settings_.updateVersionNumber},
  };
  for (QDomElement child = element.firstChildElement(); !child.isNull();
       child = child.nextSiblingElement()) {
    const QString tag = child.tagName();
    for (const auto& [name, field] : fields) {
      if (*name != tag)
        continue;
      *field = child.text();
      // Only the two required keys are removed from the list and tested for emptiness; the other
      // fields may stay empty.
      if (tag == kKeywordCompanyName || tag == kKeywordProductName) {
        requiredKeys.removeAll(tag);
        if (field->isEmpty()) {
          // The rest of this element is skipped; the walk of the root goes on.
          errorText_ = QStringLiteral("The '%1' tag must not be empty").arg(tag);
          return;
        }
      }
      break;
    }
  }
}

void GflCustomization::ReadHelpEntry(const QDomElement& element, GflHelpEntry& entry) {
  entry.name = element.attribute(kKeywordName);
  // A missing attribute gives empty text, so hidden is true only when the attribute equals the Yes
  // keyword exactly.
  entry.hidden = element.attribute(kKeywordHidden) == kKeywordYes;
  entry.text = element.text();
}

bool GflCustomization::CheckReferencedFile(const QString& path, bool mustOpenForReading) {
  // An empty path means the element referenced nothing, which is not an error.
  if (path.isEmpty())
    return true;
  const QString resolved = ResolvePath(path);
  if (resolved.isEmpty() || !QFileInfo::exists(resolved)) {
    // When resolution gives empty text because the executable is unknown, the message quotes the
    // path as written.
    errorText_ = QStringLiteral("File referenced from customization xml doesn't exist: %1")
                     .arg(resolved.isEmpty() ? path : resolved);
    return false;
  }
  if (mustOpenForReading) {
    // Opening the file is the readability test, and the QFile closes it when it goes out of scope.
    QFile file(resolved);
    if (!file.open(QIODevice::ReadOnly)) {
      errorText_ =
          QStringLiteral("File referenced from customization xml cannot be opened for reading: %1")
              .arg(resolved);
      return false;
    }
  }
  return true;
}

QString GflCustomization::ResolvePath(const QString& path) const {
  // Absolute paths, and relative paths that do not begin with the customization keyword, are
  // returned unchanged.
  if (!QFileInfo(path).isRelative() || !path.startsWith(kKeywordCustomization))
    return path;
  const QString executable = GetExecutablePath();
  if (executable.isEmpty())
    return QString();
  // Example: executable /opt/app/bin/prog gives folder /opt/app/bin, cdUp makes it /opt/app, and a
  // relative path beginning with the keyword is then appended to /opt/app.
  QDir folder(QFileInfo(executable).path());
  folder.cdUp();
  return folder.absoluteFilePath(path);
}

QString GflCustomization::GetExecutablePath() const {
  const QString systemPath = SystemExecutablePath();
  // A non-empty system answer is used alone and gives empty text when nothing exists there. argv
  // is consulted only when the system answer is empty.
  if (!systemPath.isEmpty())
    return CanonicalIfExists(systemPath);
  if (argv_ == nullptr || argv_[0] == nullptr)
    return QString();

  const QString argument = QFile::decodeName(argv_[0]);
  QString candidate;
  // argv[0] comes in three forms. An absolute path is used as is, a bare name is searched along
  // PATH, and a relative path with a slash is taken against the current folder, e.g. "./bin/prog"
  // in /work becomes /work/bin/prog after cleanPath.
  if (argument.startsWith(QLatin1Char('/'))) {
    candidate = argument;
  } else if (!argument.contains(QLatin1Char('/'))) {
    candidate = FindInSearchPath(argument);
    if (candidate.isEmpty())
      return QString();
  } else {
    candidate = QDir::current().absoluteFilePath(argument);
  }
  // Canonicalization resolves symbolic links, so the customization folder is looked for beside the
  // real file rather than beside a link to it.
  return CanonicalIfExists(QDir::cleanPath(candidate));
}
