// GString: storage, conversions, comparison and the character operations.
#include "GString.h"

#include <climits>
#include <cstring>
#include <cwctype>
#include <utility>
#include <vector>

#include "GArray.h"
#include "GEncoding.h"
#include "GStringUtilities.h"

namespace {

constexpr uint16_t kPercent = 0x25;

// UTF-16 units may lie at any address (attached texts): access them bytewise.
inline uint16_t LoadUnit(const char* p) {
  // The copy goes through memcpy so no unaligned uint16_t is read. Units are in the machine's byte
  // order.
  uint16_t u;
  std::memcpy(&u, p, 2);
  return u;
}

inline void StoreUnit(char* p, uint16_t u) {
  std::memcpy(p, &u, 2);
}

// The UTF-16 form of a string: its own bytes when it is UTF-16 already,
// otherwise its conversion written into scratch.
const GBuffer& UnicodeUnits(const GString& text, GBuffer& scratch) {
  // The returned reference is either text's own buffer or scratch, so both must outlive its use.
  GEncoding* unicode = GUnicodeEncoding::Get();
  if (text.GetEncoding() == unicode)
    return text.GetBuffer();
  text.GetBytes(scratch, unicode);
  return scratch;
}

// As UnicodeUnits, but always a buffer of its own: for arguments that may be
// the string being changed.
const GBuffer& UnicodeUnitsCopy(const GString& text, const GString* target, GBuffer& scratch) {
  // When text is the string being changed, a reference to its buffer would see the change in
  // progress. In s.ReplaceAll(0, s, x), the pattern would be rewritten by its own replacements;
  // the scratch copy keeps it fixed.
  if (&text != target)
    return UnicodeUnits(text, scratch);
  // Owned bytes are copied; attached ones are shared, which is safe since
  // attached memory is never written.
  text.GetBytes(scratch, GUnicodeEncoding::Get());
  return scratch;
}

// Decodes text into UTF-16 the way the character operations see it:
// normalised unless it was UTF-16 already.
void DecodeToUnicode(const GString& text, GBuffer& out) {
  GUnicodeEncoding* unicode = GUnicodeEncoding::Get();
  GEncoding* enc = text.GetEncoding();
  // A string with no encoding, whether cleared or moved from, decodes to nothing.
  if (enc == nullptr) {
    out.Assign(nullptr, 0);
  } else if (enc == unicode) {
    out = text.GetBuffer();
  } else {
    enc->ConvertToUnicode(text.GetBuffer(), unicode, out);
    unicode->NormalizeUnicode(out);
  }
}

// The six built-in byte encodings whose texts can be checked.
bool IsBuiltInEncodingName(const GBuffer& name) {
  static const char* const kNames[] = {"ASCIIEncoding",   "MacRomanEncoding", "PDFDocEncoding",
                                       "UnicodeEncoding", "WinAnsiEncoding",  "UTF-8Encoding"};
  // Names match only by exact length and bytes, so a name that merely starts with one of these
  // does not count.
  for (const char* n : kNames) {
    int len = static_cast<int>(std::strlen(n));
    if (name.GetLength() == len && std::memcmp(name.GetData(), n, len) == 0)
      return true;
  }
  return false;
}

}  // namespace

// constinit makes Empty constant-initialised, so other files' static initialisers can use it.
constinit const GString GString::Empty;

// --- Construction and assignment -------------------------------------------

GString::GString(const char* text) : encoding_(nullptr) {
  // A null text gives an empty ASCII string.
  if (text != nullptr)
    bytes_.Assign(text, static_cast<int>(std::strlen(text)));
  SetEncoding(GASCIIEncoding::Get());
}

GString::GString(const char* text, GEncoding* enc) : encoding_(nullptr) {
  Assign(text, enc);
}

GString::GString(const uint16_t* text, GEncoding* enc) : encoding_(nullptr) {
  Assign(text, enc);
}

GString::GString(const void* data, int count, GEncoding* enc)
    : bytes_(data, count), encoding_(nullptr) {
  SetEncoding(enc);
  // enc is used unconditionally here, so it must not be null.
  enc->Normalize(bytes_);
}

GString::GString(const GBuffer& bytes, GEncoding* enc) : bytes_(bytes), encoding_(nullptr) {
  SetEncoding(enc);
  enc->Normalize(bytes_);
}

GString::GString(const std::string& bytes, GEncoding* enc)
    : GString(bytes.data(), static_cast<int>(bytes.size()), enc) {}

GString::GString(int value) : bytes_(value), encoding_(nullptr) {
  SetEncoding(GASCIIEncoding::Get());
}

GString::GString(double value, const GBuffer& format) : bytes_(value, format), encoding_(nullptr) {
  SetEncoding(GASCIIEncoding::Get());
}

GString::GString(const GString& other) : bytes_(other.bytes_), encoding_(nullptr) {
  SetEncoding(other.encoding_);
}

// The encoding reference moves without AddRef. The source is left with no encoding, which its
// destructor's SetEncoding(nullptr) then leaves alone.
GString::GString(GString&& other) noexcept
    : bytes_(std::move(other.bytes_)), encoding_(other.encoding_) {
  other.encoding_ = nullptr;
}

GString::~GString() {
  SetEncoding(nullptr);
}

GString& GString::operator=(const GString& other) {
  if (this != &other) {
    bytes_ = other.bytes_;
    SetEncoding(other.encoding_);
  }
  return *this;
}

GString& GString::operator=(GString&& other) noexcept {
  if (this != &other) {
    // Swapping hands this string's old bytes and encoding reference to other, whose destructor
    // releases them.
    bytes_.Swap(other.bytes_);
    std::swap(encoding_, other.encoding_);
  }
  return *this;
}

void GString::SetEncoding(GEncoding* enc) {
  // Every non-null encoding_ holds one reference. The same encoding returns early so its count is
  // untouched; otherwise the new one is retained before the old one is released.
  if (enc == encoding_)
    return;
  if (enc != nullptr)
    enc->AddRef();
  GEncoding* old = encoding_;
  encoding_ = enc;
  if (old != nullptr)
    old->Release();
}

void GString::Assign(const char* text, GEncoding* enc) {
  SetEncoding(enc);
  // The encoding, not strlen, finds where the terminated text ends.
  int length = text != nullptr ? enc->TerminatedLength(text) : 0;
  bytes_.Assign(text, length);
  enc->Normalize(bytes_);
}

void GString::Assign(const uint16_t* text, GEncoding* enc) {
  SetEncoding(enc);
  int length = text != nullptr ? enc->TerminatedLength(text) : 0;
  bytes_.Assign(text, length);
  enc->Normalize(bytes_);
}

void GString::Assign(const GBuffer& bytes, GEncoding* enc) {
  SetEncoding(enc);
  bytes_ = bytes;
  enc->Normalize(bytes_);
}

void GString::Clear() {
  // A cleared string has no encoding, which GetBytes, MapCase and Append treat as empty.
  bytes_.Assign(nullptr, 0);
  SetEncoding(nullptr);
}

void GString::SetInt(int value) {
  SetEncoding(GASCIIEncoding::Get());
  bytes_.SetInt(value);
}

void GString::SetDouble(double value, int decimals) {
  GBuffer format;
  MakeDecimalFormat(decimals, format);
  SetEncoding(GASCIIEncoding::Get());
  bytes_.SetDouble(value, format);
}

// --- Queries and conversions -------------------------------------------------

bool GString::IsEmpty() const {
  return bytes_.GetLength() == 0;
}

int GString::GetBytes(GBuffer& out, GEncoding* target) const {
  // With no encoding the output is empty. With the target encoding the bytes are copied as they
  // are. Otherwise they are converted, normalised for the target, and the conversion's status is
  // returned.
  if (encoding_ == nullptr) {
    out.Assign(nullptr, 0);
    return GEncoding::kComplete;
  }
  if (target == encoding_) {
    out = bytes_;
    return GEncoding::kComplete;
  }
  int status = target->ConvertFrom(bytes_, encoding_, out);
  target->Normalize(out);
  return status;
}

GBuffer GString::ToBuffer(GEncoding* target) const {
  GBuffer out;
  GetBytes(out, target);
  return out;
}

void GString::MakeUnicode() {
  GUnicodeEncoding* unicode = GUnicodeEncoding::Get();
  if (encoding_ == unicode)
    return;
  // Without an encoding, the bytes are kept as they are and only labelled UTF-16.
  if (encoding_ != nullptr) {
    GBuffer units;
    encoding_->ConvertToUnicode(bytes_, unicode, units);
    unicode->NormalizeUnicode(units);
    bytes_.Swap(units);
  }
  SetEncoding(unicode);
}

bool GString::IsValidInEncoding(const GBuffer& bytes, GEncoding* enc) {
  // Encodings outside the six names are never checked and always pass. The others pass only if
  // converting to UTF-16 reports kComplete.
  if (!IsBuiltInEncodingName(enc->GetName()))
    return true;
  GBuffer units;
  return GUnicodeEncoding::Get()->ConvertFrom(bytes, enc, units) == GEncoding::kComplete;
}

int GString::ToInt() const {
  GBuffer ascii;
  GetBytes(ascii, GASCIIEncoding::Get());
  // atol's grammar, read without the C locale; out-of-range values saturate.
  const char* p = ascii.GetData();
  const char* end = p + ascii.GetLength();
  // This skips space, tab, newline, vertical tab, form feed and carriage return, the set isspace
  // accepts in the C locale.
  while (p < end && (*p == ' ' || (*p >= '\t' && *p <= '\r')))
    ++p;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-'))
    negative = (*p++ == '-');
  long long value = 0;
  for (; p < end && *p >= '0' && *p <= '9'; ++p) {
    // Accumulation stops once value passes INT_MAX + 1, after at most one more step, so long long
    // never overflows. INT_MAX + 1 itself is kept so "-2147483648" yields INT_MIN. For example, "
    // -42abc" gives -42 and "99999999999" saturates to INT_MAX.
    if (value <= static_cast<long long>(INT_MAX) + 1)
      value = value * 10 + (*p - '0');
  }
  if (negative)
    value = -value;
  if (value > INT_MAX)
    return INT_MAX;
  if (value < INT_MIN)
    return INT_MIN;
  return static_cast<int>(value);
}

bool GString::operator==(const GString& other) const {
  // With the same encoding the bytes are compared; otherwise both sides are compared as UTF-16.
  // Equal strings therefore hash alike, since Hash also hashes the UTF-16 form.
  if (encoding_ == other.encoding_)
    return bytes_ == other.bytes_;
  GBuffer a, b;
  return UnicodeUnits(*this, a) == UnicodeUnits(other, b);
}

unsigned GString::Hash() const {
  GBuffer scratch;
  return UnicodeUnits(*this, scratch).Hash();
}

// --- Character operations ----------------------------------------------------

int GString::Find(const GString& pattern, int from) {
  // The search converts this string to UTF-16 permanently, so calling it changes the string's
  // encoding. A negative start counts as 0.
  MakeUnicode();
  GBuffer scratch;
  return bytes_.Find(UnicodeUnits(pattern, scratch), from < 0 ? 0 : from, true);
}

int GString::FindChar(uint16_t c, int from) {
  MakeUnicode();
  return bytes_.FindUnit16(c, from < 0 ? 0 : from);
}

int GString::ReverseFindChar(uint16_t c, int upTo) {
  MakeUnicode();
  return bytes_.ReverseFindUnit16(c, upTo);
}

GString GString::Mid(int start, int count) {
  MakeUnicode();
  // piece is made after MakeUnicode, so it carries the UTF-16 encoding even when empty.
  GString piece;
  piece.SetEncoding(encoding_);
  int units = bytes_.GetLength() / 2;
  if (start < 0)
    start = 0;
  if (start >= units)
    return piece;
  // A count of -1 means up to the end, and too large a count is cut. With 5 units, Mid(3, 10)
  // gives units 3 and 4, while Mid(1, 0) and Mid(1, -2) give an empty string.
  if (count == -1 || count > units - start) {
    count = units - start;
  } else if (count <= 0) {
    return piece;
  }
  piece.bytes_.Assign(bytes_.GetData() + 2 * start, 2 * count);
  return piece;
}

void GString::Insert(int index, const GString& other) {
  MakeUnicode();
  GBuffer scratch;
  const GBuffer& units = UnicodeUnitsCopy(other, this, scratch);
  int length = bytes_.GetLength() / 2;
  // Out-of-range indexes are clamped to the ends, unlike InsertChar, which ignores them. An odd
  // trailing byte of the inserted units is dropped.
  if (index < 0)
    index = 0;
  if (index > length)
    index = length;
  bytes_.Replace(2 * index, 0, units.GetData(), units.GetLength() & ~1);
}

void GString::InsertChar(int index, uint16_t c) {
  MakeUnicode();
  if (index < 0 || index > bytes_.GetLength() / 2)
    return;
  char unit[2];
  StoreUnit(unit, c);
  bytes_.Replace(2 * index, 0, unit, 2);
}

void GString::Remove(int index, int count) {
  MakeUnicode();
  int length = bytes_.GetLength() / 2;
  // A negative index shortens the count by the same amount: Remove(-2, 5) removes units 0 to 2.
  if (index < 0) {
    count += index;
    index = 0;
  }
  if (count <= 0 || index >= length)
    return;
  if (count > length - index)
    count = length - index;
  bytes_.Remove(2 * index, 2 * count);
}

bool GString::ReplaceAll(int from, const GString& pattern, const GString& replacement) {
  if (pattern.IsEmpty())
    return false;
  GBuffer patternScratch, replacementScratch;
  const GBuffer& patternUnits = UnicodeUnitsCopy(pattern, this, patternScratch);
  // The pattern is tested after conversion: one that decodes to no unit would
  // match everywhere.
  int patternLength = patternUnits.GetLength() / 2;
  if (patternLength == 0)
    return false;
  const GBuffer& replacementUnits = UnicodeUnitsCopy(replacement, this, replacementScratch);
  int replacementLength = replacementUnits.GetLength() / 2;
  // The conversion happens after the pattern and replacement are copied out, so arguments that are
  // this string keep their original content.
  MakeUnicode();
  bool replaced = false;
  int p = from < 0 ? 0 : from;
  for (;;) {
    int found = bytes_.Find(patternUnits, p, true);
    if (found < 0)
      break;
    bytes_.Replace(2 * found, 2 * patternLength, replacementUnits.GetData(), 2 * replacementLength);
    replaced = true;
    // The search resumes after the inserted replacement, so it is never matched again. Replacing
    // "a" by "aa" in "aa" gives "aaaa" after two replacements and stops.
    p = found + replacementLength;
  }
  return replaced;
}

bool GString::ReplaceChar(int from, uint16_t oldUnit, uint16_t newUnit) {
  MakeUnicode();
  int found = bytes_.FindUnit16(oldUnit, from < 0 ? 0 : from);
  if (found < 0)
    return false;
  // Attached memory is never written: work on an owned copy.
  if (!bytes_.IsOwned())
    bytes_.Reserve(bytes_.GetLength());
  // data is fetched after the possible Reserve, so the writes go to the owned copy.
  char* data = bytes_.GetData();
  while (found >= 0) {
    StoreUnit(data + 2 * found, newUnit);
    found = bytes_.FindUnit16(oldUnit, found + 1);
  }
  return true;
}

void GString::MapCase(bool upper) {
  if (encoding_ == nullptr || bytes_.GetLength() == 0)
    return;
  GBuffer units;
  // Each UTF-16 unit is mapped on its own, so the result is always UTF-16 with the same number of
  // units.
  DecodeToUnicode(*this, units);
  const int n = units.GetLength() / 2;
  GBuffer mapped;
  mapped.SetLength(2 * n);
  const char* src = units.GetData();
  char* dst = mapped.GetData();
  for (int i = 0; i < n; ++i) {
    uint16_t u = LoadUnit(src + 2 * i);
    // The wide-character functions are defined for every unit (surrogates
    // and unmapped values map to themselves); a mapping that would not fit
    // in one unit is not applied.
    wint_t m = upper ? std::towupper(u) : std::towlower(u);
    // The mapping follows the C library's current locale. wint_t can hold values above 0xFFFF,
    // which is why the result is checked.
    StoreUnit(dst + 2 * i, m <= 0xFFFF ? static_cast<uint16_t>(m) : u);
  }
  bytes_.Swap(mapped);
  SetEncoding(GUnicodeEncoding::Get());
}

void GString::ToLower() {
  MapCase(false);
}

void GString::ToUpper() {
  MapCase(true);
}

GString& GString::Append(const GString& other) {
  // An unset or empty string becomes a copy of other, taking its encoding. Equal encodings join
  // bytes directly; otherwise both become UTF-16, with other normalised as DecodeToUnicode does.
  if (encoding_ == nullptr || bytes_.GetLength() == 0) {
    *this = other;
  } else if (other.encoding_ == nullptr || other.bytes_.GetLength() == 0) {
    // Nothing to add.
  } else if (encoding_ == other.encoding_) {
    bytes_.Append(other.bytes_);
  } else {
    GBuffer otherUnits;
    DecodeToUnicode(other, otherUnits);
    MakeUnicode();
    bytes_.Append(otherUnits);
  }
  return *this;
}

GString operator+(const GString& left, const GString& right) {
  GString result(left);
  result.Append(right);
  return result;
}

GString& GString::Format(const GArray<const GString*>& arguments) {
  GUnicodeEncoding* unicode = GUnicodeEncoding::Get();
  GBuffer work;
  // The template and each argument are read as UTF-16. A null argument leaves its entry empty, so
  // it expands to nothing.
  GetBytes(work, unicode);
  const int argumentCount = arguments.GetCount();
  std::vector<GBuffer> units(argumentCount);
  for (int i = 0; i < argumentCount; ++i) {
    if (arguments[i] != nullptr)
      arguments[i]->GetBytes(units[i], unicode);
  }

  GBuffer result;
  result.Reserve(work.GetLength());
  const char* data = work.GetData();
  const int length = work.GetLength() / 2;
  int sequential = 0;
  int i = 0;
  while (i < length) {
    uint16_t u = LoadUnit(data + 2 * i);
    if (u == kPercent && i + 1 < length) {
      uint16_t next = LoadUnit(data + 2 * (i + 1));
      int index = -1;
      // %1 to %9 pick arguments by position. %s takes the next one in a count of its own that
      // ignores positional uses: with arguments (a, b), "%2 %s %s" gives "b a b".
      if (next >= '1' && next <= '9') {
        index = next - '1';
      } else if (next == 's' && sequential < argumentCount) {
        index = sequential++;
      }
      // Anything else is copied literally, such as %0, a position or %s beyond the arguments, or a
      // trailing %.
      if (index >= 0 && index < argumentCount) {
        result.Append(units[index].GetData(), units[index].GetLength() & ~1);
        i += 2;
        continue;
      }
    }
    result.AppendUnit16(u);
    ++i;
  }
  SetEncoding(unicode);
  bytes_.Swap(result);
  unicode->Normalize(bytes_);
  return *this;
}

GString& GString::Format(const GString& argument) {
  GArray<const GString*> arguments;
  const GString* one = &argument;
  // The single argument is wrapped as a one-entry list for the general form.
  arguments.Append(&one, 1);
  return Format(arguments);
}

GString& GString::Format(const GString& argument1,
                         const GString& argument2,
                         const GString& argument3) {
  GArray<const GString*> arguments;
  const GString* three[] = {&argument1, &argument2, &argument3};
  arguments.Append(three, 3);
  return Format(arguments);
}
