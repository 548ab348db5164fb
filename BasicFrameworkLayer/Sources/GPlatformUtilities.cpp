// Platform constants, separator characters and the bundle identifier.
#include "GPlatformUtilities.h"

#include <bit>

#include "GBuffer.h"

namespace {

uint16_t gPlatformSeparators[4] = {0, 0, 0, 0};

// Empty for the life of the process: nothing assigns it.
const GBuffer gBundleIdentifier;

}  // namespace

int PlatformUsesCRLineEnd() {
  return 0;
}

int PlatformUsesLFLineEnd() {
  return 1;
}

int IsHostBigEndian() {
  return std::endian::native == std::endian::big ? 1 : 0;
}

bool InitPlatformSeparators() {
  gPlatformSeparators[0] = ':';
  gPlatformSeparators[1] = '.';
  gPlatformSeparators[2] = ':';
  if (IsJapaneseLocaleCountry())
    gPlatformSeparators[3] = ':';
  return true;
}

uint16_t* PlatformSeparatorsForTesting() {
  return gPlatformSeparators;
}

GBuffer GetBundleIdentifier() {
  return gBundleIdentifier;
}

void PMacPlatformExit() {}
