// GString: the framework's text value, encoded bytes together with the
// encoding they are read in. Character operations work on UTF-16 units.
#pragma once

#include <cstdint>
#include <string>

#include "GBuffer.h"

class GEncoding;
template <class T>
class GArray;

// A plain value type: copied and assigned freely, used by one thread at a
// time. A string holds one reference to its encoding (none: "no text").
// Positions and counts of the character operations are UTF-16 unit indexes;
// those operations first convert the string in place to UTF-16.
class GString {
 public:
  // No bytes, no encoding.
  constexpr GString() : encoding_(nullptr) {}
  // The bytes of a NUL-terminated text (not validated) in the ASCII encoding.
  // A null text gives an empty ASCII string.
  GString(const char* text);  // NOLINT: the usual way a literal becomes text
  // A terminated text in enc (enc's terminated length), normalised as enc
  // requires. enc must not be null.
  GString(const char* text, GEncoding* enc);
  GString(const uint16_t* text, GEncoding* enc);
  // count bytes of data in enc, normalised as enc requires.
  GString(const void* data, int count, GEncoding* enc);
  GString(const GBuffer& bytes, GEncoding* enc);
  // The string's bytes as they are (embedded NULs included) in enc.
  GString(const std::string& bytes, GEncoding* enc);
  // The decimal text of value in the ASCII encoding.
  explicit GString(int value);
  // value formatted with the printf format held in format (clamped to
  // +-DBL_MAX; trailing zeros after a '.' and then the '.' are dropped), in
  // the ASCII encoding. The decimal separator is always '.'.
  GString(double value, const GBuffer& format);
  GString(const GString& other);
  GString(GString&& other) noexcept;
  ~GString();

  GString& operator=(const GString& other);
  GString& operator=(GString&& other) noexcept;

  // Replace bytes and encoding, then normalise as enc requires.
  void Assign(const char* text, GEncoding* enc);
  void Assign(const uint16_t* text, GEncoding* enc);
  void Assign(const GBuffer& bytes, GEncoding* enc);
  // Length 0 (memory kept), no encoding.
  void Clear();
  // Decimal text of value, ASCII.
  void SetInt(int value);
  // value with at most `decimals` decimals ("%1.<decimals>f", trailing zeros
  // dropped), ASCII; locale-independent.
  void SetDouble(double value, int decimals);

  // True when the string holds no bytes, whatever its encoding.
  bool IsEmpty() const;
  // The string's encoding (null for "no text"); no reference is added.
  GEncoding* GetEncoding() const { return encoding_; }
  // The encoded bytes as stored.
  const GBuffer& GetBuffer() const { return bytes_; }

  // Writes the text into out in target (normalised as target requires);
  // returns the conversion status: 1 complete, bit 2 substituted, bit 4
  // failed. No encoding gives an empty out and 1.
  int GetBytes(GBuffer& out, GEncoding* target) const;
  // As GetBytes, dropping the status.
  GBuffer ToBuffer(GEncoding* target) const;
  // Converts the string in place to (normalised) UTF-16. A string without an
  // encoding becomes an empty UTF-16 string.
  void MakeUnicode();
  // True when bytes decode cleanly in enc. Encodings other than the six
  // built-in byte encodings are taken on trust.
  static bool IsValidInEncoding(const GBuffer& bytes, GEncoding* enc);
  // Leading white space, optional sign, decimal digits of the ASCII form; 0
  // when no number begins the text. Clamped to the range of int.
  int ToInt() const;

  // Same encoding: byte equality; otherwise equality of the UTF-16 forms.
  bool operator==(const GString& other) const;
  bool operator!=(const GString& other) const { return !(*this == other); }
  // Equal strings (as by operator==) have equal hashes.
  unsigned Hash() const;

  // Character operations: the string is converted to UTF-16 first.

  // Index of the first occurrence of pattern at or after from, else -1. An
  // empty pattern gives 0.
  int Find(const GString& pattern, int from);
  // Index of the first unit c at or after from, else -1.
  int FindChar(uint16_t c, int from);
  // Index of the last unit c at or before upTo, else -1.
  int ReverseFindChar(uint16_t c, int upTo);
  // A new UTF-16 string of count units from start (-1: to the end; 0 or
  // below -1: empty). A negative start counts as 0.
  GString Mid(int start, int count);
  // Inserts other's units before the unit at index (clamped to the text).
  void Insert(int index, const GString& other);
  // Inserts unit c before index when 0 <= index <= length; else nothing.
  void InsertChar(int index, uint16_t c);
  // Removes count units from index (the range is clipped to the text).
  void Remove(int index, int count);
  // Replaces every occurrence of pattern at or after from by replacement;
  // replaced text is not searched again. Returns whether anything changed.
  // A pattern with no UTF-16 units changes nothing and returns false.
  bool ReplaceAll(int from, const GString& pattern, const GString& replacement);
  // Replaces every unit oldUnit at or after from by newUnit.
  bool ReplaceChar(int from, uint16_t oldUnit, uint16_t newUnit);
  // Case mapping of every UTF-16 unit through the C library's wide-character
  // case functions (locale-dependent beyond ASCII). A string without text is
  // left as it is; otherwise the result is UTF-16.
  void ToLower();
  void ToUpper();

  // Appends other: an empty or encoding-less string takes other as it is;
  // the same encoding appends bytes; otherwise the result is UTF-16.
  GString& Append(const GString& other);

  // Fills the placeholders of this template: '%' '1'..'9' names an argument
  // by number, '%' 's' takes the next one in turn. Inserted text is not
  // scanned again. The result is normalised UTF-16. Null arguments count as
  // empty texts.
  GString& Format(const GArray<const GString*>& arguments);
  GString& Format(const GString& argument);
  GString& Format(const GString& argument1, const GString& argument2, const GString& argument3);

  // Lower-cased copies of both compared with operator==.
  static bool EqualsIgnoreCase(const GString& a, const GString& b);
  // out becomes the elements joined by separator; an empty list gives a
  // string without encoding.
  static void Join(const GArray<GString>& list, const GString& separator, GString& out);
  // out becomes the pieces of text between occurrences of separator (UTF-16
  // strings). keepEmpty false skips empty pieces (and gives none for an empty
  // text). A separator with no UTF-16 units gives the whole text as one piece.
  static void Split(const GString& text,
                    const GString& separator,
                    GArray<GString>& out,
                    bool keepEmpty);
  // Backslash-escapes tab, line ends, double quote and backslash; the result
  // is UTF-16, not normalised again, so an escape letter never composes with
  // a combining mark that follows it.
  void Escape();
  // Escape, then surround with double quotes.
  void EscapeAndQuote();

  // No bytes and no encoding; lookups that find nothing return it.
  static const GString Empty;

 private:
  // Takes a reference to enc, then releases the one held before.
  void SetEncoding(GEncoding* enc);
  // ToLower / ToUpper.
  void MapCase(bool upper);

  GBuffer bytes_;
  GEncoding* encoding_;
};

GString operator+(const GString& left, const GString& right);
