// The product's full name for the places where the watchdog logs failures.
#pragma once

#include "GString.h"
#include "GflFlavorData.h"

// The installed flavour record's full name; empty when none is installed.
inline GString GetProductFullName() {
  GString name;
  if (GflFlavorData* flavor = GetFlavorData())
    flavor->GetFullName(name);
  return name;
}
