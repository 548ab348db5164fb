// The refusal log's rate limit, on a test clock.
#include "GNVRefusalLog.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

class GNVRefusalLogTest : public ::testing::Test {
 protected:
  GNVRefusalLogTest()
      : log_([this] { return now_; }, [this](const std::string& line) { lines_.push_back(line); }) {
  }

  void Advance(int seconds) { now_ += std::chrono::seconds(seconds); }

  std::chrono::steady_clock::time_point now_;
  std::vector<std::string> lines_;
  GNVRefusalLog log_;
};

TEST_F(GNVRefusalLogTest, LogsTheFirstRefusalThenOneCountPerMinute) {
  for (int i = 0; i < 1000; ++i)
    log_.Refuse(GNVRefusalLog::kOtherUser);
  ASSERT_EQ(lines_.size(), 1u);
  EXPECT_EQ(lines_[0], "Refused a control connection from a process of another user");

  Advance(59);
  log_.Refuse(GNVRefusalLog::kOtherUser);
  log_.Flush();
  EXPECT_EQ(lines_.size(), 1u);

  // The next refusal after the minute carries the count since the first line.
  Advance(1);
  log_.Refuse(GNVRefusalLog::kOtherUser);
  ASSERT_EQ(lines_.size(), 2u);
  EXPECT_EQ(lines_[1],
            "Refused a control connection from a process of another user (1001 more since the "
            "last line)");

  // A count left when refusals stop comes with the periodic flush.
  Advance(30);
  log_.Refuse(GNVRefusalLog::kOtherUser);
  log_.Flush();
  EXPECT_EQ(lines_.size(), 2u);
  Advance(30);
  log_.Flush();
  ASSERT_EQ(lines_.size(), 3u);
  EXPECT_NE(lines_[2].find("(1 more since the last line)"), std::string::npos) << lines_[2];
  log_.Flush(true);
  EXPECT_EQ(lines_.size(), 3u);
}

TEST_F(GNVRefusalLogTest, CountsEachCauseOnItsOwn) {
  log_.Refuse(GNVRefusalLog::kOtherUser);
  log_.Refuse(GNVRefusalLog::kUnidentifiedPeer);
  log_.Refuse(GNVRefusalLog::kOriginHeader);
  log_.Refuse(GNVRefusalLog::kUnidentifiedPeer);
  ASSERT_EQ(lines_.size(), 3u);
  EXPECT_NE(lines_[1].find("could not be identified"), std::string::npos) << lines_[1];
  EXPECT_EQ(lines_[1].find("another user"), std::string::npos) << lines_[1];
  EXPECT_NE(lines_[2].find("Origin header"), std::string::npos) << lines_[2];

  // Flushing everything writes only the cause with a count held.
  log_.Flush(true);
  ASSERT_EQ(lines_.size(), 4u);
  EXPECT_EQ(lines_[3], GNVRefusalLog::Line(GNVRefusalLog::kUnidentifiedPeer, 1));
}

}  // namespace
