// The entry functions of the fuzz targets. Each takes one input, runs it
// through the code under test and returns 0; a fault shows as a crash, a
// sanitizer report or a failed check (FuzzCheck aborts). The libFuzzer
// programs and the regression driver of the test suite call the same
// functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The bytes as the HTTP request on one connection of the control service;
// what it answers is discarded. Posted monitor calls are dropped unrun.
int FuzzSoapRequest(const uint8_t* data, size_t size);
// One SOAP request (byte 0 picks its form, the first line how it is split,
// the rest is its body or process name; see FuzzSoapSplit.cpp), served whole,
// split between receives and chunked: the answers must agree with each other
// and with what expat reads in the body.
int FuzzSoapSplit(const uint8_t* data, size_t size);
// The bytes as a preference file, read by both section readers.
int FuzzDictReader(const uint8_t* data, size_t size);
// The bytes as the customization file of a private install tree.
int FuzzCustomizationReader(const uint8_t* data, size_t size);
// The bytes as the watchdog's arguments, separated by NUL bytes; "-dw" does
// not wait, nothing is printed and the start-up after the arguments is
// skipped.
int FuzzCommandLine(const uint8_t* data, size_t size);
// Byte 0 picks the source encoding, byte 1 the target, the rest is the text.
int FuzzEncodings(const uint8_t* data, size_t size);

namespace fuzz {

// A private folder for the process's files (below /dev/shm when that is
// writable, else the temporary folder), made on first use and removed with
// its content at exit.
const std::string& ScratchFolder();

// Prints message and aborts when condition is false.
void Check(bool condition, const char* message);

}  // namespace fuzz
