// The process-information singleton and the session information.
#include "GProcessInfo.h"

#include <atomic>
#include <cstdlib>

namespace {

// Atomic so that Get and SetInstance may run on different threads; gSessionInfo is written only
// inside Get's run-once initialiser and by the exit handler.
std::atomic<GProcessInfo*> gProcessInfo{nullptr};
GSessionInfo* gSessionInfo = nullptr;

}  // namespace

GProcessInfo::~GProcessInfo() = default;

GProcessInfo* GProcessInfo::Get() {
  return gProcessInfo.load();
}

void GProcessInfo::SetInstance(GProcessInfo* instance) {
  delete gProcessInfo.exchange(instance);
}

GSessionInfo::~GSessionInfo() = default;

GSessionInfo* GSessionInfo::Get() {
  // A local static's initialiser runs once even when first calls race, so one instance is created
  // and the exit handler is registered once.
  static const bool created = [] {
    gSessionInfo = new PMacSessionInfo;
    std::atexit(&GSessionInfo::DestroyInstanceAtExit);
    return true;
  }();
  (void)created;
  return gSessionInfo;  // null once destroyed at exit
}

void GSessionInfo::DestroyInstanceAtExit() {
  delete gSessionInfo;
  gSessionInfo = nullptr;
}

PMacSessionInfo::PMacSessionInfo() : sessionId_(-1) {}

int PMacSessionInfo::GetSessionID() {
  return sessionId_;
}

void PMacSessionInfo::GetSessionIDs(GArray<int>& ids) {
  // Afterwards ids always holds exactly one element, -1.
  while (!ids.IsEmpty())
    ids.RemoveAt(ids.GetCount() - 1);
  ids.Append(&sessionId_, 1);
}

GBuffer PMacSessionInfo::GetSessionName() {
  return GBuffer::Empty;
}
