// Tests of the service thread's loop and the main thread's parking.
#include "PNVApplication.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <vector>

#include <gtest/gtest.h>

#include "GException.h"
#include "GSignal.h"
#include "GStopwatch.h"
#include "GString.h"
#include "TestFramework.h"

namespace {

// Counts the signals 100 and 101 in the order they arrive.
class SignalRecorder : public GReceiver<GEmptyMessage> {
 public:
  SignalRecorder() {
    Connect(100);
    Connect(101);
  }
  ~SignalRecorder() override { DisconnectAll(); }
  void Receive(int signalId, const GEmptyMessage&) override {
    if (signalId == 100)
      ++idle;
    else if (idle > periodic)
      ++periodic;  // 101 right after its 100
  }
  std::atomic<int> idle{0};
  std::atomic<int> periodic{0};
};

// A service that runs a fixed number of ticks, or throws on one of them.
class CountingApplication : public PNVApplication {
 public:
  explicit CountingApplication(int ticksToRun, int throwOnTick = -1)
      : ticksToRun_(ticksToRun), throwOnTick_(throwOnTick) {
    tickSleep_ = 1;
  }
  void Tick() override {
    if (++ticks == throwOnTick_)
      throw GCustomException(40017, GString("tick failed"));
  }
  bool IsDone() override { return ticks >= ticksToRun_; }
  void Startup() override { ++startups; }
  void Shutdown() override { ++shutdowns; }

  std::atomic<int> ticks{0};
  std::atomic<int> startups{0};
  std::atomic<int> shutdowns{0};

 private:
  const int ticksToRun_;
  const int throwOnTick_;
};

class PNVApplicationTest : public ::testing::Test {
 protected:
  void SetUp() override { test::EnsureEncodings(); }
};

TEST_F(PNVApplicationTest, DoneServiceRunsNoTickButShutsDown) {
  CountingApplication application(0);
  application.Execute();
  EXPECT_EQ(application.ticks, 0);
  EXPECT_EQ(application.startups, 1);
  EXPECT_EQ(application.shutdowns, 1);
}

TEST_F(PNVApplicationTest, TicksUntilDoneAndReturnsOnTheMainThread) {
  CountingApplication application(30);
  application.Execute();
  EXPECT_EQ(application.ticks, 30);
  EXPECT_EQ(application.shutdowns, 1);
}

TEST_F(PNVApplicationTest, FrameworkExceptionOfTheServiceThreadIsThrownByRunOnce) {
  CountingApplication application(1000, 3);
  try {
    application.Execute();
    FAIL() << "no exception";
  } catch (const GCustomException& exception) {
    EXPECT_EQ(exception.GetCode(), 40017);
    EXPECT_TRUE(exception.GetFullMessageText() == GString("tick failed"));
  }
  EXPECT_EQ(application.ticks, 3);
  EXPECT_EQ(application.shutdowns, 0);

  // A second run starts clean: nothing left over from the first.
  CountingApplication second(2);
  EXPECT_NO_THROW(second.Execute());
}

// A clock that moves only when a tick advances it.
std::atomic<double> fakeNow{0};
double FakeClock() {
  return fakeNow;
}

class ClockedApplication : public CountingApplication {
 public:
  using CountingApplication::CountingApplication;
  void Tick() override {
    CountingApplication::Tick();
    fakeNow = fakeNow + 0.3;
  }
};

TEST_F(PNVApplicationTest, EmitsIdleThenPeriodicSignalOncePerElapsedSecond) {
  fakeNow = 0;
  GStopwatch::SetClockForTesting(&FakeClock);
  SignalRecorder recorder;
  {
    // 0.3 s per tick: the passes before ticks 5 and 9 see a second elapsed.
    ClockedApplication application(10);
    application.Execute();
  }
  GStopwatch::SetClockForTesting(nullptr);
  EXPECT_EQ(recorder.idle, 2);
  EXPECT_EQ(recorder.periodic, 2);
}

// Offers the read end of a pipe as its wake handle, waited on every
// `passes` ticks; a byte is written to it on one tick, and Wake drains it
// or, to model a handle that stays readable, leaves it.
class WakingApplication : public CountingApplication {
 public:
  WakingApplication(int ticksToRun, int passes, int writeOnTick, bool drain)
      : CountingApplication(ticksToRun), writeOnTick_(writeOnTick), drain_(drain) {
    wakePasses_ = passes;
    EXPECT_EQ(pipe2(pipe_, O_CLOEXEC | O_NONBLOCK), 0);
  }
  ~WakingApplication() override {
    close(pipe_[0]);
    close(pipe_[1]);
  }
  void Tick() override {
    CountingApplication::Tick();
    if (ticks == writeOnTick_) {
      EXPECT_EQ(write(pipe_[1], "x", 1), 1);
    }
  }
  int GetWakeHandles(int* outHandles, int capacity) override {
    if (capacity < 1)
      return 0;
    outHandles[0] = pipe_[0];
    return 1;
  }
  void Wake() override {
    wakeTicks.push_back(ticks);
    char byte = 0;
    if (drain_) {
      EXPECT_EQ(read(pipe_[0], &byte, 1), 1);
    }
  }

  std::vector<int> wakeTicks;  // service thread only, read after Execute

 private:
  const int writeOnTick_;
  const bool drain_;
  int pipe_[2] = {-1, -1};
};

TEST_F(PNVApplicationTest, ReadableWakeHandleRunsWakeOncePerWaitBetweenTicks) {
  const struct {
    const char* name;
    int passes;
    bool drain;
    std::vector<int> wakeTicks;
  } cases[] = {
      // One wake, right after the tick that wrote, and no tick lost.
      {"drained, every tick", 1, true, {5}},
      {"drained, every third tick", 3, true, {6}},
      // One wake per wait from then on (after the last tick too), no more.
      {"readable, every tick", 1, false, {5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
      {"readable, every third tick", 3, false, {6, 9, 12, 15}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WakingApplication application(16, c.passes, 5, c.drain);
    application.Execute();
    EXPECT_EQ(application.ticks, 16);
    EXPECT_EQ(application.wakeTicks, c.wakeTicks);
  }
}

TEST_F(PNVApplicationTest, NextTickIsOnePeriodAfterTheLastDeadlineOrAtOnceWithoutCatchingUp) {
  const struct {
    int64_t previous;
    int64_t now;
    int64_t next;
  } cases[] = {
      {1000, 1500, 3000},    // the tick took 500: the rest of the period
      {1000, 2999, 3000},    // long, but still within the period
      {1000, 3000, 3000},    // due now
      {1000, 3001, 3001},    // overran: at once
      {1000, 99000, 99000},  // overran by many periods: none caught up
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.now);
    EXPECT_EQ(PNVApplication::NextTickDeadline(c.previous, 2000, c.now), c.next);
  }
}

}  // namespace
