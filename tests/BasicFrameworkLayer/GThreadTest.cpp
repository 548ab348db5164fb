/*
 * Checks GThread. Start runs a function with its argument on another thread, and CurrentId is the
 * kernel thread id. Thread-creation failures injected with SetCreateErrorForTesting turn into a
 * GSimpleException with a message code. A Handshake on the test's stack carries the started
 * thread's id back under its mutex and condition variable.
 */
#include "GThread.h"

#include <errno.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "GException.h"

namespace {

struct Handshake {
  std::mutex mutex;
  std::condition_variable done;
  bool ran = false;
  unsigned threadId = 0;
};

void RecordThread(void* argument) {
  auto* handshake = static_cast<Handshake*>(argument);
  std::lock_guard<std::mutex> lock(handshake->mutex);
  handshake->threadId = GThread::CurrentId();
  handshake->ran = true;
  handshake->done.notify_one();
}

class ResetCreateError {
 public:
  // Clears the injected error when the test ends, also when FAIL() leaves the test early, so later
  // tests create threads normally.
  ~ResetCreateError() { GThread::SetCreateErrorForTesting(0); }
};

}  // namespace

TEST(GThreadTest, StartRunsTheFunctionWithItsArgumentOnAnotherThread) {
  Handshake handshake;
  GThread::Start(&RecordThread, &handshake);
  std::unique_lock<std::mutex> lock(handshake.mutex);
  // The test must not return while the thread can still write to the handshake on its stack. The
  // predicate also covers a notify sent before the wait began.
  handshake.done.wait(lock, [&] { return handshake.ran; });
  EXPECT_NE(handshake.threadId, 0u);
  EXPECT_NE(handshake.threadId, GThread::CurrentId());
}

TEST(GThreadTest, CurrentIdIsTheKernelThreadIdAndDiffersBetweenThreads) {
  EXPECT_EQ(GThread::CurrentId(), static_cast<unsigned>(gettid()));
  EXPECT_EQ(GThread::CurrentId(), GThread::CurrentId());
  std::set<unsigned> ids{GThread::CurrentId()};
  std::mutex mutex;
  std::thread a([&] {
    std::lock_guard<std::mutex> l(mutex);
    ids.insert(GThread::CurrentId());
  });
  std::thread b([&] {
    std::lock_guard<std::mutex> l(mutex);
    ids.insert(GThread::CurrentId());
  });
  a.join();
  b.join();
  EXPECT_EQ(ids.size(), 3u);
}

TEST(GThreadTest, CreationFailuresMapToMessageIds) {
  const struct {
    int error;
    int code;
  } cases[] = {{EAGAIN, 40253}, {EINVAL, 40254}, {EPERM, 40256}};
  ResetCreateError reset;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    GThread::SetCreateErrorForTesting(c.error);
    Handshake handshake;
    try {
      GThread::Start(&RecordThread, &handshake);
      FAIL() << "no exception";
    } catch (const GSimpleException& e) {
      EXPECT_EQ(e.GetCode(), c.code);
    }
    // A failed start never runs the function.
    EXPECT_FALSE(handshake.ran);
  }
}
