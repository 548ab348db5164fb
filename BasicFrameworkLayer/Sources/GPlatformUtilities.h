// Small platform questions and services: sleeps, line-end mode, byte order,
// separator characters, locale questions and the bundle identifier.
#pragma once

#include <cstdint>

class GBuffer;

// Suspends the calling thread for whole seconds; resumes after interruptions
// until the full time has passed. Zero or negative returns at once.
void SleepSeconds(int seconds);
// Suspends the calling thread for milliseconds, as SleepSeconds does.
void SleepMilliseconds(int milliseconds);

// 1 when a text line end of this platform contains CR: 0 here (LF alone).
int PlatformUsesCRLineEnd();
// 1 when a text line end of this platform contains LF: 1 here.
int PlatformUsesLFLineEnd();
// 1 when the host stores numbers big-endian.
int IsHostBigEndian();

// Start-up step: records the platform separator characters. Always true.
bool InitPlatformSeparators();
// The four separator characters; all 0 before InitPlatformSeparators. Tests
// may set and restore them.
uint16_t* PlatformSeparatorsForTesting();

// True when the country of the current locale (LC_ALL, LC_MESSAGES, LANG) is
// "ja" in any case. A locale of Japan reports the country JP and gives false.
bool IsJapaneseLocaleCountry();
// True when the user's first preferred language (first entry of LANGUAGE,
// else LC_ALL, LC_MESSAGES, LANG) has at least two characters and does not
// begin with "ja" in any case; false without a preference (unset, or the
// C/POSIX locale).
bool IsPreferredLanguageNonJapanese();

// A copy of the bundle identifier: empty, meaning the program's own module.
GBuffer GetBundleIdentifier();

// The last platform step of framework stop; nothing to undo here.
void PMacPlatformExit();
