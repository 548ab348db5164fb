// GStringTable: the registered user-visible texts by message id, one table
// per language, with the neutral, current and default lookup order.
#pragma once

#include <cstdint>
#include <vector>

#include "GHashTable.h"
#include "GNonCopyable.h"
#include "GString.h"

class GBuffer;
class GEncoding;
class GPathName;

// One pair of a compiled-in text table. An id of -1 stands for the previous
// pair's id plus one.
struct GStringTableEntry {
  int32_t id;
  const char* text;
};

// The texts of one language. Tables are created and owned by the module;
// every operation is safe from any thread: lookups may run while other
// threads register texts, and a text handed out stays where it is until
// ClearAll.
class GStringTable : GNonCopyable {
 public:
  // Creates the "enUS" table (the default and current one) and the
  // "Neutral" table. Framework start.
  static void InitDefaultTables();

  // The table of a language, created empty (and the language listed) when
  // there is none yet. "Neutral" gives the neutral table and is never listed.
  static GStringTable* GetTableForLanguage(const GString& language);

  // Adds the text under id unless the id is already in this table: the first
  // registration wins. encoding may be null.
  void AddString(unsigned id, const GString& text, GEncoding* encoding);
  // True when this table holds a text under id.
  bool Contains(unsigned id) const;

  // The text of id from the neutral, the current or the default table, else
  // GString::Empty. Never fails; the reference stays valid until ClearAll.
  static const GString& GetString(unsigned id);

  // Registers count pairs for the language given as bytes in the named
  // encoding. With hex the texts are hexadecimal digit pairs; otherwise their
  // line ends are converted to the platform's. An unknown encoding name
  // registers nothing.
  static void RegisterTable(const GBuffer& language,
                            const char* encodingName,
                            const GStringTableEntry* entries,
                            int count,
                            bool hex);

  // The encoding singleton for "WinAnsiEncoding", "MacRomanEncoding",
  // "UnicodeEncoding" or "ShiftJISEncoding"; null for any other name.
  static GEncoding* EncodingFromName(const char* name);

  // The languages that have a table, in order of creation ("Neutral" not
  // included).
  static GArray<GString> GetLanguages();

  // Deletes every table and forgets the languages. Framework stop, after the
  // other threads have ended.
  static void ClearAll();

  // Language files written at exit (GStringFileDump.cpp).

  // The first part of every language file's name; empty until set.
  static void SetStringFilePrefix(const GString& prefix);
  static GString GetStringFilePrefix();
  // Sets outPath to the marker "CorvaneStringFiles.prefs" in the folder that
  // holds the application (the outermost bundle); true when it is a file.
  // Throws GSimpleException 40068 when the application's location is not
  // absolute.
  static bool FindStringFilesPrefs(GPathName& outPath);
  // When the marker exists, writes every table into
  // <OutputFolder>/StringFiles/"strings from run <runName> <UTC stamp>"/.
  // An empty OutputFolder is the marker's folder and is saved back. A '/' in
  // runName becomes '_'; a runName of "." or "..", or a runName, prefix or
  // language that does not convert to UTF-16 exactly, writes nothing. Framework
  // failures end the dump silently; nothing else is caught.
  static void DumpStringFiles(const GString& runName);
  // Writes one ".lng" file per language and entry encoding into folder
  // (created with the first file). Failures throw (40004 for a prefix or
  // language that does not convert to UTF-16 exactly).
  static void WriteStringFiles(const GPathName& folder);

 private:
  // One entry as the dump sees it; encoding as registered (may be null).
  struct DumpEntry {
    GEncoding* encoding;
    int32_t id;
    GString text;
  };
  struct DumpTable {
    GString language;
    std::vector<DumpEntry> entries;
  };
  // Copies of every table's entries, "Neutral" included, in the map's order.
  // The encodings stay valid until ClearAll.
  static std::vector<DumpTable> SnapshotForDump();

  struct Entry {
    GString text;
    GEncoding* encoding;  // one reference held, may be null
  };

  GStringTable();
  ~GStringTable();

  // Entries live on the heap so that handed-out texts never move.
  GHashTable<unsigned, Entry*> entries_;
};
