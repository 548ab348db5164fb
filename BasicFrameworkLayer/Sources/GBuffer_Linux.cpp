// GBuffer: number formatting in the C locale through a per-thread locale.
#include "GBuffer.h"

#include <locale.h>

#include <cstdio>

namespace {

// Created once and kept for the life of the process.
locale_t CLocale() {
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return locale;
}

}  // namespace

int GBuffer::FormatDouble(char* out, int size, const char* format, double value) {
  // uselocale only changes the calling thread, so other threads' formatting is
  // not disturbed.
  const locale_t c = CLocale();
  const locale_t previous = c != static_cast<locale_t>(0) ? uselocale(c) : static_cast<locale_t>(0);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  const int n = std::snprintf(out, static_cast<size_t>(size), format, value);
#pragma GCC diagnostic pop
  if (previous != static_cast<locale_t>(0))
    uselocale(previous);
  return n;
}
