#include "GSignal.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "GAllocator.h"
#include "GException.h"

namespace {

// Ids private to each test, so that tests run in one process do not meet.
int NewSignalId() {
  static std::atomic<int> next{5000};
  return next++;
}

// Appends its name to a shared log on every call and then runs an optional
// action.
class Recorder : public GReceiver<GEmptyMessage> {
 public:
  Recorder(std::string name, std::vector<std::string>* log) : name_(std::move(name)), log_(log) {}
  ~Recorder() override { DisconnectAll(); }

  void Receive(int, const GEmptyMessage&) override {
    if (log_ != nullptr)
      log_->push_back(name_);
    ++calls_;
    if (action_)
      action_();
  }

  std::function<void()> action_;
  std::atomic<int> calls_{0};

 private:
  std::string name_;
  std::vector<std::string>* log_;
};

using Log = std::vector<std::string>;

class CountingMessage : public GDelayedMessageBase {
 public:
  CountingMessage(int* delivered, int* destroyed) : delivered_(delivered), destroyed_(destroyed) {}
  ~CountingMessage() override { ++*destroyed_; }
  void Deliver() override { ++*delivered_; }

 private:
  int* delivered_;
  int* destroyed_;
};

}  // namespace

TEST(GSignalTest, CreatesASignalOnFirstUseAndKeepsIt) {
  const int id = NewSignalId();
  EXPECT_EQ(GSignalRegistry::Find(id), nullptr);
  EmitSignal(id);
  GSignalRegistry::Signal* signal = GSignalRegistry::Find(id);
  ASSERT_NE(signal, nullptr);
  EXPECT_EQ(signal->GetId(), id);
  EXPECT_EQ(signal->GetReceiverCount(), 0);
  EXPECT_EQ(GSignalRegistry::FindOrCreate(id), signal);

  // Disconnecting from an id never connected removes nothing, creating the
  // signal when needed.
  const int other = NewSignalId();
  Log log;
  Recorder a("a", &log);
  a.Connect(id);
  a.Disconnect(other);
  EXPECT_NE(GSignalRegistry::Find(other), nullptr);
  EmitSignal(id);
  EXPECT_EQ(log, Log{"a"});
}

TEST(GSignalTest, CallsReceiversInConnectionOrderOncePerConnection) {
  const int id = NewSignalId();
  Log log;
  Recorder a("a", &log), b("b", &log);
  a.Connect(id);
  b.Connect(id);
  a.Connect(id);
  EmitSignal(id);
  EXPECT_EQ(log, (Log{"a", "b", "a"}));

  log.clear();
  a.Disconnect(id);
  EmitSignal(id);
  EXPECT_EQ(log, (Log{"b", "a"}));
}

TEST(GSignalTest, LetsReceiversChangeTheListDuringAnEmission) {
  const int id = NewSignalId();
  Log log;
  Recorder a("a", &log), b("b", &log), c("c", &log), late("late", &log);
  a.Connect(id);
  b.Connect(id);
  c.Connect(id);
  b.action_ = [&] {
    b.Disconnect(id);  // itself: not called again, c still is
    late.Connect(id);  // appended: called in this emission
  };
  EmitSignal(id);
  EXPECT_EQ(log, (Log{"a", "b", "c", "late"}));

  // A receiver removed before its turn is not called.
  log.clear();
  a.action_ = [&] { c.Disconnect(id); };
  EmitSignal(id);
  EXPECT_EQ(log, (Log{"a", "late"}));
}

TEST(GSignalTest, RemovesTheOccurrenceAnEmissionStandsOn) {
  // x is connected at positions 0 and 2; disconnecting itself during its
  // second call must not let the first occurrence go and the second stay.
  const int id = NewSignalId();
  Log log;
  Recorder x("x", &log), y("y", &log);
  x.Connect(id);
  y.Connect(id);
  x.Connect(id);
  x.action_ = [&] {
    if (x.calls_ == 2)
      x.Disconnect(id);
  };
  EmitSignal(id);
  EXPECT_EQ(log, (Log{"x", "y", "x"}));
  x.action_ = nullptr;
  log.clear();
  EmitSignal(id);
  EXPECT_EQ(log, (Log{"x", "y"}));
}

TEST(GSignalTest, PassesAReceiversExceptionToTheEmitter) {
  const int id = NewSignalId();
  Log log;
  Recorder a("a", &log), b("b", &log);
  a.Connect(id);
  b.Connect(id);
  a.action_ = [] { throw GSimpleException(40202); };
  EXPECT_THROW(EmitSignal(id), GSimpleException);
  EXPECT_EQ(log, Log{"a"});

  // The signal is usable again, from another thread too.
  a.action_ = nullptr;
  std::thread([&] { EmitSignal(id); }).join();
  EXPECT_EQ(log, (Log{"a", "a", "b"}));
}

TEST(GSignalTest, DisconnectsADestroyedReceiverFromEverySignal) {
  const int first = NewSignalId(), second = NewSignalId();
  Log log;
  Recorder keep("keep", &log);
  keep.Connect(first);
  {
    Recorder gone("gone", &log);
    gone.Connect(first);
    gone.Connect(second);
    gone.Connect(first);
  }
  EXPECT_EQ(GSignalRegistry::Find(first)->GetReceiverCount(), 1);
  EXPECT_EQ(GSignalRegistry::Find(second)->GetReceiverCount(), 0);
  EmitSignal(first);
  EmitSignal(second);
  EXPECT_EQ(log, Log{"keep"});
}

TEST(GSignalTest, ShutdownDeletesQueuedMessagesUndeliveredAndEverySignal) {
  GSignalRegistry::Init();
  int delivered = 0, destroyed = 0;
  GSignalRegistry::PostDelayedMessage(new CountingMessage(&delivered, &destroyed));
  GSignalRegistry::PostDelayedMessage(new CountingMessage(&delivered, &destroyed));
  EXPECT_EQ(GSignalRegistry::GetDelayedMessageCountForTesting(), 2);

  const int id = NewSignalId();
  Log log;
  Recorder a("a", &log);
  a.Connect(id);
  GSignalRegistry::Shutdown();
  EXPECT_EQ(delivered, 0);
  EXPECT_EQ(destroyed, 2);
  EXPECT_EQ(GSignalRegistry::GetDelayedMessageCountForTesting(), -1);
  EXPECT_EQ(GSignalRegistry::Find(id), nullptr);

  // Without a queue posted messages are dropped; Init brings the queue back.
  GSignalRegistry::PostDelayedMessage(new CountingMessage(&delivered, &destroyed));
  EXPECT_EQ(destroyed, 3);
  GSignalRegistry::Init();
  EXPECT_EQ(GSignalRegistry::GetDelayedMessageCountForTesting(), 0);

  // The receiver's later disconnection recreates the signal it names.
  a.DisconnectAll();
  EXPECT_NE(GSignalRegistry::Find(id), nullptr);
  EmitSignal(id);
  EXPECT_TRUE(log.empty());
}

TEST(GSignalTest, EmitsLowMemoryFromTheAllocatorsHandler) {
  Log log;
  Recorder a("low", &log);
  a.Connect(102);
  try {
    GAllocator::NewHandler();
  } catch (const GMemoryException&) {
    // Nothing could be released: the handler gives up after reporting.
  }
  EXPECT_EQ(log, Log{"low"});
}

TEST(GSignalTest, CreatesOneSignalWhenThreadsFirstUseAnIdTogether) {
  const int id = NewSignalId();
  constexpr int kThreads = 8;
  std::atomic<int> ready{0};
  std::vector<GSignalRegistry::Signal*> seen(kThreads);
  std::vector<std::unique_ptr<Recorder>> receivers;
  for (int i = 0; i < kThreads; ++i)
    receivers.push_back(std::make_unique<Recorder>("r", nullptr));
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      ++ready;
      while (ready < kThreads) {
      }
      receivers[i]->Connect(id);
      seen[i] = GSignalRegistry::Find(id);
    });
  }
  for (auto& t : threads)
    t.join();
  for (GSignalRegistry::Signal* s : seen)
    EXPECT_EQ(s, seen[0]);
  EXPECT_EQ(seen[0]->GetReceiverCount(), kThreads);
}

TEST(GSignalTest, CallsReceiversWithoutHoldingTheSignalsLock) {
  // A receiver that waits for another thread connecting to the same signal
  // would deadlock if the signal stayed locked during Receive.
  const int id = NewSignalId();
  Recorder waiter("waiter", nullptr), joiner("joiner", nullptr);
  waiter.Connect(id);
  waiter.action_ = [&] {
    if (waiter.calls_ == 1)
      std::thread([&] { joiner.Connect(id); }).join();
  };
  EmitSignal(id);
  EXPECT_EQ(joiner.calls_, 1);
}

TEST(GSignalTest, WaitsForAReceiveOnAnotherThreadBeforeDestroying) {
  const int id = NewSignalId();
  auto receiver = std::make_unique<Recorder>("busy", nullptr);
  std::atomic<bool> entered{false}, destroying{false}, destroyed{false};
  std::atomic<bool> destroyedDuringReceive{false};
  Recorder* raw = receiver.get();
  receiver->Connect(id);
  receiver->action_ = [&, raw] {
    entered = true;
    while (!destroying) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (destroyed)
      destroyedDuringReceive = true;
    raw->calls_ += 0;  // still alive: touches the receiver
  };
  std::thread emitter([&] { EmitSignal(id); });
  while (!entered) {
  }
  destroying = true;
  receiver.reset();
  destroyed = true;
  emitter.join();
  EXPECT_FALSE(destroyedDuringReceive);
}

TEST(GSignalTest, LetsAReceiverDisconnectItselfDuringTwoEmissionsAtOnce) {
  // Both emissions stand inside the receiver when it disconnects: neither
  // may wait for the other.
  const int id = NewSignalId();
  Recorder once("once", nullptr);
  once.Connect(id);
  std::atomic<int> inside{0};
  once.action_ = [&] {
    ++inside;
    while (inside < 2) {
    }
    once.Disconnect(id);
  };
  std::thread first([&] { EmitSignal(id); });
  std::thread second([&] { EmitSignal(id); });
  first.join();
  second.join();
  EXPECT_EQ(once.calls_, 2);
  EXPECT_EQ(GSignalRegistry::Find(id)->GetReceiverCount(), 0);
}

TEST(GSignalTest, SurvivesConcurrentEmissionsAndConnections) {
  const int id = NewSignalId();
  std::atomic<bool> stop{false};
  Recorder steady("steady", nullptr);
  steady.Connect(id);
  std::vector<std::thread> emitters;
  for (int i = 0; i < 3; ++i) {
    emitters.emplace_back([&] {
      while (!stop)
        EmitSignal(id);
    });
  }
  while (steady.calls_ < 3) {
  }
  for (int round = 0; round < 200; ++round) {
    Recorder passing("passing", nullptr);
    passing.Connect(id);
    passing.Connect(id);
    if (round % 2 == 0)
      passing.Disconnect(id);
  }
  stop = true;
  for (auto& t : emitters)
    t.join();
  EXPECT_EQ(GSignalRegistry::Find(id)->GetReceiverCount(), 1);
}
