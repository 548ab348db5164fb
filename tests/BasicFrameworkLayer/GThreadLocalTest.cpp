/*
 * Checks GThreadLocal, which hands each thread its own Record. Get makes one on a thread's first
 * call and returns the same one afterwards, and Find returns it without making one. GiveBack
 * releases the calling thread's record for the next thread that asks. Records of ended threads are
 * released, and deleting the GThreadLocal deletes the records of threads still running. Record
 * counts constructions and destructions in two global atomics that SetUp resets, and OnNewThread
 * runs a function on a new thread and joins it.
 */
#include "GThreadLocal.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

std::atomic<int> created{0};
std::atomic<int> destroyed{0};

// A record that counts its lives and starts empty.
struct Record {
  Record() { ++created; }
  ~Record() { ++destroyed; }
  std::vector<int> items;
};

class GThreadLocalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    created = 0;
    destroyed = 0;
  }
};

template <class F>
void OnNewThread(F f) {
  std::thread(f).join();
}

}  // namespace

TEST_F(GThreadLocalTest, GivesEachThreadItsOwnStableRecord) {
  GThreadLocal<Record> local;
  Record* mine = local.Get();
  EXPECT_EQ(local.Get(), mine);
  std::set<Record*> others;
  std::mutex mutex;
  std::vector<std::thread> threads;
  std::atomic<int> ready{0};
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&] {
      Record* record = local.Get();
      EXPECT_EQ(local.Get(), record);
      {
        std::lock_guard<std::mutex> lock(mutex);
        others.insert(record);
      }
      ++ready;
      // Each thread spins until all three hold a record, so none ends early and passes its record
      // on. A record passed on would leave fewer than three distinct records.
      while (ready < 3)
        std::this_thread::yield();  // all alive at once
    });
  }
  for (auto& thread : threads)
    thread.join();
  EXPECT_EQ(others.size(), 3u);
  EXPECT_EQ(others.count(mine), 0u);
}

TEST_F(GThreadLocalTest, FindCreatesNothing) {
  GThreadLocal<Record> local;
  EXPECT_EQ(local.Find(), nullptr);
  EXPECT_EQ(created, 0);
  Record* record = local.Get();
  EXPECT_EQ(local.Find(), record);
}

TEST_F(GThreadLocalTest, HandsTheLastRecordGivenBackToTheNextThread) {
  GThreadLocal<Record> local;
  Record* first = nullptr;
  Record* second = nullptr;
  OnNewThread([&] {
    first = local.Get();
    local.GiveBack();
    EXPECT_EQ(local.Find(), nullptr);
  });
  OnNewThread([&] {
    second = local.Get();
    local.GiveBack();
  });
  EXPECT_EQ(second, first);
  // The main thread's first Get also receives the record given back last.
  EXPECT_EQ(local.Get(), first);
}

TEST_F(GThreadLocalTest, ReleasesARecordWhenItsThreadEnds) {
  GThreadLocal<Record> local;
  for (int i = 0; i < 50; ++i) {
    OnNewThread([&] {
      Record* record = local.Get();
      EXPECT_TRUE(record->items.empty()) << "a recycled record kept a dead thread's items";
      record->items.push_back(i);
    });
  }
  EXPECT_EQ(local.GetThreadCountForTesting(), 0u);
  // Fifty threads ran one after another. The limit allows a few records to be kept for reuse, but
  // not one per thread.
  EXPECT_LE(created - destroyed, 5);
}

TEST_F(GThreadLocalTest, DestructionDeletesEveryRecordEvenOfLivingThreads) {
  std::mutex mutex;
  std::condition_variable changed;
  bool recorded = false;
  bool destroyedLocal = false;
  auto* local = new GThreadLocal<Record>;
  local->Get();
  std::thread living([&] {
    local->Get();
    std::unique_lock<std::mutex> lock(mutex);
    recorded = true;
    changed.notify_all();
    // The thread blocks until the GThreadLocal is deleted, so its record belongs to a living
    // thread at that moment.
    changed.wait(lock, [&] { return destroyedLocal; });
  });  // ends after the object is gone: must not touch it
  {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return recorded; });
  }
  delete local;
  // The delete destroys both records, the main thread's and the living thread's.
  EXPECT_EQ(destroyed, 2);
  {
    std::lock_guard<std::mutex> lock(mutex);
    destroyedLocal = true;
  }
  changed.notify_all();
  living.join();
  EXPECT_EQ(created, 2);
}
