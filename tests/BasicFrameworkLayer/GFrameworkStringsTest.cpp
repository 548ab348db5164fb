/*
 * Checks that the framework's built-in string tables hold exactly the catalogued texts, and that
 * every named message id used for exceptions has a text. The fixture empties GStringTable and then
 * registers the default, framework, exception, language-name and encryption tables. The first test
 * reads a tab-separated file and compares each id's registered text with the file; it also checks
 * that the table counts add up to the number of ids in the file. The second test walks the named
 * message constants.
 */
#include "GFrameworkStrings.h"

#include <fstream>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "GBuffer.h"
#include "GEncoding.h"
#include "GFrameworkMessageIds.h"
#include "GString.h"
#include "TestText.h"

namespace {

using test::Utf8;

// Registers the built-in texts in the order of framework start.
class GFrameworkStringsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Emptying the tables first keeps registrations left by earlier tests from satisfying or
    // spoiling the comparisons.
    GStringTable::ClearAll();
    GStringTable::InitDefaultTables();
    RegisterFrameworkStringTable();
    RegisterExceptionStrings();
    // The language-name and encryption tables are both filed under enUS, and their texts are read
    // with WinAnsiEncoding.
    GStringTable::RegisterTable(GBuffer("enUS"), "WinAnsiEncoding", kLanguageNameStrings,
                                kLanguageNameStringCount, false);
    GStringTable::RegisterTable(GBuffer("enUS"), "WinAnsiEncoding", kEncryptionStrings,
                                kEncryptionStringCount, false);
  }
  // The tables are emptied again so that this fixture's texts do not outlive it.
  void TearDown() override { GStringTable::ClearAll(); }
};

// The fixture lists every id with its text, one "id<TAB>text" line each.
TEST_F(GFrameworkStringsTest, RegistersEveryTextOfTheCatalogueExactly) {
  // TEST_FIXTURES_DIR is pasted onto the file name as adjacent string literals at compile time.
  std::ifstream in(TEST_FIXTURES_DIR "/FrameworkStrings.tsv");
  ASSERT_TRUE(in) << "missing fixture";
  std::set<unsigned> ids;
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos) << line;
    // std::stoul throws on a non-numeric id, so a malformed line ends the test with an exception
    // rather than a failed expectation.
    const unsigned id = static_cast<unsigned>(std::stoul(line.substr(0, tab)));
    SCOPED_TRACE(id);
    // std::set::insert reports false for an id already seen.
    EXPECT_TRUE(ids.insert(id).second) << "duplicate id in fixture";
    // An id with no registered text converts to an empty string, so a missing text shows up as a
    // mismatch against the file's text.
    EXPECT_EQ(Utf8(GStringTable::GetString(id)), line.substr(tab + 1));
  }
  // There are 163 distinct ids, and the next checks show they are exactly the four counted tables:
  // units, language names, encryption and exceptions.
  EXPECT_EQ(ids.size(), 163u);
  EXPECT_EQ(kExceptionStringCount, 140);
  EXPECT_EQ(kMeasurementUnitStringCount + kLanguageNameStringCount + kEncryptionStringCount +
                kExceptionStringCount,
            163);
  // Nothing is registered beside the catalogued ids.
  EXPECT_TRUE(GStringTable::GetString(1305).IsEmpty());
  EXPECT_TRUE(GStringTable::GetString(40080).IsEmpty());
  EXPECT_TRUE(GStringTable::GetString(40257).IsEmpty());
}

// A named id that names no text would raise an exception without a message.
TEST_F(GFrameworkStringsTest, EveryNamedMessageIdHasAText) {
  // A failure is reported with the offending id through SCOPED_TRACE.
  const int ids[] = {kMsgGeneralException,
                     kMsgOutOfMemory,
                     kMsgCancelled,
                     kMsgCannotWriteFile,
                     kMsgVolumeNotFound,
                     kMsgBadName,
                     kMsgNotFound,
                     kMsgFileExists,
                     kMsgBadParameter,
                     kMsgIsFolder,
                     kMsgBadReference,
                     kMsgNotAFolder,
                     kMsgFirstLaunchError,
                     kMsgLastLaunchError,
                     kMsgNoUniqueName,
                     kMsgNoAccess,
                     kMsgDestinationExists,
                     kMsgPathNotRelative,
                     kMsgPathNotAbsolute,
                     kMsgInvalidPath,
                     kMsgApplicationRootNotFound,
                     kMsgBundleNotFound,
                     kMsgUnixError,
                     kMsgMovingContext,
                     kMsgCopyingContext,
                     kMsgCopyingPermissionsContext,
                     kMsgLaunchFailed,
                     kMsgUnknownIPCVersion,
                     kMsgSharedMemoryNoSpace,
                     kMsgSharedMemoryNoData,
                     kMsgSharedMemoryBadName,
                     kMsgSharedMemoryReadFailed,
                     kMsgSharedMemoryWriteFailed,
                     kMsgSharedMemoryOpenFailed,
                     kMsgSharedMemoryCreateFailed,
                     kMsgSharedMemoryMapFailed,
                     kMsgSharedMemoryOtherSize,
                     kMsgSharedMemoryNotInitialized,
                     kMsgSharedMemoryResizeFailed,
                     kMsgSharedMemoryTooManyOpen,
                     kMsgIPMutexCreateFailed,
                     kMsgIPMutexBadName,
                     kMsgMutexLockFailed,
                     kMsgMutexUnlockFailed,
                     kMsgMutexCreateFailed,
                     kMsgThreadNoResources,
                     kMsgThreadBadAttributes,
                     kMsgThreadPermissionDenied,
                     kMsgThreadCreateFailed};
  for (const int id : ids) {
    SCOPED_TRACE(id);
    // The constants are int while GetString takes unsigned ids.
    EXPECT_FALSE(GStringTable::GetString(static_cast<unsigned>(id)).IsEmpty());
  }
}

}  // namespace
