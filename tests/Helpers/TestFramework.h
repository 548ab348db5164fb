// Framework set-up for tests.
#pragma once

namespace test {

// Makes sure the framework is started, and with it the encodings. The shared
// test main starts it before the first test and stops it after the last;
// this serves tests that stop it themselves. Safe from several threads.
void EnsureEncodings();

// Stops the framework completely and starts it again as often as it was
// started, for tests that took pieces of it apart. On the test's own thread,
// with no other thread using the framework.
void RestartFramework();

}  // namespace test
