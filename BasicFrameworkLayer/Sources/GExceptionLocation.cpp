// GExceptionLocation: the per-thread context stacks and the four kinds of
// context.
#include "GExceptionLocation.h"

#include "GArray.h"
#include "GMessage.h"
#include "GPathName.h"
#include "GString.h"
#include "GThreadLocal.h"

namespace {

using ContextStack = GArray<GExceptionContext*>;

// Each thread's stack, innermost last. Never destroyed, so that guards and
// exceptions in destructors that run at exit still find it; a thread's stack
// is released when the thread ends.
GThreadLocal<ContextStack>& Stacks() {
  static GThreadLocal<ContextStack>* stacks = new GThreadLocal<ContextStack>;
  return *stacks;
}

class GExceptionContextStringID : public GExceptionContext {
 public:
  explicit GExceptionContextStringID(int stringId) : stringId_(stringId) {}
  GMessage GetMessage() const override { return GMessage(stringId_); }

 private:
  int stringId_;
};

class GExceptionContextPathName : public GExceptionContext {
 public:
  explicit GExceptionContextPathName(const GPathName* path) : path_(path) {}
  GMessage GetMessage() const override { return GMessage(path_->GetPlatformPath()); }

 private:
  const GPathName* path_;
};

class GExceptionContextString : public GExceptionContext {
 public:
  explicit GExceptionContextString(const GString* text) : text_(text) {}
  GMessage GetMessage() const override { return GMessage(*text_); }

 private:
  const GString* text_;
};

class GExceptionContextStringID2PathNames : public GExceptionContext {
 public:
  GExceptionContextStringID2PathNames(int stringId, const GPathName* first, const GPathName* second)
      : stringId_(stringId), first_(first), second_(second) {}
  GMessage GetMessage() const override {
    GMessage message(stringId_);
    message.AddParameter(first_->GetPlatformPath());
    message.AddParameter(second_->GetPlatformPath());
    return message;
  }

 private:
  int stringId_;
  const GPathName* first_;
  const GPathName* second_;
};

}  // namespace

GExceptionContext::~GExceptionContext() = default;

GExceptionLocation::GExceptionLocation(const GPathName& path) {
  Push(new GExceptionContextPathName(&path));
}

GExceptionLocation::GExceptionLocation(int stringId,
                                       const GPathName& first,
                                       const GPathName& second) {
  Push(new GExceptionContextStringID2PathNames(stringId, &first, &second));
}

void GExceptionLocation::Push(GExceptionContext* context) {
  try {
    ContextStack* stack = Stacks().Get();
    stack->InsertAt(stack->GetCount(), context);
  } catch (...) {
    delete context;
    throw;
  }
}

GExceptionLocation::~GExceptionLocation() {
  // Only looks the stack up: a thread that has none has nothing to pop, and
  // creating one here could fail.
  ContextStack* stack = nullptr;
  try {
    stack = Stacks().Find();
  } catch (...) {
    return;
  }
  if (stack == nullptr || stack->GetCount() == 0)
    return;
  const int last = stack->GetCount() - 1;
  GExceptionContext* context = (*stack)[last];
  stack->RemoveAt(last);
  delete context;
}

GMessage GExceptionLocation::GetCurrentMessage() {
  ContextStack* stack = Stacks().Find();
  if (stack == nullptr || stack->GetCount() == 0)
    return GMessage();
  return (*stack)[stack->GetCount() - 1]->GetMessage();
}

int GExceptionLocation::GetThreadCountForTesting() {
  return static_cast<int>(Stacks().GetThreadCountForTesting());
}
