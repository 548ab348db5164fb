// Reading and writing dictionary blocks and files of named sections.
#include "GDictListReader.h"

#include "GBin2TextStream.h"
#include "GBufferedInStreamDecorator.h"
#include "GEncoding.h"
#include "GFileInStream.h"
#include "GOutStream.h"
#include "GPathName.h"

namespace {

// Marker texts, built once and kept to the end of the process.
const GString& BeginDictText() {
  static const GString text("#BEGINDICT");
  return text;
}

const GString& EndDictText() {
  static const GString text("#ENDDICT");
  return text;
}

const GString& BlankText() {
  static const GString text(" ");
  return text;
}

// The reader's buffer: the dictionary grammar never pushes back more than a
// token, so one kilobyte per refill is plenty.
constexpr int kReadBufferSize = 1024;

GString KeyText(const GBuffer& key) {
  return GString(key, GASCIIEncoding::Get());
}
const GString& KeyText(const GString& key) {
  return key;
}

void SetKey(const GString& text, GBuffer& key) {
  text.GetBytes(key, GASCIIEncoding::Get());
}
void SetKey(const GString& text, GString& key) {
  key = text;
}

// A word that closes a block: "#ENDDICT" or any other that begins with '#'
// (a reader that meets the file's end word inside a block keeps the block).
bool ClosesBlock(const GString& word) {
  if (word == EndDictText())
    return true;
  if (word.IsEmpty())
    return false;
  GString units(word);
  return units.FindChar(u'#', 0) == 0;
}

template <class K>
void WriteBlock(const GHashTable<K, GString>& table, GText2BinStream& out) {
  out.WriteText(BeginDictText());
  out.WriteEOL();
  table.ForEach([&](const K& key, const GString& value) {
    out.WriteQuoted(KeyText(key));
    out.WriteText(BlankText());
    out.WriteQuoted(value);
    out.WriteEOL();
  });
  out.WriteText(EndDictText());
  out.WriteEOL();
}

template <class K>
bool ReadBlock(GHashTable<K, GString>& table, GBin2TextStream& in) {
  table.Clear();
  GString word;
  if (!in.ReadToken(word) || word != BeginDictText())
    return false;
  GString rest;
  for (;;) {
    // Line ends included: a blank line between two entries is no reason to
    // lose the section and everything after it.
    in.SkipWhiteSpace(true);
    GString keyText;
    if (in.ReadQuotedString(keyText)) {
      // The value must stand on the key's line.
      in.SkipWhiteSpace(false);
      GString value;
      if (!in.ReadQuotedString(value))
        return false;
      in.ReadLine(rest);
      K key;
      SetKey(keyText, key);
      table.Insert(key, value);
      continue;
    }
    if (!in.ReadToken(word) || !ClosesBlock(word))
      return false;
    in.ReadLine(rest);
    return true;
  }
}

}  // namespace

void WriteDict(const GHashTable<GBuffer, GString>& table, GText2BinStream& out) {
  WriteBlock(table, out);
}

void WriteDict(const GHashTable<GString, GString>& table, GText2BinStream& out) {
  WriteBlock(table, out);
}

bool ReadDict(GHashTable<GBuffer, GString>& table, GBin2TextStream& in) {
  return ReadBlock(table, in);
}

bool ReadDict(GHashTable<GString, GString>& table, GBin2TextStream& in) {
  return ReadBlock(table, in);
}

template <class SectionKey, class EntryKey, class Value>
bool GDictListReader<SectionKey, EntryKey, Value>::Read(const GPathName& path) {
  path.CheckValid();
  if (!path.IsFile()) {
    target_->Clear();
    return true;
  }
  GFileInStream file(path);
  return Read(&file, nullptr);
}

template <class SectionKey, class EntryKey, class Value>
bool GDictListReader<SectionKey, EntryKey, Value>::Read(GInStream* stream, GEncoding* encoding) {
  target_->Clear();
  GBufferedInStreamDecorator buffered(stream, kReadBufferSize);
  GBin2TextStream text(&buffered, encoding);
  return ReadSections(text);
}

template <class SectionKey, class EntryKey, class Value>
bool GDictListReader<SectionKey, EntryKey, Value>::ReadSections(GBin2TextStream& in) {
  GString word;
  if (!in.ReadToken(word) || !IsBeginLine(word))
    return false;
  for (;;) {
    in.SkipWhiteSpace(true);
    GString name;
    if (in.ReadQuotedString(name)) {
      SectionKey key;
      ConvertKey(name, key);
      // A second section of the same name starts over empty.
      target_->Insert(key, Section());
      if (!ReadDict(*target_->FindValue(key), in)) {
        target_->Remove(key);
        return true;
      }
      continue;
    }
    if (!in.ReadToken(word))
      return true;
    return IsEndLine(word);
  }
}

template <class SectionKey, class EntryKey, class Value>
void GDictListReader<SectionKey, EntryKey, Value>::ConvertKey(const GString& name,
                                                              SectionKey& key) {
  SetKey(name, key);
}

template <class SectionKey, class EntryKey, class Value>
bool GDictListReader<SectionKey, EntryKey, Value>::IsBeginLine(const GString& word) {
  return word == beginText_;
}

template <class SectionKey, class EntryKey, class Value>
bool GDictListReader<SectionKey, EntryKey, Value>::IsEndLine(const GString& word) {
  return word == endText_;
}

template <class EntryKey, class Value>
void GDictBufferReader<EntryKey, Value>::ConvertKey(const GString& name, GBuffer& key) {
  name.GetBytes(key, GASCIIEncoding::Get());
}

template class GDictListReader<GBuffer, GBuffer, GString>;
template class GDictBufferReader<GBuffer, GString>;
template class GDictListReader<GBuffer, GString, GString>;
template class GDictBufferReader<GString, GString>;
