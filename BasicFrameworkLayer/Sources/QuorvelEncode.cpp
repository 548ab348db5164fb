// The character-class tables of Quorvel::Encode and the global object that
// builds them at static initialisation.
#include "QuorvelEncode.h"

#include <cstddef>

namespace Quorvel {

namespace {

// An inclusive byte range and the class it carries.
struct ClassRange {
  unsigned char first;
  unsigned char last;
  unsigned char charClass;
};

// Windows-1252 upper half.
constexpr ClassRange kFirstRanges[] = {
    {0x80, 0x80, 2}, {0x81, 0x81, 0}, {0x82, 0x88, 1}, {0x89, 0x89, 2}, {0x8A, 0x8A, 3},
    {0x8B, 0x8B, 1}, {0x8C, 0x8C, 3}, {0x8D, 0x8D, 0}, {0x8E, 0x8E, 3}, {0x8F, 0x90, 0},
    {0x91, 0x98, 1}, {0x99, 0x99, 2}, {0x9A, 0x9A, 3}, {0x9B, 0x9B, 1}, {0x9C, 0x9C, 4},
    {0x9D, 0x9D, 0}, {0x9E, 0x9F, 3}, {0xA0, 0xA0, 0}, {0xA1, 0xA1, 1}, {0xA2, 0xA3, 2},
    {0xA4, 0xA4, 1}, {0xA5, 0xA5, 2}, {0xA6, 0xA8, 1}, {0xA9, 0xA9, 2}, {0xAA, 0xAC, 1},
    {0xAD, 0xAD, 0}, {0xAE, 0xAE, 2}, {0xAF, 0xBE, 1}, {0xBF, 0xBF, 2}, {0xC0, 0xD6, 3},
    {0xD7, 0xD7, 1}, {0xD8, 0xDD, 3}, {0xDE, 0xDE, 1}, {0xDF, 0xF6, 4}, {0xF7, 0xF7, 1},
    {0xF8, 0xFD, 4}, {0xFE, 0xFE, 1}, {0xFF, 0xFF, 4},
};

// Mac Roman upper half.
constexpr ClassRange kSecondRanges[] = {
    {0x80, 0x86, 3}, {0x87, 0x9F, 4}, {0xA0, 0xA1, 1}, {0xA2, 0xA3, 2}, {0xA4, 0xA6, 1},
    {0xA7, 0xA7, 4}, {0xA8, 0xAA, 2}, {0xAB, 0xAD, 1}, {0xAE, 0xAF, 3}, {0xB0, 0xB3, 1},
    {0xB4, 0xB4, 2}, {0xB5, 0xBD, 1}, {0xBE, 0xBF, 4}, {0xC0, 0xC0, 2}, {0xC1, 0xC9, 1},
    {0xCA, 0xCA, 0}, {0xCB, 0xCE, 3}, {0xCF, 0xCF, 4}, {0xD0, 0xD7, 1}, {0xD8, 0xD8, 4},
    {0xD9, 0xD9, 3}, {0xDA, 0xDA, 1}, {0xDB, 0xDB, 2}, {0xDC, 0xE3, 1}, {0xE4, 0xE4, 2},
    {0xE5, 0xEF, 3}, {0xF0, 0xF0, 0}, {0xF1, 0xF4, 3}, {0xF5, 0xFF, 1},
};

// This is stored for every byte that is not '0'–'9' or 'A'–'F', lowercase letters included. It
// lies outside 0–15, so it can never be taken for a digit value.
constexpr unsigned char kNotAHexDigit = 0x82;

template <std::size_t N>
Encode::CharClassMap* BuildClassMap(const ClassRange (&ranges)[N]) {
  // The caller owns the returned map. Encode keeps it in a static pointer.
  auto* map = new Encode::CharClassMap;
  for (const ClassRange& range : ranges) {
    // value is unsigned rather than unsigned char, so a range ending at 0xFF can terminate. An
    // unsigned char would wrap to 0 and loop forever. On overlapping ranges, a later range
    // overwrites an earlier one.
    for (unsigned value = range.first; value <= range.last; ++value) {
      (*map)[static_cast<unsigned char>(value)] = range.charClass;
    }
  }
  return map;
}

}  // namespace

// These pointers are null until gEncodeTables is constructed during static initialisation, and
// null again after its destructor runs at exit. Static initialisers in other files cannot rely on
// which runs first.
Encode::CharClassMap* Encode::firstCharClasses_ = nullptr;
Encode::CharClassMap* Encode::secondCharClasses_ = nullptr;
unsigned char* Encode::hexDigitValues_ = nullptr;

// Every Encode shares the static tables. Constructing another one frees and rebuilds them, and
// destroying any one frees them for all.
Encode::Encode() {
  delete firstCharClasses_;
  firstCharClasses_ = BuildClassMap(kFirstRanges);
  delete secondCharClasses_;
  secondCharClasses_ = BuildClassMap(kSecondRanges);
  delete[] hexDigitValues_;
  // Holding 256 entries lets any unsigned char be used as an index.
  hexDigitValues_ = new unsigned char[256];
  for (int i = 0; i < 256; ++i)
    hexDigitValues_[i] = kNotAHexDigit;
  for (int i = 0; i < 10; ++i)
    hexDigitValues_['0' + i] = static_cast<unsigned char>(i);
  for (int i = 0; i < 6; ++i)
    hexDigitValues_['A' + i] = static_cast<unsigned char>(10 + i);
}

Encode::~Encode() {
  delete firstCharClasses_;
  // Setting each pointer to null after the delete makes a later constructor's delete a no-op.
  firstCharClasses_ = nullptr;
  delete secondCharClasses_;
  secondCharClasses_ = nullptr;
  delete[] hexDigitValues_;
  hexDigitValues_ = nullptr;
}

namespace {
// Built by static initialisation, destroyed at exit.
Encode gEncodeTables;
}  // namespace

}  // namespace Quorvel
