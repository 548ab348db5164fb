// GThreadLocal: each thread's own record inside a shared object.
#pragma once

#include <memory>
#include <new>

#include "GArray.h"
#include "GHashTable.h"
#include "GMutex.h"
#include "GNonCopyable.h"
#include "GThread.h"

// The part of GThreadLocal that does not depend on the record type: it
// releases a thread's records when that thread ends, so that a process
// starting one thread per request does not grow.
class GThreadLocalBase : GNonCopyable {
 protected:
  GThreadLocalBase() = default;
  virtual ~GThreadLocalBase();

  // Makes the object visible to ending threads; the derived constructor calls
  // it last, once ReleaseThread can run.
  void StartWatching();
  // Arranges for ReleaseThread(id of the calling thread) to run when the
  // calling thread ends, unless this object is gone by then.
  void WatchCallingThread();
  // Stops every later ReleaseThread call; the derived destructor calls it
  // first, so that no ending thread reaches a half-destroyed object.
  void StopWatching();

  virtual void ReleaseThread(unsigned id) = 0;

 private:
  friend class GThreadLocalExitWatch;
  static void ReleaseEndingThread(GThreadLocalBase* owner, unsigned id);
};

// Per-thread records of type R, keyed by GThread::CurrentId. The object owns
// every record; a record is used only by its thread, without the lock.
// Records are allocated with the global operator new and value-initialised.
template <class R>
class GThreadLocal : public GThreadLocalBase {
 public:
  GThreadLocal() { StartWatching(); }
  // Destroys every record, recycled ones included.
  ~GThreadLocal() {
    StopWatching();
    for (int i = recycled_.GetCount() - 1; i >= 0; --i)
      ::delete recycled_[i];
    threads_.ForEach([](unsigned, R* record) { ::delete record; });
  }

  // The calling thread's record, created (or taken from the recycled ones,
  // the last given back first) on the thread's first call; never null.
  R* Get() {
    const unsigned id = GThread::CurrentId();
    GMutexLocker lock(mutex_);
    if (R** found = threads_.FindValue(id))
      return *found;
    WatchCallingThread();
    R* record;
    if (!recycled_.IsEmpty()) {
      record = recycled_[recycled_.GetCount() - 1];
      recycled_.RemoveAt(recycled_.GetCount() - 1);
    } else {
      record = ::new R();
    }
    try {
      threads_.Insert(id, record);
    } catch (...) {
      // The table may fail to grow after the entry went in; it is usable then.
      if (threads_.FindValue(id) != nullptr)
        return record;
      Recycle(record, false);
      throw;
    }
    return record;
  }

  // The calling thread's record, or null when it has none; creates nothing.
  R* Find() {
    const unsigned id = GThread::CurrentId();
    GMutexLocker lock(mutex_);
    R** found = threads_.FindValue(id);
    return found != nullptr ? *found : nullptr;
  }

  // Number of threads holding a record.
  std::size_t GetThreadCountForTesting() {
    GMutexLocker lock(mutex_);
    return static_cast<std::size_t>(threads_.GetCount());
  }

  // Gives back the calling thread's record, which must be empty: it waits
  // for reuse (up to 5 are kept) or is deleted. Nothing when there is none.
  void GiveBack() { Take(GThread::CurrentId(), false); }

 private:
  static constexpr int kMaxRecycled = 5;

  void ReleaseThread(unsigned id) override { Take(id, true); }

  // Removes the record of thread id, if any, and recycles it.
  void Take(unsigned id, bool reset) {
    GMutexLocker lock(mutex_);
    R** found = threads_.FindValue(id);
    if (found == nullptr)
      return;
    R* record = *found;
    threads_.Remove(id);
    Recycle(record, reset);
  }

  // Keeps the record for reuse (emptied first when reset is set) while fewer
  // than kMaxRecycled wait, else deletes it.
  void Recycle(R* record, bool reset) {
    if (recycled_.GetCount() >= kMaxRecycled) {
      ::delete record;
      return;
    }
    if (reset) {
      std::destroy_at(record);
      try {
        ::new (static_cast<void*>(record)) R();
      } catch (...) {
        ::operator delete(record);
        return;
      }
    }
    try {
      recycled_.InsertAt(recycled_.GetCount(), record);
    } catch (...) {
      ::delete record;
    }
  }

  GMutex mutex_;
  GHashTable<unsigned, R*> threads_;
  GArray<R*> recycled_;
};
