/*
 * Tests the reference-counted GSharedPtr: copies share one object, Reset and Release drop only
 * this holder's reference, and the object is deleted once when the last holder lets go. The global
 * deletions counter, zeroed in SetUp, counts destructor runs.
 */
#include "GSharedPtr.h"

#include <vector>

#include <gtest/gtest.h>

namespace {

int deletions = 0;

struct Base {
  // The virtual destructor lets deletion through a GSharedPtr<Base> run Tracked's destructor.
  virtual ~Base() = default;
};

struct Tracked : Base {
  explicit Tracked(int v) : value(v) {}
  ~Tracked() override { ++deletions; }
  int value;
};

class GSharedPtrTest : public ::testing::Test {
 protected:
  void SetUp() override { deletions = 0; }
};

}  // namespace

TEST_F(GSharedPtrTest, DeletesTheObjectOnceWithItsLastHolder) {
  GSharedPtr<Tracked> first;
  first.Reset(new Tracked(5));
  {
    std::vector<GSharedPtr<Tracked>> holders(3, first);
    EXPECT_EQ(holders[2]->value, 5);
    EXPECT_EQ(holders[1].Get(), first.Get());
  }
  // The three copies went out of scope, but first still holds the object.
  EXPECT_EQ(deletions, 0);
  first.Release();
  EXPECT_EQ(deletions, 1);
  EXPECT_EQ(first.Get(), nullptr);
}

TEST_F(GSharedPtrTest, DeletesPolymorphicObjectsThroughTheirDestructor) {
  GSharedPtr<Base> pointer;
  pointer.Reset(new Tracked(1));
  pointer.Reset(nullptr);
  EXPECT_EQ(deletions, 1);
  EXPECT_FALSE(pointer);
}

TEST_F(GSharedPtrTest, ReleaseEmptiesThisHolderEvenWhenOthersRemain) {
  GSharedPtr<Tracked> a;
  a.Reset(new Tracked(1));
  GSharedPtr<Tracked> b(a);
  a.Release();
  EXPECT_EQ(a.Get(), nullptr);
  EXPECT_EQ(deletions, 0);
  a.Release();  // a second release must not drop b's reference
  EXPECT_EQ(deletions, 0);
  EXPECT_EQ(b->value, 1);
}

TEST_F(GSharedPtrTest, AssignmentReleasesTheOldObjectAndSharesTheNew) {
  GSharedPtr<Tracked> a;
  GSharedPtr<Tracked> b;
  a.Reset(new Tracked(1));
  b.Reset(new Tracked(2));
  a = b;
  // Object 1 lost its only holder when a took b's object.
  EXPECT_EQ(deletions, 1);
  EXPECT_EQ(a->value, 2);

  a = a;  // self-assignment keeps the object
  b.Release();
  EXPECT_EQ(deletions, 1);
  EXPECT_EQ(a->value, 2);

  GSharedPtr<Tracked> empty;
  a = empty;
  // Once b was released, a was the last holder of object 2, so emptying it deletes the object.
  EXPECT_EQ(deletions, 2);
  EXPECT_FALSE(a);
}
