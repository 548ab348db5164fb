// Tests of the thread pool's three modes, its bookkeeping and its waits.
#include "GNVThreadPool.h"

#include <errno.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "GThread.h"
#include "TestChildProcess.h"
#include "TestExceptions.h"

namespace {

// Holds jobs until opened.
class Gate {
 public:
  void Open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    condition_.notify_all();
  }
  void Pass() {
    std::unique_lock<std::mutex> lock(mutex_);
    condition_.wait_for(lock, std::chrono::seconds(20), [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable condition_;
  bool open_ = false;
};

struct Counters {
  std::atomic<int> ran{0};
  std::atomic<int> running{0};
  std::atomic<int> deleted{0};
};

struct TestJob {
  TestJob(Counters* c, Gate* g = nullptr, bool t = false) : counters(c), gate(g), throws(t) {}
  ~TestJob() { ++counters->deleted; }
  Counters* counters;
  Gate* gate;
  bool throws;
};

void RunTestJob(TestJob* job) {
  ++job->counters->running;
  if (job->gate != nullptr)
    job->gate->Pass();
  ++job->counters->ran;
  --job->counters->running;
  if (job->throws)
    throw GSimpleException(40017);
}

using Pool = GNVThreadPool<TestJob, &RunTestJob>;

TEST(GNVThreadPoolTest, InlinePoolRunsTheJobBeforeSubmitReturns) {
  Counters counters;
  Pool pool(-1, 0);
  pool.Submit(new TestJob(&counters), true);
  EXPECT_EQ(counters.ran, 1);
  EXPECT_EQ(counters.deleted, 1);
  EXPECT_EQ(pool.GetLiveThreadCount(), 0);
  EXPECT_EQ(pool.GetInFlightCount(), 0);
}

TEST(GNVThreadPoolTest, ThreadPerJobPoolStartsOneThreadPerJobAndWaitsForAll) {
  Counters counters;
  Gate gate;
  auto pool = std::make_unique<Pool>(0, 0);
  for (int i = 0; i < 5; ++i)
    pool->Submit(new TestJob(&counters, &gate), true);
  EXPECT_EQ(pool->GetLiveThreadCount(), 5);
  EXPECT_EQ(pool->GetInFlightCount(), 5);
  ASSERT_TRUE(test::WaitFor([&] { return counters.running == 5; }));

  // WaitAll blocks while the jobs run and returns once they are finished.
  std::atomic<bool> waited{false};
  std::thread waiter([&] {
    pool->WaitAll();
    waited = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(waited);
  gate.Open();
  waiter.join();
  EXPECT_EQ(counters.ran, 5);
  EXPECT_EQ(counters.deleted, 5);

  pool.reset();  // returns only after every thread has ended
  EXPECT_EQ(counters.deleted, 5);
}

TEST(GNVThreadPoolTest, DestructorWaitsForRunningJobs) {
  Counters counters;
  Gate gate;
  auto pool = std::make_unique<Pool>(0, 0);
  pool->Submit(new TestJob(&counters, &gate), true);
  pool->Submit(new TestJob(&counters, &gate), true);
  ASSERT_TRUE(test::WaitFor([&] { return counters.running == 2; }));
  std::thread opener([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    gate.Open();
  });
  pool.reset();
  EXPECT_EQ(counters.deleted, 2);
  opener.join();
}

TEST(GNVThreadPoolTest, JobThatThrowsIsFinishedAndThePoolGoesOn) {
  for (int minThreads : {-1, 0, 1}) {
    SCOPED_TRACE(minThreads);
    Counters counters;
    {
      Pool pool(minThreads, 0);
      pool.Submit(new TestJob(&counters, nullptr, true), true);
      pool.Submit(new TestJob(&counters), true);
      pool.WaitAll();
      EXPECT_EQ(pool.GetInFlightCount(), 0);
    }
    EXPECT_EQ(counters.ran, 2);
    EXPECT_EQ(counters.deleted, 2);
  }
}

TEST(GNVThreadPoolTest, JobNotToBeDeletedIsHandedBack) {
  Counters counters;
  TestJob job(&counters);
  {
    Pool pool(0, 0);
    pool.Submit(&job, false);
    pool.WaitAll();
    EXPECT_EQ(pool.GetInFlightCount(), 0);
    EXPECT_EQ(counters.ran, 1);
  }
  EXPECT_EQ(counters.deleted, 0);
}

TEST(GNVThreadPoolTest, PoolWithEqualBoundsStartsNoExtraWorker) {
  Counters counters;
  Gate gate;
  {
    Pool pool(1, 1);
    EXPECT_EQ(pool.GetLiveThreadCount(), 1);
    for (int i = 0; i < 3; ++i)
      pool.Submit(new TestJob(&counters, &gate), true);
    ASSERT_TRUE(test::WaitFor([&] { return counters.running == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(pool.GetLiveThreadCount(), 1);
    EXPECT_EQ(counters.running, 1);
    gate.Open();
    pool.WaitAll();
  }
  EXPECT_EQ(counters.deleted, 3);
}

TEST(GNVThreadPoolTest, PrestartedPoolAddsWorkersWhileJobsOutnumberIdleOnes) {
  Counters counters;
  Gate gate;
  {
    Pool pool(2, 0);
    for (int i = 0; i < 5; ++i)
      pool.Submit(new TestJob(&counters, &gate), true);
    // Every job gets a thread of its own: two pre-started, three on demand.
    ASSERT_TRUE(test::WaitFor([&] { return counters.running == 5; }));
    EXPECT_GE(pool.GetLiveThreadCount(), 5);
    gate.Open();
    pool.WaitAll();
    // On-demand workers end once the queue is empty.
    ASSERT_TRUE(test::WaitFor([&] { return pool.GetLiveThreadCount() == 2; }));
  }
  EXPECT_EQ(counters.deleted, 5);
}

TEST(GNVThreadPoolTest, BoundedPoolNeverExceedsItsMaximum) {
  Counters counters;
  Gate gate;
  {
    Pool pool(1, 3);
    for (int i = 0; i < 6; ++i)
      pool.Submit(new TestJob(&counters, &gate), true);
    ASSERT_TRUE(test::WaitFor([&] { return counters.running == 3; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_LE(pool.GetLiveThreadCount(), 3);
    EXPECT_EQ(counters.running, 3);
    gate.Open();
    pool.WaitAll();
  }
  EXPECT_EQ(counters.ran, 6);
  EXPECT_EQ(counters.deleted, 6);
}

TEST(GNVThreadPoolTest, WaitForFewerThanTimesOutWhileJobsRunAndReturnsOnceOneFinishes) {
  Counters counters;
  Gate gate;
  Pool pool(0, 0);
  pool.Submit(new TestJob(&counters, &gate), true);
  pool.Submit(new TestJob(&counters, &gate), true);
  EXPECT_FALSE(pool.WaitForFewerThan(2, 0));
  EXPECT_FALSE(pool.WaitForFewerThan(2, 0.05));
  EXPECT_TRUE(pool.WaitForFewerThan(3, 0));
  std::thread opener([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    gate.Open();
  });
  EXPECT_TRUE(pool.WaitForFewerThan(1, 20));
  opener.join();
  EXPECT_EQ(counters.deleted, 2);
}

TEST(GNVThreadPoolTest, FailedThreadStartRollsBackAndLeavesTheJobToTheCaller) {
  Counters counters;
  {
    Pool pool(0, 0);
    auto job = std::make_unique<TestJob>(&counters);
    GThread::SetCreateErrorForTesting(EAGAIN);
    EXPECT_EQ(test::CodeOf([&] { pool.Submit(job.get(), true); }), 40253);
    GThread::SetCreateErrorForTesting(0);
    EXPECT_EQ(pool.GetInFlightCount(), 0);
    EXPECT_EQ(pool.GetLiveThreadCount(), 0);
    pool.Submit(job.release(), true);
    pool.WaitAll();
  }
  EXPECT_EQ(counters.ran, 1);
  EXPECT_EQ(counters.deleted, 1);
}

}  // namespace
