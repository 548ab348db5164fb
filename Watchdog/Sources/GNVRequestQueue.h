// GNVRequestQueue: the locked first-in first-out queue of owned method
// requests behind the activation-queue scheduler.
#pragma once

#include <deque>
#include <memory>

#include "GMutex.h"
#include "GNVMethodRequest.h"
#include "GNonCopyable.h"

// Owns its requests; every operation takes the queue's lock. Thread-safe.
class GNVRequestQueue : GNonCopyable {
 public:
  GNVRequestQueue() = default;
  // Deletes the requests still queued, front first, without running them.
  ~GNVRequestQueue();

  // Appends the request at the back; never blocks or refuses. The queue owns
  // it once Push returns.
  void Push(std::unique_ptr<GNVMethodRequest> request);
  // The front request, now the caller's; null when the queue is empty.
  std::unique_ptr<GNVMethodRequest> Pop();
  int Size();

 private:
  GMutex lock_;
  std::deque<GNVMethodRequest*> requests_;
};
