// The stopwatch's clock: CLOCK_MONOTONIC.
#include "GStopwatch.h"

#include <time.h>

double GStopwatch::ReadMonotonicClock() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // Whole nanoseconds are kept in 64 bits before one division: 2 s and 500000000 ns give 2.5.
  long long nanoseconds = static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
  return static_cast<double>(nanoseconds) / 1e9;
}
