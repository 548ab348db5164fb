// GNVThreadPool: runs jobs inline, one detached thread per job, or on
// pre-started and on-demand workers over a GNVJobQueue.
#pragma once

#include <cstdint>

#include "GHashTable.h"
#include "GMutex.h"
#include "GNVJobQueue.h"
#include "GNonCopyable.h"
#include "GPlatformUtilities.h"
#include "GThread.h"

// A pool of detached threads running jobs of type J with Run(job).
//
// The mode is fixed by the constructor: minThreads -1 runs every job on the
// submitting thread; minThreads and maxThreads 0 start one thread per job;
// otherwise minThreads workers are started at once and on-demand workers (at
// most maxThreads live threads when maxThreads is not 0) join while the
// pending queue holds more jobs than idle workers.
//
// A job submitted with deleteWhenDone belongs to the pool and is deleted after
// it ran; any other job stays the submitter's and is handed back on the
// completed queue. Run must not throw anything but GException for a job to
// be finished normally; a GException ends the job (and a pooled worker).
// Lock order: the pool's lock, then a queue's lock, then an event's mutex.
template <class J, void (*Run)(J*)>
class GNVThreadPool : GNonCopyable {
 public:
  using Hook = void (*)(void* data);

  // Throws the thread errors of GThread::Start when a worker cannot start.
  GNVThreadPool(int minThreads, int maxThreads)
      : minThreads_(minThreads),
        maxThreads_(maxThreads),
        idleCount_(minThreads > 0 ? minThreads : 0),
        extraSlots_(maxThreads - minThreads > 0 ? maxThreads - minThreads : 0) {
    if (minThreads_ > 0 || maxThreads_ > 0)
      pendingQueue_ = new GNVJobQueue<J>(0);
    try {
      for (int i = 0; i < minThreads_; ++i)
        StartThread(&GNVThreadPool::PoolThread, this);
    } catch (...) {
      // Workers already running take their stop jobs before we go.
      StopPrestartedWorkers(startedWorkers_);
      delete pendingQueue_;
      throw;
    }
  }

  // Waits until every job has finished and every pool thread has ended.
  ~GNVThreadPool() {
    try {
      WaitAll();
      if (pendingQueue_ != nullptr) {
        WaitForLiveThreads(startedWorkers_);
        StopPrestartedWorkers(startedWorkers_);
      }
      WaitForLiveThreads(0);
    } catch (...) {
      // A lock failure here leaves nothing better to do than go on.
    }
    delete pendingQueue_;
  }

  // Hooks called on pool threads when they start and end work.
  void SetThreadHooks(Hook start, void* startData, Hook end, void* endData) {
    threadStartHook_ = start;
    threadStartData_ = startData;
    threadEndHook_ = end;
    threadEndData_ = endData;
  }

  // Registers the job and runs it as the mode says. When no thread can be
  // started for it, the job is unregistered, stays the caller's and the
  // thread error is thrown.
  void Submit(J* job, bool deleteWhenDone) {
    {
      GMutexLocker locker(lock_);
      inFlight_.Insert(Key(job), deleteWhenDone);
    }
    if (minThreads_ == -1) {
      RunOne(job);
      return;
    }
    if (pendingQueue_ != nullptr) {
      pendingQueue_->Push(job, -1);
      ApplySpawnRule();
      return;
    }
    auto* record = new SingleJobRecord{this, job};
    try {
      StartThread(&GNVThreadPool::SingleJobThread, record);
    } catch (...) {
      delete record;
      GMutexLocker locker(lock_);
      inFlight_.Remove(Key(job));
      throw;
    }
  }

  // Returns once no submitted job is unfinished; jobs handed back on the
  // completed queue are taken off the in-flight table (not deleted).
  void WaitAll() {
    for (;;) {
      finished_.Reset();
      {
        GMutexLocker locker(lock_);
        if (inFlight_.GetCount() == 0)
          return;
      }
      J* job = nullptr;
      if (completedQueue_.Pop(job, 0)) {
        GMutexLocker locker(lock_);
        if (job != nullptr)
          inFlight_.Remove(Key(job));
        else
          ++stopAnswersTaken_;  // a worker ended by an exception; kept for the stop
        continue;
      }
      finished_.Wait(0.1);
    }
  }

  // Waits until fewer than count jobs are in flight or timeout seconds have
  // passed; true when fewer are.
  bool WaitForFewerThan(int count, double timeout) {
    gnv_detail::TimeoutSlicer slicer(timeout);
    for (;;) {
      finished_.Reset();
      {
        GMutexLocker locker(lock_);
        if (inFlight_.GetCount() < count)
          return true;
      }
      const double slice = slicer.NextSlice();
      if (slice <= 0)
        return false;
      finished_.Wait(slice);
    }
  }

  // Submitted jobs not yet finished.
  int GetInFlightCount() {
    GMutexLocker locker(lock_);
    return inFlight_.GetCount();
  }

  // Threads started by the pool that have not ended.
  int GetLiveThreadCount() {
    GMutexLocker locker(lock_);
    return liveThreads_;
  }

 private:
  struct SingleJobRecord {
    GNVThreadPool* pool;
    J* job;
  };

  // Job keys are pointer-sized: two live jobs never share one.
  static uintptr_t Key(J* job) { return reinterpret_cast<uintptr_t>(job); }

  // Raises liveThreads_ and starts a detached thread; rolls the count back
  // when the thread cannot start.
  void StartThread(GThread::Function function, void* argument) {
    {
      GMutexLocker locker(lock_);
      ++liveThreads_;
    }
    try {
      GThread::Start(function, argument);
    } catch (...) {
      GMutexLocker locker(lock_);
      --liveThreads_;
      throw;
    }
    if (function == &GNVThreadPool::PoolThread)
      ++startedWorkers_;
  }

  // Starts an on-demand worker when the queue holds more jobs than idle
  // workers and the bounds allow one. The check and the count are one step,
  // so two callers never both take the last slot.
  void ApplySpawnRule() {
    {
      GMutexLocker locker(lock_);
      if (maxThreads_ != 0 && !(maxThreads_ > minThreads_ && maxThreads_ > liveThreads_))
        return;
      if (pendingQueue_->GetCount() <= idleCount_)
        return;
      if (maxThreads_ != 0 && extraSlots_ <= 0)
        return;
      ++liveThreads_;
    }
    try {
      GThread::Start(&GNVThreadPool::ExtraThread, this);
    } catch (...) {
      GMutexLocker locker(lock_);
      --liveThreads_;
      throw;
    }
  }

  void CallHook(Hook hook, void* data) {
    if (hook != nullptr)
      hook(data);
  }

  // Runs the job and finishes it; a GException from the job is rethrown
  // after the job has been finished.
  void RunJob(J* job) {
    try {
      Run(job);
    } catch (...) {
      FinishJobNoThrow(job);
      throw;
    }
    FinishJob(job);
  }

  void RunOne(J* job) {
    CallHook(threadStartHook_, threadStartData_);
    try {
      RunJob(job);
    } catch (const GException&) {
    }
    CallHook(threadEndHook_, threadEndData_);
  }

  static void SingleJobThread(void* argument) {
    auto* record = static_cast<SingleJobRecord*>(argument);
    GNVThreadPool* pool = record->pool;
    J* job = record->job;
    delete record;
    try {
      pool->RunOne(job);
    } catch (const GException&) {
      // A throwing hook ends the thread like a finished job.
    }
    pool->OnThreadEnd();
  }

  static void PoolThread(void* argument) {
    auto* pool = static_cast<GNVThreadPool*>(argument);
    try {
      pool->CallHook(pool->threadStartHook_, pool->threadStartData_);
      for (;;) {
        J* job = nullptr;
        if (!pool->pendingQueue_->Pop(job, -1))
          continue;
        if (job == nullptr) {
          pool->completedQueue_.Push(nullptr, -1);
          break;
        }
        {
          GMutexLocker locker(pool->lock_);
          --pool->idleCount_;
        }
        pool->ApplySpawnRule();
        try {
          pool->RunJob(job);
        } catch (const GException&) {
          pool->CountWorker(false);
          // The destructor still expects one stop answer from this worker.
          pool->completedQueue_.Push(nullptr, -1);
          break;
        }
        pool->CountWorker(false);
      }
    } catch (const GException&) {
    }
    pool->CallHookNoThrow(pool->threadEndHook_, pool->threadEndData_);
    pool->OnThreadEnd();
  }

  static void ExtraThread(void* argument) {
    auto* pool = static_cast<GNVThreadPool*>(argument);
    bool ranJob = false;
    try {
      for (;;) {
        J* job = nullptr;
        if (!pool->pendingQueue_->Pop(job, 0))
          break;
        if (job == nullptr) {
          pool->pendingQueue_->Push(nullptr, -1);
          break;
        }
        {
          GMutexLocker locker(pool->lock_);
          --pool->extraSlots_;
        }
        pool->ApplySpawnRule();
        if (!ranJob) {
          ranJob = true;
          pool->CallHook(pool->threadStartHook_, pool->threadStartData_);
        }
        try {
          pool->RunJob(job);
        } catch (const GException&) {
          pool->CountWorker(true);
          break;
        }
        pool->CountWorker(true);
      }
    } catch (const GException&) {
    }
    if (ranJob)
      pool->CallHookNoThrow(pool->threadEndHook_, pool->threadEndData_);
    pool->OnThreadEnd();
  }

  void CallHookNoThrow(Hook hook, void* data) {
    try {
      CallHook(hook, data);
    } catch (const GException&) {
    }
  }

  // Deletes an owned job, or hands the job back on the completed queue.
  void FinishJob(J* job) {
    if (job == nullptr) {
      completedQueue_.Push(nullptr, -1);
      return;
    }
    bool handBack = false;
    {
      GMutexLocker locker(lock_);
      const bool* deleteWhenDone = inFlight_.FindValue(Key(job));
      if (deleteWhenDone != nullptr && *deleteWhenDone) {
        inFlight_.Remove(Key(job));
        delete job;
      } else {
        handBack = true;
      }
    }
    if (handBack)
      completedQueue_.Push(job, -1);
    finished_.Set(true);
  }

  void FinishJobNoThrow(J* job) {
    try {
      FinishJob(job);
    } catch (const GException&) {
    }
  }

  // Gives a worker back: an extra slot (extra) or an idle pre-started one.
  void CountWorker(bool extra) {
    try {
      GMutexLocker locker(lock_);
      if (extra)
        ++extraSlots_;
      else
        ++idleCount_;
    } catch (const GException&) {
    }
  }

  // The last touch of the pool by one of its threads: the waiter in the
  // destructor can only go on after this lock is released.
  void OnThreadEnd() {
    GMutexLocker locker(lock_);
    --liveThreads_;
    threadEnded_.Set(true);
  }

  // Waits until at most limit pool threads are alive.
  void WaitForLiveThreads(int limit) {
    for (;;) {
      threadEnded_.Reset();
      {
        GMutexLocker locker(lock_);
        if (liveThreads_ <= limit)
          return;
      }
      threadEnded_.Wait(0.1);
    }
  }

  // Sends one stop job per pre-started worker and takes its answer.
  void StopPrestartedWorkers(int workers) {
    // A stop answer that WaitAll already took counts: waiting for it again
    // would never end.
    int answers = 0;
    {
      GMutexLocker locker(lock_);
      answers = stopAnswersTaken_;
      stopAnswersTaken_ = 0;
    }
    for (int i = 0; i < workers; ++i)
      pendingQueue_->Push(nullptr, -1);
    while (answers < workers) {
      J* job = nullptr;
      completedQueue_.Pop(job, -1);
      if (job == nullptr) {
        ++answers;
        continue;
      }
      GMutexLocker locker(lock_);
      inFlight_.Remove(Key(job));
    }
    WaitForLiveThreads(0);
  }

  const int minThreads_;
  const int maxThreads_;
  GHashTable<uintptr_t, bool> inFlight_;
  GNVJobQueue<J>* pendingQueue_ = nullptr;
  GNVJobQueue<J> completedQueue_;
  GMutex lock_;
  int idleCount_;
  int extraSlots_;
  int liveThreads_ = 0;
  int startedWorkers_ = 0;    // pre-started workers; set by the constructor only
  int stopAnswersTaken_ = 0;  // stop answers WaitAll took off the completed queue
  GNVEvent finished_;
  GNVEvent threadEnded_;
  Hook threadStartHook_ = nullptr;
  void* threadStartData_ = nullptr;
  Hook threadEndHook_ = nullptr;
  void* threadEndData_ = nullptr;
};
