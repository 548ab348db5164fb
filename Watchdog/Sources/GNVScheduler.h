// GNVScheduler: the process-wide scheduler that carries method requests from
// the SOAP request threads to the thread that runs them.
#pragma once

#include "GNonCopyable.h"

class GNVMethodRequest;

// A scheduler of method requests. Acquire with a backlog limit above 0 makes
// an activation queue, drained by the thread that calls HandlePendingRequest;
// a limit of 0 or less makes a thread box, which runs every request on a
// thread of its own. Post, GetPendingCount and Flush are thread-safe.
class GNVScheduler : GNonCopyable {
 public:
  virtual ~GNVScheduler();

  // Runs pending requests on the calling thread (activation queue): one per
  // call while at most backlogLimit wait, else as many as bring the queue
  // down to backlogLimit - 1. Requests posted meanwhile wait for the next
  // call. A GException from a request is logged; anything else leaves after
  // that request has been deleted. The thread box does nothing.
  virtual void HandlePendingRequest() = 0;
  // Thread box: waits until no request is in flight. Activation queue: none.
  virtual void Flush() = 0;
  // Requests posted and not yet finished.
  virtual int GetPendingCount() = 0;
  // Takes ownership of request, also when Post throws.
  virtual void Post(GNVMethodRequest* request) = 0;

  // Counts one more user; the first creates the singleton for backlogLimit.
  // Main thread only, before the threads that use the scheduler start.
  static void Acquire(int backlogLimit);
  // The singleton, or null.
  static GNVScheduler* Get();
  // Counts one user less; the last deletes the singleton.
  static void Release();

  // Deletes any singleton and sets the use count to 0.
  static void ResetForTesting();

 protected:
  GNVScheduler() = default;
};
