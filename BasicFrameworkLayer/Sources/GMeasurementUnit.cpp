// The unit table, the unit preference and the formatting of lengths.
#include "GMeasurementUnit.h"

#include <atomic>
#include <cstring>

#include "GBuffer.h"
#include "GEncoding.h"
#include "GString.h"

const GMeasurementUnit kMeasurementUnits[kMeasurementUnitCount] = {
    {"pt", 1.0}, {"pi", 12.0}, {"in", 72.0}, {"cm", 72.0 / 2.54}, {"mm", 72.0 / 25.4},
};

namespace {

std::atomic<GUnitPreferenceLookup> gLookup{nullptr};

const GBuffer& GeneralSection() {
  static const GBuffer section("General");
  return section;
}

const GBuffer& UnitKey() {
  static const GBuffer key("Unit");
  return key;
}

// The older integer form of the preference.
const GBuffer& UnitNumberKey() {
  static const GBuffer key("2");
  return key;
}

}  // namespace

void SetUnitPreferenceLookup(GUnitPreferenceLookup lookup) {
  gLookup.store(lookup);
}

int FindMeasurementUnit(const GString& name) {
  GBuffer bytes;
  name.GetBytes(bytes, GASCIIEncoding::Get());
  for (int i = 0; i < kMeasurementUnitCount; ++i) {
    const int length = static_cast<int>(std::strlen(kMeasurementUnits[i].name));
    if (bytes.GetLength() == length &&
        std::memcmp(bytes.GetData(), kMeasurementUnits[i].name, length) == 0) {
      return i;
    }
  }
  return 0;
}

int GetCurrentMeasurementUnit() {
  GUnitPreferenceLookup lookup = gLookup.load();
  if (lookup == nullptr)
    return 0;
  GString value;
  if (lookup(GeneralSection(), UnitKey(), value))
    return FindMeasurementUnit(value);
  if (!lookup(GeneralSection(), UnitNumberKey(), value))
    return 0;
  // A stored number indexes the table; anything outside it means points.
  const int unit = value.ToInt();
  return unit >= 0 && unit < kMeasurementUnitCount ? unit : 0;
}

void FormatMeasurement(GString& out, double points, int decimals) {
  // One lookup serves both the number and the name, so they always agree.
  const GMeasurementUnit& unit = kMeasurementUnits[GetCurrentMeasurementUnit()];
  out.SetDouble(points / unit.pointsPerUnit, unit.pointsPerUnit > 3.0 ? decimals + 1 : decimals);
  out.Append(GString(" "));
  out.Append(GString(unit.name));
}
