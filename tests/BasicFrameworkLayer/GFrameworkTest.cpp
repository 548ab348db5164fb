// Tests of framework start and stop: what a start builds, what a stop
// removes, nesting, failed starts and stops, and the heartbeat signals.
#include "GFramework.h"

#include <string>

#include <gtest/gtest.h>

#include "GBuffer.h"
#include "GClipboard.h"
#include "GEncoding.h"
#include "GException.h"
#include "GFileType.h"
#include "GIPCManager.h"
#include "GPathName.h"
#include "GPlatformEncoding.h"
#include "GPrefModule.h"
#include "GPrefRegistry.h"
#include "GProcessInfo.h"
#include "GProgressCenter.h"
#include "GSignal.h"
#include "GString.h"
#include "GStringFileRegistry.h"
#include "GStringTable.h"
#include "GStringUtilities.h"
#include "GSystemInfo.h"
#include "GTraceSettings.h"
#include "TestExceptions.h"

namespace {

// This is the number of start steps the failure hook can select; the failing-step test tries each
// of 1 through 13.
constexpr int kStartStepCount = 13;
// This matches the record count the file-type tests expect after registration.
constexpr int kBuiltInFileTypeCount = 32;

// Falls back to "" when the buffer has no data, so std::string is never built from a null pointer.
std::string Utf8(const GString& text) {
  GBuffer bytes;
  text.GetBytes(bytes, GUTF8Encoding::Get());
  return std::string(bytes.GetData() != nullptr ? bytes.GetData() : "",
                     static_cast<size_t>(bytes.GetLength()));
}

// What an escaped line break becomes under the current line-end mode.
std::string UnescapedLineBreak() {
  // The two characters backslash and n; the start test expects them to become a single newline.
  GBuffer text("\\n");
  UnescapeText8(text);
  return std::string(text.GetData() != nullptr ? text.GetData() : "",
                     static_cast<size_t>(text.GetLength()));
}

// Counts its calls.
class Counter : public GReceiver<GEmptyMessage> {
 public:
  // Disconnecting on destruction keeps a signal from calling a receiver that no longer exists.
  ~Counter() override { DisconnectAll(); }
  // Ignores the signal id, so one counter counts whatever it is connected to.
  void Receive(int, const GEmptyMessage&) override { ++calls; }
  int calls = 0;
};

// A module whose flush fails.
class FailingModule : public GPrefMemoryModule {
 public:
  void Save() override { throw GSimpleException(40001); }
};

// Each test starts from a stopped framework and leaves it started as often
// as it found it.
class GFrameworkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The nesting count is recorded before anything stops, so TearDown can restore as many starts
    // as it found.
    startsFound_ = FrameworkNestingCountForTesting();
    // A start and a stop leave nothing behind that other tests installed.
    StopCompletely();
    ASSERT_TRUE(InitFramework());
    ExitFramework();
  }
  void TearDown() override {
    // Clears any failure step a test selected, before the restarts below.
    SetStartFailureForTesting(0);
    StopCompletely();
    for (int i = 0; i < startsFound_; ++i)
      EXPECT_TRUE(InitFramework());
  }

  static void StopCompletely() {
    // A stop can throw (see the test at 492), so each throw is swallowed and the loop goes on; it
    // ends because the count still drops to zero, as ExpectStopped after such a stop confirms.
    while (FrameworkNestingCountForTesting() > 0) {
      try {
        ExitFramework();
      } catch (const GException&) {
      }
    }
  }

  // Everything a stop removes is gone.
  static void ExpectStopped() {
    EXPECT_EQ(FrameworkNestingCountForTesting(), 0);
    EXPECT_EQ(PlatformNestingCountForTesting(), 0);
    EXPECT_EQ(GPlatformEncodingFactory::Get(), nullptr);
    EXPECT_EQ(GProcessInfo::Get(), nullptr);
    EXPECT_EQ(GClipboard::GetInstance(), nullptr);
    EXPECT_EQ(GSystemInfo::GetInstance(), nullptr);
    EXPECT_EQ(GTraceSettings::Get(), nullptr);
    EXPECT_EQ(GProgressCenter::GetDefault(), nullptr);
    EXPECT_EQ(GStringFileRegistry::GetCurrent(), nullptr);
    EXPECT_EQ(GPrefRegistry::GetEncoding(), nullptr);
    EXPECT_EQ(GStringTable::GetLanguages().GetCount(), 0);
    EXPECT_EQ(GFileType::GetRegistryCountForTesting(), 0);
    EXPECT_EQ(GSignalRegistry::GetDelayedMessageCountForTesting(), -1);
    EXPECT_EQ(GSignalRegistry::Find(100), nullptr);
    EXPECT_EQ(GIPCManager::Get(), nullptr);
    // Predefined IPC name 1 has empty text while stopped and "P" after a start.
    EXPECT_EQ(GIPCName::GetPredefined(1).GetText().GetLength(), 0);
  }

  int startsFound_ = 0;
};

TEST_F(GFrameworkTest, StartBuildsEveryPieceAndStopRemovesThem) {
  ASSERT_TRUE(InitFramework());
  EXPECT_EQ(FrameworkNestingCountForTesting(), 1);
  EXPECT_EQ(PlatformNestingCountForTesting(), 1);

  EXPECT_NE(GPlatformEncodingFactory::Get(), nullptr);
  EXPECT_NE(GProcessInfo::Get(), nullptr);
  EXPECT_NE(GClipboard::GetInstance(), nullptr);
  EXPECT_NE(GSystemInfo::GetInstance(), nullptr);
  EXPECT_NE(GTraceSettings::Get(), nullptr);
  EXPECT_NE(GProgressCenter::GetDefault(), nullptr);
  EXPECT_NE(GStringFileRegistry::GetCurrent(), nullptr);
  EXPECT_NE(GPrefRegistry::GetEncoding(), nullptr);
  EXPECT_EQ(GFileType::GetRegistryCountForTesting(), kBuiltInFileTypeCount);
  EXPECT_EQ(GSignalRegistry::GetDelayedMessageCountForTesting(), 0);
  EXPECT_NE(GSignalRegistry::Find(100), nullptr);  // the allocator idler listens
  EXPECT_EQ(UnescapedLineBreak(), "\n");
  EXPECT_NE(GIPCManager::Get(), nullptr);
  EXPECT_TRUE(GIPCName::GetPredefined(1).GetText() == GBuffer("P"));
  // The process-info service finds its own process running.
  EXPECT_TRUE(GProcessInfo::Get()->IsProcessRunning(GProcessInfo::Get()->GetCurrentProcessID()));

  // One text of each built-in table, in the order they are registered.
  const struct {
    unsigned id;
    const char* text;
  } kTexts[] = {
      {40066, "Path is not relative"},
      {1300, "Points"},
      {921032, "English"},
      {10000, "An error occured while encrypting/decrypting"},
  };
  // One text is checked from each of four tables, identified by id.
  for (const auto& c : kTexts) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(Utf8(GStringTable::GetString(c.id)), c.text);
  }
  EXPECT_FALSE(GStringTable::GetString(2401).IsEmpty());

  ExitFramework();
  ExpectStopped();
}

TEST_F(GFrameworkTest, StartAfterStopBuildsEverythingAfresh) {
  ASSERT_TRUE(InitFramework());
  // Holding a string pins the first encoding object, so the fresh one made after the restart
  // cannot reuse its address and the pointer check at 412 is meaningful.
  const GString held("x", GUTF8Encoding::Get());  // keeps the first UTF-8 encoding alive
  GStringTable::GetTableForLanguage(GString("enUS", GASCIIEncoding::Get()))
      ->AddString(99999, GString("added", GASCIIEncoding::Get()), nullptr);
  GFileType::FindByExtension(GString("zzq", GASCIIEncoding::Get()));
  // RequestAbort is on the default center, hence the cast; CheckAbort not throwing after the
  // restart shows the request was dropped.
  static_cast<GDefaultProgressCenter*>(GProgressCenter::GetDefault())->RequestAbort();
  ExitFramework();

  ASSERT_TRUE(InitFramework());
  EXPECT_NE(GUTF8Encoding::Get(), held.GetEncoding());
  EXPECT_TRUE(GStringTable::GetString(99999).IsEmpty());
  EXPECT_EQ(Utf8(GStringTable::GetString(40066)), "Path is not relative");
  EXPECT_EQ(GFileType::GetRegistryCountForTesting(), kBuiltInFileTypeCount);
  EXPECT_NO_THROW(GProgressCenter::GetDefault()->CheckAbort());
  ExitFramework();
}

TEST_F(GFrameworkTest, OnlyTheOutermostStartAndStopWork) {
  ASSERT_TRUE(InitFramework());
  GTraceSettings* settings = GTraceSettings::Get();
  ASSERT_TRUE(InitFramework());
  // A nested start only raises the framework count: the platform stays at 1 and the trace settings
  // object is unchanged.
  EXPECT_EQ(FrameworkNestingCountForTesting(), 2);
  EXPECT_EQ(PlatformNestingCountForTesting(), 1);
  EXPECT_EQ(GTraceSettings::Get(), settings);

  ExitFramework();
  EXPECT_EQ(FrameworkNestingCountForTesting(), 1);
  EXPECT_EQ(GTraceSettings::Get(), settings);
  // Stopping the inner start keeps the string tables intact.
  EXPECT_EQ(Utf8(GStringTable::GetString(40066)), "Path is not relative");

  ExitFramework();
  ExpectStopped();
}

TEST_F(GFrameworkTest, StopWithoutStartLeavesTheCountAtZero) {
  // Surplus stops and a platform shutdown with nothing started leave both counts at zero instead
  // of going negative.
  ExitFramework();
  ExitFramework();
  EXPECT_EQ(FrameworkNestingCountForTesting(), 0);
  PlatformShutdown();
  EXPECT_EQ(PlatformNestingCountForTesting(), 0);

  // The next start is a real one, and one stop undoes it.
  ASSERT_TRUE(InitFramework());
  EXPECT_EQ(FrameworkNestingCountForTesting(), 1);
  EXPECT_NE(GTraceSettings::Get(), nullptr);
  ExitFramework();
  ExpectStopped();
}

TEST_F(GFrameworkTest, FailedStepUndoesTheStartAndALaterStartWorks) {
  // Each step fails in turn and must roll back every earlier step; the next start succeeds without
  // clearing the failure step, so the injected failure affects one start only.
  for (int step = 1; step <= kStartStepCount; ++step) {
    SCOPED_TRACE(step);
    SetStartFailureForTesting(step);
    EXPECT_FALSE(InitFramework());
    ExpectStopped();

    ASSERT_TRUE(InitFramework());
    EXPECT_EQ(Utf8(GStringTable::GetString(40066)), "Path is not relative");
    ExitFramework();
  }
}

TEST_F(GFrameworkTest, AnIPCManagerThatCannotBeCreatedLeavesNothingStarted) {
  // Only the next IPC manager creation is made to fail, so the second start below builds one
  // normally.
  GIPCManager::FailNextCreationForTesting();
  EXPECT_FALSE(InitFramework());
  ExpectStopped();

  ASSERT_TRUE(InitFramework());
  EXPECT_NE(GIPCManager::Get(), nullptr);
  ExitFramework();
  ExpectStopped();
}

TEST_F(GFrameworkTest, ExceptionFromAStartStepIsAFailedStart) {
  // Installing the new language-file registry saves the one it replaces,
  // which throws for a relative registry file.
  ASSERT_TRUE(InitFramework());
  // The registry is made while started and given a relative file, then installed only after the
  // stop, so the next start meets it.
  auto* unsavable = new GStringFileRegistry;
  unsavable->SetRegistryFile(GPathName("relative.prefs"));
  ExitFramework();
  GStringFileRegistry::SetCurrent(unsavable);

  // The start reports failure instead of propagating the exception, everything is rolled back, and
  // the start after that succeeds.
  EXPECT_FALSE(InitFramework());
  ExpectStopped();
  ASSERT_TRUE(InitFramework());
  EXPECT_EQ(FrameworkNestingCountForTesting(), 1);
  ExitFramework();
}

TEST_F(GFrameworkTest, StopRunsEveryStepWhenOneThrows) {
  ASSERT_TRUE(InitFramework());
  // The language-file registry cannot be saved to a relative file.
  GStringFileRegistry::GetCurrent()->SetRegistryFile(GPathName("relative.prefs"));
  // A preference module that cannot be flushed is passed over.
  GPrefRegistry::RegisterModule(7, new FailingModule, true);

  // The stop ends with code 40068 rather than the module's 40001, so the module's failure is
  // passed over. ExpectStopped then shows every other step still ran.
  EXPECT_EQ(test::CodeOf([] { ExitFramework(); }), 40068);
  ExpectStopped();
}

TEST_F(GFrameworkTest, HeartbeatCreatesItsSignalsOnFirstEmission) {
  // Stopped: the registry holds no signal.
  ASSERT_EQ(GSignalRegistry::Find(100), nullptr);
  // Emitting while stopped creates signal 100 on first use; the second emission reuses the same
  // signal object.
  EmitIdleSignal();
  GSignalRegistry::Signal* idle = GSignalRegistry::Find(100);
  ASSERT_NE(idle, nullptr);
  EmitIdleSignal();
  EXPECT_EQ(GSignalRegistry::Find(100), idle);

  ASSERT_TRUE(InitFramework());
  Counter idleCounter;
  Counter periodicCounter;
  idleCounter.Connect(100);
  periodicCounter.Connect(101);
  // One idle emission counts once for the idle counter, and two periodic emissions count twice for
  // the periodic counter.
  EmitIdleSignal();  // reaches the allocator idler as well
  EmitPeriodicSignal();
  EmitPeriodicSignal();
  EXPECT_EQ(idleCounter.calls, 1);
  EXPECT_EQ(periodicCounter.calls, 2);
  // The counters are disconnected before the stop, which removes the signals they are connected
  // to.
  idleCounter.DisconnectAll();
  periodicCounter.DisconnectAll();
  ExitFramework();
}

}  // namespace
