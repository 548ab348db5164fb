// GPrefRegistry: the process-wide list of preference modules through which
// framework code reads a setting without knowing which module holds it.
#pragma once

#include "GString.h"

class GBuffer;
class GEncoding;
class GSettingsInterface;

// Told once when the registry shuts down.
class GPrefRegistryListener {
 public:
  virtual ~GPrefRegistryListener() {}
  virtual void PrefRegistryShutdown() = 0;
};

// All members are static and take the registry's lock, so any thread may read
// through the registry. The modules themselves are not locked: a module is
// used by one thread at a time, as its owner arranges.
class GPrefRegistry {
 public:
  // The id of the module of shared preferences.
  static constexpr int kSharedModuleId = -2;

  // Framework start: holds the UTF-16 encoding and makes the measurement
  // units read their preference through the registry.
  static void Init();
  // Framework stop: flushes every module in registration order, deletes the
  // owned ones, empties the list and releases the encoding; then tells the
  // listeners, last to first, and forgets them. A flush that throws a
  // GException stops after the owned modules are deleted and the encoding
  // released; the exception passes on and the listeners stay.
  static void Shutdown();

  // Adds a module under id at the end of the list. With owned set the
  // registry deletes it at Shutdown.
  static void RegisterModule(int id, GSettingsInterface* module, bool owned);
  // Adds a listener (not owned; null is allowed and skipped).
  static void AddShutdownListener(GPrefRegistryListener* listener);

  // True when any module, whatever its id, holds the key.
  static bool HasValue(const GBuffer& section, const GBuffer& key);
  // A copy of the value of the first module, in registration order, that is
  // not the shared module and holds the key; else the empty text.
  static GString GetValue(const GBuffer& section, const GBuffer& key);
  // Whether section is read from the shared module: GetValue of section
  // "PrefSharing", key = section's name, is exactly "true". "PrefSharing"
  // itself is never shared.
  static bool IsShared(const GBuffer& section);
  // GetValue for a section that is not shared; for a shared one the value of
  // the first shared module (the empty text when none is registered).
  static GString GetSharedValue(const GBuffer& section, const GBuffer& key);

  // The encoding held since Init; null before and after.
  static GEncoding* GetEncoding();
};
