/*
 * Exercises the progress center, which turns a per-thread stack of nested ranges into a fraction
 * of the whole, pushes that fraction to an indicator scaled to its maximum, and lets an abort
 * request cancel the next range or check. Each test builds its own center, and BeginRange and
 * EndRange are paired on the same thread. The last test installs and clears the process-wide
 * default center.
 */
#include "GProgressCenter.h"

#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "GException.h"

namespace {

// Records every value shown; counts its own deletion.
class RecordingIndicator : public GProgressIndicator {
 public:
  // Neither pointer is owned; deleted may be null when a test does not track deletion, which the
  // destructor checks before counting.
  RecordingIndicator(int maximum, std::vector<int>* shown, int* deleted = nullptr)
      : GProgressIndicator(maximum), shown_(shown), deleted_(deleted) {}
  ~RecordingIndicator() override {
    if (deleted_ != nullptr)
      ++*deleted_;
  }
  // Every value the base class lets through is appended, so the vector shows exactly what passed
  // its filtering.
  void ShowProgress(int value) override { shown_->push_back(value); }

 private:
  std::vector<int>* shown_;
  int* deleted_;
};

}  // namespace

TEST(GProgressCenterTest, ComputesProgressFromTheNestedRanges) {
  GDefaultProgressCenter center;
  // With no range open, progress reads as complete, 1.0, not 0.
  EXPECT_EQ(center.GetProgress(), 1.0);

  center.BeginRange(1.0);
  EXPECT_EQ(center.GetProgress(), 0.0);
  center.BeginRange(0.5);
  center.EndRange();
  EXPECT_DOUBLE_EQ(center.GetProgress(), 0.5);
  center.BeginRange(0.25);
  center.BeginRange(0.5);
  center.EndRange();  // inner range half done
  // The closed inner range covers half of the 0.25 sibling, so progress is 0.5 done plus 0.5 ×
  // 0.25 = 0.625.
  EXPECT_DOUBLE_EQ(center.GetProgress(), 0.625);
  center.EndRange();
  EXPECT_DOUBLE_EQ(center.GetProgress(), 0.75);

  // Siblings adding up to more than the whole cap the enclosing range at 1.
  center.BeginRange(0.5);
  center.EndRange();
  // 0.75 already done plus 0.5 would give 1.25, so the result stays at 1.0.
  EXPECT_DOUBLE_EQ(center.GetProgress(), 1.0);
  center.EndRange();
  EXPECT_EQ(center.GetProgress(), 1.0);
  // Closing the outermost range drops this thread's stack, so no thread remains counted.
  EXPECT_EQ(center.GetThreadCountForTesting(), 0);

  center.EndRange();  // no open range: nothing happens
  EXPECT_EQ(center.GetProgress(), 1.0);
}

TEST(GProgressCenterTest, KeepsOneStackPerThread) {
  GDefaultProgressCenter center;
  center.BeginRange(1.0);
  center.BeginRange(0.5);
  center.EndRange();
  double otherProgress = -1.0;
  std::thread([&] {
    center.BeginRange(1.0);
    center.BeginRange(0.25);
    center.EndRange();
    otherProgress = center.GetProgress();
    center.EndRange();
  }).join();
  // The other thread sees only its own stack: 0.25 of its outer range, unaffected by the main
  // thread's 0.5.
  EXPECT_DOUBLE_EQ(otherProgress, 0.25);
  EXPECT_DOUBLE_EQ(center.GetProgress(), 0.5);
  // The finished thread's emptied stack is gone, and only the main thread's open range is still
  // counted.
  EXPECT_EQ(center.GetThreadCountForTesting(), 1);
  center.EndRange();
}

TEST(GProgressCenterTest, ReportsRisingValuesToTheIndicator) {
  std::vector<int> shown;
  GDefaultProgressCenter center;
  center.SetIndicator(new RecordingIndicator(1000, &shown));
  center.BeginRange(1.0);
  center.BeginRange(1.0 / 3.0);
  center.EndRange();  // 333.33... truncated
  center.BeginRange(1.0 / 3.0);
  center.BeginRange(0.1);
  center.EndRange();  // 366.66...
  center.EndRange();
  center.EndRange();  // outermost closed: the whole
  // With a maximum of 1000, 1/3 gives 333. The next third with a tenth of it closed gives (1/3 +
  // 0.1/3) × 1000 = 366.66, shown as 366. Closing that third gives 666, and closing the outermost
  // range gives 1000.
  EXPECT_EQ(shown, (std::vector<int>{333, 366, 666, 1000}));

  center.BeginRange(1.0);
  center.EndRange();  // 1000 again: not shown
  EXPECT_EQ(shown.size(), 4u);
  // Resetting forgets the last value shown, so the same 1000 is reported once more.
  center.ResetIndicator();
  center.BeginRange(1.0);
  center.EndRange();
  EXPECT_EQ(shown.back(), 1000);
  EXPECT_EQ(shown.size(), 5u);
}

TEST(GProgressCenterTest, ShowsAnyValueOnlyAfterAReset) {
  std::vector<int> shown;
  RecordingIndicator indicator(100, &shown);
  indicator.Report(0);
  indicator.Report(50);
  indicator.Report(50);
  indicator.Report(10);
  indicator.ResetReported();
  indicator.Report(0);
  // The repeated 50 and the lower 10 are dropped because only values above the last shown pass.
  // After ResetReported, 0 passes again.
  EXPECT_EQ(shown, (std::vector<int>{0, 50, 0}));
}

TEST(GProgressCenterTest, CancelsOneOperationPerRequest) {
  GDefaultProgressCenter center;
  center.BeginRange(1.0);
  center.RequestAbort();
  try {
    center.BeginRange(0.5);
    FAIL() << "no GAbortException";
  } catch (const GAbortException& e) {
    // 2459 is the code the test expects the refused BeginRange to carry.
    EXPECT_EQ(e.GetCode(), 2459);
  }
  EXPECT_NO_THROW(center.CheckAbort());  // the request was consumed
  center.EndRange();                     // the refused range was never pushed
  EXPECT_EQ(center.GetThreadCountForTesting(), 0);

  center.RequestAbort();
  // A request cancels exactly one check: the first throws and consumes it, and the second passes.
  EXPECT_THROW(center.CheckAbort(), GAbortException);
  EXPECT_NO_THROW(center.CheckAbort());
}

TEST(GProgressCenterTest, OwnsItsIndicatorAndTheDefaultCentre) {
  std::vector<int> shown;
  int deleted = 0;
  auto* center = new GDefaultProgressCenter;
  center->SetIndicator(new RecordingIndicator(10, &shown, &deleted));
  center->SetIndicator(new RecordingIndicator(10, &shown, &deleted));
  // Setting a second indicator deletes the first one.
  EXPECT_EQ(deleted, 1);
  GProgressCenter::SetDefault(center);
  EXPECT_EQ(GProgressCenter::GetDefault(), center);
  GProgressCenter::SetDefault(new GDefaultProgressCenter);  // deletes the first
  EXPECT_EQ(deleted, 2);
  // Clearing the default leaves no center installed for later tests.
  GProgressCenter::SetDefault(nullptr);
  EXPECT_EQ(GProgressCenter::GetDefault(), nullptr);
}
