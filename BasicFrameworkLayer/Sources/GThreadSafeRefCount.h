// GThreadSafeRefCount: intrusive base with an atomic reference count.
#pragma once

#include <atomic>

// An object shared across threads. It starts with count 0: its creator calls
// AddRef once for its own reference. The Release that brings the count back
// to 0 deletes the object, on whichever thread that happens.
class GThreadSafeRefCount {
 public:
  GThreadSafeRefCount() = default;
  // A copy is a new object: it starts with its own count of 0.
  GThreadSafeRefCount(const GThreadSafeRefCount&) {}
  GThreadSafeRefCount& operator=(const GThreadSafeRefCount&) { return *this; }
  virtual ~GThreadSafeRefCount();

  void AddRef() { count_.fetch_add(1, std::memory_order_relaxed); }
  // Drops one reference; deletes the object when it was the last.
  void Release() {
    if (count_.fetch_sub(1, std::memory_order_acq_rel) == 1)
      delete this;
  }

 private:
  std::atomic<int> count_{0};
};
