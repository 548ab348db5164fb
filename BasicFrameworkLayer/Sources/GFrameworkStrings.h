// The framework's built-in message texts: the constant tables and the
// functions that register them for "enUS" in "WinAnsiEncoding" at start.
#pragma once

#include "GStringTable.h"

// Names of the five measurement units, 1300-1304.
extern const GStringTableEntry kMeasurementUnitStrings[];
extern const int kMeasurementUnitStringCount;

// Language names, 921032 and 921033.
extern const GStringTableEntry kLanguageNameStrings[];
extern const int kLanguageNameStringCount;

// Encryption and certificate-file texts, 10000-10007 and 10050-10057.
extern const GStringTableEntry kEncryptionStrings[];
extern const int kEncryptionStringCount;

// Exception texts: the general failures 2450-2464 and the platform,
// path, process, IPC, shared-memory and thread conditions 40000-40256.
extern const GStringTableEntry kExceptionStrings[];
extern const int kExceptionStringCount;

// Registers kExceptionStrings. Needs InitDefaultTables and the encodings.
void RegisterExceptionStrings();

// Registers kMeasurementUnitStrings. Needs InitDefaultTables and the encodings.
void RegisterFrameworkStringTable();
