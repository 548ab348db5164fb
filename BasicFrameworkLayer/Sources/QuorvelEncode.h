// Quorvel::Encode: class-wide character-class and hex-digit tables for 8-bit
// text, built once at start-up by one global object.
#pragma once

#include <map>

namespace Quorvel {

class Encode {
 public:
  // Class of each upper-half byte (0x80-0xFF): 0 unassigned or invisible,
  // 1 punctuation and symbols, 2 currency and legal signs, 3 capitals,
  // 4 small letters.
  using CharClassMap = std::map<unsigned char, unsigned char>;

  // Builds the three tables (replacing any built before).
  Encode();
  // Deletes the three tables.
  virtual ~Encode();

  Encode(const Encode&) = delete;
  Encode& operator=(const Encode&) = delete;

  // Classes of the Windows-1252 upper half; null before start-up or after exit.
  static const CharClassMap* GetFirstCharClasses() { return firstCharClasses_; }
  // Classes of the Mac Roman upper half; null before start-up or after exit.
  static const CharClassMap* GetSecondCharClasses() { return secondCharClasses_; }
  // 256 digit values: 0-9 for '0'-'9', 10-15 for 'A'-'F', 0x82 for any other
  // byte (lower-case letters included); null before start-up or after exit.
  static const unsigned char* GetHexDigitValues() { return hexDigitValues_; }

 private:
  static CharClassMap* firstCharClasses_;
  static CharClassMap* secondCharClasses_;
  static unsigned char* hexDigitValues_;
};

}  // namespace Quorvel
