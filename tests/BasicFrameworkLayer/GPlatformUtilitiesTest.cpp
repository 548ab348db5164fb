/*
 * Checks platform helpers: the host byte order, the separator table filled by
 * InitPlatformSeparators, two locale questions read from LANGUAGE, LC_ALL, LC_MESSAGES and LANG,
 * and the sleep functions. Each locale case sets all four variables through ScopedEnv objects that
 * end with the case, so no case sees another's environment. The separator test writes through the
 * pointer PlatformSeparatorsForTesting returns and puts the saved four values back at its end.
 */
#include "GPlatformUtilities.h"

#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "TestEnvironment.h"

namespace {

using test::ScopedEnv;

// One row per environment: a value for each of the four variables, in the order CheckLocaleCases
// sets them, and the answer the question must give.
struct LocaleCase {
  const char* language;
  const char* lcAll;
  const char* lcMessages;
  const char* lang;
  bool expected;
};

// Calls the question once per row, after its four variables are in place. The trace carries the
// row index because rows have no names.
void CheckLocaleCases(const LocaleCase* cases, size_t count, bool (*question)()) {
  for (size_t i = 0; i < count; ++i) {
    const LocaleCase& c = cases[i];
    SCOPED_TRACE(testing::Message() << "case " << i);
    ScopedEnv language("LANGUAGE", c.language);
    ScopedEnv lcAll("LC_ALL", c.lcAll);
    ScopedEnv lcMessages("LC_MESSAGES", c.lcMessages);
    ScopedEnv lang("LANG", c.lang);
    EXPECT_EQ(question(), c.expected);
  }
}

// Uses CLOCK_MONOTONIC so clock adjustments cannot shorten a measured sleep. For example, tv_sec 5
// and tv_nsec 250000000 give 5.25.
double MonotonicSeconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// A handler that does nothing. Installed for SIGUSR1, it keeps the signal from ending the process
// while still letting it interrupt a blocking sleep.
void IgnoreSignal(int) {}

}  // namespace

TEST(GPlatformUtilitiesTest, AnswersTheHostsByteOrder) {
  const uint16_t probe = 1;
  // The first byte of a 16-bit 1 is 0 only on a big-endian host, so 1 is expected there and 0
  // elsewhere.
  EXPECT_EQ(IsHostBigEndian(), *reinterpret_cast<const unsigned char*>(&probe) == 0 ? 1 : 0);
}

TEST(GPlatformUtilitiesTest, RecordsSeparatorsAndTheFourthOnlyForCountryJa) {
  uint16_t* separators = PlatformSeparatorsForTesting();
  const std::array<uint16_t, 4> saved = {separators[0], separators[1], separators[2],
                                         separators[3]};
  // A value no start writes, so that what a start sets or keeps shows.
  std::fill(separators, separators + 4, 'x');
  {
    ScopedEnv lcAll("LC_ALL", "ja_JP.UTF-8");  // country JP is not "ja"
    EXPECT_TRUE(InitPlatformSeparators());
  }
  // After a start with country JP, the first three slots are set and the fourth still holds the
  // planted 'x'.
  EXPECT_EQ(separators[0], ':');
  EXPECT_EQ(separators[1], '.');
  EXPECT_EQ(separators[2], ':');
  EXPECT_EQ(separators[3], 'x');
  {
    ScopedEnv lcAll("LC_ALL", "xx_JA");
    EXPECT_TRUE(InitPlatformSeparators());
  }
  // A country of JA, compared without case, makes the start write the fourth slot too.
  EXPECT_EQ(separators[3], ':');
  // Restores the table so later users of the separators see what they saw before.
  std::copy(saved.begin(), saved.end(), separators);
}

TEST(GPlatformUtilitiesTest, ComparesTheLocaleCountryWithJa) {
  // Traced by the rows: LC_ALL wins over LANG ("en_ja" with "de_DE" gives true), and LC_MESSAGES
  // is read with its codeset and modifier ("xx_JA.UTF-8@euro" gives true). LANGUAGE is not
  // consulted, an empty LC_ALL falls through to LANG, and a locale with no country gives false.
  const LocaleCase cases[] = {
      {nullptr, nullptr, nullptr, "ja_JP.UTF-8", false},
      {nullptr, "en_ja", nullptr, "de_DE", true},
      {nullptr, nullptr, "xx_JA.UTF-8@euro", "de_DE", true},
      {nullptr, nullptr, nullptr, "xx_Ja", true},
      {"xx_JA", nullptr, nullptr, "de_DE", false},  // LANGUAGE names no locale
      {nullptr, nullptr, nullptr, "C.UTF-8", false},
      {nullptr, nullptr, nullptr, nullptr, false},
      {nullptr, "", nullptr, "xx_ja", true},  // empty variables are skipped
  };
  CheckLocaleCases(cases, std::size(cases), &IsJapaneseLocaleCountry);
}

TEST(GPlatformUtilitiesTest, AsksWhetherTheFirstPreferredLanguageIsNotJapanese) {
  // While LANGUAGE has a non-empty value, only its first entry counts: "JA-jp:en" gives false and
  // "de:ja" gives true despite LANG ja_JP. The rows "j" and ":en" expect false. With LANGUAGE
  // unset or empty, the locale variables decide: LC_MESSAGES "en_GB" beats LANG "ja_JP". The C and
  // POSIX locales, and no locale at all, give false.
  const LocaleCase cases[] = {
      {"JA-jp:en", nullptr, nullptr, "de_DE", false},
      {"ja_JP", nullptr, nullptr, nullptr, false},
      {"j", nullptr, nullptr, "de_DE", false},
      {":en", nullptr, nullptr, "de_DE", false},  // empty first entry
      {"de:ja", nullptr, nullptr, "ja_JP", true},
      {"jp", nullptr, nullptr, nullptr, true},
      {nullptr, "ja_JP.UTF-8", nullptr, "de_DE", false},
      {nullptr, nullptr, "en_GB", "ja_JP", true},
      {"", nullptr, nullptr, "fr_FR.UTF-8", true},
      {nullptr, nullptr, nullptr, "C.UTF-8", false},
      {nullptr, nullptr, nullptr, "POSIX", false},
      {nullptr, nullptr, nullptr, nullptr, false},
  };
  CheckLocaleCases(cases, std::size(cases), &IsPreferredLanguageNonJapanese);
}

// Another thread sends SIGUSR1 to the sleeping thread every 5 ms, so a 120 ms sleep is interrupted
// about 24 times. The measured time can only reach 120 ms if the sleep keeps going after each
// interruption.
TEST(GPlatformUtilitiesTest, SleepResumesAfterSignalsUntilTheFullTime) {
  struct sigaction action {};
  action.sa_handler = &IgnoreSignal;  // no SA_RESTART: the sleep sees EINTR
  struct sigaction old {};
  ASSERT_EQ(sigaction(SIGUSR1, &action, &old), 0);

  std::atomic<bool> done{false};
  // Captured before the thread starts, so it names the test thread that will sleep, not the
  // interrupter.
  pthread_t sleeper = pthread_self();
  std::thread interrupter([&] {
    while (!done.load()) {
      pthread_kill(sleeper, SIGUSR1);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  double before = MonotonicSeconds();
  SleepMilliseconds(120);
  double slept = MonotonicSeconds() - before;
  // The stop flag is set only after the measurement, so signals arrive during the whole sleep.
  // Joining before restoring the old action ensures no SIGUSR1 lands after the no-op handler is
  // gone.
  done = true;
  interrupter.join();
  sigaction(SIGUSR1, &old, nullptr);

  EXPECT_GE(slept, 0.120);
}

TEST(GPlatformUtilitiesTest, ReturnsAtOnceForNothingToSleep) {
  // A negative time taken as unsigned, or as its magnitude, would sleep for a
  // second or far longer.
  const double before = MonotonicSeconds();
  SleepMilliseconds(0);
  SleepMilliseconds(-5);
  SleepMilliseconds(-1500);
  SleepSeconds(0);
  SleepSeconds(-1);
  // Half a second is well below the second or more that a misread negative time would take.
  EXPECT_LT(MonotonicSeconds() - before, 0.5);
}
