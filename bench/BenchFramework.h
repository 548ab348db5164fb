// The framework start that the benchmark programs share.
#pragma once

#include <mutex>

#include "GEncoding.h"
#include "GPlatformEncoding.h"
#include "PMacPlatformEncoding.h"

// Installs the platform-encoding factory, builds the glyph tables and creates
// the built-in encodings, once per process; later calls do nothing.
inline void StartFrameworkForBenchmarks() {
  static std::once_flag once;
  std::call_once(once, [] {
    GPlatformEncodingFactory::Set(new PMacPlatformEncodingFactory);
    GUnicodeEncoding::BuildGlyphTables();
    GEncoding::CreateSingletons();
  });
}
