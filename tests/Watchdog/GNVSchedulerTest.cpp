// Tests of the method requests, the request queue and both schedulers.
#include "GNVScheduler.h"

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "GException.h"
#include "GNVDump.h"
#include "GNVMethodRequest.h"
#include "GNVRequestQueue.h"
#include "GString.h"
#include "TestChildProcess.h"
#include "WatchdogTestSupport.h"

namespace {

// The target of the requests: records what was called.
struct Target {
  // Each call is counted, so a test can tell how many requests ran whatever method they named.
  void Count() { ++calls; }
  // Throws the framework's own exception type, which the scheduler logs before going on to the
  // next request.
  void Fail() {
    ++calls;
    throw GSimpleException(40017);
  }
  // Throws an exception outside the framework, which the scheduler does not catch: it leaves the
  // handling call, as the test below shows.
  void Crash() {
    ++calls;
    throw std::runtime_error("not a framework failure");
  }
  void Record(const GString& first, const GString& second) {
    GString joined(first);
    joined.Append(GString(","));
    joined.Append(second);
    log.push_back(joined);
  }
  // Posting from inside a running request needs an acquired scheduler, since Get() is used without
  // a check; the new request waits for the next handling call.
  void PostAnother() {
    ++calls;
    GNVScheduler::Get()->Post(new GNVObjectMethodRequest0(this, &Target::Count));
  }

  std::atomic<int> calls{0};
  std::vector<GString> log;
};

// A request that counts its deletion.
class CountedRequest : public GNVMethodRequest {
 public:
  // Both counters are held by pointer and must outlive the request; keeping them apart shows
  // whether a request was run, deleted unrun, or both.
  CountedRequest(std::atomic<int>* ran, std::atomic<int>* deleted) : ran_(ran), deleted_(deleted) {}
  ~CountedRequest() override { ++*deleted_; }
  void Execute() override { ++*ran_; }

 private:
  std::atomic<int>* ran_;
  std::atomic<int>* deleted_;
};

class GNVSchedulerTest : public watchdog_test::WatchdogStartTest {
 protected:
  // Resetting before the base class's state is used makes Get() start out null in each test, which
  // the singleton test relies on.
  void SetUp() override {
    WatchdogStartTest::SetUp();
    GNVScheduler::ResetForTesting();
  }
  void TearDown() override {
    GNVScheduler::ResetForTesting();
    WatchdogStartTest::TearDown();
  }

  Target target_;
};

TEST_F(GNVSchedulerTest, ActivationQueueRunsOneRequestPerCallUntilTheBacklogIsPassed) {
  struct Case {
    int queued;
    int left;
  };
  // A call runs one request, then goes on while the pending count is still at least the limit:
  // with limit 20, 21 queued runs 2 and 45 queued runs 26, both leaving 19.
  const Case cases[] = {{0, 0}, {1, 0}, {20, 19}, {21, 19}, {45, 19}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.queued);
    // Acquiring and releasing in each case gives every case a fresh scheduler; the release deletes
    // the leftover requests unrun before the local target goes away.
    GNVScheduler::Acquire(20);
    GNVScheduler* scheduler = GNVScheduler::Get();
    Target target;
    for (int i = 0; i < c.queued; ++i)
      scheduler->Post(new GNVObjectMethodRequest0(&target, &Target::Count));
    scheduler->HandlePendingRequest();
    EXPECT_EQ(target.calls, c.queued - c.left);
    EXPECT_EQ(scheduler->GetPendingCount(), c.left);
    GNVScheduler::Release();
  }
}

TEST_F(GNVSchedulerTest, RunsRequestsInPostingOrderWithTheirArguments) {
  GNVScheduler::Acquire(20);
  GNVScheduler* scheduler = GNVScheduler::Get();
  // Post takes a raw pointer, so the factory's unique_ptr hands over ownership through release().
  scheduler->Post(
      MakeObjectMethodRequest(&target_, &Target::Record, GString("a"), GString("1")).release());
  // The empty second argument must still reach Record, which shows up as the trailing comma in
  // "b,".
  auto request = MakeObjectMethodRequest(&target_, &Target::Record, GString("b"), GString(""));
  scheduler->Post(request.release());
  scheduler->HandlePendingRequest();
  scheduler->HandlePendingRequest();
  ASSERT_EQ(target_.log.size(), 2u);
  EXPECT_TRUE(target_.log[0] == GString("a,1"));
  EXPECT_TRUE(target_.log[1] == GString("b,"));
}

TEST_F(GNVSchedulerTest, RequestPostedWhileRunningWaitsForTheNextCall) {
  GNVScheduler::Acquire(20);
  GNVScheduler* scheduler = GNVScheduler::Get();
  scheduler->Post(new GNVObjectMethodRequest0(&target_, &Target::PostAnother));
  scheduler->HandlePendingRequest();
  EXPECT_EQ(target_.calls, 1);
  EXPECT_EQ(scheduler->GetPendingCount(), 1);
  scheduler->HandlePendingRequest();
  EXPECT_EQ(target_.calls, 2);
}

TEST_F(GNVSchedulerTest, FrameworkFailureOfARequestIsLoggedAndLaterRequestsRun) {
  GNVScheduler::Acquire(1);
  GNVScheduler* scheduler = GNVScheduler::Get();
  scheduler->Post(new GNVObjectMethodRequest0(&target_, &Target::Fail));
  scheduler->Post(new GNVObjectMethodRequest0(&target_, &Target::Count));
  scheduler->Post(new GNVObjectMethodRequest0(&target_, &Target::Count));
  // Dump output goes to standard output so the base fixture's Captured() can search it for the
  // logged exception and the method it passed through.
  GNVDump::AddDestination(GNVDump::kStandardOutput);
  scheduler->HandlePendingRequest();  // 3 queued, limit 1: all three run
  EXPECT_EQ(target_.calls, 3);
  EXPECT_EQ(scheduler->GetPendingCount(), 0);
  EXPECT_NE(Captured().find(" -!- Log GException: "), std::string::npos) << Captured();
  EXPECT_NE(Captured().find(" at  - GNVScheduler::HandlePendingRequest()"), std::string::npos)
      << Captured();
}

TEST_F(GNVSchedulerTest, OtherFailureLeavesAfterDeletingItsRequest) {
  GNVScheduler::Acquire(1);
  GNVScheduler* scheduler = GNVScheduler::Get();
  std::atomic<int> ran{0}, deleted{0};
  scheduler->Post(new GNVObjectMethodRequest0(&target_, &Target::Crash));
  scheduler->Post(new CountedRequest(&ran, &deleted));
  // The crashing request is already out of the queue when the exception leaves: only the counted
  // request is still pending, and it has not run.
  EXPECT_THROW(scheduler->HandlePendingRequest(), std::runtime_error);
  EXPECT_EQ(scheduler->GetPendingCount(), 1);
  EXPECT_EQ(ran, 0);
  scheduler->HandlePendingRequest();
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(deleted, 1);
}

TEST_F(GNVSchedulerTest, SingletonLivesUntilTheLastReleaseAndKeepsItsFirstLimit) {
  EXPECT_EQ(GNVScheduler::Get(), nullptr);
  GNVScheduler::Acquire(20);
  GNVScheduler* first = GNVScheduler::Get();
  ASSERT_NE(first, nullptr);
  // A second Acquire only adds a reference; its limit of 5 is ignored, and one Release leaves the
  // scheduler alive.
  GNVScheduler::Acquire(5);
  EXPECT_EQ(GNVScheduler::Get(), first);
  GNVScheduler::Release();
  ASSERT_EQ(GNVScheduler::Get(), first);
  for (int i = 0; i < 21; ++i)
    first->Post(new GNVObjectMethodRequest0(&target_, &Target::Count));
  first->HandlePendingRequest();
  EXPECT_EQ(target_.calls, 2);  // limit 20, not 5
  GNVScheduler::Release();
  EXPECT_EQ(GNVScheduler::Get(), nullptr);
}

TEST_F(GNVSchedulerTest, DestroyingTheQueueDeletesUnrunRequests) {
  std::atomic<int> ran{0}, deleted{0};
  GNVScheduler::Acquire(20);
  for (int i = 0; i < 3; ++i)
    GNVScheduler::Get()->Post(new CountedRequest(&ran, &deleted));
  // Releasing the last reference destroys the queue and deletes its three requests without running
  // them.
  GNVScheduler::Release();
  EXPECT_EQ(ran, 0);
  EXPECT_EQ(deleted, 3);

  GNVRequestQueue queue;
  queue.Push(std::make_unique<CountedRequest>(&ran, &deleted));
  EXPECT_EQ(queue.Size(), 1);
  EXPECT_NE(queue.Pop(), nullptr);  // the caller's now, deleted here
  // Popping an empty queue yields null rather than failing.
  EXPECT_EQ(queue.Pop(), nullptr);
  EXPECT_EQ(deleted, 4);
}

TEST_F(GNVSchedulerTest, ThreadBoxRunsEachRequestOnItsOwnThread) {
  // A limit of 0 chooses the scheduler that gives each request its own thread; Flush is what
  // drives the requests here, and after it returns all four have run and been deleted.
  GNVScheduler::Acquire(0);
  GNVScheduler* scheduler = GNVScheduler::Get();
  std::atomic<int> ran{0}, deleted{0};
  for (int i = 0; i < 4; ++i)
    scheduler->Post(new CountedRequest(&ran, &deleted));
  scheduler->HandlePendingRequest();  // does nothing
  scheduler->Flush();
  EXPECT_EQ(ran, 4);
  EXPECT_EQ(deleted, 4);
  EXPECT_EQ(scheduler->GetPendingCount(), 0);
  GNVScheduler::Release();
}

TEST_F(GNVSchedulerTest, DescribeNamesThePriority) {
  // A request built without a priority reports priority 0.
  GNVObjectMethodRequest0 request(&target_, &Target::Count);
  EXPECT_STREQ(request.Describe().CString(), "GNVMethodRequest with priority 0");
}

}  // namespace
