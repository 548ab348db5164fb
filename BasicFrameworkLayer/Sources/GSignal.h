// Framework signals: numbered process-wide events, the receivers connected to
// them, and the registry that owns every signal.
#pragma once

#include <condition_variable>

#include "GArray.h"
#include "GMutex.h"
#include "GNonCopyable.h"

// The message of this system's signals: it carries nothing but the signal id.
struct GEmptyMessage {};

template <class M>
class GReceiver;

// What every signal has: its id and the recursive mutex guarding its lists.
class GSignalBase : GNonCopyable {
 public:
  explicit GSignalBase(int signalId) : id_(signalId) {}
  virtual ~GSignalBase() = default;

  int GetId() const { return id_; }

 protected:
  int id_;
  GMutex mutex_;
};

// A message posted for later delivery; the registry's queue owns it.
class GDelayedMessageBase {
 public:
  virtual ~GDelayedMessageBase() = default;
  virtual void Deliver() = 0;
};

// One signal and its receivers, in order of connection (one receiver may be
// connected more than once). Receivers are called on the emitting thread
// without the signal's lock held, so a receiver may connect or disconnect
// any receiver, emit, or take its own locks from inside Receive. A receiver
// connected during an emission is called in that emission; one removed
// before its turn is not; nobody is skipped or called twice.
//
// Signals are made and owned by GSignalRegistry (FindOrCreate) and deleted by
// its Shutdown, which must not run while a signal is being emitted.
template <class M>
class GSignal : public GSignalBase {
 public:
  // Registers the new signal with GSignalRegistry::Add, which replaces any
  // signal registered under the id: use GSignalRegistry::FindOrCreate.
  explicit GSignal(int signalId);
  // Frees the lists; the receivers are not touched.
  ~GSignal() override;

  // Calls Receive(id, message) on every receiver in order. An exception from
  // a receiver ends the emission and passes to the emitter.
  void Emit(const M& message);
  // Calls every receiver of the delayed list, as Emit does.
  virtual void DeliverDelayed(const M& message);

  // Appends a receiver (no check for duplicates). Used by GReceiver::Connect.
  void AddReceiver(GReceiver<M>* receiver);
  // Removes one occurrence of the receiver: the one an emission on the
  // calling thread currently stands on, else the first; nothing when absent.
  void RemoveReceiver(GReceiver<M>* receiver);
  // Returns once no other thread is inside the receiver's Receive for this
  // signal, unless the receiver is still connected or the calling thread is
  // inside that Receive itself. Call without holding the signal's or the
  // receiver's lock.
  void WaitForDeliveries(GReceiver<M>* receiver);

  // Number of immediate receivers (occurrences).
  int GetReceiverCount();

 private:
  using List = GArray<GReceiver<M>*>;
  struct Delivery;
  class DeliveryScope;

  void DeliverTo(List& list, const M& message);
  bool IsDeliveringElsewhere(GReceiver<M>* receiver, unsigned self) const;
  bool Contains(const List& list, GReceiver<M>* receiver) const;

  List receivers_;
  List delayedReceivers_;
  Delivery* deliveries_ = nullptr;  // emissions in progress, innermost first
  int waiters_ = 0;                 // threads in WaitForDeliveries
  std::condition_variable_any delivered_;
};

// A message of type M to be delivered later to the delayed receivers of the
// signal that posted it.
template <class M>
class GDelayedMessage : public GDelayedMessageBase {
 public:
  GDelayedMessage(const M& message, GSignal<M>* signal) : message_(message), signal_(signal) {}
  void Deliver() override { signal_->DeliverDelayed(message_); }

 private:
  M message_;
  GSignal<M>* signal_;
};

// Base of every receiver: connects to signal ids and has Receive called on
// every emission of them. A derived class must call DisconnectAll() in its
// own destructor, before its part is destroyed (the base destructor does it
// again, too late for a concurrent emission). Lock order: the receiver's
// mutex before a signal's.
template <class M>
class GReceiver : GNonCopyable {
 public:
  GReceiver() = default;
  // Disconnects from every signal still connected; never throws.
  virtual ~GReceiver();

  // Called on the emitting thread for every emission of a connected signal.
  virtual void Receive(int signalId, const M& message) = 0;
  // Connects to the signal (creating it when needed); connecting twice makes
  // two calls per emission.
  virtual void Connect(int signalId);
  // Removes one connection to the signal (nothing when there is none; the
  // signal is created when missing). When no connection is left, also waits
  // until other threads have left this receiver's Receive for that signal.
  virtual void Disconnect(int signalId);

  // Removes every connection, waiting as Disconnect does; never throws.
  void DisconnectAll();

 private:
  GMutex mutex_;
  GArray<int> signalIds_;
};

// The process-wide registry of signals, by id. Every operation holds the
// registry's recursive mutex, the innermost lock of the signal module: no
// receiver is ever called under it.
class GSignalRegistry {
 public:
  using Signal = GSignal<GEmptyMessage>;

  // Creates an empty delayed-message queue when there is none.
  static void Init();
  // The registered signal, or null.
  static Signal* Find(int signalId);
  // Enters the signal under its id, replacing any entry of that id.
  static void Add(Signal* signal);
  // The registered signal, created and registered when missing. Atomic: two
  // threads that first use one id at once get the same signal.
  static Signal* FindOrCreate(int signalId);
  // Appends the message to the queue, which owns it; without a queue the
  // message is deleted.
  static void PostDelayedMessage(GDelayedMessageBase* message);
  // Deletes every queued message undelivered (last first) and the queue,
  // then every signal. No signal may be emitted meanwhile.
  static void Shutdown();

  // Queued messages, or -1 when there is no queue.
  static int GetDelayedMessageCountForTesting();
};

// Finds or creates the signal and emits an empty message on it.
void EmitSignal(int signalId);

extern template class GSignal<GEmptyMessage>;
extern template class GReceiver<GEmptyMessage>;
