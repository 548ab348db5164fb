// Tests of the customization object's name accessors by kind, the fallback
// functions and the port accessors.
#include "GflCustomization.h"

#include <gtest/gtest.h>

#include "CustomizationTestSupport.h"

namespace test {
namespace {

using GflCustomizationTest = CustomizationTest;

using Accessor = QString (GflCustomization::*)(int) const;
using Fallback = QString (*)(int, int);

// Pairs a name accessor, held as a pointer to a const member function, with a kind and its
// expected text, so one table covers all five accessors.
struct KindCase {
  const char* label;
  Accessor accessor;
  int kind;
  const char* expected;
};

void ExpectKinds(const GflCustomization& customization, const KindCase* cases, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const KindCase& c = cases[i];
    SCOPED_TRACE(std::string(c.label) + " kind " + std::to_string(c.kind));
    // The pointer-to-member call needs the parentheses, because the call operator binds tighter
    // than .*.
    EXPECT_EQ((customization.*c.accessor)(c.kind), QString::fromUtf8(c.expected));
  }
}

// Kinds 0 and 1 give built-in names, using the "FullNORVIK" and "FullNorvik" spellings passed by
// the fixture, except that company names are fixed texts. Kind 2 gives the display names and kind
// 3 the internal names. Any other kind, such as 4, 7, 9 or -1, answers as kind 1.
TEST_F(GflCustomizationTest, AccessorsAnswerEveryKindFromACustomizedRecord) {
  ASSERT_TRUE(LoadXml(
      "<Customization><ProductIdentity><CompanyName>Acme</CompanyName>"
      "<ProductName>Flow</ProductName><InternalCompanyName>AcmeInt</InternalCompanyName>"
      "<InternalProductName>FlowInt</InternalProductName></ProductIdentity></Customization>"))
      << GetCustomization().GetErrorText().toStdString();
  const KindCase kCases[] = {
      {"company", &GflCustomization::GetCompanyName, 0, "Quorvel Software"},
      {"company", &GflCustomization::GetCompanyName, 1, "Corvane"},
      {"company", &GflCustomization::GetCompanyName, 2, "Acme"},
      {"company", &GflCustomization::GetCompanyName, 3, "AcmeInt"},
      {"company", &GflCustomization::GetCompanyName, 7, "Corvane"},
      {"company", &GflCustomization::GetCompanyName, -1, "Corvane"},
      {"product", &GflCustomization::GetProductName, 0, "FullNORVIK"},
      {"product", &GflCustomization::GetProductName, 1, "FullNorvik"},
      {"product", &GflCustomization::GetProductName, 2, "Flow"},
      {"product", &GflCustomization::GetProductName, 3, "FlowInt"},
      {"product", &GflCustomization::GetProductName, 7, "FullNorvik"},
      {"designer", &GflCustomization::GetDesignerName, 0, "FullNORVIK Designer"},
      {"designer", &GflCustomization::GetDesignerName, 1, "FullNorvik Designer"},
      {"designer", &GflCustomization::GetDesignerName, 2, "Flow"},
      {"designer", &GflCustomization::GetDesignerName, 3, "FlowInt"},
      {"designer", &GflCustomization::GetDesignerName, -1, "FullNorvik Designer"},
      {"server", &GflCustomization::GetServerName, 0, "FullNORVIK Server"},
      {"server", &GflCustomization::GetServerName, 1, "FullNorvik Server"},
      {"server", &GflCustomization::GetServerName, 2, "Flow Service"},
      {"server", &GflCustomization::GetServerName, 3, "FlowInt Service"},
      {"server", &GflCustomization::GetServerName, 4, "FullNorvik Server"},
      {"watchdog", &GflCustomization::GetWatchdogName, 0, "FullNORVIK Watchdog"},
      {"watchdog", &GflCustomization::GetWatchdogName, 1, "FullNorvik Watchdog"},
      {"watchdog", &GflCustomization::GetWatchdogName, 2, "Flow Watchdog"},
      {"watchdog", &GflCustomization::GetWatchdogName, 3, "FlowInt Watchdog"},
      {"watchdog", &GflCustomization::GetWatchdogName, 9, "FullNorvik Watchdog"},
  };
  ExpectKinds(GetCustomization(), kCases, std::size(kCases));
  // GetServiceName takes no kind and uses the built-in product name even when a customization is
  // loaded.
  EXPECT_EQ(GetCustomization().GetServiceName(), QStringLiteral("FullNorvik Service"));
}

// With nothing loaded, kinds 2 and 3 are empty, and the suffixed accessors return empty text
// instead of a bare " Watchdog" or " Service".
TEST_F(GflCustomizationTest, EmptyRecordGivesEmptyCustomizedNamesWithoutSuffixes) {
  ASSERT_TRUE(Load());  // no customization folder
  const KindCase kCases[] = {
      {"company", &GflCustomization::GetCompanyName, 2, ""},
      {"company", &GflCustomization::GetCompanyName, 3, ""},
      {"product", &GflCustomization::GetProductName, 2, ""},
      {"designer", &GflCustomization::GetDesignerName, 3, ""},
      {"server", &GflCustomization::GetServerName, 2, ""},
      {"server", &GflCustomization::GetServerName, 3, ""},
      {"watchdog", &GflCustomization::GetWatchdogName, 2, ""},
      {"watchdog", &GflCustomization::GetWatchdogName, 3, ""},
  };
  ExpectKinds(GetCustomization(), kCases, std::size(kCases));
}

// Describes one fallback call: the name of kind is wanted, fallbackKind's name is used when it is
// empty, and the expected text is given with and without a file.
struct FallbackCase {
  const char* label;
  Fallback function;
  int kind;
  int fallbackKind;
  const char* withoutFile;
  const char* withFile;
};

TEST_F(GflCustomizationTest, FallbackFunctionsPreferTheCustomizedName) {
  // "empty fallback" falls back to kind 3, which is empty without a file, so the result is empty.
  // Company kind 3 gives "Acme" with the file, because the missing internal company name is copied
  // from CompanyName.
  const FallbackCase kCases[] = {
      {"product", &GetCustomizedProductName, 2, 1, "FullNorvik", "Flow"},
      {"company", &GetCustomizedCompanyName, 2, 1, "Corvane", "Acme"},
      {"company", &GetCustomizedCompanyName, 3, 1, "Corvane", "Acme"},
      {"watchdog", &GetCustomizedWatchdogName, 2, 1, "FullNorvik Watchdog", "Flow Watchdog"},
      {"server", &GetCustomizedServerName, 2, 1, "FullNorvik Server", "Flow Service"},
      {"designer", &GetCustomizedDesignerName, 3, 1, "FullNorvik Designer", "FlowInt"},
      {"empty fallback", &GetCustomizedServerName, 2, 3, "", "Flow Service"},
  };
  // Before any load the built-in object answers (no crash, no customization).
  for (const FallbackCase& c : kCases) {
    SCOPED_TRACE(std::string(c.label) + " before load");
    EXPECT_EQ(c.function(c.kind, c.fallbackKind), QString::fromUtf8(c.withoutFile));
  }
  // Before any load the object holds no port text, so the port reads as 0.
  EXPECT_EQ(GetCustomization().GetWatchdogPort(), 0);

  ASSERT_TRUE(Load());
  for (const FallbackCase& c : kCases) {
    SCOPED_TRACE(std::string(c.label) + " without file");
    EXPECT_EQ(c.function(c.kind, c.fallbackKind), QString::fromUtf8(c.withoutFile));
  }

  ASSERT_TRUE(
      LoadXml("<Customization><ProductIdentity><CompanyName>Acme</CompanyName>"
              "<ProductName>Flow</ProductName><InternalProductName>FlowInt</InternalProductName>"
              "</ProductIdentity></Customization>"));
  for (const FallbackCase& c : kCases) {
    SCOPED_TRACE(std::string(c.label) + " with file");
    EXPECT_EQ(c.function(c.kind, c.fallbackKind), QString::fromUtf8(c.withFile));
  }
}

// Only plain decimals from 1 to 65535 are accepted, with surrounding spaces trimmed. Anything else
// gives 0. 4294967297 is 2^32 + 1; wrapping it to 32 bits would give the valid port 1, and the
// expected 0 shows it is rejected instead.
TEST_F(GflCustomizationTest, PortsLieFrom1To65535) {
  const struct {
    const char* text;
    uint16_t port;
  } kCases[] = {
      {"51053", 51053}, {"65535", 65535},  {"1", 1},           {"65536", 0},
      {"0", 0},         {"", 0},           {"12a", 0},         {"-1", 0},
      {"0x50", 0},      {"4294967297", 0}, {" 51053 ", 51053}, {"51 053", 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string("'") + c.text + "'");
    ASSERT_TRUE(LoadXml(WithIdentity(std::string("<WatchdogPortNumber>") + c.text +
                                     "</WatchdogPortNumber><ServerPortNumber>" + c.text +
                                     "</ServerPortNumber>")));
    // The stored text stays raw, so parsing happens only in the port accessors.
    EXPECT_EQ(GetCustomization().GetSettings().watchdogPortNumber, Q(c.text));
    EXPECT_EQ(GetCustomization().GetWatchdogPort(), c.port);
    EXPECT_EQ(GetCustomization().GetServerPort(), c.port);
  }
}

}  // namespace
}  // namespace test
