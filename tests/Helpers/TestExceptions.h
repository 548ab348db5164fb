// Helper for tests that check which framework exception an operation throws.
#pragma once

#include <functional>

#include "GException.h"

namespace test {

// The code of the GException that f throws, 0 when it throws none.
inline int CodeOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const GException& e) {
    return e.GetCode();
  }
  return 0;
}

}  // namespace test
