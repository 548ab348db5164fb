// PNVApplication: the service thread's clock and its sleeps on Linux.
#include "PNVApplication.h"

#include <errno.h>
#include <poll.h>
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

bool PNVApplication::SleepUntilReadable(int64_t deadline, const int* handles, int count) {
  pollfd entries[kMaxWakeHandles];
  const int used = count < kMaxWakeHandles ? count : kMaxWakeHandles;
  for (int i = 0; i < used; ++i)
    entries[i] = pollfd{handles[i], POLLIN, 0};
  for (;;) {
    // Past the deadline (a tick that overran) the handles are still looked
    // at once, without waiting.
    int64_t left = deadline - MonotonicNanoseconds();
    if (left < 0)
      left = 0;
    const timespec span{static_cast<time_t>(left / kNanosecondsPerSecond),
                        static_cast<long>(left % kNanosecondsPerSecond)};
    const int ready = ppoll(entries, static_cast<nfds_t>(used), &span, nullptr);
    if (ready == 0)
      return false;
    if (ready < 0) {
      if (errno == EINTR)
        continue;
      break;
    }
    for (int i = 0; i < used; ++i) {
      if ((entries[i].revents & POLLIN) != 0)
        return true;
    }
    // Only an invalid or failed handle: no wake from it in this tick.
    break;
  }
  SleepUntil(deadline);
  return false;
}
