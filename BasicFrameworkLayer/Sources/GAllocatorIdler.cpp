// The allocator idler and its process-wide slot.
#include "GAllocatorIdler.h"

#include "GAllocator.h"

namespace {
// Owned here; SetInstance deletes it before installing another.
GAllocatorIdler* gInstalledIdler = nullptr;
}  // namespace

GAllocatorIdler::GAllocatorIdler() {
  Connect(kIdleSignal);
}

GAllocatorIdler::~GAllocatorIdler() {
  DisconnectAll();
}

void GAllocatorIdler::Receive(int, const GEmptyMessage&) {
  // Each idle signal frees at most 1000 cached medium blocks.
  GAllocator::Get()->Trim();
}

void GAllocatorIdler::SetInstance(GAllocatorIdler* idler) {
  delete gInstalledIdler;
  gInstalledIdler = idler;
}
