// Progress centre: long operations report nested ranges of work per thread,
// and a display object, the progress indicator, shows the overall progress.
#pragma once

#include <atomic>

#include "GArray.h"
#include "GNonCopyable.h"
#include "GThreadLocal.h"

// The display end of the progress centre, supplied by the application.
class GProgressIndicator : GNonCopyable {
 public:
  // maximum is the value that stands for 100 %.
  explicit GProgressIndicator(int maximum) : maximum_(maximum) {}
  virtual ~GProgressIndicator() = default;

  // Shows a value between 0 and the maximum.
  virtual void ShowProgress(int value) = 0;

  // Shows value when it is above the last value shown, so the display never
  // moves backwards.
  void Report(int value);
  // Forgets the last value shown: the next report is always shown.
  void ResetReported() { lastReported_.store(-1); }

  int GetMaximum() const { return maximum_; }
  int GetLastReported() const { return lastReported_.load(); }

 private:
  std::atomic<int> lastReported_{-1};
  int maximum_;
};

// The interface of a progress centre. The indicator is shared by all threads
// and not locked: install it before ranges run on other threads.
class GProgressCenter : GNonCopyable {
 public:
  GProgressCenter() = default;
  // Deletes the indicator.
  virtual ~GProgressCenter();

  // Opens a range standing for fraction of the enclosing range (of the
  // whole, for the outermost). Throws GAbortException on a pending cancel.
  virtual void BeginRange(double fraction) = 0;
  // Closes the calling thread's innermost range, adding its fraction to the
  // enclosing range, and reports the progress to the indicator.
  virtual void EndRange() = 0;
  // Deletes the current indicator and takes ownership of indicator (or null).
  virtual void SetIndicator(GProgressIndicator* indicator);
  // Makes the indicator show its next report, whatever its value.
  virtual void ResetIndicator();
  // Throws GAbortException once per cancel request.
  virtual void CheckAbort() = 0;

  // Deletes the default centre and installs center (or null).
  static void SetDefault(GProgressCenter* center);
  // The installed default centre, or null.
  static GProgressCenter* GetDefault();

 protected:
  GProgressIndicator* indicator_ = nullptr;
};

// The framework's progress centre: a stack of open ranges per thread, and a
// cancel request shared by all threads.
class GDefaultProgressCenter : public GProgressCenter {
 public:
  struct Range {
    double fraction;  // share of the enclosing range
    double done;      // completed share of this range, 0 to 1
  };

  GDefaultProgressCenter() = default;
  ~GDefaultProgressCenter() override;

  void BeginRange(double fraction) override;
  void EndRange() override;
  void CheckAbort() override;

  // The calling thread's progress, 0 to 1; 1 without an open range.
  virtual double GetProgress();

  // Cancels the next range opening or abort check, on any thread.
  void RequestAbort() { abortRequested_.store(true); }

  // Threads that have a stack of ranges.
  int GetThreadCountForTesting() { return static_cast<int>(ranges_.GetThreadCountForTesting()); }

 private:
  using Stack = GArray<Range>;

  GThreadLocal<Stack> ranges_;
  std::atomic<bool> abortRequested_{false};
};
