// GStopwatch: elapsed seconds on the system's monotonic clock.
#pragma once

// A plain value used by one thread. Reading it costs one clock read and no
// allocation; the clock never goes backwards and ignores wall-clock changes.
class GStopwatch {
 public:
  // A stopped watch with nothing accumulated.
  GStopwatch() = default;

  // Starts a stopped watch; a running watch keeps its start.
  GStopwatch& Start();
  // Starts afresh from now, whatever the state.
  void Restart();
  // Stops the watch; GetElapsed() is 0 until the next start.
  void Reset();
  // Seconds since the start while running, else the accumulated seconds.
  double GetElapsed() const;

  // Seconds since an arbitrary fixed point: the clock every watch reads.
  static double Now();

  // Replaces the clock (null restores the monotonic one).
  using Clock = double (*)();
  static void SetClockForTesting(Clock clock);

 private:
  // The platform's monotonic clock in seconds.
  static double ReadMonotonicClock();

  double start_ = 0.0;
  double accumulated_ = 0.0;
  bool running_ = false;
};
