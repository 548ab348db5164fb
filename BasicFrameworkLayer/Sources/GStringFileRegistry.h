// GStringFileRegistry: the list of the language string files known to the
// program, written to its registry file when the registry is replaced.
#pragma once

#include "GArray.h"
#include "GNonCopyable.h"
#include "GPathName.h"
#include "GString.h"

// One language string file: its path, its language id and the language's
// name in Roman and in Japanese script.
class GStringFileEntry {
 public:
  GStringFileEntry() = default;
  GStringFileEntry(const GPathName& pathName,
                   const GString& languageID,
                   const GString& languageNameRomanScript,
                   const GString& languageNameJapaneseScript);

  const GPathName& GetPathName() const { return pathName_; }
  const GString& GetLanguageID() const { return languageID_; }
  const GString& GetLanguageNameRomanScript() const { return languageNameRomanScript_; }
  const GString& GetLanguageNameJapaneseScript() const { return languageNameJapaneseScript_; }

 private:
  GPathName pathName_;
  GString languageID_;
  GString languageNameRomanScript_;
  GString languageNameJapaneseScript_;
};

// The registry. Created, replaced and saved by the thread that starts and
// stops the framework.
class GStringFileRegistry : GNonCopyable {
 public:
  // No registry file, no entries; prefers Roman script unless the user's
  // first language is Japanese.
  GStringFileRegistry();

  void SetRegistryFile(const GPathName& path) { registryFile_ = path; }
  const GPathName& GetRegistryFile() const { return registryFile_; }
  void AddEntry(const GStringFileEntry& entry) { entries_.InsertAt(entries_.GetCount(), entry); }
  int GetEntryCount() const { return entries_.GetCount(); }
  bool PrefersRomanScript() const { return preferRomanScript_; }

  // Writes the registry file: UTF-16 after the mark FF FE, one dictionary
  // block per entry ("PathName" as an HFS path, "LanguageID",
  // "LanguageNameRomanScript", "LanguageNameJapaneseScript"). Nothing is
  // written without a registry file, nor when this process holds the file
  // open. A relative path throws 40068; file errors pass on.
  void Save();

  // The current registry, or null.
  static GStringFileRegistry* GetCurrent();
  // Makes registry (or null) current; the one it replaces is saved and
  // deleted. A failed save is thrown after the replacement is done.
  // Framework start installs new GStringFileRegistry, framework stop null.
  static void SetCurrent(GStringFileRegistry* registry);

 private:
  GPathName registryFile_;
  GArray<GStringFileEntry> entries_;
  bool preferRomanScript_;
};
