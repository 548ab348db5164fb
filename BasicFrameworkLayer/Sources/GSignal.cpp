// Signals, receivers and the signal registry, and the low-memory signal that
// the allocator's operator-new handler emits.
#include "GSignal.h"

#include "GAllocator.h"
#include "GHashTable.h"
#include "GThread.h"

namespace {

constexpr int kLowMemorySignal = 102;

// Releases a held GMutex for a scope and takes it back at the end.
class GMutexUnlocker : GNonCopyable {
 public:
  explicit GMutexUnlocker(GMutex& mutex) : mutex_(mutex) { mutex_.Unlock(); }
  ~GMutexUnlocker() { mutex_.Lock(); }

 private:
  GMutex& mutex_;
};

// GMutex in the shape std::condition_variable_any waits with.
struct LockAdapter {
  GMutex& mutex;
  void lock() { mutex.Lock(); }
  void unlock() { mutex.Unlock(); }
};

struct RegistryState {
  GMutex mutex;
  GHashTable<int, GSignalRegistry::Signal*> signals;
  GArray<GDelayedMessageBase*>* delayedMessages = new GArray<GDelayedMessageBase*>;
};

// Made on first use and kept until the process ends, so that receivers
// destroyed during exit still find their signals.
RegistryState& Registry() {
  static RegistryState* const state = new RegistryState;
  return *state;
}

void EmitLowMemorySignal() {
  EmitSignal(kLowMemorySignal);
}

// Static initialisation: the registry exists before main, and the allocator
// reports low memory through it.
const bool gRegistryReady = [] {
  Registry();
  GAllocator::SetLowMemoryHook(&EmitLowMemorySignal);
  return true;
}();

}  // namespace

// ---- GSignal

// One emission in progress: which thread runs it, which list it walks and
// which receiver it is calling (null between calls).
template <class M>
struct GSignal<M>::Delivery {
  unsigned thread;
  const List* list;
  GArrayIterator<GReceiver<M>*>* iterator;
  GReceiver<M>* receiver;
  Delivery* next;
};

// Links a delivery record while the signal's mutex is held and unlinks it,
// waking waiters, on the way out.
template <class M>
class GSignal<M>::DeliveryScope : ::GNonCopyable {
 public:
  DeliveryScope(GSignal& signal, Delivery& delivery) : signal_(signal), delivery_(delivery) {
    delivery_.next = signal_.deliveries_;
    signal_.deliveries_ = &delivery_;
  }
  ~DeliveryScope() {
    for (Delivery** link = &signal_.deliveries_; *link != nullptr; link = &(*link)->next) {
      if (*link == &delivery_) {
        *link = delivery_.next;
        break;
      }
    }
    if (delivery_.receiver != nullptr)
      Finish();
  }
  // The receiver's call has returned (or thrown).
  void Finish() {
    delivery_.receiver = nullptr;
    if (signal_.waiters_ > 0)
      signal_.delivered_.notify_all();
  }

 private:
  GSignal& signal_;
  Delivery& delivery_;
};

template <class M>
GSignal<M>::GSignal(int signalId) : GSignalBase(signalId) {
  GSignalRegistry::Add(this);
}

template <class M>
GSignal<M>::~GSignal() = default;

template <class M>
void GSignal<M>::DeliverTo(List& list, const M& message) {
  GMutexLocker lock(mutex_);
  GArrayIterator<GReceiver<M>*> iterator(list);
  Delivery delivery{GThread::CurrentId(), &list, &iterator, nullptr, nullptr};
  DeliveryScope scope(*this, delivery);
  while (iterator.Next()) {
    GReceiver<M>* receiver = iterator.Get();
    delivery.receiver = receiver;
    {
      // Every change to the list comes under the lock and corrects the
      // iterator, so the walk goes on correctly after the call.
      GMutexUnlocker unlock(mutex_);
      receiver->Receive(id_, message);
    }
    scope.Finish();
  }
}

template <class M>
void GSignal<M>::Emit(const M& message) {
  DeliverTo(receivers_, message);
  GMutexLocker lock(mutex_);
  if (!delayedReceivers_.IsEmpty()) {
    GSignalRegistry::PostDelayedMessage(new GDelayedMessage<M>(message, this));
  }
}

template <class M>
void GSignal<M>::DeliverDelayed(const M& message) {
  DeliverTo(delayedReceivers_, message);
}

template <class M>
void GSignal<M>::AddReceiver(GReceiver<M>* receiver) {
  GMutexLocker lock(mutex_);
  receivers_.InsertAt(receivers_.GetCount(), receiver);
}

template <class M>
void GSignal<M>::RemoveReceiver(GReceiver<M>* receiver) {
  GMutexLocker lock(mutex_);
  const unsigned self = GThread::CurrentId();
  int index = -1;
  for (Delivery* d = deliveries_; d != nullptr && index < 0; d = d->next) {
    if (d->thread != self || d->list != &receivers_)
      continue;
    const int current = d->iterator->GetIndex();
    if (d->iterator->GetState() == GArrayIterator<GReceiver<M>*>::kNormal && current >= 0 &&
        current < receivers_.GetCount() && receivers_[current] == receiver) {
      index = current;
    }
  }
  for (int i = 0; index < 0 && i < receivers_.GetCount(); ++i) {
    if (receivers_[i] == receiver)
      index = i;
  }
  receivers_.RemoveAt(index);
}

template <class M>
bool GSignal<M>::Contains(const List& list, GReceiver<M>* receiver) const {
  for (int i = 0; i < list.GetCount(); ++i) {
    if (list[i] == receiver)
      return true;
  }
  return false;
}

template <class M>
bool GSignal<M>::IsDeliveringElsewhere(GReceiver<M>* receiver, unsigned self) const {
  bool elsewhere = false;
  for (const Delivery* d = deliveries_; d != nullptr; d = d->next) {
    if (d->receiver != receiver)
      continue;
    // A receiver disconnecting from inside its own Receive must not wait:
    // another thread doing the same would wait for it in turn.
    if (d->thread == self)
      return false;
    elsewhere = true;
  }
  return elsewhere;
}

template <class M>
void GSignal<M>::WaitForDeliveries(GReceiver<M>* receiver) {
  const unsigned self = GThread::CurrentId();
  LockAdapter adapter{mutex_};
  GMutexLocker lock(mutex_);
  ++waiters_;
  while (!Contains(receivers_, receiver) && !Contains(delayedReceivers_, receiver) &&
         IsDeliveringElsewhere(receiver, self)) {
    delivered_.wait(adapter);
  }
  --waiters_;
}

template <class M>
int GSignal<M>::GetReceiverCount() {
  GMutexLocker lock(mutex_);
  return receivers_.GetCount();
}

// ---- GReceiver

template <class M>
GReceiver<M>::~GReceiver() {
  DisconnectAll();
}

template <class M>
void GReceiver<M>::Connect(int signalId) {
  GMutexLocker lock(mutex_);
  signalIds_.InsertAt(signalIds_.GetCount(), signalId);
  try {
    GSignalRegistry::FindOrCreate(signalId)->AddReceiver(this);
  } catch (...) {
    signalIds_.RemoveAt(signalIds_.GetCount() - 1);
    throw;
  }
}

template <class M>
void GReceiver<M>::Disconnect(int signalId) {
  GSignal<M>* signal;
  {
    GMutexLocker lock(mutex_);
    for (int i = 0; i < signalIds_.GetCount(); ++i) {
      if (signalIds_[i] == signalId) {
        signalIds_.RemoveAt(i);
        break;
      }
    }
    signal = GSignalRegistry::FindOrCreate(signalId);
    signal->RemoveReceiver(this);
  }
  // Outside the receiver's lock: the call being waited for may take it.
  signal->WaitForDeliveries(this);
}

template <class M>
void GReceiver<M>::DisconnectAll() {
  try {
    GArray<int> ids;
    {
      GMutexLocker lock(mutex_);
      for (int i = 0; i < signalIds_.GetCount(); ++i) {
        GSignalRegistry::FindOrCreate(signalIds_[i])->RemoveReceiver(this);
      }
      ids = signalIds_;
      signalIds_ = GArray<int>();
    }
    for (int i = 0; i < ids.GetCount(); ++i) {
      GSignalRegistry::FindOrCreate(ids[i])->WaitForDeliveries(this);
    }
  } catch (...) {
    // Only allocation or lock failures end up here; a receiver being
    // destroyed has no one to report them to.
  }
}

template class GSignal<GEmptyMessage>;
template class GReceiver<GEmptyMessage>;

// ---- GSignalRegistry

void GSignalRegistry::Init() {
  RegistryState& registry = Registry();
  GMutexLocker lock(registry.mutex);
  if (registry.delayedMessages == nullptr) {
    registry.delayedMessages = new GArray<GDelayedMessageBase*>;
  }
  GAllocator::SetLowMemoryHook(&EmitLowMemorySignal);
}

GSignalRegistry::Signal* GSignalRegistry::Find(int signalId) {
  RegistryState& registry = Registry();
  GMutexLocker lock(registry.mutex);
  Signal** found = registry.signals.FindValue(signalId);
  return found != nullptr ? *found : nullptr;
}

void GSignalRegistry::Add(Signal* signal) {
  RegistryState& registry = Registry();
  GMutexLocker lock(registry.mutex);
  registry.signals.Insert(signal->GetId(), signal);
}

GSignalRegistry::Signal* GSignalRegistry::FindOrCreate(int signalId) {
  RegistryState& registry = Registry();
  GMutexLocker lock(registry.mutex);
  if (Signal** found = registry.signals.FindValue(signalId))
    return *found;
  Signal* signal = new Signal(signalId);  // registers itself, under the held lock
  return signal;
}

void GSignalRegistry::PostDelayedMessage(GDelayedMessageBase* message) {
  RegistryState& registry = Registry();
  GMutexLocker lock(registry.mutex);
  if (registry.delayedMessages == nullptr) {
    delete message;
    return;
  }
  try {
    registry.delayedMessages->InsertAt(registry.delayedMessages->GetCount(), message);
  } catch (...) {
    delete message;
    throw;
  }
}

void GSignalRegistry::Shutdown() {
  RegistryState& registry = Registry();
  GMutexLocker lock(registry.mutex);
  if (registry.delayedMessages != nullptr) {
    registry.delayedMessages->DeleteAll();
    delete registry.delayedMessages;
    registry.delayedMessages = nullptr;
  }
  GArray<Signal*> signals;
  registry.signals.ForEach(
      [&](int, Signal* signal) { signals.InsertAt(signals.GetCount(), signal); });
  registry.signals.Clear();
  signals.DeleteAll();
}

int GSignalRegistry::GetDelayedMessageCountForTesting() {
  RegistryState& registry = Registry();
  GMutexLocker lock(registry.mutex);
  return registry.delayedMessages != nullptr ? registry.delayedMessages->GetCount() : -1;
}

void EmitSignal(int signalId) {
  GSignalRegistry::FindOrCreate(signalId)->Emit(GEmptyMessage());
}
