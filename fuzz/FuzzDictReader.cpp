// Fuzz entry: a preference file read from memory by the section readers of
// the preference files and of the trace settings; what the preference reader
// kept must, up to normalisation form C, read back unchanged once written
// in UTF-16 and in UTF-8.
#include <algorithm>
#include <cstring>

#include "FuzzEntries.h"
#include "GDictListReader.h"
#include "GEncoding.h"
#include "GException.h"
#include "GInStream.h"
#include "GOutStream.h"
#include "GPrefModule.h"

namespace {

class BytesInStream : public GInStream {
 public:
  BytesInStream(const uint8_t* data, int size) : data_(data), size_(size) {}
  GInStream* Clone() override { return new BytesInStream(data_, size_); }
  int Read(GBuffer& out, int n) override {
    const int count = std::min(n, size_ - position_);
    if (count <= 0) {
      out.SetLength(0);
      return -1;
    }
    out.Assign(data_ + position_, count);
    position_ += count;
    return count;
  }
  void Rewind() override { position_ = 0; }

 private:
  const uint8_t* data_;
  int size_;
  int position_ = 0;
};

class BytesOutStream : public GOutStream {
 public:
  int Write(const GBuffer& bytes) override {
    data.Append(bytes);
    return bytes.GetLength();
  }
  GBuffer data;
};

template <class EntryKey>
using Sections = GHashTable<GBuffer, GHashTable<EntryKey, GString>>;

template <class EntryKey>
void Read(const uint8_t* data, int size, Sections<EntryKey>& sections) {
  BytesInStream stream(data, size);
  GDictBufferReader<EntryKey, GString> reader(&sections, GString("#BEGINPREFS"),
                                              GString("#ENDPREFS"));
  try {
    reader.Read(&stream, nullptr);
  } catch (const GException&) {
    // What was read before the failure stays.
  }
}

// Names and keys are printable ASCII; values are text that UTF-16 holds
// exactly as well-formed UTF-16, without line ends (written as the
// platform's line end) and without U+0080 and U+00A5 (escape introducers,
// like the backslash). Such a file is one that saving must keep exactly.
bool IsPrintableAscii(const GBuffer& bytes) {
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.GetData());
  return std::all_of(data, data + bytes.GetLength(),
                     [](uint8_t byte) { return byte >= 0x20 && byte < 0x7F; });
}

bool IsKeptExactly(const GString& value) {
  GBuffer utf16;
  if (value.GetBytes(utf16, GUnicodeEncoding::Get()) != GEncoding::kComplete)
    return false;
  const int count = utf16.GetLength() / 2;
  bool highSurrogateBefore = false;
  for (int i = 0; i < count; ++i) {
    uint16_t unit;
    std::memcpy(&unit, utf16.GetData() + 2 * i, sizeof unit);
    if (unit == u'\r' || unit == u'\n' || unit == 0x80 || unit == 0xA5)
      return false;
    // An unpaired surrogate is no text: UTF-8 substitutes it.
    const bool high = unit >= 0xD800 && unit <= 0xDBFF;
    const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
    if (highSurrogateBefore != low)
      return false;
    highSurrogateBefore = high;
  }
  return !highSurrogateBefore;
}

bool IsKeptExactly(const Sections<GBuffer>& sections) {
  bool kept = true;
  sections.ForEach([&](const GBuffer& name, const GHashTable<GBuffer, GString>& keys) {
    kept = kept && IsPrintableAscii(name);
    keys.ForEach([&](const GBuffer& key, const GString& value) {
      kept = kept && IsPrintableAscii(key) && IsKeptExactly(value);
    });
  });
  return kept;
}

// The UTF-16 units of a text in normalisation form C.
GBuffer FormC(const GString& text) {
  GBuffer utf16;
  text.GetBytes(utf16, GUnicodeEncoding::Get());
  GUnicodeEncoding::Get()->NormalizeUnicode(utf16);
  return utf16;
}

// A value reads back unchanged or in normalisation form C: a value is kept
// in the encoding it was read in, and reading a written file may convert it
// into UTF-16, which brings it into form C (U+FA75 has the singleton
// decomposition U+5180).
bool SameValue(const GString& value, const GString& reread) {
  return reread == value || FormC(reread) == FormC(value);
}

// The sections holding keys are in other with the same content, and other
// holds nothing more.
bool SameContent(const Sections<GBuffer>& sections, const Sections<GBuffer>& other) {
  int nonEmpty = 0;
  bool same = true;
  sections.ForEach([&](const GBuffer& name, const GHashTable<GBuffer, GString>& keys) {
    if (keys.GetCount() == 0)
      return;
    ++nonEmpty;
    const GHashTable<GBuffer, GString>* otherKeys = other.FindValue(name);
    if (otherKeys == nullptr || otherKeys->GetCount() != keys.GetCount()) {
      same = false;
      return;
    }
    keys.ForEach([&](const GBuffer& key, const GString& value) {
      const GString* otherValue = otherKeys->FindValue(key);
      same = same && otherValue != nullptr && SameValue(value, *otherValue);
    });
  });
  return same && nonEmpty == other.GetCount();
}

void CheckRoundTrip(const Sections<GBuffer>& sections, GEncoding* encoding) {
  GPrefMemoryModule module;
  sections.ForEach([&](const GBuffer& name, const GHashTable<GBuffer, GString>& keys) {
    keys.ForEach(
        [&](const GBuffer& key, const GString& value) { module.SetValue(name, key, value); });
  });
  BytesOutStream written;
  module.WriteToStream(written, encoding);
  Sections<GBuffer> reread;
  Read(reinterpret_cast<const uint8_t*>(written.data.GetData()), written.data.GetLength(), reread);
  fuzz::Check(SameContent(sections, reread), "a written preference file reads back unchanged");
}

}  // namespace

int FuzzDictReader(const uint8_t* data, size_t size) {
  if (size > (1u << 20))
    return 0;
  const int length = static_cast<int>(size);
  Sections<GBuffer> sections;
  Read(data, length, sections);
  if (IsKeptExactly(sections)) {
    CheckRoundTrip(sections, GUnicodeEncoding::Get());
    CheckRoundTrip(sections, GUTF8Encoding::Get());
  }
  Sections<GString> traceSections;
  Read(data, length, traceSections);
  return 0;
}
