// Tests of the preference-file format: one table of files, each read by the
// section-list reader and by a file module, and the canonical ones written
// back byte for byte; plus the writer's exact bytes.
#include "GDictListReader.h"

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "GBuffer.h"
#include "GEncoding.h"
#include "GOutStream.h"
#include "GPathName.h"
#include "GPlatformEncoding.h"
#include "GPrefFileModule.h"
#include "GPrefModule.h"
#include "GString.h"
#include "GStringUtilities.h"
#include "TestEnvironment.h"
#include "TestStreams.h"
#include "TestText.h"

namespace {

using test::Utf8;

// How a case's text is stored in its file.
enum class Form {
  // The mark bytes come first, and the framework's own writer produces only this form (see the
  // exact-bytes test below). For that reason only cases in this form, or in kPlain, can be
  // rewritten byte for byte.
  kUtf16LE,  // FF FE, little-endian units: what the framework writes
  kUtf16BE,  // FE FF, big-endian units
  kUtf8Bom,  // EF BB BF, UTF-8
  kPlain,    // UTF-8 without a mark: the system encoding
};

// Collects what a writer produces.
class MemoryOutStream : public GOutStream {
 public:
  // Appends by explicit length, so the zero bytes of UTF-16 output are kept. A null data pointer
  // is swapped for an empty literal so that append never receives null. The full length is
  // returned as the count written.
  int Write(const GBuffer& bytes) override {
    data.append(bytes.GetData() != nullptr ? bytes.GetData() : "",
                static_cast<size_t>(bytes.GetLength()));
    return bytes.GetLength();
  }
  // Every write is appended in call order, so after WriteToStream this holds the whole file the
  // tests compare against.
  std::string data;
};

// The bytes of a UTF-8 text stored in form.
std::string Encode(const std::string& text, Form form) {
  // The mark-less form is the text's UTF-8 bytes as given, with nothing added.
  if (form == Form::kPlain)
    return text;
  if (form == Form::kUtf8Bom)
    return "\xEF\xBB\xBF" + text;
  // The text is converted to 16-bit units, and the loop below reads them as native uint16_t
  // values. Each unit is split by arithmetic, so the output order depends only on form. For
  // example, 'A' is unit 0x0041, giving bytes 41 00 for little-endian and 00 41 for big-endian,
  // each after its mark.
  GBuffer units;
  GString(text, GUTF8Encoding::Get()).GetBytes(units, GUnicodeEncoding::Get());
  const auto* u = reinterpret_cast<const uint16_t*>(units.GetData());
  const bool little = form == Form::kUtf16LE;
  std::string out = little ? "\xFF\xFE" : "\xFE\xFF";
  // The byte length halved is the number of whole 16-bit units.
  for (int i = 0; i < units.GetLength() / 2; ++i) {
    const char lo = static_cast<char>(u[i] & 0xFF);
    const char hi = static_cast<char>(u[i] >> 8);
    out += little ? std::string{lo, hi} : std::string{hi, lo};
  }
  return out;
}

// Sections in slot order: name{key=value,...}, separated by blanks.
std::string Dump(const GPrefSections& sections) {
  // Section names and keys are copied as raw bytes by length, and values pass through Utf8.
  // PING_FILE therefore dumps as "ProcessMonitoring{PingInterval=30}", a section without keys as
  // "E{}", an empty key and value as "S{=}", and no sections at all as "".
  std::string out;
  sections.ForEach([&](const GBuffer& name, const GPrefSection& keys) {
    if (!out.empty())
      out += ' ';
    out += std::string(name.GetData() != nullptr ? name.GetData() : "",
                       static_cast<size_t>(name.GetLength()));
    out += '{';
    bool first = true;
    keys.ForEach([&](const GBuffer& key, const GString& value) {
      if (!first)
        out += ',';
      first = false;
      out += std::string(key.GetData() != nullptr ? key.GetData() : "",
                         static_cast<size_t>(key.GetLength()));
      out += '=' + Utf8(value);
    });
    out += '}';
  });
  return out;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  // Binary mode keeps CR bytes and UTF-16 zeros untouched. The temporary stream is flushed and
  // closed at the end of the statement, so the file is complete before any reader opens it.
  std::ofstream(path, std::ios::binary) << bytes;
}

class GDictListReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetLineEndMode(false, true);
    // The directory is made anew for each test, and the file test names its files inside it by
    // case index.
    dir_ = test::MakeTempDir("dict");
  }

  std::string dir_;
};

// The tests compare the rewritten pointer with kSame itself, not its contents, so cases must use
// this constant to mean "same as text".
constexpr const char* kSame = "=";  // rewritten exactly as read

// One row drives both reading tests. The stream test skips rows with null text, while the file
// test writes no file for them and still expects the given result and sections.
struct FormatCase {
  const char* name;
  const char* text;  // file contents as UTF-8 with LF line ends; null: no file
  Form form;
  bool result;            // what the section-list reader answers
  const char* sections;   // what is read, in slot order
  const char* rewritten;  // what writing it back gives (kSame, or null: not written)
};

// This is the writer's layout: begin word, blank line, quoted section name, block start, one
// quoted key and value pair per line, block end, blank line, end word.
#define PING_FILE                                                               \
  "#BEGINPREFS\n\n\"ProcessMonitoring\"\n#BEGINDICT\n\"PingInterval\" \"30\"\n" \
  "#ENDDICT\n\n#ENDPREFS\n"
#define PING_SECTIONS "ProcessMonitoring{PingInterval=30}"
#define EMPTY_FILE "#BEGINPREFS\n\n#ENDPREFS\n"

// The reader answers false only for the empty file, the wrong first word and a stray word between
// sections. Every other row answers true, even where sections are dropped or nothing is kept, as
// in the unterminated quote. Sections come out in the table's slot order, not file order: "D{x=3}
// A{j=2,k=1}" from a file listing A with k and j first. The rewritten text follows that same
// order, and a section without keys is read but not written.
const FormatCase kFormatCases[] = {
    // Files as the writer makes them.
    {"no file", nullptr, Form::kPlain, true, "", nullptr},
    {"empty module, UTF-16", EMPTY_FILE, Form::kUtf16LE, true, "", kSame},
    {"empty module, 8-bit", EMPTY_FILE, Form::kPlain, true, "", kSame},
    {"one key, UTF-16", PING_FILE, Form::kUtf16LE, true, PING_SECTIONS, kSame},
    {"one key, 8-bit", PING_FILE, Form::kPlain, true, PING_SECTIONS, kSame},
    {"slot order, not file order",
     "#BEGINPREFS\n\n\"A\"\n#BEGINDICT\n\"k\" \"1\"\n\"j\" \"2\"\n#ENDDICT\n"
     "\n\"D\"\n#BEGINDICT\n\"x\" \"3\"\n#ENDDICT\n\n#ENDPREFS\n",
     Form::kUtf16LE, true, "D{x=3} A{j=2,k=1}",
     "#BEGINPREFS\n\n\"D\"\n#BEGINDICT\n\"x\" \"3\"\n#ENDDICT\n"
     "\n\"A\"\n#BEGINDICT\n\"j\" \"2\"\n\"k\" \"1\"\n#ENDDICT\n\n#ENDPREFS\n"},
    {"escapes",
     "#BEGINPREFS\n\n\"na\\\"me\"\n#BEGINDICT\n\"q\" \"t\\tq\\\"b\\\\n\\n\"\n"
     "#ENDDICT\n\n#ENDPREFS\n",
     Form::kUtf16LE, true, "na\"me{q=t\tq\"b\\n\n}", kSame},
    {"empty key and value", "#BEGINPREFS\n\n\"S\"\n#BEGINDICT\n\"\" \"\"\n#ENDDICT\n\n#ENDPREFS\n",
     Form::kUtf16LE, true, "S{=}", kSame},
    {"only the backslash escapes",
     "#BEGINPREFS\n\n\"S\"\n#BEGINDICT\n\"k\" \"\xC2\xA5n\\q\xC2\x80n\"\n#ENDDICT\n\n#ENDPREFS\n",
     Form::kUtf16LE, true, "S{k=\xC2\xA5n\\q\xC2\x80n}", nullptr},

    // Encodings and line ends the reader accepts.
    {"UTF-16 big-endian", PING_FILE, Form::kUtf16BE, true, PING_SECTIONS, nullptr},
    {"UTF-8 mark", PING_FILE, Form::kUtf8Bom, true, PING_SECTIONS, nullptr},
    {"CR line ends",
     "#BEGINPREFS\r\r\"ProcessMonitoring\"\r#BEGINDICT\r\"PingInterval\" \"30\"\r#ENDDICT\r\r"
     "#ENDPREFS\r",
     Form::kUtf16LE, true, PING_SECTIONS, nullptr},
    {"CR LF line ends",
     "#BEGINPREFS\r\n\r\n\"ProcessMonitoring\"\r\n#BEGINDICT\r\n\"PingInterval\" \"30\"\r\n"
     "#ENDDICT\r\n\r\n#ENDPREFS\r\n",
     Form::kPlain, true, PING_SECTIONS, nullptr},

    // Recovery.
    {"empty file", "", Form::kPlain, false, "", nullptr},
    {"other first word", "#BEGINDICT\n\"k\" \"v\"\n#ENDDICT\n", Form::kPlain, false, "", nullptr},
    {"no end line", "#BEGINPREFS\n\n\"S\"\n#BEGINDICT\n\"k\" \"v\"\n#ENDDICT\n", Form::kPlain, true,
     "S{k=v}", nullptr},
    {"empty block kept when read, not written",
     "#BEGINPREFS\n\"E\"\n#BEGINDICT\n#ENDDICT\n#ENDPREFS\n", Form::kPlain, true, "E{}",
     EMPTY_FILE},
    {"block closed by the end word",
     "#BEGINPREFS\n\"S\"\n#BEGINDICT\n\"k\" \"v\"\n#ENDPREFS rest\n\"T\"\n#BEGINDICT\n"
     "\"a\" \"b\"\n#ENDDICT\n",
     Form::kPlain, true, "S{k=v} T{a=b}", nullptr},
    {"any # word closes a block", "#BEGINPREFS\n\"S\"\n#BEGINDICT\n\"k\" \"v\"\n#END\n#ENDPREFS\n",
     Form::kPlain, true, "S{k=v}", nullptr},
    {"blank lines inside a block are skipped",
     "#BEGINPREFS\n\"S\"\n#BEGINDICT\n\n\"a\" \"1\"\n\n \t\n\"b\" \"2\"\n\n#ENDDICT\n"
     "\"T\"\n#BEGINDICT\n\"c\" \"3\"\n#ENDDICT\n#ENDPREFS\n",
     Form::kUtf16LE, true, "S{a=1,b=2} T{c=3}", nullptr},
    {"text after the value is ignored",
     "#BEGINPREFS\n\"S\"\n#BEGINDICT\n\"k\" \"v\" \"w\" trailing\n#ENDDICT\n#ENDPREFS\n",
     Form::kPlain, true, "S{k=v}", nullptr},
    {"later key wins, later section replaces",
     "#BEGINPREFS\n\"S\"\n#BEGINDICT\n\"a\" \"1\"\n\"b\" \"2\"\n#ENDDICT\n\"S\"\n#BEGINDICT\n"
     "\"a\" \"3\"\n\"a\" \"4\"\n#ENDDICT\n#ENDPREFS\n",
     Form::kPlain, true, "S{a=4}", nullptr},
    {"missing block start drops the rest",
     "#BEGINPREFS\n\"A\"\n#BEGINDICT\n\"a\" \"1\"\n#ENDDICT\n\"B\"\n\"b\" \"2\"\n#ENDDICT\n"
     "\"C\"\n#BEGINDICT\n\"c\" \"3\"\n#ENDDICT\n#ENDPREFS\n",
     Form::kPlain, true, "A{a=1}", nullptr},
    {"value on the next line drops the section",
     "#BEGINPREFS\n\"A\"\n#BEGINDICT\n\"a\" \"1\"\n#ENDDICT\n\"B\"\n#BEGINDICT\n\"k\"\n\"v\"\n"
     "#ENDDICT\n#ENDPREFS\n",
     Form::kPlain, true, "A{a=1}", nullptr},
    {"failed repeat of a section removes it",
     "#BEGINPREFS\n\"A\"\n#BEGINDICT\n\"a\" \"1\"\n#ENDDICT\n\"S\"\n#BEGINDICT\n\"s\" \"1\"\n"
     "#ENDDICT\n\"S\"\n#BEGINDICT\n\"s\" \"2\"\nstray\n#ENDDICT\n#ENDPREFS\n",
     Form::kPlain, true, "A{a=1}", nullptr},
    {"unterminated quote", "#BEGINPREFS\n\"A\"\n#BEGINDICT\n\"a\" \"1\n#ENDDICT\n#ENDPREFS\n",
     Form::kPlain, true, "", nullptr},
    {"key at the end of the file",
     "#BEGINPREFS\n\"A\"\n#BEGINDICT\n\"a\" \"1\"\n#ENDDICT\n\"B\"\n#BEGINDICT\n\"b\"",
     Form::kPlain, true, "A{a=1}", nullptr},
    {"stray word between sections",
     "#BEGINPREFS\n\"A\"\n#BEGINDICT\n\"a\" \"1\"\n#ENDDICT\nstray\n\"B\"\n#BEGINDICT\n"
     "\"b\" \"2\"\n#ENDDICT\n#ENDPREFS\n",
     Form::kPlain, false, "A{a=1}", nullptr},
};

// A memory module whose sections a reader can fill directly.
class SectionsModule : public GPrefMemoryModule {
 public:
  using GPrefModule::Sections;
};

// Plain cases are written back in the system encoding and all others as UTF-16. UTF-16 output is
// always little-endian with an FF FE mark, so big-endian and UTF-8-mark rows have no rewritten
// text.
GEncoding* WriterEncoding(Form form) {
  if (form == Form::kPlain)
    return GPlatformEncoding::GetSystemEncoding();
  return GUnicodeEncoding::Get();
}

TEST_F(GDictListReaderTest, ReadsAndWritesTheFormatCasesFromStreams) {
  for (const FormatCase& c : kFormatCases) {
    if (c.text == nullptr)
      continue;  // a missing file has no stream
    SCOPED_TRACE(c.name);
    const std::string bytes = Encode(c.text, c.form);
    test::MemoryInStream stream(bytes);

    SectionsModule module;
    // The reader fills the module's own section table through the exposed Sections(), so the later
    // WriteToStream writes exactly what was read.
    GDictBufferReader<GBuffer, GString> reader(&module.Sections(), GString("#BEGINPREFS"),
                                               GString("#ENDPREFS"));
    // No encoding is passed, so the form of each case reaches the reader only through the bytes of
    // the stream.
    EXPECT_EQ(reader.Read(&stream, nullptr), c.result);
    EXPECT_EQ(Dump(module.GetSections()), c.sections);
    if (c.rewritten == nullptr)
      continue;
    MemoryOutStream out;
    module.WriteToStream(out, WriterEncoding(c.form));
    // The expected text is encoded in the case's form, so a UTF-16 rewrite is compared including
    // its FF FE mark.
    EXPECT_EQ(out.data, Encode(c.rewritten == kSame ? c.text : c.rewritten, c.form));
  }
}

TEST_F(GDictListReaderTest, ReadsTheFormatCasesFromFiles) {
  int index = 0;
  for (const FormatCase& c : kFormatCases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own file, case0, case1 and so on in table order. The "no file" row writes
    // nothing, leaving its path absent.
    const std::string path = dir_ + "/case" + std::to_string(index++) + ".prefs";
    if (c.text != nullptr)
      WriteFile(path, Encode(c.text, c.form));

    GPrefSections sections;
    // A stale section is put in first; expecting exactly c.sections afterwards shows the reader
    // empties the table in every case, including failures and the missing file.
    sections.Insert(GBuffer("stale"), GPrefSection());
    GDictBufferReader<GBuffer, GString> reader(&sections, GString("#BEGINPREFS"),
                                               GString("#ENDPREFS"));
    EXPECT_EQ(reader.Read(GPathName(path.c_str())), c.result);
    EXPECT_EQ(Dump(sections), c.sections);

    // The file module holds what the reader read, whatever the reader said.
    GPrefFileModule module(GPathName(path.c_str()), WriterEncoding(c.form));
    // The module is built from the same file and must hold the same sections, whether the reader
    // answered true or false.
    EXPECT_EQ(Dump(module.GetSections()), c.sections);
  }
}

TEST_F(GDictListReaderTest, WritesUtf16LittleEndianWithMarkAndLineFeeds) {
  GPrefMemoryModule module;
  module.SetValue("S", "k", GString("v"));
  MemoryOutStream out;
  module.WriteToStream(out, GUnicodeEncoding::Get());

  // The bytes are built from a character list because the embedded zeros would end a plain string
  // literal. Each ASCII character is followed by 0, after the FF FE mark. Line ends are LF only,
  // with one blank line after the begin word and one after the block.
  const std::string expected{
      '\xFF', '\xFE', '#', 0, 'B',  0, 'E',  0, 'G', 0, 'I',  0, 'N',  0, 'P',  0, 'R',  0, 'E', 0,
      'F',    0,      'S', 0, '\n', 0, '\n', 0, '"', 0, 'S',  0, '"',  0, '\n', 0, '#',  0, 'B', 0,
      'E',    0,      'G', 0, 'I',  0, 'N',  0, 'D', 0, 'I',  0, 'C',  0, 'T',  0, '\n', 0, '"', 0,
      'k',    0,      '"', 0, ' ',  0, '"',  0, 'v', 0, '"',  0, '\n', 0, '#',  0, 'E',  0, 'N', 0,
      'D',    0,      'D', 0, 'I',  0, 'C',  0, 'T', 0, '\n', 0, '\n', 0, '#',  0, 'E',  0, 'N', 0,
      'D',    0,      'P', 0, 'R',  0, 'E',  0, 'F', 0, 'S',  0, '\n', 0};
  EXPECT_EQ(out.data, expected);
}

// Values that once came back changed: an escaped line end or tab before a
// combining mark, and Shift_JIS characters whose second byte is 0x5C.
TEST_F(GDictListReaderTest, ReadsBackValuesThatEndEscapesOrHoldShiftJIS) {
  const std::vector<std::string> mixed = {"a\n\u0300", "\t\u030C", "\u8868\"\u8868\n"};
  const std::vector<std::string> japanese = {"\u8868", "\u8868\"\u8868\n", "\u8868\t"};
  const struct {
    const char* name;
    GEncoding* encoding;
    // Each case refers to one of the vectors above, which outlive the loop.
    const std::vector<std::string>& values;
  } cases[] = {
      {"UTF-16", GUnicodeEncoding::Get(), mixed},
      {"system", GPlatformEncoding::GetSystemEncoding(), mixed},
      {"Shift_JIS", GPlatformEncoding::GetJapaneseEncoding(), japanese},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GPrefMemoryModule written;
    for (size_t i = 0; i < c.values.size(); ++i)
      written.SetValue("S", std::to_string(i).c_str(), test::FromUtf8(c.values[i]));
    MemoryOutStream out;
    written.WriteToStream(out, c.encoding);

    test::MemoryInStream stream(out.data);
    SectionsModule read;
    GDictBufferReader<GBuffer, GString> reader(&read.Sections(), GString("#BEGINPREFS"),
                                               GString("#ENDPREFS"));
    // The reader is given the same encoding the writer used, which Shift_JIS output needs since it
    // carries no mark.
    EXPECT_TRUE(reader.Read(&stream, c.encoding));
    for (size_t i = 0; i < c.values.size(); ++i)
      EXPECT_EQ(Utf8(read.GetValue("S", std::to_string(i).c_str())), c.values[i]) << i;
  }
}

TEST_F(GDictListReaderTest, ReadsTextKeysForTheTraceSettings) {
  const std::string path = dir_ + "/trace.tpr";
  WriteFile(path, Encode("#BEGINPREFS\n\"Flags\"\n#BEGINDICT\n\"Log\" \"1\"\n#ENDDICT\n#ENDPREFS\n",
                         Form::kUtf16LE));
  GHashTable<GBuffer, GHashTable<GString, GString>> sections;
  // Here keys and values are both GString while section names stay GBuffer, so lookups below use
  // GBuffer for the section and GString for the key.
  GDictBufferReader<GString, GString> reader(&sections, GString("#BEGINPREFS"),
                                             GString("#ENDPREFS"));
  ASSERT_TRUE(reader.Read(GPathName(path.c_str())));
  const auto* flags = sections.FindValue(GBuffer("Flags"));
  // The assertions stop the test before a null result could be dereferenced.
  ASSERT_NE(flags, nullptr);
  const GString* log = flags->FindValue(GString("Log"));
  ASSERT_NE(log, nullptr);
  EXPECT_EQ(Utf8(*log), "1");
}

TEST_F(GDictListReaderTest, RefusesARelativePathBeforeTouchingTheTarget) {
  GPrefSections sections;
  sections.Insert(GBuffer("kept"), GPrefSection());
  GDictBufferReader<GBuffer, GString> reader(&sections, GString("#BEGINPREFS"),
                                             GString("#ENDPREFS"));
  try {
    // Only a relative path is given. FAIL is reached only if Read returns instead of throwing.
    reader.Read(GPathName("relative/file.prefs"));
    FAIL() << "no exception";
  } catch (const GException& e) {
    EXPECT_EQ(e.GetCode(), 40068);
  }
  // The table still holds only its one prior section, so the refusal came before the reader
  // emptied or filled it.
  EXPECT_EQ(sections.GetCount(), 1);
}

}  // namespace
