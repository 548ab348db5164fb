/*
 * Checks at compile time that a class deriving privately from GNonCopyable can be neither copied
 * nor copy-assigned, yet can still be default-constructed.
 */
#include "GNonCopyable.h"

#include <type_traits>

#include <gtest/gtest.h>

namespace {
class Owned : GNonCopyable {};
}  // namespace

TEST(GNonCopyableTest, ForbidsCopyButAllowsConstruction) {
  static_assert(!std::is_copy_constructible_v<Owned>);
  static_assert(!std::is_copy_assignable_v<Owned>);
  Owned owned;
  (void)owned;
  SUCCEED();
}
