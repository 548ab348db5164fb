// What the sanitizer builds change for tests.
#pragma once

namespace test {

// The ThreadSanitizer build (scripts/build tsan).
#if defined(GFL_TSAN)
inline constexpr bool kThreadSanitizer = true;
#else
inline constexpr bool kThreadSanitizer = false;
#endif

// The AddressSanitizer + UndefinedBehaviorSanitizer build (scripts/build asan).
#if defined(GFL_SANITIZE)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif

}  // namespace test

// Skips the rest of a test in the ThreadSanitizer build, with the reason.
#define SKIP_UNDER_TSAN(reason) \
  if (test::kThreadSanitizer)   \
  GTEST_SKIP() << "ThreadSanitizer: " << (reason)
