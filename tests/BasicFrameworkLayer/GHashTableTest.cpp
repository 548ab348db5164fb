/*
 * Exercises GHashTable, an open-addressing table in which each key's home slot is its hash modulo
 * the capacity. Colliding keys move forward to the next free slot, wrapping past the last one, and
 * each slot's control word counts the keys whose home it is. The tests inspect the layout through
 * accessors for occupancy, keys, home counts and control words. ExpectConsistent recomputes those
 * counts after edits. Other tests cover growth at three quarters load, growth that throws during a
 * copy, deep copies and assignment, and a randomized comparison with std::map.
 */
#include "GHashTable.h"

#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "GBuffer.h"
#include "TestAnchored.h"

namespace {

using test::Anchored;

using IntTable = GHashTable<unsigned, int>;

// Recomputes every home count from the stored keys and checks them against the
// control words, and the count against the occupied slots.
template <class Table, class Hash>
void ExpectConsistent(const Table& table, Hash hash) {
  // homes[i] counts the stored keys whose hash modulo the capacity is i, which the control words
  // must match.
  std::vector<int> homes(static_cast<size_t>(table.GetCapacity()), 0);
  int occupied = 0;
  for (int i = 0; i < table.GetCapacity(); ++i) {
    if (!table.IsOccupied(i))
      continue;
    ++occupied;
    ++homes[hash(table.KeyAt(i)) % static_cast<unsigned>(table.GetCapacity())];
  }
  EXPECT_EQ(occupied, table.GetCount());
  for (int i = 0; i < table.GetCapacity(); ++i) {
    // ASSERT stops at the first mismatching slot but returns only from this helper, not from the
    // calling test.
    ASSERT_EQ(table.GetHomeCount(i), homes[static_cast<size_t>(i)]) << "slot " << i;
  }
}

// A value whose copy fails on demand and which has no non-throwing move, so
// growth has to copy it.
struct FragileCopy {
  // A shared budget of copies; each copy spends one, and the copy that takes it below zero throws.
  static inline int copiesLeft = 1 << 30;
  explicit FragileCopy(int v) : value(v) {}
  FragileCopy(const FragileCopy& other) : value(other.value) {
    if (--copiesLeft < 0)
      throw std::runtime_error("copy failed");
  }
  FragileCopy& operator=(const FragileCopy&) = default;
  int value;
};

}  // namespace

TEST(GHashTableTest, PicksPrimeSizes) {
  const std::pair<int, int> cases[] = {{-5, 7},          {0, 7},          {7, 7},
                                       {8, 13},          {43853, 43853},  {43854, 87706},
                                       {100000, 175412}, {175412, 175412}};
  // NextHashSize gives the smallest listed size at or above n: negatives and 0 give 7, 8 gives 13,
  // and 43854 jumps to 87706.
  for (auto [n, size] : cases) {
    SCOPED_TRACE(n);
    EXPECT_EQ(NextHashSize(n), size);
  }
}

TEST(GHashTableTest, GrowsRightAfterReachingThreeQuarters) {
  IntTable table;
  EXPECT_EQ(table.GetCapacity(), 7);
  struct Step {
    unsigned insertions;
    int capacity;
  };
  // Growth fires when the count reaches the floor of three quarters of the capacity: 7 becomes 23
  // at 5 keys, 23 becomes 67 at 17, and 67 becomes 173 at 50.
  const Step steps[] = {{4, 7}, {5, 23}, {16, 23}, {17, 67}, {49, 67}, {50, 173}};
  unsigned inserted = 0;
  for (const Step& step : steps) {
    for (; inserted < step.insertions; ++inserted)
      table.Insert(inserted * 7919u, int(inserted));
    SCOPED_TRACE(step.insertions);
    EXPECT_EQ(table.GetCapacity(), step.capacity);
    EXPECT_EQ(table.GetCount(), int(step.insertions));
    for (unsigned k = 0; k < inserted; ++k) {
      const int* value = table.FindValue(k * 7919u);
      ASSERT_NE(value, nullptr) << k;
      EXPECT_EQ(*value, int(k));
    }
    ExpectConsistent(table, [](unsigned k) { return k; });
  }
}

TEST(GHashTableTest, KeepsHomeCountsAcrossCollisionsAndRemoval) {
  IntTable table;
  table.Insert(3, 30);
  table.Insert(10, 100);  // home 3 as well
  int slot = -1;
  // Find returns the home slot and sets slot to the key's actual position: key 10 also has home 3
  // and sits at 4.
  EXPECT_EQ(table.Find(3, slot), 3);
  EXPECT_EQ(slot, 3);
  EXPECT_EQ(table.Find(10, slot), 3);
  EXPECT_EQ(slot, 4);
  EXPECT_EQ(table.GetHomeCount(3), 2);

  // Removing key 3 frees slot 3 without moving key 10 back, and home 3's count drops to 1.
  table.Remove(3);
  EXPECT_FALSE(table.IsOccupied(3));
  EXPECT_EQ(table.GetHomeCount(3), 1);
  EXPECT_EQ(table.Find(10, slot), 3);
  EXPECT_EQ(slot, 4);
  // For an absent key, FindSlot returns the complemented home and sets slot to the free slot an
  // insert would use; here 17 % 7 = 3 reuses the freed slot.
  EXPECT_EQ(table.FindSlot(17, slot), ~3);
  EXPECT_EQ(slot, 3);

  table.Insert(17, 170);
  EXPECT_EQ(table.Find(17, slot), 3);
  EXPECT_EQ(slot, 3);
  EXPECT_EQ(table.GetHomeCount(3), 2);
  EXPECT_EQ(table.GetCount(), 2);
}

TEST(GHashTableTest, FindsKeysPushedPastOtherHomes) {
  IntTable table;
  table.Insert(3, 1);
  table.Insert(10, 2);  // slot 4
  table.Insert(4, 3);   // home 4 is taken by 10: slot 5
  int slot = -1;
  EXPECT_EQ(table.Find(4, slot), 4);
  EXPECT_EQ(slot, 5);
  EXPECT_EQ(table.ValueAt(slot), 3);
  // The search stops once it has seen as many keys for home 4 as its count (one, key 4 at slot 5),
  // so it never scans the whole run.
  EXPECT_EQ(table.Find(11, slot), -1);  // home 4, its one key seen at 5
  EXPECT_EQ(table.Find(6, slot), -1);   // free home without keys
  // The free slot for 11 is 6, the first one past the run of slots 3 to 5.
  EXPECT_EQ(table.FindSlot(11, slot), ~4);
  EXPECT_EQ(slot, 6);

  // A run from the last slot wraps to slot 0.
  IntTable wrapping;
  wrapping.Insert(6, 1);
  wrapping.Insert(13, 2);
  // Key 6 fills slot 6, so 13, whose home is also 6, wraps to slot 0.
  EXPECT_EQ(wrapping.Find(13, slot), 6);
  EXPECT_EQ(slot, 0);
}

TEST(GHashTableTest, HashesSignedKeysZeroExtended) {
  GHashTable<int, int> table;
  table.Insert(-1, 9);  // 0xffffffff % 7 = 3
  int slot = -1;
  EXPECT_EQ(table.Find(-1, slot), 3);
  EXPECT_EQ(table.ValueAt(slot), 9);
}

TEST(GHashTableTest, ReplacesValueOfExistingKey) {
  GHashTable<GBuffer, GBuffer> table;
  table.Insert(GBuffer("key"), GBuffer("one"));
  table.Insert(GBuffer("key"), GBuffer("two"));
  EXPECT_EQ(table.GetCount(), 1);
  ASSERT_NE(table.FindValue(GBuffer("key")), nullptr);
  EXPECT_STREQ(table.FindValue(GBuffer("key"))->CString(), "two");
  table.Remove(GBuffer("absent"));
  EXPECT_EQ(table.GetCount(), 1);
}

TEST(GHashTableTest, ClearsEveryControlWord) {
  IntTable table;
  for (unsigned k = 0; k < 16; ++k)
    table.Insert(k * 23u, 0);  // all share home 0
  const int capacity = table.GetCapacity();
  table.Clear();
  EXPECT_EQ(table.GetCount(), 0);
  EXPECT_EQ(table.GetCapacity(), capacity);
  for (int i = 0; i < capacity; ++i)
    EXPECT_EQ(table.GetControlWord(i), 0u) << i;
  table.Insert(5, 1);
  EXPECT_NE(table.FindValue(5), nullptr);
}

TEST(GHashTableTest, TellsSwappedPairKeysApart) {
  using Key = std::pair<GBuffer, GBuffer>;
  GHashTable<Key, int> table;
  const Key ab{GBuffer("a"), GBuffer("b")};
  const Key ba{GBuffer("b"), GBuffer("a")};
  // The pair hash is symmetric, so both keys share a home and only the key comparison tells them
  // apart.
  EXPECT_EQ(GHashTraits<Key>::Hash(ab), GHashTraits<Key>::Hash(ba));
  table.Insert(ab, 1);
  table.Insert(ba, 2);
  EXPECT_EQ(table.GetCount(), 2);
  EXPECT_EQ(*table.FindValue(ab), 1);
  EXPECT_EQ(*table.FindValue(ba), 2);
}

TEST(GHashTableTest, MatchesAModelUnderRandomEdits) {
  GHashTable<GBuffer, int> table;
  std::map<std::string, int> model;
  std::mt19937 random(12345);
  for (int step = 0; step < 20000; ++step) {
    const std::string key = "k" + std::to_string(random() % 300);
    const GBuffer bytes(key.data(), static_cast<int>(key.size()));
    // About two thirds of the steps insert or replace and one third remove, over 300 possible
    // keys.
    switch (random() % 3) {
      case 0:
      case 1:
        table.Insert(bytes, step);
        model[key] = step;
        break;
      default:
        table.Remove(bytes);
        model.erase(key);
        break;
    }
    if (step % 1000 == 999) {
      ExpectConsistent(table, [](const GBuffer& k) { return k.Hash(); });
    }
  }
  ASSERT_EQ(table.GetCount(), static_cast<int>(model.size()));
  for (int k = 0; k < 300; ++k) {
    const std::string key = "k" + std::to_string(k);
    const int* value = table.FindValue(GBuffer(key.data(), static_cast<int>(key.size())));
    auto it = model.find(key);
    if (it == model.end()) {
      EXPECT_EQ(value, nullptr) << key;
    } else {
      ASSERT_NE(value, nullptr) << key;
      EXPECT_EQ(*value, it->second) << key;
    }
  }
}

TEST(GHashTableTest, MovesEntriesByConstructionWhenGrowing) {
  {
    GHashTable<GBuffer, Anchored> table;
    for (int i = 0; i < 200; ++i)
      table.Insert(GBuffer(i), Anchored(i));
    // All 200 values stay at home through several growths; afterwards, removing 100 keys and
    // destroying the table leave no Anchored object alive.
    EXPECT_EQ(Anchored::live, 200);
    table.ForEach([](const GBuffer& key, const Anchored& value) {
      EXPECT_TRUE(value.AtHome());
      EXPECT_EQ(key.ToInt(), value.value);
    });
    for (int i = 0; i < 200; i += 2)
      table.Remove(GBuffer(i));
    EXPECT_EQ(Anchored::live, 100);
  }
  EXPECT_EQ(Anchored::live, 0);
}

TEST(GHashTableTest, KeepsOldEntriesWhenGrowthFails) {
  GHashTable<unsigned, FragileCopy> table;
  for (unsigned k = 0; k < 4; ++k)
    table.Insert(k, FragileCopy(int(k)));
  // The fifth insert reaches the growth threshold, and the third copy made during growth throws.
  // The table keeps capacity 7 with all five keys, so the new entry is stored before growth and a
  // failed growth leaves the old slots intact.
  FragileCopy::copiesLeft = 3;  // the new value's copy and two growth copies succeed
  EXPECT_THROW(table.Insert(4, FragileCopy(4)), std::runtime_error);
  FragileCopy::copiesLeft = 1 << 30;
  EXPECT_EQ(table.GetCapacity(), 7);
  EXPECT_EQ(table.GetCount(), 5);
  for (unsigned k = 0; k < 5; ++k) {
    ASSERT_NE(table.FindValue(k), nullptr) << k;
    EXPECT_EQ(table.FindValue(k)->value, int(k));
  }
  // The sixth insert retries growth, which now succeeds and gives capacity 23.
  table.Insert(5, FragileCopy(5));
  EXPECT_EQ(table.GetCapacity(), 23);
}

TEST(GHashTableTest, CopiesKeepTheSlotLayout) {
  GHashTable<unsigned, GBuffer> table;
  // Keys 3, 10, 4 and 17 fill slots 3 to 6; removing 10 leaves a hole at slot 4 that the copy must
  // reproduce exactly.
  for (unsigned k : {3u, 10u, 4u, 17u})
    table.Insert(k, GBuffer(int(k)));
  table.Remove(10);
  GHashTable<unsigned, GBuffer> copy(table);
  for (int i = 0; i < table.GetCapacity(); ++i) {
    ASSERT_EQ(copy.GetControlWord(i), table.GetControlWord(i)) << i;
    if (table.IsOccupied(i)) {
      EXPECT_EQ(copy.ValueAt(i), table.ValueAt(i));
    }
  }
  // Changing the copy leaves the original's value untouched, so the copy is deep.
  copy.Insert(3, GBuffer("changed"));
  EXPECT_STREQ(table.FindValue(3)->CString(), "3");

  GHashTable<unsigned, GBuffer> assigned;
  for (unsigned k = 0; k < 30; ++k)
    assigned.Insert(k, GBuffer("x"));
  assigned.BeginWalk();
  // Assignment replaces capacity and contents with the source's (7 and 3) but keeps the walk count
  // of 1 that BeginWalk set.
  assigned = table;
  EXPECT_EQ(assigned.GetCapacity(), 7);
  EXPECT_EQ(assigned.GetCount(), 3);
  EXPECT_EQ(assigned.GetWalkCount(), 1);
  // Self-assignment leaves the contents readable.
  assigned = assigned;
  EXPECT_STREQ(assigned.FindValue(17)->CString(), "17");
}

TEST(GHashTableTest, HoldsTablesAsValues) {
  // With 20 sections the outer table grows past 7 and 23 slots, so nested tables must survive
  // being moved during growth.
  GHashTable<GBuffer, GHashTable<GBuffer, GBuffer>> sections;
  for (int s = 0; s < 20; ++s) {
    GHashTable<GBuffer, GBuffer> section;
    for (int k = 0; k < 10; ++k)
      section.Insert(GBuffer(k), GBuffer(s * 100 + k));
    sections.Insert(GBuffer(s), section);
  }
  for (int s = 0; s < 20; ++s) {
    auto* section = sections.FindValue(GBuffer(s));
    ASSERT_NE(section, nullptr);
    EXPECT_EQ(section->FindValue(GBuffer(7))->ToInt(), s * 100 + 7);
  }
}
