// Tests of the language string-file registry's file and of the current
// registry.
#include "GStringFileRegistry.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "GEncoding.h"
#include "GStringUtilities.h"
#include "TestEnvironment.h"
#include "TestExceptions.h"
#include "TestFramework.h"
#include "TestText.h"

namespace {

using test::FromUtf8;

// Binary read so the byte-order mark and the UTF-16 bytes come back unchanged.
std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The UTF-16 file's text as UTF-8, without its mark.
std::string Decoded(const std::string& bytes) {
  // Skips the two mark bytes, decodes the rest with the UTF-16 encoding, then re-encodes as UTF-8
  // so tests can search with narrow literals.
  GString text(GBuffer(bytes.data() + 2, static_cast<int>(bytes.size()) - 2),
               GUnicodeEncoding::Get());
  GBuffer out;
  text.GetBytes(out, GUTF8Encoding::Get());
  // An empty buffer's data pointer may be null, which std::string can't take, hence the guard.
  return std::string(out.GetData() != nullptr ? out.GetData() : "",
                     static_cast<size_t>(out.GetLength()));
}

class GStringFileRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::EnsureEncodings();
    // Line-end mode is process-wide; it is set here as well as in TearDown, so a test that changes
    // it can't carry that into the next one.
    SetLineEndMode(false, true);
    dir_ = test::MakeTempDir("sfr");
  }
  void TearDown() override {
    // Setting null saves and drops the current registry, so no registry outlives its test.
    GStringFileRegistry::SetCurrent(nullptr);
    SetLineEndMode(false, true);  // the started framework's mode
  }

  std::string dir_;
};

TEST_F(GStringFileRegistryTest, WritesOnlyTheMarkForNoEntries) {
  GStringFileRegistry registry;
  registry.Save();  // no file: nothing happens
  registry.SetRegistryFile(GPathName(FromUtf8(dir_ + "/reg.prefs")));
  registry.Save();
  // With no entries the file holds only the two-byte mark FF FE.
  EXPECT_EQ(Contents(dir_ + "/reg.prefs"), std::string("\xFF\xFE"));
}

TEST_F(GStringFileRegistryTest, WritesOneBlockPerEntryInUTF16) {
  GStringFileRegistry registry;
  registry.SetRegistryFile(GPathName(FromUtf8(dir_ + "/reg.prefs")));
  // The path lies under /Volumes/Data, which Save writes as the colon path Data:lng:de.lng.
  registry.AddEntry(GStringFileEntry(GPathName("/Volumes/Data/lng/de.lng"), FromUtf8("de"),
                                     FromUtf8("Deutsch"), FromUtf8("\u30c9\u30a4\u30c4\u8a9e")));
  registry.AddEntry(GStringFileEntry(GPathName("/Volumes/Data/lng/fr.lng"), FromUtf8("fr"),
                                     FromUtf8("Fran\u00e7ais"), FromUtf8("\"q\"")));
  registry.Save();
  const std::string text = Decoded(Contents(dir_ + "/reg.prefs"));
  EXPECT_EQ(text.find("#BEGINDICT\n"), 0u);
  EXPECT_NE(text.find("\"PathName\" \"Data:lng:de.lng\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\"LanguageNameJapaneseScript\" \"\u30c9\u30a4\u30c4\u8a9e\"\n"),
            std::string::npos);
  EXPECT_NE(text.find("\"LanguageNameRomanScript\" \"Fran\u00e7ais\"\n"), std::string::npos);
  // Quotes inside a value are escaped with backslashes.
  EXPECT_NE(text.find("\"LanguageNameJapaneseScript\" \"\\\"q\\\"\"\n"), std::string::npos);
  size_t blocks = 0;
  // Counts #ENDDICT lines, one for each entry's block.
  for (size_t at = text.find("#ENDDICT\n"); at != std::string::npos;
       at = text.find("#ENDDICT\n", at + 1)) {
    ++blocks;
  }
  EXPECT_EQ(blocks, 2u);
  EXPECT_EQ(text.find("PREFS"), std::string::npos);
}

TEST_F(GStringFileRegistryTest, LeavesAFileHeldOpenAlone) {
  const std::string path = dir_ + "/reg.prefs";
  { std::ofstream(path) << "old"; }
  // While this descriptor holds the file open, Save leaves it alone, so the old contents remain.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  auto* registry = new GStringFileRegistry;
  registry->SetRegistryFile(GPathName(FromUtf8(path)));
  GStringFileRegistry::SetCurrent(registry);
  EXPECT_EQ(GStringFileRegistry::GetCurrent(), registry);
  GStringFileRegistry::SetCurrent(nullptr);  // saves: skipped
  EXPECT_EQ(Contents(path), "old");
  close(fd);
}

TEST_F(GStringFileRegistryTest, ReplacesTheCurrentOneEvenWhenItsSaveFails) {
  auto* relative = new GStringFileRegistry;
  relative->SetRegistryFile(GPathName("relative.prefs"));
  GStringFileRegistry::SetCurrent(relative);
  auto* next = new GStringFileRegistry;
  // Replacing the current registry saves the old one first; its relative path throws 40068 out of
  // SetCurrent, yet the new registry is installed all the same.
  EXPECT_EQ(test::CodeOf([&] { GStringFileRegistry::SetCurrent(next); }), 40068);
  EXPECT_EQ(GStringFileRegistry::GetCurrent(), next);
}

}  // namespace
