// Framework set-up for tests.
#include "TestFramework.h"

#include <mutex>

#include "GException.h"
#include "GFramework.h"

namespace test {

void EnsureEncodings() {
  static std::mutex mutex;
  std::lock_guard<std::mutex> lock(mutex);
  if (FrameworkNestingCountForTesting() == 0)
    InitFramework();
}

void RestartFramework() {
  const int starts = FrameworkNestingCountForTesting();
  while (FrameworkNestingCountForTesting() > 0) {
    try {
      ExitFramework();
    } catch (const GException&) {
      // A piece the test left unsavable; the stop went on regardless.
    }
  }
  for (int i = 0; i < starts; ++i)
    InitFramework();
}

}  // namespace test
