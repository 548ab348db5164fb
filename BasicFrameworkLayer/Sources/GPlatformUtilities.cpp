// Platform constants and separator characters.
#include "GPlatformUtilities.h"

#include <bit>

namespace {

uint16_t gPlatformSeparators[4] = {0, 0, 0, 0};

}  // namespace

int PlatformUsesCRLineEnd() { return 0; }

int PlatformUsesLFLineEnd() { return 1; }

int IsHostBigEndian() { return std::endian::native == std::endian::big ? 1 : 0; }

bool InitPlatformSeparators() {
  gPlatformSeparators[0] = ':';
  gPlatformSeparators[1] = '.';
  gPlatformSeparators[2] = ':';
  if (IsJapaneseLocaleCountry()) gPlatformSeparators[3] = ':';
  return true;
}

const uint16_t* PlatformSeparatorsForTesting() { return gPlatformSeparators; }

void PMacPlatformExit() {}
