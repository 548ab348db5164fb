#include "GException.h"

#include <new>

#include <gtest/gtest.h>

TEST(GExceptionTest, CarriesItsCodeThroughCopiesAndBaseReferences) {
  try {
    throw GSimpleException(40202);
  } catch (const GException& e) {
    const GException copy(e);
    EXPECT_EQ(copy.GetCode(), 40202);
    EXPECT_STRNE(e.what(), "");
  }
}

TEST(GExceptionTest, MemoryExceptionIsCaughtAsBadAllocAndAsGException) {
  try {
    throw GMemoryException();
  } catch (const std::bad_alloc& e) {
    const auto* framework = dynamic_cast<const GException*>(&e);
    ASSERT_NE(framework, nullptr);
    EXPECT_EQ(framework->GetCode(), 2451);
  }
  EXPECT_THROW(throw GMemoryException(), GException);
}
