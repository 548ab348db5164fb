/*
 * Tests GFileOutStream: overwriting from the start versus truncating on open, appending by
 * skipping to the size, writing past the end, creating missing folders, refusing relative paths,
 * reporting write and sync failures, and ignoring a close failure. The fixture writes set-up files
 * and reads results with standard streams in binary mode, so the checks never go through the class
 * under test. Each stream is destroyed at the end of its block before Contents reads the file. The
 * faults armed through PFileManager are cleared in TearDown.
 */
#include "GFileOutStream.h"

#include <errno.h>
#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "GBuffer.h"
#include "GEncoding.h"
#include "GException.h"
#include "GOutStream.h"
#include "GPathName.h"
#include "GString.h"
#include "PFileManager.h"
#include "TestEnvironment.h"

namespace {

class GFileOutStreamTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = test::MakeTempDir("out"); }
  void TearDown() override { PFileManager::ClearInjectionsForTesting(); }

  std::string Native(const std::string& name) const { return dir_ + "/" + name; }
  GPathName Path(const std::string& name) const { return GPathName(Native(name).c_str()); }
  void MakeFile(const std::string& name, const std::string& contents) {
    std::ofstream(Native(name), std::ios::binary) << contents;
  }
  // Reads the whole file as raw bytes, so zero bytes and UTF-16 data compare exactly.
  std::string Contents(const std::string& name) const {
    std::ifstream in(Native(name), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::string dir_;
};

// Every write must report the full length of the text; a short count fails the test without
// stopping it.
void Write(GOutStream& out, const std::string& text) {
  EXPECT_EQ(out.Write(GBuffer(text.data(), static_cast<int>(text.size()))),
            static_cast<int>(text.size()));
}

TEST_F(GFileOutStreamTest, OverwritesFromTheStartOrTruncates) {
  MakeFile("keep", "0123456789");
  MakeFile("cut", "0123456789");
  {
    // With false the old bytes stay and writing starts at offset 0, so "abc" over "0123456789"
    // leaves "abc3456789". With true the file is truncated and only "abc" remains.
    GFileOutStream keep(Path("keep"), false);
    GFileOutStream cut(Path("cut"), true);
    Write(keep, "abc");
    Write(cut, "abc");
    // An empty buffer writes nothing and reports 0.
    EXPECT_EQ(keep.Write(GBuffer()), 0);
  }
  EXPECT_EQ(Contents("keep"), "abc3456789");
  EXPECT_EQ(Contents("cut"), "abc");
}

TEST_F(GFileOutStreamTest, AppendsAfterSkippingTheSize) {
  MakeFile("log", "first\n");
  {
    GFileOutStream out(Path("log"), false);
    EXPECT_EQ(out.GetSize(), 6);
    // Skipping by the current size, 6, moves to the end, so the write appends and the size becomes
    // 6 + 7 = 13.
    EXPECT_EQ(out.Skip(static_cast<uint64_t>(out.GetSize())), 6u);
    Write(out, "second\n");
    EXPECT_EQ(out.GetSize(), 13);  // follows the writes
  }
  EXPECT_EQ(Contents("log"), "first\nsecond\n");
}

TEST_F(GFileOutStreamTest, SkipsPastTheEndAndRewinds) {
  {
    GFileOutStream out(Path("gap"), true);
    // Skip moves past the end of the empty file, so the write at offset 5 leaves five zero bytes
    // before "x", for a size of 6.
    EXPECT_EQ(out.Skip(5), 5u);
    Write(out, "x");
    EXPECT_EQ(out.GetSize(), 6);
  }
  EXPECT_EQ(Contents("gap"), std::string(5, '\0') + "x");
  {
    GFileOutStream out(Path("again"), true);
    Write(out, "hello");
    // After this rewind, "hello" becomes "Jello". After the second rewind and a skip of one byte,
    // it becomes "JEllo".
    out.Rewind();
    Write(out, "J");
    out.Rewind();  // already moved back: nothing changes
    out.Skip(1);
    Write(out, "E");
  }
  EXPECT_EQ(Contents("again"), "JEllo");
}

TEST_F(GFileOutStreamTest, CreatesTheFileAndItsFolders) {
  {
    // Neither a nor a/b exists yet; both are created.
    GFileOutStream out(Path("a/b/new.txt"), false);
    Write(out, "x");
  }
  EXPECT_EQ(Contents("a/b/new.txt"), "x");
  struct stat st;
  ASSERT_EQ(stat(Native("a/b/new.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0111, 0u);  // never executable
}

TEST_F(GFileOutStreamTest, RefusesARelativePath) {
  try {
    GFileOutStream out(GPathName("relative.txt"), true);
    ADD_FAILURE() << "opened";
  } catch (const GException& e) {
    EXPECT_EQ(e.GetCode(), 40068);
  }
}

TEST_F(GFileOutStreamTest, ReportsWriteAndFlushFailures) {
  GFileOutStream out(Path("f"), true);
  // The write limit makes the write of "abc" fail with code 2464. This is distinct from the 40001
  // that an injected ENOSPC gives and the 40003 of a failed sync in Flush.
  PFileManager::LimitWritesForTesting(0, 1);
  try {
    Write(out, "abc");
    ADD_FAILURE() << "wrote";
  } catch (const GException& e) {
    EXPECT_EQ(e.GetCode(), 2464);
  }
  PFileManager::InjectErrorForTesting(PFileCall::kWrite, ENOSPC);
  try {
    Write(out, "abc");
    ADD_FAILURE() << "wrote";
  } catch (const GException& e) {
    EXPECT_EQ(e.GetCode(), 40001);
  }
  PFileManager::InjectErrorForTesting(PFileCall::kSync, EIO);
  try {
    out.Flush();
    ADD_FAILURE() << "flushed";
  } catch (const GException& e) {
    EXPECT_EQ(e.GetCode(), 40003);
  }
  // The stream goes on at a known place once the failures are gone.
  Write(out, "xyz");
  out.Flush();
  // The file holds exactly "xyz", so the later write landed at offset 0.
  EXPECT_EQ(Contents("f"), "xyz");
}

TEST_F(GFileOutStreamTest, SwallowsACloseFailure) {
  auto out = std::make_unique<GFileOutStream>(Path("f"), true);
  Write(*out, "data");
  PFileManager::InjectErrorForTesting(PFileCall::kClose, EIO);
  // The destructor closes the file and does not throw despite the injected close error; the data
  // written earlier stays.
  EXPECT_NO_THROW(out.reset());
  EXPECT_EQ(Contents("f"), "data");
}

TEST_F(GFileOutStreamTest, CarriesUTF16TextWithItsMark) {
  {
    GFileOutStream file(Path("u16"), true);
    GText2BinStream text(&file, GUnicodeEncoding::Get());
    text.WriteText(GString("a\xC3\xA9", GUTF8Encoding::Get()));
    text.WriteEOL();
  }
  // UTF-16 little-endian: the mark FF FE, then 'a', U+00E9 and the newline at two bytes each,
  // eight in all. The literal is split so that \xFE does not take the following 'a' as a hex
  // digit. The length is given because the text holds zero bytes.
  EXPECT_EQ(Contents("u16"), std::string("\xFF\xFE"
                                         "a\0\xE9\0\n\0",
                                         8));
}

}  // namespace
