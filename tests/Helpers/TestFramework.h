// Set-up of framework services that tests need without a full framework start.
#pragma once

namespace test {

// Installs the platform-encoding factory, builds the glyph tables and creates
// the eight built-in encodings, once per test process. Idempotent and safe to
// call from several threads; nothing is torn down before the process exits.
// The shared test main calls it before the first test.
void EnsureEncodings();

}  // namespace test
