// GStopwatch's start, stop and read operations.
#include "GStopwatch.h"

#include <atomic>

namespace {
// Null selects the monotonic clock. Loads and stores are relaxed because the pointer is the only
// value passed between threads.
std::atomic<GStopwatch::Clock> gTestClock{nullptr};
}  // namespace

double GStopwatch::Now() {
  if (Clock clock = gTestClock.load(std::memory_order_relaxed))
    return clock();
  return ReadMonotonicClock();
}

void GStopwatch::SetClockForTesting(Clock clock) {
  gTestClock.store(clock, std::memory_order_relaxed);
}

GStopwatch& GStopwatch::Start() {
  // Start on a running watch changes nothing, so repeated Start calls keep the first start time
  // and accumulated seconds.
  if (!running_) {
    running_ = true;
    start_ = Now();
  }
  return *this;
}

void GStopwatch::Restart() {
  running_ = true;
  accumulated_ = 0.0;
  start_ = Now();
}

void GStopwatch::Reset() {
  running_ = false;
  accumulated_ = 0.0;
}

double GStopwatch::GetElapsed() const {
  if (!running_)
    return accumulated_;
  return Now() - start_ + accumulated_;
}
