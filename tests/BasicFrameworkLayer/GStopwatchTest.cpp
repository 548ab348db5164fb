/*
 * Tests the stopwatch against a fake clock installed through SetClockForTesting. GetElapsed reads
 * 0 until Start, counts from the first Start, and Reset and Restart stop or re-anchor the count.
 * The last test reads the real clock.
 */
#include "GStopwatch.h"

#include <gtest/gtest.h>

namespace {

double gFakeNow = 0.0;
double FakeClock() {
  return gFakeNow;
}

// Makes every stopwatch read gFakeNow for a scope.
class FakeClockScope {
 public:
  // Starting every scope at 100 keeps elapsed values independent of earlier tests; the destructor
  // puts the real clock back.
  FakeClockScope() {
    gFakeNow = 100.0;
    GStopwatch::SetClockForTesting(&FakeClock);
  }
  ~FakeClockScope() { GStopwatch::SetClockForTesting(nullptr); }
};

}  // namespace

TEST(GStopwatchTest, MeasuresFromTheFirstStartOnly) {
  FakeClockScope fake;
  GStopwatch watch;
  EXPECT_EQ(watch.GetElapsed(), 0.0);
  gFakeNow = 110.0;
  EXPECT_EQ(watch.GetElapsed(), 0.0);  // not running yet

  watch.Start();
  gFakeNow = 112.5;
  EXPECT_DOUBLE_EQ(watch.GetElapsed(), 2.5);
  watch.Start();  // already running: keeps its start
  gFakeNow = 113.5;
  // Start returns the stopwatch, and elapsed still counts from 110: 113.5 − 110 = 3.5.
  EXPECT_DOUBLE_EQ(watch.Start().GetElapsed(), 3.5);
}

TEST(GStopwatchTest, ResetStopsAndRestartBeginsAgain) {
  FakeClockScope fake;
  GStopwatch watch;
  watch.Start();
  gFakeNow = 105.0;
  watch.Reset();
  EXPECT_EQ(watch.GetElapsed(), 0.0);
  gFakeNow = 107.0;
  EXPECT_EQ(watch.GetElapsed(), 0.0);

  watch.Restart();
  gFakeNow = 108.0;
  // Restart after Reset starts counting at 107, so at 108 one second has passed.
  EXPECT_DOUBLE_EQ(watch.GetElapsed(), 1.0);
  watch.Restart();  // running: starts again from now
  EXPECT_DOUBLE_EQ(watch.GetElapsed(), 0.0);
}

TEST(GStopwatchTest, ReadsAClockThatNeverGoesBackwards) {
  double previous = GStopwatch::Now();
  for (int i = 0; i < 1000; ++i) {
    double now = GStopwatch::Now();
    ASSERT_GE(now, previous);
    previous = now;
  }
  // The real clock reads above zero.
  EXPECT_GT(previous, 0.0);
}
