/*
 * Checks the default Skip of an input stream, which reads and discards, on a memory stream that
 * serves short reads: counts of zero or less skip nothing and read nothing, and counts past the
 * end stop at the size.
 */
#include "GInStream.h"

#include <vector>

#include <gtest/gtest.h>

#include "GBuffer.h"
#include "TestStreams.h"

namespace {

// A source larger than one skip chunk, served in short reads.
TEST(GInStreamTest, DefaultSkipReadsAndDiscardsUpToTheEnd) {
  const int size = 1048576 + 300;
  std::vector<uint8_t> bytes(size);
  // i % 251 does not repeat at 65536-byte steps (65536 mod 251 = 25), so a skip off by one read
  // lands on a different byte.
  for (int i = 0; i < size; ++i)
    bytes[i] = static_cast<uint8_t>(i % 251);
  struct Case {
    const char* name;
    int64_t count;
    int64_t skipped;
  } cases[] = {
      {"nothing", 0, 0},
      {"negative", -7, 0},
      {"within the data", 1048576 + 10, 1048576 + 10},
      {"exactly the data", size, size},
      {"past the end", int64_t{1} << 40, size},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::MemoryInStream in(bytes, 65536);
    EXPECT_EQ(in.Skip(c.count), c.skipped);
    GBuffer next;
    if (c.skipped < size) {
      ASSERT_EQ(in.Read(next, 1), 1);
      EXPECT_EQ(static_cast<uint8_t>(next.GetData()[0]), bytes[c.skipped]);
    } else {
      EXPECT_EQ(in.Read(next, 1), -1);
    }
    if (c.count <= 0) {
      EXPECT_EQ(in.reads, 1);  // only the check read above
    }
  }
}

}  // namespace
