// Tests of the clipboard over the in-process store and over a store whose
// calls fail.
#include "PMacXClipboard.h"

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ConvertOSErr.h"
#include "GEncoding.h"
#include "GString.h"
#include "GStringUtilities.h"
#include "TestFramework.h"
#include "TestText.h"

namespace {

using test::FromUtf8;
using test::Utf8;

GBuffer Bytes(const std::string& s) {
  return GBuffer(s.data(), static_cast<int>(s.size()));
}

// A store that records its calls and fails the ones it is told to.
class ScriptedStore : public PClipboardStore {
 public:
  // Keeps a pointer to the caller's vector, which must outlive the store, and appends one entry
  // per call.
  explicit ScriptedStore(std::vector<std::string>* calls) : calls_(calls) {}
  int Open() override { return Record("open", failOpen); }
  // Reports a 4-byte size for every flavour, matching the four bytes that GetFlavorData hands
  // back.
  int GetFlavorSize(uint32_t, int64_t* size) override {
    *size = 4;
    return Record("size", failReads);
  }
  int GetFlavorData(uint32_t, int64_t, GBuffer& out) override {
    out = Bytes("abcd");
    return Record("data", failReads);
  }
  int Clear() override { return Record("clear", false); }
  int PutFlavor(uint32_t flavor, const GBuffer&) override {
    // Labels the Unicode flavour apart from every other flavour so tests can check the order of
    // puts.
    return Record(flavor == kUnicodeFlavor ? "put utxt" : "put TEXT", false);
  }

  bool failOpen = false;
  bool failReads = false;

 private:
  // Logs the call before deciding, so failed calls appear too, and returns kIoErr only when told
  // to fail.
  int Record(const char* call, bool fail) {
    calls_->push_back(call);
    return fail ? kIoErr : kNoErr;
  }
  std::vector<std::string>* calls_;
};

class PMacXClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::EnsureEncodings();
    SetLineEndMode(false, true);
  }
  void TearDown() override { SetLineEndMode(false, true); }  // the started framework's mode
};

TEST_F(PMacXClipboardTest, TextPutReadsBackWithPlatformLineEnds) {
  PMacXClipboard clipboard;
  EXPECT_EQ(clipboard.HasText(), 0);
  GString out(FromUtf8("stale"));
  clipboard.GetText(out);
  EXPECT_TRUE(out.IsEmpty());

  // Both the CRLF pair and the lone CR become LF, so 7 characters go in and 6 come out; é takes
  // two UTF-8 bytes, which gives the 7 below.
  clipboard.SetText(FromUtf8("a\r\nb\rc\u00e9"));
  clipboard.GetText(out);
  EXPECT_EQ(Utf8(out), "a\nb\nc\u00e9");
  EXPECT_EQ(clipboard.HasText(), 7);  // the UTF-8 bytes of the system flavour
}

TEST_F(PMacXClipboardTest, PrefersUnicodeAndCountsItAsText) {
  auto* store = new PInProcessClipboardStore;
  PMacXClipboard clipboard(store);
  GBuffer unicode;
  FromUtf8("wide").GetBytes(unicode, GUnicodeEncoding::Get());
  store->PutFlavor(PClipboardStore::kUnicodeFlavor, unicode);
  // "wide" in the Unicode encoding counts 8 bytes, two per character.
  EXPECT_EQ(clipboard.HasText(), 8);
  GString out;
  clipboard.GetText(out);
  EXPECT_EQ(Utf8(out), "wide");

  // Adding a plain text flavour does not displace the Unicode one for GetText, while HasText now
  // reports the 6 bytes of "narrow".
  store->PutFlavor(PClipboardStore::kTextFlavor, Bytes("narrow"));
  clipboard.GetText(out);
  EXPECT_EQ(Utf8(out), "wide");
  EXPECT_EQ(clipboard.HasText(), 6);
}

TEST_F(PMacXClipboardTest, RawTextReplacesEverythingUnconverted) {
  PMacXClipboard clipboard;
  clipboard.SetText(FromUtf8("old"));
  // The raw bytes keep their CR and reach GetText as they were put.
  clipboard.SetRawText(Bytes("r\u00e4w\r"));
  GString out;
  clipboard.GetText(out);
  EXPECT_EQ(Utf8(out), "r\u00e4w\r");
}

TEST_F(PMacXClipboardTest, FailingStoreGivesNothingAndPutsNothing) {
  std::vector<std::string> calls;
  auto* store = new ScriptedStore(&calls);
  PMacXClipboard clipboard(store);
  store->failOpen = true;
  EXPECT_EQ(clipboard.HasText(), 0);
  GString out(FromUtf8("stale"));
  clipboard.GetText(out);
  EXPECT_TRUE(out.IsEmpty());
  calls.clear();
  clipboard.SetText(FromUtf8("x"));
  clipboard.SetRawText(Bytes("y"));
  // With Open failing, each setter clears, tries to open and stops, so nothing is put.
  EXPECT_EQ(calls, (std::vector<std::string>{"clear", "open", "clear", "open"}));

  store->failOpen = false;
  store->failReads = true;
  EXPECT_EQ(clipboard.HasText(), 0);
  clipboard.GetText(out);
  EXPECT_TRUE(out.IsEmpty());
  calls.clear();
  clipboard.SetText(FromUtf8("x"));
  // Failing reads do not stop writing: SetText puts the Unicode flavour first and the plain text
  // second.
  EXPECT_EQ(calls, (std::vector<std::string>{"clear", "open", "put utxt", "put TEXT"}));
}

TEST_F(PMacXClipboardTest, SharesOneClipboardAmongThreads) {
  PMacXClipboard clipboard;
  std::vector<std::thread> threads;
  for (const char* text : {"first", "second"}) {
    threads.emplace_back([&clipboard, text] {
      for (int i = 0; i < 200; ++i)
        clipboard.SetText(FromUtf8(text));
    });
  }
  std::vector<std::string> seen;
  // Only the reader thread touches seen, so it needs no lock; an empty text is allowed because the
  // reader may run before any writer.
  threads.emplace_back([&clipboard, &seen] {
    for (int i = 0; i < 200; ++i) {
      GString out;
      clipboard.GetText(out);
      clipboard.HasText();
      seen.push_back(Utf8(out));
    }
  });
  for (std::thread& t : threads)
    t.join();
  for (const std::string& text : seen)
    EXPECT_TRUE(text.empty() || text == "first" || text == "second") << text;
}

}  // namespace
