// The watchdog's message table: ids, texts and their parameters.
#include "GNVWatchdogStrings.h"

#include <gtest/gtest.h>

#include "GEncoding.h"
#include "GMessage.h"
#include "GString.h"
#include "TestFramework.h"

namespace {

std::string Utf8(const GString& text) {
  GBuffer bytes;
  text.GetBytes(bytes, GUTF8Encoding::Get());
  return std::string(bytes.GetData() == nullptr ? "" : bytes.GetData(),
                     static_cast<size_t>(bytes.GetLength()));
}

TEST(GNVWatchdogStringsTest, RegistersElevenTextsThatTakeTheirParameters) {
  test::EnsureEncodings();
  GStringTable::InitDefaultTables();
  RegisterWatchdogStrings();
  ASSERT_EQ(kWatchdogStringCount, 11);
  for (int id = kNVRestartedProcessMessage; id <= kNVForceQuitFailedMessage; ++id) {
    SCOPED_TRACE(id);
    EXPECT_FALSE(GStringTable::GetString(static_cast<unsigned>(id)).IsEmpty());
  }
  EXPECT_TRUE(GStringTable::GetString(kNVForceQuitFailedMessage + 1).IsEmpty());

  GMessage restarted(kNVRestartedProcessMessage);
  restarted.AddParameter(GString("FullNorvik"));
  restarted.AddParameter(GString("Server"));
  EXPECT_EQ(Utf8(restarted.GetText()),
            "FullNorvik Watchdog has restarted Server because of an unexpected problem.");

  GMessage forceQuit(kNVForceQuitMessage);
  forceQuit.AddParameter(GString("Server"));
  forceQuit.AddParameter(1234);
  EXPECT_EQ(Utf8(forceQuit.GetText()),
            "The watchdog has force quit the process Server (ID \"1234\") because the process "
            "was not responding anymore.");

  EXPECT_EQ(Utf8(GStringTable::GetString(kNVSoapErrorMessage)),
            "A general communication error (SOAP) has occurred");
  EXPECT_EQ(Utf8(GStringTable::GetString(kNVForceQuitFailedMessage)),
            "The watchdog failed to force quit the process %1 (ID \"%2\").");
}

}  // namespace
