// GStringFileRegistry: the registry file and the current registry.
#include "GStringFileRegistry.h"

#include <atomic>

#include "GDictListReader.h"
#include "GEncoding.h"
#include "GException.h"
#include "GFileOutStream.h"
#include "GFileSystem.h"
#include "GHashTable.h"
#include "GOutStream.h"
#include "GPlatformUtilities.h"

namespace {

// Holds the current registry; SetCurrent swaps it with exchange, so a replaced registry reaches
// exactly one caller to be saved and deleted.
std::atomic<GStringFileRegistry*> gCurrent{nullptr};

}  // namespace

GStringFileEntry::GStringFileEntry(const GPathName& pathName,
                                   const GString& languageID,
                                   const GString& languageNameRomanScript,
                                   const GString& languageNameJapaneseScript)
    : pathName_(pathName),
      languageID_(languageID),
      languageNameRomanScript_(languageNameRomanScript),
      languageNameJapaneseScript_(languageNameJapaneseScript) {}

// The script preference is fixed once, here, from the user's preferred language.
GStringFileRegistry::GStringFileRegistry() : preferRomanScript_(IsPreferredLanguageNonJapanese()) {}

void GStringFileRegistry::Save() {
  if (registryFile_.IsEmpty())
    return;
  registryFile_.CheckValid();
  // An existing file that is busy is left untouched; a missing file is created.
  if (GFileSystem::IsFile(registryFile_) && GFileSystem::IsBusy(registryFile_))
    return;
  static const GString kPathName("PathName", GASCIIEncoding::Get());
  static const GString kLanguageID("LanguageID", GASCIIEncoding::Get());
  static const GString kRoman("LanguageNameRomanScript", GASCIIEncoding::Get());
  static const GString kJapanese("LanguageNameJapaneseScript", GASCIIEncoding::Get());
  GText2BinStream writer(new GFileOutStream(registryFile_, true), GUnicodeEncoding::Get(), true);
  // One table serves every entry: cleared after each write, so each dictionary block holds only
  // that entry's four keys.
  GHashTable<GString, GString> table;
  for (int i = 0; i < entries_.GetCount(); ++i) {
    const GStringFileEntry& entry = entries_[i];
    table.Insert(kPathName, entry.GetPathName().GetHFSPath());
    table.Insert(kLanguageID, entry.GetLanguageID());
    table.Insert(kRoman, entry.GetLanguageNameRomanScript());
    table.Insert(kJapanese, entry.GetLanguageNameJapaneseScript());
    WriteDict(table, writer);
    table.Clear();
  }
}

GStringFileRegistry* GStringFileRegistry::GetCurrent() {
  return gCurrent.load();
}

void GStringFileRegistry::SetCurrent(GStringFileRegistry* registry) {
  // The swap comes first, so the new registry is already current even when saving the old one
  // throws.
  GStringFileRegistry* old = gCurrent.exchange(registry);
  if (old == nullptr)
    return;
  // old is deleted on both paths; a failed save is rethrown only after the deletion, so nothing
  // leaks.
  try {
    old->Save();
  } catch (...) {
    delete old;
    throw;
  }
  delete old;
}
