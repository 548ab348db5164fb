/*
 * Checks GException and its subclasses: codes that survive copies and catches by base reference,
 * texts looked up from the registered string tables, and the location prefix. Each exception takes
 * that prefix from the thread's open GExceptionLocation at the moment it is built. The fixture
 * reloads the tables before each test and keeps one path, /f, to serve as the context.
 */
#include "GException.h"

#include <memory>
#include <new>
#include <string>

#include <gtest/gtest.h>

#include "GBuffer.h"
#include "GEncoding.h"
#include "GExceptionLocation.h"
#include "GFrameworkStrings.h"
#include "GMessage.h"
#include "GPathName.h"
#include "GString.h"
#include "TestText.h"

namespace {

using test::Utf8;

class GExceptionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GStringTable::ClearAll();
    GStringTable::InitDefaultTables();
    RegisterExceptionStrings();
    path_ = GPathName("/f");
  }
  void TearDown() override { GStringTable::ClearAll(); }

  GPathName path_;
};

TEST_F(GExceptionTest, CarriesItsCodeThroughCopiesAndBaseReferences) {
  try {
    throw GSimpleException(40202);
  } catch (const GException& e) {
    const GException copy(e);
    EXPECT_EQ(copy.GetCode(), 40202);
    // Only a non-empty what() text is required here; its exact wording is not checked.
    EXPECT_STRNE(e.what(), "");
  }
}

TEST_F(GExceptionTest, MemoryExceptionIsCaughtAsBadAllocAndAsGException) {
  try {
    throw GMemoryException();
  } catch (const std::bad_alloc& e) {
    // The object is caught as std::bad_alloc, and the cross-cast to GException must also succeed
    // and give code 2451.
    const auto* framework = dynamic_cast<const GException*>(&e);
    ASSERT_NE(framework, nullptr);
    EXPECT_EQ(framework->GetCode(), 2451);
  }
  EXPECT_THROW(throw GMemoryException(), GException);
}

TEST_F(GExceptionTest, ReadsAsTheRegisteredTextWithoutContext) {
  const GSimpleException simple(40066);
  EXPECT_EQ(Utf8(simple.GetMessageText()), "Path is not relative");
  EXPECT_EQ(Utf8(simple.GetFullMessageText()), "Path is not relative");

  const GAbortException abort;
  EXPECT_EQ(abort.GetCode(), 2459);
  EXPECT_EQ(Utf8(abort.GetFullMessageText()), "Action has been canceled");

  // A custom exception carries the caller's own text and code instead of a table entry, and copies
  // keep that text.
  const GCustomException custom(7, GString("abc"));
  EXPECT_EQ(custom.GetCode(), 7);
  EXPECT_EQ(Utf8(custom.GetMessageText()), "abc");
  EXPECT_EQ(Utf8(custom.GetFullMessageText()), "abc");
  const GCustomException customCopy(custom);
  EXPECT_EQ(Utf8(customCopy.GetFullMessageText()), "abc");
}

TEST_F(GExceptionTest, PrefixesTheContextOfTheConstructingThread) {
  std::unique_ptr<GException> unregistered;
  std::unique_ptr<GCustomException> custom;
  {
    GExceptionLocation location(path_);
    const GSimpleException simple(40065);
    EXPECT_EQ(Utf8(simple.GetFullMessageText()), "/f: Destination file already exists");
    EXPECT_EQ(Utf8(simple.GetMessageText()), "Destination file already exists");
    // Code 12345 has no registered text, so its full message is just the prefix "/f: ".
    unregistered = std::make_unique<GException>(12345);
    custom = std::make_unique<GCustomException>(7, GString("abc"));
  }
  // Captured at construction: the closed context still shows.
  EXPECT_EQ(Utf8(unregistered->GetFullMessageText()), "/f: ");
  EXPECT_EQ(Utf8(custom->GetFullMessageText()), "/f: abc");

  // The context is read only at construction. An exception built before a location opens shows no
  // prefix, even while that location is open.
  const GSimpleException before(40065);
  GExceptionLocation later(path_);
  EXPECT_EQ(Utf8(before.GetFullMessageText()), "Destination file already exists");
}

TEST_F(GExceptionTest, OutOfMemoryNeverCarriesContext) {
  GExceptionLocation location(path_);
  // The out-of-memory text stays plain while a location is open, whether the exception is built as
  // GMemoryException or as a bare GException with code 2451.
  EXPECT_EQ(Utf8(GMemoryException().GetFullMessageText()), "Out of memory");
  EXPECT_EQ(Utf8(GException(2451).GetFullMessageText()), "Out of memory");
}

TEST_F(GExceptionTest, CopiesKeepTheSourcesContext) {
  std::unique_ptr<GSimpleException> original;
  {
    GExceptionLocation location(path_);
    original = std::make_unique<GSimpleException>(40010);
  }
  const GPathName other("/g");
  GExceptionLocation elsewhere(other);
  // Copy construction and assignment both take the original's captured /f context, not the /g
  // location open at the time. They keep that context after the original is destroyed.
  const GSimpleException copy(*original);
  GException assigned(1);
  assigned = *original;
  original.reset();
  const std::string expected = "/f: File or directory not found or incomplete path name";
  EXPECT_EQ(Utf8(copy.GetFullMessageText()), expected);
  EXPECT_EQ(Utf8(assigned.GetFullMessageText()), expected);
  EXPECT_EQ(assigned.GetCode(), 40010);
}

}  // namespace
