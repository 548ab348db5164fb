/*
 * Checks GArray and GArrayIterator together: capacity growth on insert and append, range checks on
 * removal, inserts and appends whose source lies inside the array itself, element moves done by
 * construction, and deletion of owned pointers. The iterator tests change the array during a walk,
 * forward, backward and at random. They check that the walker neither skips nor repeats elements,
 * and that it stops once the array is destroyed. Helpers turn char arrays into strings, so one
 * assertion compares the whole content.
 */
#include "GArray.h"

#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "GBuffer.h"
#include "TestAnchored.h"

namespace {

using test::Anchored;

// Reads GetCount bytes from GetData as one string, so a comparison covers the whole content in
// order.
std::string Letters(const GArray<char>& array) {
  return std::string(array.GetData(), static_cast<size_t>(array.GetCount()));
}

// Inserting at GetCount appends, so the element order follows the text.
GArray<char> MakeLetters(const char* letters) {
  GArray<char> array;
  for (const char* p = letters; *p != '\0'; ++p)
    array.InsertAt(array.GetCount(), *p);
  return array;
}

// Walks array forward and calls act(iterator) at every element; returns the
// visited letters.
template <class Act>
std::string Walk(GArray<char>& array, Act act) {
  std::string visited;
  for (GArrayIterator<char> it(array); it.Next();) {
    visited += it.Get();
    act(it);
  }
  return visited;
}

}  // namespace

TEST(GArrayTest, DoublesWhenInsertingAndGrowsOnceWhenAppending) {
  GArray<int> inserted;
  EXPECT_EQ(inserted.GetCapacity(), 0);
  EXPECT_EQ(inserted.GetData(), nullptr);
  // Each insert at 0 grows the array only when it is full: 0 becomes 2 on the first insert and
  // stays 2 on the second, becomes 4 on the third and stays 4, then becomes 8 on the fifth,
  // doubling each time.
  const int capacities[] = {2, 2, 4, 4, 8};
  for (int i = 0; i < 5; ++i) {
    inserted.InsertAt(0, i);
    EXPECT_EQ(inserted.GetCapacity(), capacities[i]) << i;
  }
  // Inserting 0..4 at the front leaves them reversed, with 4 first and 0 last.
  EXPECT_EQ(inserted[0], 4);
  EXPECT_EQ(inserted[4], 0);

  const int items[] = {1, 2, 3, 4, 5};
  GArray<int> appended;
  // Appending 5 items to an empty array sizes it to exactly 5; one more item then doubles it to 10
  // in a single growth.
  appended.Append(items, 5);
  EXPECT_EQ(appended.GetCapacity(), 5);
  appended.Append(items, 1);
  EXPECT_EQ(appended.GetCapacity(), 10);
  EXPECT_EQ(appended.GetCount(), 6);
  // A count of zero or a negative count appends nothing.
  appended.Append(items, 0);
  appended.Append(items, -3);
  EXPECT_EQ(appended.GetCount(), 6);
}

TEST(GArrayTest, RemovesOnlyIndexesInRange) {
  GArray<char> array = MakeLetters("abc");
  // Indexes -1 and 3 lie outside "abc" and are ignored.
  array.RemoveAt(-1);
  array.RemoveAt(3);
  EXPECT_EQ(Letters(array), "abc");
  array.RemoveAt(1);
  EXPECT_EQ(Letters(array), "ac");
}

TEST(GArrayTest, WalksOnCorrectlyWhileChanged) {
  struct Case {
    const char* name;
    void (*act)(GArrayIterator<char>&, GArray<char>&);
    const char* visited;
    const char* after;
  };
  // Each case changes "abc" when the walker stands on a given letter; visited lists what the walk
  // saw and after lists the final contents. Insertions at or before the walker's index land behind
  // it and are not visited, while insertions after it are. An element removed before the walker
  // reaches it is never visited.
  const Case cases[] = {
      {"remove current",
       [](GArrayIterator<char>& it, GArray<char>& a) {
         if (it.Get() == 'b')
           a.RemoveAt(it.GetIndex());
       },
       "abc", "ac"},
      {"remove earlier",
       [](GArrayIterator<char>& it, GArray<char>& a) {
         if (it.Get() == 'b')
           a.RemoveAt(0);
       },
       "abc", "bc"},
      {"remove later",
       [](GArrayIterator<char>& it, GArray<char>& a) {
         if (it.Get() == 'a')
           a.RemoveAt(1);
       },
       "ac", "ac"},
      {"insert at current",
       [](GArrayIterator<char>& it, GArray<char>& a) {
         if (it.Get() == 'b')
           a.InsertAt(it.GetIndex(), 'x');
       },
       "abc", "axbc"},
      {"insert after current",
       [](GArrayIterator<char>& it, GArray<char>& a) {
         if (it.Get() == 'b')
           a.InsertAt(it.GetIndex() + 1, 'x');
       },
       "abxc", "abxc"},
      {"insert in place of removed",
       [](GArrayIterator<char>& it, GArray<char>& a) {
         // After RemoveAt the walker's index names the hole; inserting there puts x behind the
         // walker, so the walk goes on to c.
         if (it.Get() != 'b')
           return;
         const int index = it.GetIndex();
         a.RemoveAt(index);
         a.InsertAt(index, 'x');
       },
       "abc", "axc"},
      {"remove all",
       [](GArrayIterator<char>&, GArray<char>& a) {
         // Clearing the array while the walker is on a ends the walk at once, so only a is
         // visited.
         while (a.GetCount() > 0)
           a.RemoveAt(a.GetCount() - 1);
       },
       "a", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GArray<char> array = MakeLetters("abc");
    EXPECT_EQ(Walk(array, [&](GArrayIterator<char>& it) { c.act(it, array); }), c.visited);
    EXPECT_EQ(Letters(array), c.after);
  }
}

TEST(GArrayTest, WalksBackwardWhileChanged) {
  GArray<char> array = MakeLetters("abcd");
  std::string visited;
  // The second argument starts the walk at the last element.
  for (GArrayIterator<char> it(array, true); it.Next();) {
    visited += it.Get();
    if (it.Get() == 'c')
      array.RemoveAt(it.GetIndex());
    if (it.Get() == 'b')
      array.InsertAt(0, 'x');
  }
  EXPECT_EQ(visited, "dcbax");  // x lies ahead of a backward walk
  EXPECT_EQ(Letters(array), "xabd");
}

TEST(GArrayTest, NeitherSkipsNorRepeatsUnderRandomEdits) {
  // The fixed seed makes every round reproducible.
  std::mt19937 random(2024);
  for (int round = 0; round < 50; ++round) {
    GArray<int> array;
    int nextId = 0;
    for (; nextId < 20; ++nextId)
      array.InsertAt(nextId, nextId);
    std::set<int> visited;
    // Only the original 20 ids and insertions ahead of the walker must be seen; ids removed before
    // their turn are excused at the end.
    std::set<int> mustVisit(array.GetData(), array.GetData() + array.GetCount());
    std::set<int> removed;
    for (GArrayIterator<int> it(array); it.Next();) {
      // insert returns false for an id already in the set, which means the element was visited
      // twice.
      ASSERT_TRUE(visited.insert(it.Get()).second) << "visited twice: " << it.Get();
      for (int edits = static_cast<int>(random() % 3); edits > 0; --edits) {
        if (random() % 2 == 0 && array.GetCount() > 0) {
          const int index = static_cast<int>(random() % static_cast<unsigned>(array.GetCount()));
          removed.insert(array[index]);
          array.RemoveAt(index);
        } else {
          const int index =
              static_cast<int>(random() % static_cast<unsigned>(array.GetCount() + 1));
          // Behind the walker unless placed after its position (and after the
          // hole of a removed current element).
          const int limit =
              it.GetIndex() + (it.GetState() == GArrayIterator<int>::kCurrentRemoved ? 1 : 0);
          // Only insertions strictly past limit must be visited. When the current element was
          // removed, its index already names the next element, so the limit moves one further.
          // Insertions at or below the limit are not checked either way.
          if (index > limit)
            mustVisit.insert(nextId);
          array.InsertAt(index, nextId++);
        }
      }
    }
    for (int id : mustVisit) {
      if (removed.count(id) == 0) {
        EXPECT_EQ(visited.count(id), 1u) << "skipped " << id;
      }
    }
  }
}

TEST(GArrayTest, EndsWalkWhenArrayIsDestroyed) {
  auto array = std::make_unique<GArray<char>>(MakeLetters("abc"));
  GArrayIterator<char> outer(*array);
  ASSERT_TRUE(outer.Next());
  {
    GArrayIterator<char> inner(*array);
    ASSERT_TRUE(inner.Next());
    // Destroying the array while both iterators are live must end both walks: inner reports
    // kArrayDestroyed, and outer's next Next fails with its index reset to -1.
    array.reset();
    EXPECT_EQ(inner.GetState(), GArrayIterator<char>::kArrayDestroyed);
    EXPECT_FALSE(inner.Next());
  }
  EXPECT_FALSE(outer.Next());
  EXPECT_EQ(outer.GetIndex(), -1);
}

TEST(GArrayTest, InsertsItsOwnElements) {
  GArray<GBuffer> full;
  for (const char* text : {"zero", "one"})
    full.InsertAt(full.GetCount(), GBuffer(text));
  // With count equal to capacity the insert must grow, while its argument refers into the old
  // block, so that block has to stay alive until the copy is made.
  ASSERT_EQ(full.GetCount(), full.GetCapacity());
  full.InsertAt(0, full[1]);  // grows: the old block goes last
  EXPECT_STREQ(full[0].CString(), "one");

  GArray<GBuffer> roomy;
  for (const char* text : {"a", "b", "c"})
    roomy.InsertAt(roomy.GetCount(), GBuffer(text));
  ASSERT_LT(roomy.GetCount(), roomy.GetCapacity());
  // No growth here: shifting up moves c to index 3 before the copy, and the expected result shows
  // that the inserted value is still "c".
  roomy.InsertAt(0, roomy[2]);  // "c" moves up before it is copied
  EXPECT_STREQ(roomy[0].CString(), "c");
  EXPECT_STREQ(roomy[3].CString(), "c");

  GArray<GBuffer> appended;
  for (const char* text : {"x", "y", "z"})
    appended.InsertAt(appended.GetCount(), GBuffer(text));
  // Traced contents: xyz, then xyzxyz after appending itself, then xyzxyzyz after appending y and
  // z, then the first three items appended while a walker is open.
  appended.Append(appended.GetData(), appended.GetCount());  // grows
  appended.Append(appended.GetData() + 1, 2);                // fits
  {
    GArrayIterator<GBuffer> walker(appended);
    appended.Append(appended.GetData(), 3);  // one insertion per item
  }
  std::string all;
  for (int i = 0; i < appended.GetCount(); ++i)
    all += appended[i].CString();
  // "xyz" + "xyz" + "yz" + "xyz".
  EXPECT_EQ(all, "xyzxyzyzxyz");
}

TEST(GArrayTest, MovesElementsByConstruction) {
  {
    GArray<Anchored> array;
    // Inserting at i/2 puts each new value mid-array, so most inserts shift existing elements.
    for (int i = 0; i < 20; ++i)
      array.InsertAt(i / 2, Anchored(i));
    array.RemoveAt(3);
    array.RemoveAt(0);
    GArray<Anchored> copy(array);
    copy = array;
    // Self-assignment must leave copy intact.
    copy = copy;
    GArray<Anchored> moved(std::move(copy));
    EXPECT_EQ(moved.GetCount(), 18);
    // array and moved hold 18 each (20 inserted, 2 removed), so 36 live objects means the
    // moved-from copy holds none.
    EXPECT_EQ(Anchored::live, 36);
    for (int i = 0; i < moved.GetCount(); ++i) {
      // self equals the element's own address only if each element was built by a constructor at
      // its slot, not copied byte by byte.
      EXPECT_EQ(array[i].self, &array[i]) << i;
      EXPECT_EQ(moved[i].self, &moved[i]) << i;
      EXPECT_EQ(moved[i].value, array[i].value) << i;
    }
  }
  EXPECT_EQ(Anchored::live, 0);
}

TEST(GArrayTest, DeletesOwnedObjects) {
  GArray<Anchored*> owned;
  for (int i = 0; i < 3; ++i)
    owned.InsertAt(i, new Anchored(i));
  // DeleteAll must cope with a null entry among the pointers it deletes.
  owned.InsertAt(1, nullptr);
  EXPECT_EQ(Anchored::live, 3);
  owned.DeleteAll();
  EXPECT_EQ(owned.GetCount(), 0);
  EXPECT_EQ(Anchored::live, 0);
}

TEST(GArrayTest, MovesWalkersWithTheArray) {
  GArray<char> source = MakeLetters("ab");
  GArrayIterator<char> it(source);
  ASSERT_TRUE(it.Next());
  GArray<char> target(std::move(source));
  // The iterator was created on source but follows the array into target: removing its current a
  // there lets the next step yield b.
  target.RemoveAt(0);
  EXPECT_TRUE(it.Next());
  EXPECT_EQ(it.Get(), 'b');
}
