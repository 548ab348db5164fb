/*
 * Tests the measurement-unit lookup, preference reading and length formatting against a fake
 * preference registry installed with SetUnitPreferenceLookup. FakeLookup answers only section
 * General with keys Unit and 2, from two globals that the fixture clears before each test;
 * TearDown removes the lookup so no other test sees it.
 */
#include "GMeasurementUnit.h"

#include <string>

#include <gtest/gtest.h>

#include "GBuffer.h"
#include "GEncoding.h"
#include "GString.h"

namespace {

std::string Ascii(const GString& text) {
  GBuffer bytes;
  text.GetBytes(bytes, GASCIIEncoding::Get());
  return std::string(bytes.GetData(), bytes.GetLength());
}

// A preference registry holding at most one value per key.
const char* gUnitName = nullptr;    // General/Unit
const char* gUnitNumber = nullptr;  // General/2

bool FakeLookup(const GBuffer& section, const GBuffer& key, GString& value) {
  // Any other section or key reports no value, as a missing registry entry would.
  if (section != GBuffer("General"))
    return false;
  const char* found = key == GBuffer("Unit") ? gUnitName
                      : key == GBuffer("2")  ? gUnitNumber
                                             : nullptr;
  if (found == nullptr)
    return false;
  value = GString(found);
  return true;
}

class GMeasurementUnitTest : public testing::Test {
 protected:
  void SetUp() override {
    gUnitName = nullptr;
    gUnitNumber = nullptr;
    SetUnitPreferenceLookup(&FakeLookup);
  }
  void TearDown() override { SetUnitPreferenceLookup(nullptr); }
};

}  // namespace

TEST_F(GMeasurementUnitTest, FindsUnitsByExactName) {
  const struct {
    const char* name;
    int unit;
  } cases[] = {{"pt", 0}, {"pi", 1}, {"in", 2},     {"cm", 3}, {"mm", 4}, {"", 0},
               {"PT", 0}, {"CM", 0}, {"inches", 0}, {"c", 0},  {"cmm", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FindMeasurementUnit(GString(c.name)), c.unit);
  }
}

TEST_F(GMeasurementUnitTest, ReadsTheUnitPreferenceByNameThenByNumber) {
  EXPECT_EQ(GetCurrentMeasurementUnit(), 0);
  gUnitNumber = "3";
  EXPECT_EQ(GetCurrentMeasurementUnit(), 3);
  gUnitName = "in";  // the name wins over the number
  EXPECT_EQ(GetCurrentMeasurementUnit(), 2);
  // The number key still holds 3, yet the result is points: the number is consulted only when the
  // name is absent.
  gUnitName = "Inches";  // not a unit name: points
  EXPECT_EQ(GetCurrentMeasurementUnit(), 0);

  gUnitName = nullptr;
  // Values outside 0 to 4, and text that is no number, give points.
  for (const char* outside : {"5", "-1", "2147483647", "junk"}) {
    SCOPED_TRACE(outside);
    gUnitNumber = outside;
    EXPECT_EQ(GetCurrentMeasurementUnit(), 0);
  }

  SetUnitPreferenceLookup(nullptr);  // no registry: points
  EXPECT_EQ(GetCurrentMeasurementUnit(), 0);
}

TEST_F(GMeasurementUnitTest, FormatsLengthsInTheCurrentUnit) {
  const struct {
    const char* unit;
    double points;
    int decimals;
    const char* expected;
  } cases[] = {
      {"pt", 72.0, 2, "72 pt"},      {"pi", 72.0, 2, "6 pi"},    {"in", 72.0, 2, "1 in"},
      {"cm", 72.0, 2, "2.54 cm"},    {"mm", 72.0, 2, "25.4 mm"}, {"in", 100.0, 2, "1.389 in"},
      {"mm", 100.0, 2, "35.28 mm"},  {"pt", 0.5, 0, "0 pt"},     {"cm", 72.0, 9, "2.54 cm"},
      {"pt", -36.25, 1, "-36.2 pt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.unit << " " << c.points);
    gUnitName = c.unit;
    GString out;
    FormatMeasurement(out, c.points, c.decimals);
    EXPECT_EQ(Ascii(out), c.expected);
  }
}
