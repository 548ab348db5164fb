/*
 * Checks GText2BinStream, which encodes GString text onto an inner output stream. Here that stream
 * is a test::MemoryOutStream whose data, call counters and destroyed flag show what reached it.
 * Only UTF-16 output starts with a byte-order mark, and text is written unchanged apart from
 * re-encoding, with characters the target lacks replaced by '@'. WriteQuoted escapes and quotes
 * its text. Skip, Rewind and Flush stop at the wrapper, and the inner stream is deleted only when
 * the constructor's third argument is true.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "GEncoding.h"
#include "GOutStream.h"
#include "GString.h"
#include "TestBuffers.h"
#include "TestStreams.h"

namespace {

class GText2BinStreamTest : public ::testing::Test {};

std::vector<uint8_t> Bytes(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

TEST_F(GText2BinStreamTest, WritesAHostOrderMarkOnlyForUTF16) {
  struct Case {
    const char* name;
    GEncoding* encoding;
    std::vector<uint8_t> bytes;  // after construction, "a\n" and WriteEOL
  } cases[] = {
      {"UTF-16", GUnicodeEncoding::Get(), {0xFF, 0xFE, 'a', 0, '\n', 0, '\n', 0}},
      {"ASCII", GASCIIEncoding::Get(), {'a', '\n', '\n'}},
      {"UTF-8", GUTF8Encoding::Get(), {'a', '\n', '\n'}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::MemoryOutStream sink;
    GText2BinStream out(&sink, c.encoding);
    out.WriteText(GString("a\n"));
    out.WriteEOL();
    // The UTF-16 row expects FF FE and then each unit low byte first, the layout of a
    // little-endian host.
    EXPECT_EQ(sink.data, c.bytes);
  }
}

TEST_F(GText2BinStreamTest, WritesTextInItsEncoding) {
  test::MemoryOutStream sink;
  GText2BinStream out(&sink, GASCIIEncoding::Get());
  // Each é of the UTF-8 text has no ASCII form and becomes one '@'.
  out.WriteText(GString("\xC3\xA9t\xC3\xA9", GUTF8Encoding::Get()));  // not ASCII
  out.WriteText(GString(""));
  EXPECT_EQ(out.Write(GBuffer("\x01\xFF", 2)), 2);  // raw bytes pass unchanged
  EXPECT_EQ(sink.data, (std::vector<uint8_t>{'@', 't', '@', 0x01, 0xFF}));
}

TEST_F(GText2BinStreamTest, WritesQuotedTextEscaped) {
  test::MemoryOutStream sink;
  GText2BinStream out(&sink, GASCIIEncoding::Get());
  GString text("a\tb\"c\\d\r\ne");
  out.WriteQuoted(text);
  // The CR LF pair escapes to one \n, and tab, quote and backslash each get a backslash.
  EXPECT_EQ(sink.data, Bytes("\"a\\tb\\\"c\\\\d\\ne\""));
  EXPECT_EQ(test::TextOf(text.GetBuffer()), "a\tb\"c\\d\r\ne");  // the argument is untouched
}

TEST_F(GText2BinStreamTest, KeepsTheDefaultsAwayFromTheInnerStream) {
  test::MemoryOutStream sink;
  GText2BinStream out(&sink, GUTF8Encoding::Get());
  // Skip returns 0 without passing the call on.
  EXPECT_EQ(out.Skip(5), 0u);
  out.Rewind();
  out.Flush();
  EXPECT_EQ(sink.skips + sink.rewinds + sink.flushes, 0);
  EXPECT_TRUE(sink.data.empty());
}

TEST_F(GText2BinStreamTest, DeletesTheInnerStreamOnlyWhenOwningIt) {
  bool destroyed = false;
  auto* owned = new test::MemoryOutStream(&destroyed);
  delete new GText2BinStream(owned, GUTF8Encoding::Get(), true);
  EXPECT_TRUE(destroyed);

  destroyed = false;
  test::MemoryOutStream kept(&destroyed);
  delete new GText2BinStream(&kept, GUTF8Encoding::Get());
  EXPECT_FALSE(destroyed);
  // Deleting a wrapper that does not own the stream leaves the stream alive and unflushed.
  EXPECT_EQ(kept.flushes, 0);
}

TEST_F(GText2BinStreamTest, GivesTheLineEndAsOneLineFeed) {
  GString lineEnd = GetLineEnd();
  EXPECT_EQ(test::TextOf(lineEnd.GetBuffer()), "\n");
  EXPECT_EQ(test::TextOf(lineEnd.GetEncoding()->GetName()), "ASCIIEncoding");
}

}  // namespace
