// GThreadLocal: releasing the records of threads as they end.
#include "GThreadLocal.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace {

// The live GThreadLocal objects. Never destroyed: threads may end during
// the process's exit.
struct LiveOwners {
  std::mutex mutex;
  std::vector<GThreadLocalBase*> owners;
};

LiveOwners& Live() {
  static LiveOwners* const live = new LiveOwners;
  return *live;
}

}  // namespace

// One per thread that holds a record: on thread end it asks every object the
// thread took a record from, if still alive, to release that record.
class GThreadLocalExitWatch {
 public:
  GThreadLocalExitWatch() : id_(GThread::CurrentId()) {}
  ~GThreadLocalExitWatch() {
    for (GThreadLocalBase* owner : owners_)
      GThreadLocalBase::ReleaseEndingThread(owner, id_);
  }

  void Add(GThreadLocalBase* owner) {
    if (std::find(owners_.begin(), owners_.end(), owner) == owners_.end()) {
      owners_.push_back(owner);
    }
  }

 private:
  unsigned id_;
  std::vector<GThreadLocalBase*> owners_;
};

namespace {
thread_local GThreadLocalExitWatch exitWatch;
}  // namespace

void GThreadLocalBase::StartWatching() {
  LiveOwners& live = Live();
  std::lock_guard<std::mutex> lock(live.mutex);
  live.owners.push_back(this);
}

GThreadLocalBase::~GThreadLocalBase() {
  StopWatching();
}

void GThreadLocalBase::WatchCallingThread() {
  exitWatch.Add(this);
}

void GThreadLocalBase::StopWatching() {
  LiveOwners& live = Live();
  std::lock_guard<std::mutex> lock(live.mutex);
  live.owners.erase(std::remove(live.owners.begin(), live.owners.end(), this), live.owners.end());
}

void GThreadLocalBase::ReleaseEndingThread(GThreadLocalBase* owner, unsigned id) {
  LiveOwners& live = Live();
  // Held while releasing, so the owner cannot be destroyed meanwhile.
  std::lock_guard<std::mutex> lock(live.mutex);
  if (std::find(live.owners.begin(), live.owners.end(), owner) != live.owners.end()) {
    owner->ReleaseThread(id);
  }
}
