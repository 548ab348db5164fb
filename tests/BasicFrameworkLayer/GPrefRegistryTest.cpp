// Tests of the preference registry: lookup order, the shared module, section
// sharing, shut-down, and the measurement units reading through it.
#include "GPrefRegistry.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "GBuffer.h"
#include "GEncoding.h"
#include "GException.h"
#include "GMeasurementUnit.h"
#include "GPrefModule.h"
#include "GString.h"

namespace {

// Shared log of module and listener events, cleared in SetUp and compared as an ordered list.
std::vector<std::string> gEvents;

// A memory module that logs its flush and its deletion, and can fail to save.
class LoggingModule : public GPrefMemoryModule {
 public:
  // With failSave set, Save throws after logging, so a failed save still shows up as a flush.
  explicit LoggingModule(std::string name, bool failSave = false)
      : name_(std::move(name)), failSave_(failSave) {}
  // Logs the deletion, which shows whether the registry deleted a module it owns.
  ~LoggingModule() override { gEvents.push_back("delete " + name_); }
  void Save() override {
    gEvents.push_back("flush " + name_);
    if (failSave_)
      throw GSimpleException(40001);
    // Only a save that did not throw reaches the base class.
    GPrefMemoryModule::Save();
  }

 private:
  std::string name_;
  bool failSave_;
};

class LoggingListener : public GPrefRegistryListener {
 public:
  explicit LoggingListener(std::string name) : name_(std::move(name)) {}
  // Logs the notice the registry sends to its listeners at shut-down.
  void PrefRegistryShutdown() override { gEvents.push_back("notify " + name_); }

 private:
  std::string name_;
};

// Each test starts from a fresh Init; TearDown swallows a GException from Shutdown so a module
// whose save fails cannot abort the teardown.
class GPrefRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gEvents.clear();
    GPrefRegistry::Init();
  }
  void TearDown() override {
    try {
      GPrefRegistry::Shutdown();
    } catch (const GException&) {
    }
  }

  // A module owned by the registry with one value.
  static GPrefModule* Register(int id, const char* section, const char* key, const char* value) {
    // A null section gives an empty module; true hands ownership to the registry.
    auto* module = new GPrefMemoryModule;
    if (section != nullptr)
      module->SetValue(section, key, GString(value));
    GPrefRegistry::RegisterModule(id, module, true);
    return module;
  }
};

std::string Text(const GString& value) {
  GBuffer bytes;
  value.GetBytes(bytes, GUTF8Encoding::Get());
  return std::string(bytes.GetData() != nullptr ? bytes.GetData() : "",
                     static_cast<size_t>(bytes.GetLength()));
}

// With no module registered every lookup is empty and the encoding is GUnicodeEncoding's; after
// Shutdown there is no encoding at all.
TEST_F(GPrefRegistryTest, AnswersAbsentWithoutModules) {
  EXPECT_FALSE(GPrefRegistry::HasValue("General", "Unit"));
  EXPECT_TRUE(GPrefRegistry::GetValue("General", "Unit").IsEmpty());
  EXPECT_TRUE(GPrefRegistry::GetSharedValue("General", "Unit").IsEmpty());
  EXPECT_EQ(GPrefRegistry::GetEncoding(), GUnicodeEncoding::Get());

  GPrefRegistry::Shutdown();
  EXPECT_EQ(GPrefRegistry::GetEncoding(), nullptr);
}

TEST_F(GPrefRegistryTest, ReadsTheFirstUnsharedModuleThatHoldsTheKey) {
  Register(GPrefRegistry::kSharedModuleId, "S", "k", "shared");
  Register(1, "S", "other", "x");
  Register(2, "S", "k", "second");
  Register(3, "S", "k", "third");

  // The shared module is skipped, module 1 lacks the key, and the first registered module holding
  // it wins over later ones, so the answer is "second". For a section that is not shared,
  // GetSharedValue gives the same answer.
  EXPECT_TRUE(GPrefRegistry::HasValue("S", "k"));
  EXPECT_EQ(Text(GPrefRegistry::GetValue("S", "k")), "second");
  EXPECT_EQ(Text(GPrefRegistry::GetSharedValue("S", "k")), "second");
}

// HasValue counts the shared module's value, but GetValue does not read it.
TEST_F(GPrefRegistryTest, ConsultsTheSharedModuleOnlyForHasValue) {
  Register(GPrefRegistry::kSharedModuleId, "S", "k", "shared");

  EXPECT_TRUE(GPrefRegistry::HasValue("S", "k"));
  EXPECT_TRUE(GPrefRegistry::GetValue("S", "k").IsEmpty());
}

// Only the exact, case-sensitive string "true" shares a section, and the PrefSharing section is
// never shared. Each case re-initialises the registry so no earlier module is seen.
TEST_F(GPrefRegistryTest, SharesSectionsMarkedExactlyTrue) {
  struct Case {
    const char* sharing;  // value of PrefSharing/<section>
    const char* section;
    bool shared;
  };
  const Case cases[] = {
      {"true", "S", true},
      {"True", "S", false},
      {"TRUE", "S", false},
      {"true", "PrefSharing", false},  // the sharing section itself
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.section) + "=" + c.sharing);
    GPrefRegistry::Shutdown();
    GPrefRegistry::Init();
    GPrefModule* own = Register(1, "PrefSharing", c.section, c.sharing);
    own->SetValue(c.section, "k", GString("own"));
    Register(GPrefRegistry::kSharedModuleId, c.section, "k", "shared");

    EXPECT_EQ(GPrefRegistry::IsShared(c.section), c.shared);
    EXPECT_EQ(Text(GPrefRegistry::GetSharedValue(c.section, "k")), c.shared ? "shared" : "own");
  }
}

// Once a section is shared, GetSharedValue reads the shared module alone and does not fall back to
// the own module's value.
TEST_F(GPrefRegistryTest, SharedSectionReadsTheSharedModuleEvenWithoutTheKey) {
  GPrefModule* own = Register(1, "PrefSharing", "S", "true");
  own->SetValue("S", "k", GString("own"));
  Register(GPrefRegistry::kSharedModuleId, nullptr, nullptr, nullptr);

  EXPECT_TRUE(GPrefRegistry::GetSharedValue("S", "k").IsEmpty());
}

// Modules are flushed in registration order, only the owned one is deleted, and then listeners are
// told in reverse order, skipping the null entry.
TEST_F(GPrefRegistryTest, ShutsDownModulesThenListenersLastFirst) {
  LoggingListener first("first");
  LoggingListener second("second");
  GPrefRegistry::AddShutdownListener(&first);
  GPrefRegistry::AddShutdownListener(nullptr);
  GPrefRegistry::AddShutdownListener(&second);
  GPrefRegistry::RegisterModule(1, new LoggingModule("a"), true);
  LoggingModule notOwned("b");
  GPrefRegistry::RegisterModule(2, &notOwned, false);

  GPrefRegistry::Shutdown();

  EXPECT_EQ(gEvents, (std::vector<std::string>{"flush a", "flush b", "delete a", "notify second",
                                               "notify first"}));
  EXPECT_EQ(GPrefRegistry::GetEncoding(), nullptr);
  gEvents.clear();
  GPrefRegistry::Shutdown();  // nothing is left to flush or tell
  EXPECT_TRUE(gEvents.empty());
}

// The failing save stops the flushing, so "c" is never flushed, yet each owned module is deleted
// before the exception escapes. The listeners are not told then and remain registered, so the next
// Shutdown notifies them.
TEST_F(GPrefRegistryTest, FailedFlushDeletesOwnedModulesAndKeepsListeners) {
  LoggingListener listener("listener");
  GPrefRegistry::AddShutdownListener(&listener);
  GPrefRegistry::RegisterModule(1, new LoggingModule("a"), true);
  GPrefRegistry::RegisterModule(2, new LoggingModule("bad", true), true);
  GPrefRegistry::RegisterModule(3, new LoggingModule("c"), true);

  EXPECT_THROW(GPrefRegistry::Shutdown(), GSimpleException);
  EXPECT_EQ(gEvents, (std::vector<std::string>{"flush a", "flush bad", "delete a", "delete bad",
                                               "delete c"}));
  EXPECT_EQ(GPrefRegistry::GetEncoding(), nullptr);
  EXPECT_FALSE(GPrefRegistry::HasValue("S", "k"));

  gEvents.clear();
  GPrefRegistry::Shutdown();
  EXPECT_EQ(gEvents, (std::vector<std::string>{"notify listener"}));
}

TEST_F(GPrefRegistryTest, FeedsTheMeasurementUnitPreference) {
  // The unit is read from the General section through the registry; with no module registered the
  // answer is 0.
  EXPECT_EQ(GetCurrentMeasurementUnit(), 0);

  GPrefModule* prefs = Register(1, "General", "2", "2");
  EXPECT_EQ(GetCurrentMeasurementUnit(), 2);  // the older numbered form

  prefs->SetValue("General", "Unit", GString("cm"));
  EXPECT_EQ(GetCurrentMeasurementUnit(), 3);  // the name wins over the number
}

}  // namespace
