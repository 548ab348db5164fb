// Once-per-process set-up of framework services for tests.
#include "TestFramework.h"

#include <mutex>

#include "GEncoding.h"
#include "GPlatformEncoding.h"
#include "PMacPlatformEncoding.h"

namespace test {

void EnsureEncodings() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The order of framework start: factory, glyph tables, singletons.
    if (GPlatformEncodingFactory::Get() == nullptr) {
      GPlatformEncodingFactory::Set(new PMacPlatformEncodingFactory);
    }
    GUnicodeEncoding::BuildGlyphTables();
    GEncoding::CreateSingletons();
  });
}

}  // namespace test
