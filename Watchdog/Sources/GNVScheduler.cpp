// GNVScheduler and its two implementations: the activation queue drained by
// the service thread, and the thread box that runs each request on a thread.
#include "GNVScheduler.h"

#include <atomic>
#include <memory>

#include "GException.h"
#include "GMutex.h"
#include "GNVFullName.h"
#include "GNVLogFile.h"
#include "GNVMethodRequest.h"
#include "GNVRequestQueue.h"
#include "GNVThreadPool.h"
#include "GString.h"

namespace {

// Where a failed request is logged: the product's full name and our name.
GString HandlePendingRequestPlace() {
  GString place = GetProductFullName();
  place.Append(GString(" - GNVScheduler::HandlePendingRequest()"));
  return place;
}

class GNVActivationQueueScheduler : public GNVScheduler {
 public:
  explicit GNVActivationQueueScheduler(int backlogLimit) : backlogLimit_(backlogLimit) {}

  void HandlePendingRequest() override {
    const int pending = GetPendingCount();
    const int pops = pending > backlogLimit_ ? pending - backlogLimit_ + 1 : 1;
    for (int i = 0; i < pops; ++i) {
      std::unique_ptr<GNVMethodRequest> request = queue_.Pop();
      if (request == nullptr)
        continue;
      try {
        request->Execute();
      } catch (const GException& exception) {
        LogGException(exception, HandlePendingRequestPlace());
      }
    }
  }

  void Flush() override {}

  int GetPendingCount() override { return queue_.Size(); }

  void Post(GNVMethodRequest* request) override {
    queue_.Push(std::unique_ptr<GNVMethodRequest>(request));
  }

 private:
  GNVRequestQueue queue_;
  const int backlogLimit_;
};

void ExecuteRequest(GNVMethodRequest* request) {
  request->Execute();
}

class GNVThreadBoxScheduler : public GNVScheduler {
 public:
  GNVThreadBoxScheduler() : pool_(0, 0) {}

  void HandlePendingRequest() override {}

  void Flush() override { pool_.WaitAll(); }

  int GetPendingCount() override {
    GMutexLocker locker(postLock_);
    return pool_.GetInFlightCount();
  }

  void Post(GNVMethodRequest* request) override {
    std::unique_ptr<GNVMethodRequest> owned(request);
    GMutexLocker locker(postLock_);
    pool_.Submit(owned.get(), true);
    owned.release();
  }

 private:
  GMutex postLock_;
  GNVThreadPool<GNVMethodRequest, &ExecuteRequest> pool_;
};

// Changed on the main thread only, before and after the threads that read
// the pointer exist; atomic so that those readers see a whole value.
int useCount = 0;
std::atomic<GNVScheduler*> scheduler{nullptr};

}  // namespace

GNVScheduler::~GNVScheduler() = default;

void GNVScheduler::Acquire(int backlogLimit) {
  if (useCount++ == 0) {
    try {
      if (backlogLimit > 0)
        scheduler = new GNVActivationQueueScheduler(backlogLimit);
      else
        scheduler = new GNVThreadBoxScheduler();
    } catch (...) {
      useCount = 0;
      throw;
    }
  }
}

GNVScheduler* GNVScheduler::Get() {
  return scheduler;
}

void GNVScheduler::Release() {
  if (useCount <= 0)
    return;
  if (--useCount == 0)
    delete scheduler.exchange(nullptr);
}

void GNVScheduler::ResetForTesting() {
  useCount = 0;
  delete scheduler.exchange(nullptr);
}
