#include "GFileInStream.h"

#include <errno.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "GBin2TextStream.h"
#include "GBuffer.h"
#include "GBufferedInStreamDecorator.h"
#include "GEncoding.h"
#include "GException.h"
#include "GFileOutStream.h"
#include "GOutStream.h"
#include "GPathName.h"
#include "GString.h"
#include "GStringUtilities.h"
#include "PFileManager.h"
#include "TestBuffers.h"
#include "TestEnvironment.h"

namespace {

class GFileInStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetLineEndMode(false, true);
    dir_ = test::MakeTempDir("in");
  }
  // Drops any fault a test armed but did not use, so it cannot make a later test fail.
  void TearDown() override { PFileManager::ClearInjectionsForTesting(); }

  // The std::ofstream is a temporary, so it is flushed and closed at the end of this statement,
  // before any stream under test opens the file. Binary mode keeps the bytes exactly as given.
  GPathName MakeFile(const std::string& name, const std::string& contents) {
    std::ofstream(dir_ + "/" + name, std::ios::binary) << contents;
    return GPathName((dir_ + "/" + name).c_str());
  }

  std::string dir_;
};

std::string ReadText(GInStream& in, int n) {
  GBuffer out;
  return in.Read(out, n) > 0 ? test::TextOf(out) : "<none>";
}

// Counts open descriptors through the Linux /proc/self/fd listing. The listing's own descriptor is
// counted on every call, so two counts still compare.
int OpenDescriptors() {
  int count = 0;
  for ([[maybe_unused]] auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    ++count;
  return count;
}

TEST_F(GFileInStreamTest, ReadsToTheEndThenReturnsMinusOne) {
  GFileInStream in(MakeFile("f", "0123456789"));
  EXPECT_EQ(in.GetSize(), 10);
  EXPECT_EQ(ReadText(in, 4), "0123");
  GBuffer out("stale");
  // A count of zero or below answers -1, like end of data, and does not move the position: the
  // next read still starts at "4".
  EXPECT_EQ(in.Read(out, 0), -1);
  EXPECT_EQ(in.Read(out, -2), -1);
  EXPECT_EQ(ReadText(in, 100), "456789");
  EXPECT_EQ(in.Read(out, 1), -1);
  // The read at the end also empties the buffer that held "stale".
  EXPECT_EQ(out.GetLength(), 0);
  in.Rewind();
  EXPECT_EQ(ReadText(in, 3), "012");
}

// Each case starts two bytes into a ten-byte file, so 8 bytes remain. A skip of 1000 moves only 8
// and leaves nothing to read. A skip of 3 lands on offset 5 and reads "56". Negative counts move
// nothing.
TEST_F(GFileInStreamTest, SkipsWithinTheBytesLeftOnly) {
  struct Case {
    const char* name;
    int64_t count;
    int64_t moved;
    std::string next;
  } cases[] = {
      {"negative", -5, 0, "23"},
      {"nothing", 0, 0, "23"},
      {"some", 3, 3, "56"},
      {"exactly the rest", 8, 8, "<none>"},
      {"past the end", 1000, 8, "<none>"},
  };
  GPathName path = MakeFile("f", "0123456789");
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh stream per case keeps one case's position out of the next; only the file is shared.
    GFileInStream in(path);
    ReadText(in, 2);
    EXPECT_EQ(in.Skip(c.count), c.moved);
    EXPECT_EQ(ReadText(in, 2), c.next);
  }
}

TEST_F(GFileInStreamTest, ClonesShareTheFileButNotThePosition) {
  auto first = std::make_unique<GFileInStream>(MakeFile("f", "abcdefgh"));
  EXPECT_EQ(ReadText(*first, 2), "ab");
  // The clone starts where the original stands, at offset 2, then moves on its own.
  std::unique_ptr<GInStream> clone(first->Clone());
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(ReadText(*first, 3), "cde");
  EXPECT_EQ(ReadText(*clone, 2), "cd");  // from its own position
  EXPECT_EQ(ReadText(*first, 1), "f");
  // The clone stands at 4 after reading "cd", so only 8 - 4 = 4 of the 100 bytes asked are
  // skipped.
  EXPECT_EQ(clone->Skip(100), 4);
  first.reset();  // the clone keeps the file open
  clone->Rewind();
  EXPECT_EQ(ReadText(*clone, 8), "abcdefgh");
}

TEST_F(GFileInStreamTest, FailsToOpenWithoutLeavingAnythingOpen) {
  // Counted before any failing open, so a descriptor left behind by a failed constructor shows up
  // as a difference at the end.
  const int before = OpenDescriptors();
  struct Case {
    const char* name;
    GPathName path;
    int code;
  } cases[] = {
      {"missing", GPathName((dir_ + "/missing").c_str()), 40010},
      {"relative", GPathName("relative/file"), 40068},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      GFileInStream in(c.path);
      ADD_FAILURE() << "opened";
    } catch (const GException& e) {
      EXPECT_EQ(e.GetCode(), c.code);
    }
  }
  {
    SCOPED_TRACE("the open itself fails");
    GPathName path = MakeFile("f", "x");
    // The file exists, so only the injected EACCES makes the open fail, with a code unlike the
    // missing-file case.
    PFileManager::InjectErrorForTesting(PFileCall::kOpen, EACCES);
    try {
      GFileInStream in(path);
      ADD_FAILURE() << "opened";
    } catch (const GException& e) {
      EXPECT_EQ(e.GetCode(), 40064);
    }
  }
  EXPECT_EQ(OpenDescriptors(), before);
}

TEST_F(GFileInStreamTest, RestoresItsPositionAfterAFailedRead) {
  GFileInStream in(MakeFile("f", "0123456789"));
  EXPECT_EQ(ReadText(in, 3), "012");
  // The injected EIO fails the next read; the read after it must still start at offset 3.
  PFileManager::InjectErrorForTesting(PFileCall::kRead, EIO);
  GBuffer out;
  EXPECT_THROW(in.Read(out, 2), GException);
  EXPECT_EQ(ReadText(in, 2), "34");
}

TEST_F(GFileInStreamTest, ReadsBackQuotedTextWrittenInEachEncoding) {
  // Enough lines to cross many of the reader's buffers; every character the
  // writer escapes appears in each value.
  std::vector<GString> values;
  for (int i = 0; i < 300; ++i) {
    std::string value = "v" + std::to_string(i) + "\t\"q\" back\\slash\nnext \xC3\xA9";
    values.emplace_back(GString(value, GUTF8Encoding::Get()));
  }
  for (GEncoding* encoding : {static_cast<GEncoding*>(GUnicodeEncoding::Get()),
                              static_cast<GEncoding*>(GUTF8Encoding::Get())}) {
    SCOPED_TRACE(test::TextOf(encoding->GetName()));
    GPathName path((dir_ + "/round").c_str());
    {
      // The writer truncates, so the second pass does not see the bytes of the first pass in the
      // reused file.
      GFileOutStream file(path, true);
      GText2BinStream text(&file, encoding);
      for (const GString& value : values) {
        text.WriteQuoted(value);
        text.WriteEOL();
      }
    }
    GFileInStream file(path);
    // The 300 escaped lines are far longer than this 1024-byte buffer, so values straddle buffer
    // refills.
    GBufferedInStreamDecorator buffered(&file, 1024);
    // No encoding is passed to the reader, yet the same set-up must read both the UTF-16 and the
    // UTF-8 file.
    GBin2TextStream text(&buffered, nullptr);
    GString read;
    for (const GString& value : values) {
      // Moves past the end of line written after each value before the next quoted string.
      text.SkipWhiteSpace(true);
      ASSERT_TRUE(text.ReadQuotedString(read));
      ASSERT_TRUE(read == value);
    }
    // Only white space is left after the 300th value, so no further token is found.
    EXPECT_FALSE(text.ReadToken(read));
  }
}

}  // namespace
