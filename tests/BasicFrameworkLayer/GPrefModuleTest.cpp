// Tests of the in-memory preference modules: values, the dirty flag, change
// brackets, the name lists and the memory module's stored state.
#include "GPrefModule.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "GArray.h"
#include "GBuffer.h"
#include "GEncoding.h"
#include "GString.h"

namespace {

class GPrefModuleTest : public ::testing::Test {};

// Converts a GString to a std::string through UTF-8 bytes; a buffer with no data gives an empty
// string instead of handing a null pointer to the string constructor.
std::string Text(const GString& value) {
  GBuffer bytes;
  value.GetBytes(bytes, GUTF8Encoding::Get());
  return std::string(bytes.GetData() != nullptr ? bytes.GetData() : "",
                     static_cast<size_t>(bytes.GetLength()));
}

// Copies each name by its byte length, so the names need no terminator; the order of the array is
// kept.
std::vector<std::string> Names(const GArray<GBuffer>& names) {
  std::vector<std::string> out;
  for (int i = 0; i < names.GetCount(); ++i) {
    out.emplace_back(names[i].GetData(), static_cast<size_t>(names[i].GetLength()));
  }
  return out;
}

// Only HasValue tells a stored empty value from a missing one, because GetValue returns an empty
// string both for the missing key and for the missing section.
TEST_F(GPrefModuleTest, TellsAnEmptyValueFromAnAbsentOne) {
  GPrefMemoryModule prefs;
  prefs.SetValue("General", "Empty", GString(""));

  EXPECT_TRUE(prefs.HasValue("General", "Empty"));
  EXPECT_TRUE(prefs.GetValue("General", "Empty").IsEmpty());
  EXPECT_FALSE(prefs.HasValue("General", "Missing"));
  EXPECT_FALSE(prefs.HasValue("Other", "Empty"));
  EXPECT_TRUE(prefs.GetValue("Other", "Empty").IsEmpty());
}

TEST_F(GPrefModuleTest, ReturnsValuesThatOutliveLaterChanges) {
  GPrefMemoryModule prefs;
  prefs.SetValue("S", "k", GString("first"));
  // The copy is taken before the overwrite, the 50 rounds of growth and the section removal, and
  // must still read "first" afterwards.
  const GString held = prefs.GetValue("S", "k");

  prefs.SetValue("S", "k", GString("second"));
  // Enough keys and sections to make both tables grow and move their entries.
  for (int i = 0; i < 50; ++i) {
    prefs.SetValue("S", GBuffer(i), GString(i));
    prefs.SetValue(GBuffer(i), "k", GString(i));
  }
  prefs.RemoveSection("S");

  EXPECT_EQ(Text(held), "first");
}

// Any change counts as dirty, even one that alters nothing; Flush clears the flag, as does
// SetDirty(false).
TEST_F(GPrefModuleTest, MarksEveryChangeDirty) {
  GPrefMemoryModule prefs;
  prefs.SetValue("S", "k", GString("v"));
  prefs.Flush();
  ASSERT_FALSE(prefs.IsDirty());

  prefs.SetValue("S", "k", GString("v"));  // the value already stored
  EXPECT_TRUE(prefs.IsDirty());
  prefs.Flush();

  prefs.RemoveKey("S", "absent");
  EXPECT_TRUE(prefs.IsDirty());
  // Removing a key that is absent must leave the section's other keys in place.
  EXPECT_EQ(Text(prefs.GetValue("S", "k")), "v");
  prefs.Flush();

  prefs.RemoveSection("absent");
  EXPECT_TRUE(prefs.IsDirty());
  prefs.SetDirty(false);
  EXPECT_FALSE(prefs.IsDirty());
}

// Brackets nest and only the outermost EndChange acts: it rolls back to the state at the outermost
// BeginChange unless some EndChange in the bracket passed true. An EndChange with no open bracket
// is ignored and is not held against later brackets.
TEST_F(GPrefModuleTest, RollsBackOrKeepsChangeBrackets) {
  enum Step { kBegin, kSet, kSetNoUndo, kEndKeep, kEndDrop };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    const char* value;  // expected value of S/k, which holds "old" beforehand
    bool dirty;
  };
  const Case cases[] = {
      {"dropped change", {kBegin, kSet, kEndDrop}, "old", false},
      {"kept change", {kBegin, kSet, kEndKeep}, "new", true},
      {"inner keep is sticky", {kBegin, kBegin, kSet, kEndKeep, kEndDrop}, "new", true},
      {"inner drop, outer keep", {kBegin, kBegin, kSet, kEndDrop, kEndKeep}, "new", true},
      {"inner bracket closes nothing", {kBegin, kBegin, kEndDrop, kSet, kEndDrop}, "old", false},
      {"no-undo value survives", {kBegin, kSetNoUndo, kEndDrop}, "new", true},
      {"stray end is harmless", {kEndKeep, kBegin, kSet, kEndDrop}, "old", false},
      {"stray ends do not pile up",
       {kEndDrop, kEndDrop, kBegin, kSet, kEndDrop, kSet},
       "new",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GPrefMemoryModule prefs;
    prefs.SetValue("S", "k", GString("old"));
    // The flag starts false, so a false expectation shows that rollback restores the dirty flag
    // too.
    prefs.SetDirty(false);
    for (Step step : c.steps) {
      switch (step) {
        case kBegin:
          prefs.BeginChange();
          break;
        case kSet:
          prefs.SetValue("S", "k", GString("new"));
          break;
        case kSetNoUndo:
          prefs.SetValueNoUndo("S", "k", GString("new"));
          break;
        case kEndKeep:
          prefs.EndChange(true);
          break;
        case kEndDrop:
          prefs.EndChange(false);
          break;
      }
    }
    EXPECT_EQ(Text(prefs.GetValue("S", "k")), c.value);
    EXPECT_EQ(prefs.IsDirty(), c.dirty);
  }
}

// Rollback undoes key additions, key removals and whole new sections, and puts back the dirty flag
// that was set when the bracket opened, whatever it was set to inside.
TEST_F(GPrefModuleTest, RollBackRestoresWholeSections) {
  GPrefMemoryModule prefs;
  prefs.SetValue("A", "a", GString("1"));
  prefs.SetDirty(true);

  prefs.BeginChange();
  prefs.SetValue("A", "b", GString("2"));
  prefs.SetValue("B", "x", GString("3"));
  prefs.RemoveKey("A", "a");
  prefs.SetDirty(false);
  prefs.EndChange(false);

  EXPECT_EQ(Text(prefs.GetValue("A", "a")), "1");
  EXPECT_FALSE(prefs.HasValue("A", "b"));
  EXPECT_FALSE(prefs.HasValue("B", "x"));
  EXPECT_TRUE(prefs.IsDirty());  // as it was when the bracket opened
}

TEST_F(GPrefModuleTest, AppendsNamesInSlotOrder) {
  GPrefMemoryModule prefs;
  // "b" and "a" are inserted in this order; their 7-slot homes put "a" first.
  prefs.SetValue("b", "y", GString("1"));
  prefs.SetValue("a", "x", GString("1"));
  prefs.SetValue("a", "w", GString("1"));

  GArray<GBuffer> names;
  names.InsertAt(0, GBuffer("kept"));
  // The names are added after the array's existing "kept" entry, not in place of it.
  prefs.GetSectionNames(names);
  EXPECT_EQ(Names(names), (std::vector<std::string>{"kept", "a", "b"}));

  GArray<GBuffer> keys;
  prefs.GetKeyNames("a", keys);
  // An absent section adds no names and leaves the keys already gathered.
  prefs.GetKeyNames("absent", keys);
  EXPECT_EQ(Names(keys), (std::vector<std::string>{"w", "x"}));
}

TEST_F(GPrefModuleTest, CopiesASectionIntoAClearedTable) {
  GPrefMemoryModule prefs;
  prefs.SetValue("S", "k", GString("v"));

  GPrefSection out;
  out.Insert("stale", GString("x"));
  // GetSection clears the target before copying, so "stale" is gone and exactly one entry remains.
  prefs.GetSection("S", out);
  EXPECT_EQ(out.GetCount(), 1);
  ASSERT_NE(out.FindValue("k"), nullptr);
  EXPECT_EQ(Text(*out.FindValue("k")), "v");

  // For an absent section the target is still cleared and stays empty.
  prefs.GetSection("absent", out);
  EXPECT_EQ(out.GetCount(), 0);
}

// Records the values that reach SetValue.
class RecordingModule : public GPrefMemoryModule {
 public:
  // Counts each call, then stores the value through the base class so the module still works as
  // usual.
  void SetValue(const GBuffer& section, const GBuffer& key, const GString& value) override {
    ++calls;
    GPrefMemoryModule::SetValue(section, key, value);
  }
  int calls = 0;
};

TEST_F(GPrefModuleTest, MergesThroughTheVirtualSetter) {
  GPrefMemoryModule source;
  source.SetValue("A", "a", GString("1"));
  source.SetValue("A", "b", GString("2"));
  source.SetValue("B", "c", GString("3"));

  RecordingModule target;
  target.SetValue("A", "a", GString("old"));
  // Resets the count so only the calls made by Merge are counted.
  target.calls = 0;
  target.Merge(source);

  // Merge stores each of the three source values through the virtual setter, including the one
  // that overwrites "old".
  EXPECT_EQ(target.calls, 3);
  EXPECT_EQ(Text(target.GetValue("A", "a")), "1");
  EXPECT_EQ(Text(target.GetValue("B", "c")), "3");
}

TEST_F(GPrefModuleTest, MemoryModuleReloadsItsStoredState) {
  GPrefMemoryModule prefs;
  prefs.SetValue("S", "a", GString("1"));
  // Nothing has been flushed yet, so Reload empties the module and leaves it clean.
  prefs.Reload();
  EXPECT_FALSE(prefs.HasValue("S", "a"));
  EXPECT_FALSE(prefs.IsDirty());

  prefs.SetValue("S", "a", GString("1"));
  prefs.Flush();
  prefs.SetValue("S", "b", GString("2"));
  // Reload goes back to the state stored by the last Flush, so "b", set afterwards, is dropped.
  prefs.Reload();
  EXPECT_TRUE(prefs.HasValue("S", "a"));
  EXPECT_FALSE(prefs.HasValue("S", "b"));

  // A clean module's Save stores nothing.
  prefs.SetValue("S", "c", GString("3"));
  prefs.SetDirty(false);
  prefs.Flush();
  // Reload returns to the earlier stored state, which never held "c".
  prefs.Reload();
  EXPECT_FALSE(prefs.HasValue("S", "c"));
}

TEST_F(GPrefModuleTest, HoldsAReferenceToItsEncoding) {
  // A private encoding object lives exactly as long as its references.
  auto* encoding = new GUTF8Encoding;
  // The test takes its own reference before the module gets the object.
  encoding->AddRef();
  {
    GPrefMemoryModule prefs;
    prefs.SetEncoding(encoding);
    // Setting the same encoding a second time must not lose the module's reference.
    prefs.SetEncoding(encoding);
    EXPECT_EQ(prefs.GetEncoding(), encoding);
  }
  // Only the test's own reference is left: this release deletes it (ASan
  // reports a double free or a leak otherwise).
  encoding->Release();
}

}  // namespace
