// The framework start that the benchmark programs share.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "GFramework.h"

// Starts the framework once per process (later calls do nothing); a program
// whose framework cannot start ends with 70, as the watchdog does.
inline void StartFrameworkForBenchmarks() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (!InitFramework()) {
      std::fprintf(stderr, "the framework cannot start\n");
      std::exit(70);
    }
  });
}
