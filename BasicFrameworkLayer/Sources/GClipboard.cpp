// GClipboard: the process-wide instance.
#include "GClipboard.h"

#include <atomic>

namespace {

// Null until SetInstance runs; being atomic, installing and reading from different threads each
// see a whole pointer.
std::atomic<GClipboard*> gInstance{nullptr};

}  // namespace

GClipboard::~GClipboard() = default;

void GClipboard::SetInstance(GClipboard* clipboard) {
  // The exchange stores the new instance and returns the old one in a single step, so each old
  // instance is deleted once.
  delete gInstance.exchange(clipboard);
}

GClipboard* GClipboard::GetInstance() {
  return gInstance.load();
}
