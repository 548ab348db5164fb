// Helpers of the watchdog's own file writers.
#pragma once

#include <string>

class GString;

// The UTF-8 text of a path as the system calls take it. A text that does not
// convert exactly, holds a NUL or is empty names no file: GSimpleException
// 40004.
std::string ToSystemPathText(const GString& path);
