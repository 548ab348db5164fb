/*
 * Checks GThreadSafeRefCount. A new object starts with no references, the Release that brings the
 * count to zero deletes it, and a copy starts with a count of its own. Counted records each
 * deletion in a global atomic.
 */
#include "GThreadSafeRefCount.h"

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

std::atomic<int> deletions{0};

class Counted : public GThreadSafeRefCount {
 public:
  ~Counted() override { ++deletions; }
};

}  // namespace

TEST(GThreadSafeRefCountTest, DeletesOnTheReleaseThatReachesZero) {
  deletions = 0;
  auto* object = new Counted;
  object->AddRef();
  object->AddRef();
  object->Release();
  EXPECT_EQ(deletions, 0);
  object->Release();
  EXPECT_EQ(deletions, 1);

  Counted original;
  original.AddRef();
  // original keeps its reference, so the copy's single AddRef and Release delete only the copy.
  auto* copy = new Counted(original);  // a copy starts with its own count
  copy->AddRef();
  copy->Release();
  EXPECT_EQ(deletions, 2);
}

TEST(GThreadSafeRefCountTest, DeletesExactlyOnceUnderConcurrentReleases) {
  deletions = 0;
  for (int round = 0; round < 50; ++round) {
    auto* object = new Counted;
    object->AddRef();  // the creator's reference
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([object] {
        for (int i = 0; i < 1000; ++i) {
          object->AddRef();
          object->Release();
        }
        object->AddRef();
      });
    }
    for (auto& thread : threads)
      thread.join();
    // After the creator's Release, four references remain, one per worker thread. Exactly one of
    // the four concurrent Releases must delete the object.
    object->Release();
    std::vector<std::thread> releasers;
    for (int t = 0; t < 4; ++t)
      releasers.emplace_back([object] { object->Release(); });
    for (auto& thread : releasers)
      thread.join();
  }
  EXPECT_EQ(deletions, 50);
}
