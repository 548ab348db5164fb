#include "GBufferedInStreamDecorator.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestBuffers.h"
#include "TestStreams.h"

namespace {

// Bytes 0, 1, 2, ... wrapping at 251 so that every offset is recognisable
// over a few kilobytes.
std::vector<uint8_t> Sequence(int count, int start = 0) {
  std::vector<uint8_t> bytes;
  for (int i = start; i < start + count; ++i)
    bytes.push_back(static_cast<uint8_t>(i % 251));
  return bytes;
}

std::vector<uint8_t> ReadBytes(GInStream& stream, int n) {
  GBuffer out;
  stream.Read(out, n);
  return test::BytesOf(out);
}

TEST(GBufferedInStreamDecoratorTest, ReadsAcrossRefillsOfAShortReadingSource) {
  test::MemoryInStream source(Sequence(3000), 100);
  GBufferedInStreamDecorator in(&source, 1024);
  EXPECT_EQ(ReadBytes(in, 10), Sequence(10));
  // The source hands out 100 bytes at a time; a read spans many refills.
  EXPECT_EQ(ReadBytes(in, 2500), Sequence(2500, 10));
  GBuffer out;
  EXPECT_EQ(in.Read(out, 1000), 490);
  EXPECT_EQ(in.Read(out, 1), -1);
  EXPECT_EQ(out.GetLength(), 0);
}

TEST(GBufferedInStreamDecoratorTest, ReadOfNothingReturnsMinusOne) {
  test::MemoryInStream source(Sequence(10));
  GBufferedInStreamDecorator in(&source, 1024);
  GBuffer out("stale");
  EXPECT_EQ(in.Read(out, 0), -1);
  EXPECT_EQ(in.Read(out, -3), -1);
  EXPECT_EQ(out.GetLength(), 0);
  EXPECT_EQ(source.reads, 0);
  EXPECT_EQ(ReadBytes(in, 10), Sequence(10));
}

TEST(GBufferedInStreamDecoratorTest, UnreadsAcrossARefillBoundary) {
  test::MemoryInStream source(Sequence(3000));
  GBufferedInStreamDecorator in(&source, 1024);
  EXPECT_EQ(ReadBytes(in, 1030).size(), 1030u);  // 6 bytes into the second buffer
  EXPECT_EQ(in.Unread(10), 10);
  EXPECT_EQ(ReadBytes(in, 20), Sequence(20, 1020));
  // Back over the previous buffer and beyond: at most what is buffered.
  EXPECT_EQ(in.Unread(3000), 1024 + 16);
  EXPECT_EQ(ReadBytes(in, 1100), Sequence(1100, 0));
  EXPECT_EQ(ReadBytes(in, 2000), Sequence(1900, 1100));
}

TEST(GBufferedInStreamDecoratorTest, UnreadBeforeAnyReadPushesNothingBack) {
  test::MemoryInStream source(Sequence(5));
  GBufferedInStreamDecorator in(&source, 1024);
  EXPECT_EQ(in.Unread(4), 0);
  EXPECT_EQ(in.Unread(0), 0);
  EXPECT_EQ(ReadBytes(in, 5), Sequence(5));
  EXPECT_EQ(in.Unread(2), 2);
  EXPECT_EQ(ReadBytes(in, 5), Sequence(2, 3));
}

TEST(GBufferedInStreamDecoratorTest, ResetToMarkReturnsToTheMark) {
  test::MemoryInStream source(Sequence(2000));
  GBufferedInStreamDecorator in(&source, 1024);
  EXPECT_EQ(in.ResetToMark(), -1);  // no mark
  ReadBytes(in, 1020);
  in.SetMark();
  EXPECT_EQ(in.ResetToMark(), 0);  // nothing read since the mark
  in.SetMark();
  EXPECT_EQ(ReadBytes(in, 5), Sequence(5, 1020));  // crosses a refill
  EXPECT_EQ(in.Unread(1), 1);
  EXPECT_EQ(ReadBytes(in, 2), Sequence(2, 1024));
  EXPECT_EQ(in.ResetToMark(), 6);
  EXPECT_EQ(ReadBytes(in, 5), Sequence(5, 1020));
  EXPECT_EQ(in.ResetToMark(), -1);  // the mark is gone
  // Pushing back past the mark clears it.
  in.SetMark();
  ReadBytes(in, 2);
  EXPECT_EQ(in.Unread(4), 4);
  EXPECT_EQ(in.ResetToMark(), -1);
}

TEST(GBufferedInStreamDecoratorTest, RewindStartsOverFromTheSource) {
  test::MemoryInStream source(Sequence(100));
  GBufferedInStreamDecorator in(&source, 16);
  ReadBytes(in, 40);
  in.SetMark();
  ReadBytes(in, 3);
  in.Rewind();
  EXPECT_EQ(source.rewinds, 1);
  EXPECT_EQ(in.ResetToMark(), -1);
  EXPECT_EQ(in.Unread(5), 0);
  EXPECT_EQ(ReadBytes(in, 100), Sequence(100));
}

TEST(GBufferedInStreamDecoratorTest, InheritedSkipReadsThroughTheBuffers) {
  test::MemoryInStream source(Sequence(50));
  GBufferedInStreamDecorator in(&source, 16);
  EXPECT_EQ(in.Skip(0), 0);
  EXPECT_EQ(in.Skip(-5), 0);
  EXPECT_EQ(in.Skip(20), 20);
  EXPECT_EQ(ReadBytes(in, 2), Sequence(2, 20));
  EXPECT_EQ(in.Skip(1000), 28);  // ends early: the bytes actually there
  EXPECT_EQ(in.Clone(), nullptr);
}

}  // namespace
