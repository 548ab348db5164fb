// GAllocatorIdler: gives the pooled allocator's cached memory back whenever
// the framework's idle signal fires.
#pragma once

#include "GSignal.h"

// Connected to signal 100 (idle) from construction to destruction.
class GAllocatorIdler : public GReceiver<GEmptyMessage> {
 public:
  static constexpr int kIdleSignal = 100;

  // Connects to the idle signal.
  GAllocatorIdler();
  ~GAllocatorIdler() override;

  // Trims the allocator (creating it when missing); an allocation failure
  // passes to the emitter.
  void Receive(int signalId, const GEmptyMessage& message) override;

  // Deletes the installed idler, if any, and installs idler (may be null).
  // Called at framework start and stop only.
  static void SetInstance(GAllocatorIdler* idler);
};
