// Measurement units: lengths in PDF points (1/72 inch) written in the user's
// preferred unit.
#pragma once

class GBuffer;
class GString;

// One entry of the built-in unit table.
struct GMeasurementUnit {
  const char* name;
  double pointsPerUnit;
};

// The five units in their numbered order: 0 "pt", 1 "pi", 2 "in", 3 "cm", 4 "mm".
constexpr int kMeasurementUnitCount = 5;
extern const GMeasurementUnit kMeasurementUnits[kMeasurementUnitCount];

// The number of the unit whose name equals name byte for byte in ASCII
// (case-sensitive), else 0 (points).
int FindMeasurementUnit(const GString& name);

// The user's unit: the unit named by preference General/Unit when there is
// one, else the number held by preference General/2; a number outside the
// table, or no preference at all, gives 0 (points). Read at every call.
int GetCurrentMeasurementUnit();

// out = points in the current unit with the unit's name, e.g. "2.54 cm".
// Units larger than 3 points get one more decimal than asked for; trailing
// zeros and a trailing '.' are dropped.
void FormatMeasurement(GString& out, double points, int decimals);

// Where the unit preference is read from: true, with value set, when the
// preference registry holds a value for section/key. Until the registry
// installs one, no preference exists.
using GUnitPreferenceLookup = bool (*)(const GBuffer& section, const GBuffer& key, GString& value);
void SetUnitPreferenceLookup(GUnitPreferenceLookup lookup);
