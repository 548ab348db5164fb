// The preference registry's module and listener lists, and the unit
// preference read through it.
#include "GPrefRegistry.h"

#include <utility>

#include "GArray.h"
#include "GBuffer.h"
#include "GEncoding.h"
#include "GMeasurementUnit.h"
#include "GMutex.h"
#include "GPrefModule.h"

namespace {

// owned: the registry deletes the module at Shutdown; otherwise it stays the caller's.
struct ModuleEntry {
  int id;
  GSettingsInterface* module;
  bool owned;
};

// Installed as the measurement units' lookup. It returns false and leaves value untouched when no
// module holds the key; otherwise it reads through GetSharedValue, so a shared section is read
// from the shared module.
bool LookUpUnitPreference(const GBuffer& section, const GBuffer& key, GString& value) {
  if (!GPrefRegistry::HasValue(section, key))
    return false;
  value = GPrefRegistry::GetSharedValue(section, key);
  return true;
}

struct RegistryState {
  // The lookup is connected when the state is first made and disconnected when the static is
  // destroyed at exit.
  RegistryState() { SetUnitPreferenceLookup(&LookUpUnitPreference); }
  ~RegistryState() {
    SetUnitPreferenceLookup(nullptr);
    if (encoding != nullptr)
      encoding->Release();
  }

  // Guards modules, encoding and listeners; not the modules' own contents.
  GMutex mutex;
  GArray<ModuleEntry> modules;
  GEncoding* encoding = nullptr;
  GArray<GPrefRegistryListener*> listeners;
};

// Made on first use, which also connects the measurement units.
RegistryState& State() {
  // A function-local static, made once on the first call from any thread.
  static RegistryState state;
  return state;
}

const GBuffer& SharingSection() {
  static const GBuffer name("PrefSharing");
  return name;
}

// Only owned modules are deleted; the array entries themselves stay.
void DeleteOwned(GArray<ModuleEntry>& modules) {
  for (int i = 0; i < modules.GetCount(); ++i) {
    if (modules[i].owned)
      delete modules[i].module;
  }
}

// GetValue with the registry's lock held.
GString GetValueLocked(const RegistryState& state, const GBuffer& section, const GBuffer& key) {
  for (int i = 0; i < state.modules.GetCount(); ++i) {
    const ModuleEntry& entry = state.modules[i];
    // Modules are tried in registration order and the shared module is skipped, so the first other
    // module holding the key wins.
    if (entry.id != GPrefRegistry::kSharedModuleId && entry.module->HasValue(section, key)) {
      return entry.module->GetValue(section, key);
    }
  }
  return GString::Empty;
}

}  // namespace

void GPrefRegistry::Init() {
  RegistryState& state = State();
  // Set again on every Init, since State() sets it only when the state is first made.
  SetUnitPreferenceLookup(&LookUpUnitPreference);
  GMutexLocker lock(state.mutex);
  // The new reference is taken before the old one is released, so a repeated Init still holds
  // exactly one reference.
  GEncoding* encoding = GUnicodeEncoding::Get();
  encoding->AddRef();
  if (state.encoding != nullptr)
    state.encoding->Release();
  state.encoding = encoding;
}

void GPrefRegistry::Shutdown() {
  RegistryState& state = State();
  GArray<ModuleEntry> modules;
  {
    // Readers on other threads see an empty registry from here on; the
    // modules are flushed and deleted outside the lock.
    GMutexLocker lock(state.mutex);
    modules = state.modules;
    while (!state.modules.IsEmpty())
      state.modules.RemoveAt(state.modules.GetCount() - 1);
    if (state.encoding != nullptr)
      state.encoding->Release();
    state.encoding = nullptr;
  }
  try {
    for (int i = 0; i < modules.GetCount(); ++i) {
      // Only modules that are GPrefModule are flushed; a plain GSettingsInterface is skipped but
      // still deleted when owned.
      if (auto* prefs = dynamic_cast<GPrefModule*>(modules[i].module))
        prefs->Flush();
    }
  } catch (const GException&) {
    // On a failed flush the owned modules are deleted before rethrowing; the listeners are then
    // neither told nor cleared.
    DeleteOwned(modules);
    throw;
  }
  DeleteOwned(modules);

  GArray<GPrefRegistryListener*> listeners;
  {
    GMutexLocker lock(state.mutex);
    // Taken and cleared under the lock, then told after it is released, so a listener runs without
    // the registry's lock held.
    listeners = state.listeners;
    while (!state.listeners.IsEmpty())
      state.listeners.RemoveAt(state.listeners.GetCount() - 1);
  }
  for (int i = listeners.GetCount() - 1; i >= 0; --i) {
    if (listeners[i] != nullptr)
      listeners[i]->PrefRegistryShutdown();
  }
}

void GPrefRegistry::RegisterModule(int id, GSettingsInterface* module, bool owned) {
  RegistryState& state = State();
  GMutexLocker lock(state.mutex);
  // Ids are not checked: registering two modules under one id keeps both, and lookups find the
  // earlier one first.
  state.modules.InsertAt(state.modules.GetCount(), ModuleEntry{id, module, owned});
}

void GPrefRegistry::AddShutdownListener(GPrefRegistryListener* listener) {
  RegistryState& state = State();
  GMutexLocker lock(state.mutex);
  state.listeners.InsertAt(state.listeners.GetCount(), listener);
}

bool GPrefRegistry::HasValue(const GBuffer& section, const GBuffer& key) {
  RegistryState& state = State();
  GMutexLocker lock(state.mutex);
  // Unlike GetValue, this counts the shared module as well.
  for (int i = 0; i < state.modules.GetCount(); ++i) {
    if (state.modules[i].module->HasValue(section, key))
      return true;
  }
  return false;
}

GString GPrefRegistry::GetValue(const GBuffer& section, const GBuffer& key) {
  RegistryState& state = State();
  GMutexLocker lock(state.mutex);
  return GetValueLocked(state, section, key);
}

bool GPrefRegistry::IsShared(const GBuffer& section) {
  // Excluding the sharing section keeps IsShared from deciding its own sharing.
  if (section == SharingSection())
    return false;
  static const GString kTrue("true");
  return GetValue(SharingSection(), section) == kTrue;
}

GString GPrefRegistry::GetSharedValue(const GBuffer& section, const GBuffer& key) {
  // Decided before taking the lock, because IsShared takes the lock itself through GetValue.
  const bool shared = IsShared(section);
  RegistryState& state = State();
  GMutexLocker lock(state.mutex);
  if (!shared)
    return GetValueLocked(state, section, key);
  for (int i = 0; i < state.modules.GetCount(); ++i) {
    if (state.modules[i].id == kSharedModuleId)
      return state.modules[i].module->GetValue(section, key);
  }
  return GString::Empty;
}

GEncoding* GPrefRegistry::GetEncoding() {
  RegistryState& state = State();
  GMutexLocker lock(state.mutex);
  // No reference is added: the pointer may be released by a later Shutdown.
  return state.encoding;
}
