/*
 * Checks that GExceptionLocation keeps a per-thread stack of path contexts. While a location
 * object is in scope, exceptions built on that thread prefix their message with its path, and only
 * the innermost open context shows. Leaving the scope, even through a throw, pops the context.
 * Before each test the fixture reloads the string tables so that codes resolve to their registered
 * texts, and it clears the tables afterwards.
 */
#include "GExceptionLocation.h"

#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "GBuffer.h"
#include "GEncoding.h"
#include "GException.h"
#include "GFrameworkStrings.h"
#include "GMessage.h"
#include "GPathName.h"
#include "GString.h"
#include "TestText.h"

namespace {

using test::Utf8;

// Reads the text of the innermost open context as UTF-8, so tests can compare it with plain
// strings.
std::string Current() {
  return Utf8(GExceptionLocation::GetCurrentMessage().GetText());
}

class GExceptionLocationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GStringTable::ClearAll();
    GStringTable::InitDefaultTables();
    RegisterExceptionStrings();
  }
  void TearDown() override { GStringTable::ClearAll(); }
};

TEST_F(GExceptionLocationTest, ShowsOnlyTheInnermostOpenContext) {
  const GPathName outer("/outer");
  const GPathName inner("/inner");
  EXPECT_TRUE(GExceptionLocation::GetCurrentMessage().IsEmpty());
  {
    GExceptionLocation outerLocation(outer);
    {
      GExceptionLocation innerLocation(inner);
      EXPECT_EQ(Current(), "/inner");
      EXPECT_EQ(Utf8(GSimpleException(40012).GetFullMessageText()), "/inner: File is locked");
    }
    EXPECT_EQ(Utf8(GSimpleException(40012).GetFullMessageText()), "/outer: File is locked");
  }
  EXPECT_TRUE(GExceptionLocation::GetCurrentMessage().IsEmpty());
  EXPECT_EQ(Utf8(GSimpleException(40012).GetFullMessageText()), "File is locked");
}

TEST_F(GExceptionLocationTest, FillsATwoPathTextWithThePlatformForms) {
  const GPathName from("/a");
  const GPathName to("/b");
  // Code 40076 supplies a template with two paths, filled here with /a and /b to read "Copying /a
  // to /b".
  GExceptionLocation location(40076, from, to);
  EXPECT_EQ(Utf8(GSimpleException(40065).GetFullMessageText()),
            "Copying /a to /b: Destination file already exists");
}

TEST_F(GExceptionLocationTest, PopsWhenLeftByAnException) {
  const GPathName path("/a");
  try {
    GExceptionLocation location(path);
    throw GSimpleException(40010);
  } catch (const GException& e) {
    EXPECT_EQ(Utf8(e.GetFullMessageText()),
              "/a: File or directory not found or incomplete path name");
  }
  EXPECT_TRUE(GExceptionLocation::GetCurrentMessage().IsEmpty());
}

TEST_F(GExceptionLocationTest, KeepsEachThreadsContextsApart) {
  const GPathName path("/a");
  GExceptionLocation location(path);
  std::string otherThreadText;
  std::string otherThreadNested;
  // The new thread starts with no context of its own, so the exception it builds has no prefix.
  // Its own location does not change what this thread sees.
  std::thread([&] {
    otherThreadText = Utf8(GSimpleException(40012).GetFullMessageText());
    const GPathName own("/b");
    GExceptionLocation ownLocation(own);
    otherThreadNested = Current();
  }).join();
  EXPECT_EQ(otherThreadText, "File is locked");
  EXPECT_EQ(otherThreadNested, "/b");
  EXPECT_EQ(Current(), "/a");
}

TEST_F(GExceptionLocationTest, ReleasesAThreadsStackWhenTheThreadEnds) {
  const GPathName path("/a");
  // Each short-lived thread pushes one location. The count must return to its starting value once
  // all 20 threads have joined.
  const int before = GExceptionLocation::GetThreadCountForTesting();
  for (int i = 0; i < 20; ++i) {
    std::thread([&] { GExceptionLocation location(path); }).join();
  }
  EXPECT_EQ(GExceptionLocation::GetThreadCountForTesting(), before);
}

}  // namespace
