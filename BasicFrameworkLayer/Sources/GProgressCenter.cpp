// The progress indicator, the default progress centre and the process-wide
// default.
#include "GProgressCenter.h"

#include <algorithm>

#include "GException.h"

namespace {
std::atomic<GProgressCenter*> gDefaultCenter{nullptr};
}  // namespace

void GProgressIndicator::Report(int value) {
  int last = lastReported_.load();
  // A failed exchange reloads last with the current value, and the loop tests again. So a report
  // reaches ShowProgress only when it is above every value shown before. For example, with 40
  // shown, if reports of 50 and 45 race and 50 wins, 45 is dropped.
  while (value > last) {
    if (lastReported_.compare_exchange_weak(last, value)) {
      ShowProgress(value);
      return;
    }
  }
}

GProgressCenter::~GProgressCenter() {
  delete indicator_;
}

void GProgressCenter::SetIndicator(GProgressIndicator* indicator) {
  delete indicator_;
  indicator_ = indicator;
}

void GProgressCenter::ResetIndicator() {
  if (indicator_ != nullptr)
    indicator_->ResetReported();
}

void GProgressCenter::SetDefault(GProgressCenter* center) {
  delete gDefaultCenter.exchange(center);
}

GProgressCenter* GProgressCenter::GetDefault() {
  return gDefaultCenter.load();
}

GDefaultProgressCenter::~GDefaultProgressCenter() = default;

void GDefaultProgressCenter::BeginRange(double fraction) {
  // The check runs before the push, so a pending cancel throws while the stack is unchanged, and
  // no EndRange is owed.
  CheckAbort();
  Stack* stack = ranges_.Get();
  stack->InsertAt(stack->GetCount(), Range{fraction, 0.0});
}

void GDefaultProgressCenter::EndRange() {
  if (Stack* stack = ranges_.Find()) {
    bool popped = false;
    double fraction = 0.0;
    if (!stack->IsEmpty()) {
      fraction = (*stack)[stack->GetCount() - 1].fraction;
      stack->RemoveAt(stack->GetCount() - 1);
      popped = true;
    }
    // When the outermost range closes, the thread's stack is handed back and that range's fraction
    // is added to nothing. GetProgress then returns 1, so the indicator is sent its maximum.
    if (stack->IsEmpty()) {
      ranges_.GiveBack();
    } else if (popped) {
      Range& enclosing = (*stack)[stack->GetCount() - 1];
      enclosing.done = std::min(1.0, enclosing.done + fraction);
    }
  }
  if (indicator_ != nullptr) {
    indicator_->Report(static_cast<int>(indicator_->GetMaximum() * GetProgress()));
  }
}

void GDefaultProgressCenter::CheckAbort() {
  // Exchanging consumes the request: one cancel stops one operation.
  if (abortRequested_.exchange(false))
    throw GAbortException();
}

double GDefaultProgressCenter::GetProgress() {
  Stack* stack = ranges_.Find();
  if (stack == nullptr || stack->IsEmpty())
    return 1.0;
  double progress = 0.0;
  // Folds from the innermost range outwards. An outer range of fraction 1.0 and done 0.5 around an
  // inner range of fraction 0.5 and done 0.5 gives (0+0.5)*0.5 = 0.25, then (0.25+0.5)*1.0 = 0.75.
  for (int i = stack->GetCount() - 1; i >= 0; --i) {
    const Range& range = (*stack)[i];
    progress = (progress + range.done) * range.fraction;
  }
  return progress;
}
