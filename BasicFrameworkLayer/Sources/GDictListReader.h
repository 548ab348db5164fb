// The dictionary format of the framework's preference files: the block
// writer and reader (WriteDict, ReadDict) and the reader of a whole file of
// named sections (GDictListReader, GDictBufferReader).
#pragma once

#include "GBuffer.h"
#include "GHashTable.h"
#include "GString.h"

class GBin2TextStream;
class GEncoding;
class GInStream;
class GPathName;
class GText2BinStream;

// Writes one block: "#BEGINDICT", one line per entry in slot order (the
// quoted, escaped key, a blank, the quoted, escaped value), "#ENDDICT", each
// followed by the writer's line end. GBuffer keys are written as their bytes
// read as ASCII. Write failures of the stream pass on.
void WriteDict(const GHashTable<GBuffer, GString>& table, GText2BinStream& out);
void WriteDict(const GHashTable<GString, GString>& table, GText2BinStream& out);

// Reads one block at the reader's position into table (cleared first):
// "#BEGINDICT", then entry lines, each a quoted key and, on the same line, a
// quoted value (the rest of the line is ignored; a repeated key replaces the
// earlier value; blank lines between entries are skipped), up to "#ENDDICT"
// or any other word beginning with '#' (the rest of its line is consumed).
// False when the block is malformed: no "#BEGINDICT", a key without a value
// on its line, a stray word, or the end of the text. GBuffer keys are the
// key texts converted to ASCII.
bool ReadDict(GHashTable<GBuffer, GString>& table, GBin2TextStream& in);
bool ReadDict(GHashTable<GString, GString>& table, GBin2TextStream& in);

// Reads a file of named sections into a two-level table: the begin word,
// then any number of quoted section names each followed by a block, then
// the end word. SectionKey is the key type of the sections, EntryKey that of
// the entries in a block. Built on the caller's stack over a target it does
// not own.
template <class SectionKey, class EntryKey, class Value>
class GDictListReader {
 public:
  using Section = GHashTable<EntryKey, Value>;
  using Sections = GHashTable<SectionKey, Section>;

  GDictListReader(Sections* target, const GString& beginText, const GString& endText)
      : target_(target), beginText_(beginText), endText_(endText) {}
  virtual ~GDictListReader() = default;

  // Reads the file at path. A relative path throws GSimpleException 40068
  // and leaves the target alone; no regular file there empties the target
  // and gives true. Otherwise the target is emptied and filled; the
  // encoding comes from the file's byte-order mark (UTF-16 FF FE / FE FF,
  // UTF-8 EF BB BF), else the system encoding. False when the first word is
  // not the begin text; a malformed block drops its own section, ends the
  // read and gives true (the sections before it stay); a stray word at
  // section level ends the read with IsEndLine's verdict. File errors pass
  // on, the target keeping what was read.
  bool Read(const GPathName& path);
  // The same over an open stream, in encoding, or with null by the mark
  // rules. The stream stays the caller's.
  bool Read(GInStream* stream, GEncoding* encoding);

 protected:
  // The section key of a name read from the file.
  virtual void ConvertKey(const GString& name, SectionKey& key);
  virtual bool IsBeginLine(const GString& word);
  virtual bool IsEndLine(const GString& word);

 private:
  bool ReadSections(GBin2TextStream& in);

  Sections* target_;
  GString beginText_;
  GString endText_;
};

// The list reader over sections keyed by bytes: section names are kept as
// their ASCII bytes.
template <class EntryKey, class Value>
class GDictBufferReader : public GDictListReader<GBuffer, EntryKey, Value> {
 public:
  using GDictListReader<GBuffer, EntryKey, Value>::GDictListReader;

 protected:
  void ConvertKey(const GString& name, GBuffer& key) override;
};

// Preference files: byte keys in the sections (GPrefFileModule).
extern template class GDictListReader<GBuffer, GBuffer, GString>;
extern template class GDictBufferReader<GBuffer, GString>;
// Text keys in the sections (the trace settings).
extern template class GDictListReader<GBuffer, GString, GString>;
extern template class GDictBufferReader<GString, GString>;
