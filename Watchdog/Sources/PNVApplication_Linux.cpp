// PNVApplication: the service thread's clock and its sleeps on Linux.
#include "PNVApplication.h"

#include <errno.h>
#include <time.h>

namespace {

constexpr int64_t kNanosecondsPerSecond = 1000000000;

}  // namespace

int64_t PNVApplication::MonotonicNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * kNanosecondsPerSecond + now.tv_nsec;
}

void PNVApplication::SleepUntil(int64_t deadline) {
  timespec until{};
  until.tv_sec = static_cast<time_t>(deadline / kNanosecondsPerSecond);
  until.tv_nsec = static_cast<long>(deadline % kNanosecondsPerSecond);
  // A signal ends the sleep early; the absolute deadline resumes it.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
  }
}
