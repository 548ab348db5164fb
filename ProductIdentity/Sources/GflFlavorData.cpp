// GflFlavorData: the version text, publication into the string tables, the
// application date and the process-wide record.
#include "GflFlavorData.h"

#include <atomic>
#include <cctype>
#include <mutex>
#include <string>

#include "GDateTime.h"
#include "GEncoding.h"
#include "GStringTable.h"

const char kGflReleaseWord[] = "";
// __DATE__ and __TIME__ are fixed when this file is compiled and give "Mmm dd yyyy hh:mm:ss" text.
const char kGflBuildDate[] = __DATE__ " " __TIME__;

namespace {

const int kModuleFolder = -6;

// The installed record, null until SetFlavorData is given one.
std::atomic<GflFlavorData*> gFlavorData{nullptr};

struct ModulePathOverride {
  std::mutex mutex;
  std::optional<GPathName> path;
};

ModulePathOverride& Override() {
  // Allocated once and never deleted, so the override stays readable during exit.
  static ModulePathOverride* state = new ModulePathOverride;
  return *state;
}

GPathName ModulePath() {
  ModulePathOverride& state = Override();
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    if (state.path)
      return *state.path;
  }
  // Without an override, the path comes from GetSpecialFolder with kModuleFolder.
  return GPathName::GetSpecialFolder(kModuleFolder);
}

// The names are UTF-8 bytes (accented product names stay as they are).
GString AsText(const GBuffer& bytes) {
  return GString(bytes, GUTF8Encoding::Get());
}

}  // namespace

int ReleaseTypeFromWord(const char* word) {
  // A null word is read as empty and gives the final type. Each byte is lowered through unsigned
  // char. "RC" becomes "rc" and gives 3, while "Beta2" matches nothing exactly and gives 4.
  std::string lower(word != nullptr ? word : "");
  for (char& c : lower)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "alpha")
    return kReleaseTypeAlpha;
  if (lower == "beta")
    return kReleaseTypeBeta;
  if (lower == "rc")
    return kReleaseTypeReleaseCandidate;
  return kReleaseTypeFinal;
}

GflFlavorData::~GflFlavorData() {
  try {
    GString runName;
    // The run name is the UTF-8 decoding of the full name.
    GetFullName(runName);
    GStringTable::DumpStringFiles(runName);
  } catch (...) {
    // A destructor lets nothing escape; the dump is a diagnostic aid only.
  }
}

int GflFlavorData::GetMajorVersion() const {
  return majorVersion_;
}

int GflFlavorData::GetUpdateVersion() const {
  return updateVersion_;
}

int GflFlavorData::GetReleaseType() const {
  return releaseType_;
}

int GflFlavorData::GetBuildNumber() const {
  return buildNumber_;
}

int GflFlavorData::GetReleaseTypeNumber() const {
  return releaseTypeNumber_;
}

void GflFlavorData::GetBuildDate(GString& out) const {
  out = GString(kGflBuildDate);
}

void GflFlavorData::GetApplicationDate(GDateTime& out) const {
  const GPathName module = ModulePath();
  // Validity is checked before each of the two date reads.
  module.CheckValid();
  module.GetModificationDate(out);
  GDateTime created;
  module.CheckValid();
  module.GetCreationDate(created);
  // Example: when the modification date is earlier than the creation date, the creation date is
  // returned.
  if (GDateTime::Compare(out, created) < 0)
    out = created;
}

int GflFlavorData::GetFlavorId() const {
  return flavorId_;
}

void GflFlavorData::GetFullName(GString& out) const {
  out = AsText(fullName_);
}

void GflFlavorData::GetName(GString& out) const {
  out = AsText(name_);
}

void GflFlavorData::GetShortName(GString& out) const {
  out = AsText(shortName_);
}

void GflFlavorData::GetShortNameBuffer(GBuffer& out) const {
  out = shortName_;
}

void GflFlavorData::GetApplicationCode(GString& out) const {
  out = AsText(applicationCode_);
}

void GflFlavorData::SetApplicationCode(const GBuffer& code) {
  applicationCode_ = code;
  Publish();
}

void GflFlavorData::GetVersionText(GString& out) const {
  std::string text;
  // Pads one-digit majors to two digits: 9 gives "09", 12 gives "12".
  if (majorVersion_ <= 9)
    text += '0';
  text += std::to_string(majorVersion_);
  // Hundredths are truncated: 350 gives update 3, and any value below 100 prints no update part.
  const int update = updateVersion_ / 100;
  if (update > 0)
    text += ", update " + std::to_string(update);
  // Example: major 9, update 300, Beta, number 2 gives "09, update 3 Beta 2". The final type and
  // unknown types add nothing.
  switch (GetReleaseType()) {
    case kReleaseTypeReleaseCandidate:
      text += " RC " + std::to_string(releaseTypeNumber_);
      break;
    case kReleaseTypeBeta:
      text += " Beta " + std::to_string(releaseTypeNumber_);
      break;
    case kReleaseTypeAlpha:
      text += " Alpha " + std::to_string(releaseTypeNumber_);
      break;
    default:
      break;
  }
  out = GString(text.c_str());
}

void GflFlavorData::Publish() {
  // Publish runs from the constructor, where the virtual getters called here resolve to this
  // class's versions, not to a subclass's overrides.
  GStringTable* neutral = GStringTable::GetTableForLanguage(GString("Neutral"));
  GString text;
  GetFullName(text);
  // The full name and the version text are each added under two ids.
  neutral->AddString(kFlavorFullNameId, text, nullptr);
  neutral->AddString(kFlavorFullNameAgainId, text, nullptr);
  GetShortName(text);
  neutral->AddString(kFlavorShortNameId, text, nullptr);
  GetApplicationCode(text);
  neutral->AddString(kFlavorApplicationCodeId, text, nullptr);
  GetVersionText(text);
  neutral->AddString(kFlavorVersionTextId, text, nullptr);
  neutral->AddString(kFlavorVersionTextAgainId, text, nullptr);
  neutral->AddString(kFlavorExtraTextId, extraText_, nullptr);
  // Fetched again because text now holds the version text.
  GetApplicationCode(text);
  GStringTable::SetStringFilePrefix(text);
}

void GflFlavorData::SetModulePathForTesting(std::optional<GPathName> path) {
  ModulePathOverride& state = Override();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.path = std::move(path);
}

GflFlavorData* GetFlavorData() {
  // The acquire load pairs with the acq_rel exchange in SetFlavorData, so a caller that gets the
  // pointer sees the fully built record.
  return gFlavorData.load(std::memory_order_acquire);
}

void SetFlavorData(GflFlavorData* record) {
  // Uninstalled before it is deleted, so no reader finds a dying record.
  delete gFlavorData.exchange(record, std::memory_order_acq_rel);
}
