// Text reading: tokenizers that read blocks from the buffered source and push
// back what they overshoot.
#include "GBin2TextStream.h"

#include <cstring>

#include "GBufferedInStreamDecorator.h"
#include "GEncoding.h"
#include "GPlatformEncoding.h"
#include "GPlatformUtilities.h"
#include "GString.h"
#include "GStringUtilities.h"

namespace {

// Decodes text from a buffered byte stream. The constructor settles the encoding and unit width,
// either from the caller's choice or from a leading byte-order mark, and then encodes the
// delimiter sets in that encoding. Each reader pulls blocks through ReadBlock, which returns whole
// units in host byte order. It scans them with FindUnit or UnitAt and pushes everything past its
// stopping point back through the source's Unread, so the next call starts exactly there. All
// readers use block_ as shared scratch space.
constexpr uint8_t kMarkLE[2] = {0xFF, 0xFE};
constexpr uint8_t kMarkBE[2] = {0xFE, 0xFF};
constexpr uint8_t kMarkUTF8[3] = {0xEF, 0xBB, 0xBF};
constexpr int kWhiteSpaceBlock = 20;  // units per read while skipping
constexpr int kTextBlock = 256;       // units per read while collecting text

// False when fewer than length bytes were read, so a short read at the end of the data never
// matches a mark.
bool StartsWith(const GBuffer& bytes, const uint8_t* mark, int length) {
  return bytes.GetLength() >= length && std::memcmp(bytes.GetData(), mark, length) == 0;
}

// Gives the bytes of an ASCII literal in the given encoding, so that delimiter sets compare unit
// for unit with the data.
GBuffer Encoded(const char* ascii, GEncoding* encoding) {
  GBuffer out;
  GString(ascii).GetBytes(out, encoding);
  return out;
}

}  // namespace

GBin2TextStream::GBin2TextStream(GBufferedInStreamDecorator* source, GEncoding* encoding)
    : source_(source) {
  // This must run first: with a null encoding, encoding_ is only known after the leading bytes are
  // inspected, and every delimiter set below is encoded in it.
  SetUpEncoding(encoding);
  whiteSpace_ = Encoded(" \t\n\r", encoding_);
  blanks_ = Encoded(" \t", encoding_);
  lineEnds_ = Encoded("\n\r", encoding_);
  quote_ = Encoded("\"", encoding_);
  cr_ = Encoded("\r", encoding_);
  lf_ = Encoded("\n", encoding_);
  backslash_ = Encoded("\\", encoding_);
}

GBin2TextStream::~GBin2TextStream() {
  if (ownsSource_)
    delete source_;
}

void GBin2TextStream::SetUpEncoding(GEncoding* encoding) {
  GBuffer mark;
  if (encoding != nullptr) {
    encoding_ = encoding;
    // A one-letter probe fixes the unit width: two bytes for "A" means 16-bit units, and anything
    // else means single bytes, as with UTF-8.
    unitWidth_ = Encoded("A", encoding).GetLength() == 2 ? 2 : 1;
    if (unitWidth_ == 1) {
      if (encoding->IsNamed(GUTF8Encoding::Get()->GetName()))
        ConsumeUTF8Mark();
      GPlatformEncodingFactory* factory = GPlatformEncodingFactory::Get();
      shiftJIS_ =
          factory != nullptr && encoding->IsNamed(factory->GetJapaneseEncoding()->GetName());
      return;
    }
    utf16_ = true;
    // A mark stays consumed, and anything else is pushed back, even a single byte at the end of
    // the data. FF FE is little-endian, so it needs swapping only on a big-endian host; FE FF is
    // the other way round.
    int count = source_->Read(mark, 2);
    if (StartsWith(mark, kMarkLE, 2)) {
      swap_ = IsHostBigEndian() != 0;
    } else if (StartsWith(mark, kMarkBE, 2)) {
      swap_ = IsHostBigEndian() == 0;
    } else if (count > 0) {
      source_->Unread(count);
    }
    return;
  }
  // Without an encoding the UTF-16 marks are tried first; the two bytes go back before the
  // three-byte UTF-8 check reads them again.
  int count = source_->Read(mark, 2);
  bool little = StartsWith(mark, kMarkLE, 2);
  if (little || StartsWith(mark, kMarkBE, 2)) {
    encoding_ = GUnicodeEncoding::Get();
    unitWidth_ = 2;
    utf16_ = true;
    swap_ = little ? IsHostBigEndian() != 0 : IsHostBigEndian() == 0;
    return;
  }
  if (count > 0)
    source_->Unread(count);
  if (ConsumeUTF8Mark()) {
    encoding_ = GUTF8Encoding::Get();
  } else {
    encoding_ = GPlatformEncoding::GetSystemEncoding();
  }
}

// True leaves the three mark bytes consumed; false pushes back whatever the read took.
bool GBin2TextStream::ConsumeUTF8Mark() {
  GBuffer mark;
  int count = source_->Read(mark, 3);
  if (StartsWith(mark, kMarkUTF8, 3))
    return true;
  if (count > 0)
    source_->Unread(count);
  return false;
}

GInStream* GBin2TextStream::Clone() {
  return nullptr;
}

int GBin2TextStream::Read(GBuffer& out, int n) {
  return source_->Read(out, n);
}

void GBin2TextStream::Rewind() {}

int GBin2TextStream::Unread(int n) {
  return source_->Unread(n);
}

void GBin2TextStream::SetMark() {
  source_->SetMark();
}

int GBin2TextStream::ResetToMark() {
  return source_->ResetToMark();
}

// The return value is the byte count taken, not the length kept. A dropped trailing odd byte still
// counts, so a caller that unreads raw minus the bytes it used returns that byte too.
int GBin2TextStream::ReadBlock(GBuffer& block, int units) {
  int raw = source_->Read(block, units * unitWidth_);
  if (raw <= 0) {
    block.SetLength(0);
    return raw;
  }
  if (utf16_) {
    // Only the end of the data can leave half a unit; it is dropped.
    if (raw % 2 != 0)
      block.SetLength(raw - 1);
    if (swap_)
      SwapBytes16(block);
  }
  return raw;
}

// Bytes are widened as unsigned so that values above 0x7F compare correctly; 16-bit units are
// copied out because the block need not be aligned.
uint16_t GBin2TextStream::UnitAt(const GBuffer& block, int index) const {
  if (unitWidth_ == 1)
    return static_cast<uint8_t>(block.GetData()[index]);
  uint16_t unit;
  std::memcpy(&unit, block.GetData() + 2 * index, 2);
  return unit;
}

int GBin2TextStream::FindUnit(const GBuffer& block,
                              const GBuffer& set,
                              int from,
                              bool wanted) const {
  const int count = UnitCount(block);
  const int setCount = UnitCount(set);
  for (int i = from; i < count; ++i) {
    uint16_t unit = UnitAt(block, i);
    bool member = false;
    for (int j = 0; j < setCount && !member; ++j)
      member = UnitAt(set, j) == unit;
    if (member == wanted)
      return i;
  }
  return -1;
}

void GBin2TextStream::SkipWhiteSpace(bool includeLineEnds) {
  const GBuffer& set = includeLineEnds ? whiteSpace_ : blanks_;
  GBuffer& block = block_;
  for (;;) {
    // Twenty units are read at a time, and the first unit outside the set is pushed back with
    // everything after it. With single-byte units, a 20-byte read whose first non-blank sits at
    // index 3 unreads 17 bytes.
    int raw = ReadBlock(block, kWhiteSpaceBlock);
    if (raw <= 0 || UnitCount(block) == 0)
      return;
    int k = FindUnit(block, set, 0, false);
    if (k >= 0) {
      source_->Unread(raw - k * unitWidth_);
      return;
    }
  }
}

bool GBin2TextStream::ReadUntil(const GBuffer& delimiters, GString& out) {
  GBuffer kept;
  GBuffer& block = block_;
  bool any = false;
  for (;;) {
    int raw = ReadBlock(block, kTextBlock);
    if (raw <= 0 || UnitCount(block) == 0)
      break;
    any = true;
    // With 16-bit units, a 512-byte block whose first delimiter is unit 10 keeps 20 bytes and
    // unreads 492, so the delimiter is the next unit read.
    int k = FindUnit(block, delimiters, 0, true);
    if (k < 0) {
      kept.Append(block);
      continue;
    }
    kept.Append(block.GetData(), k * unitWidth_);
    source_->Unread(raw - k * unitWidth_);
    break;
  }
  // Only a first read that brings nothing ends up here; when the data ends later, the text
  // gathered so far is still returned.
  if (!any) {
    out.Assign(GBuffer::Empty, encoding_);
    return false;
  }
  // Text that does not decode is still consumed; the call then returns true with a cleared string.
  if (GString::IsValidInEncoding(kept, encoding_)) {
    out.Assign(kept, encoding_);
  } else {
    out.Clear();
  }
  return true;
}

bool GBin2TextStream::ReadToken(GString& out) {
  SkipWhiteSpace(true);
  return ReadUntil(whiteSpace_, out);
}

bool GBin2TextStream::ReadLine(GString& out) {
  // The unit after the text is consumed whatever it is. Only a CR goes on to look for a following
  // LF, which is consumed as well, while any other unit after the CR is pushed back. So CR LF, a
  // lone CR and a lone LF each end exactly one line.
  bool result = ReadUntil(lineEnds_, out);
  GBuffer& unit = block_;
  int raw = ReadBlock(unit, 1);
  if (raw <= 0 || UnitCount(unit) == 0 || UnitAt(unit, 0) != UnitAt(cr_, 0))
    return result;
  raw = ReadBlock(unit, 1);
  if (raw > 0 && (UnitCount(unit) == 0 || UnitAt(unit, 0) != UnitAt(lf_, 0))) {
    source_->Unread(raw);
  }
  return true;
}

bool GBin2TextStream::ReadQuotedString(GString& out) {
  const uint16_t quote = UnitAt(quote_, 0);
  const uint16_t backslash = UnitAt(backslash_, 0);
  GBuffer& block = block_;
  // A first unit that is not a quote goes back; at the end of the data nothing was taken.
  int raw = ReadBlock(block, 1);
  if (raw <= 0)
    return false;
  if (UnitCount(block) == 0 || UnitAt(block, 0) != quote) {
    source_->Unread(raw);
    return false;
  }
  GBuffer work;
  // The next unit to look at; a backslash, or a Shift_JIS lead byte, takes
  // the unit after it along (which may lie in the next block).
  int next = 0;
  for (;;) {
    raw = ReadBlock(block, kTextBlock);
    if (raw <= 0 || UnitCount(block) == 0)
      return false;
    // Counts the units already in work before this block, which turns the closing quote's index in
    // work into an offset within the last block.
    const int blockStart = UnitCount(work);
    work.Append(block);
    const int count = UnitCount(work);
    int close = -1;
    // A pair that straddles two blocks leaves next one past count; scanning resumes there once the
    // next block is appended.
    while (next < count) {
      const uint16_t unit = UnitAt(work, next);
      if (unit == quote) {
        close = next;
        break;
      }
      const bool pair =
          unit == backslash || (shiftJIS_ && IsShiftJISLeadByte(static_cast<uint8_t>(unit)));
      next += pair ? 2 : 1;
    }
    // Without a closing quote, reading continues until the data ends; that returns false at the
    // top of the loop with the text consumed and out unchanged.
    if (close < 0)
      continue;
    // Everything from the closing quote on goes back; it lies in the last block.
    source_->Unread(raw - (close - blockStart) * unitWidth_);
    work.SetLength(close * unitWidth_);
    if (utf16_) {
      UnescapeText16(work);
    } else if (shiftJIS_) {
      UnescapeTextShiftJIS(work);
    } else {
      UnescapeText8(work);
    }
    out.Assign(work, encoding_);
    // Consumes the quote that the Unread above pushed back.
    ReadBlock(block, 1);  // the closing quote
    return true;
  }
}
