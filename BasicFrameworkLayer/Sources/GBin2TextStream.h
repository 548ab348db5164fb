// GBin2TextStream: reads text in one encoding from a buffered byte stream:
// white-space separated tokens, lines and double-quoted strings.
#pragma once

#include "GBuffer.h"
#include "GInStream.h"

class GBufferedInStreamDecorator;
class GEncoding;
class GString;

// A text reader over a decorator (not owned; it must outlive the reader).
// The reader pushes back up to one block of 512 bytes, so every refill of the
// decorator must bring at least that many unless the data ends. Text is read in units of the
// encoding: bytes, or 16-bit units in UTF-16, byte-swapped when the data's byte order differs from
// the host's. One thread at a time.
class GBin2TextStream : public GInStream {
 public:
  // With an encoding, reads in it; a 2-byte encoding consumes a leading
  // byte-order mark FF FE or FE FF, the UTF-8 encoding a leading EF BB BF.
  // Without one (null), the first bytes decide: FF FE or FE FF select UTF-16,
  // EF BB BF UTF-8 (each mark consumed), anything else the system encoding.
  // Errors of the source pass through.
  GBin2TextStream(GBufferedInStreamDecorator* source, GEncoding* encoding);
  ~GBin2TextStream() override;

  // A text reader cannot be cloned: null.
  GInStream* Clone() override;
  // Raw bytes from the source: no decoding, no swapping.
  int Read(GBuffer& out, int n) override;
  // Does nothing: the source is not rewound.
  void Rewind() override;
  // Passed to the source.
  virtual int Unread(int n);
  virtual void SetMark();
  virtual int ResetToMark();

  // Skips space, tab, LF and CR (includeLineEnds), or space and tab only.
  void SkipWhiteSpace(bool includeLineEnds);
  // Reads up to the first unit in delimiters (text in the stream's
  // encoding), which stays unread. out becomes the text read, or an empty
  // string without encoding when it does not decode cleanly. False only when
  // the data was exhausted before the call (out then empty in the stream's
  // encoding).
  bool ReadUntil(const GBuffer& delimiters, GString& out);
  // Skips white space and line ends, then reads a word up to the next space,
  // tab, LF or CR. False at the end of the data.
  bool ReadToken(GString& out);
  // Reads the rest of the line and consumes its end (CR LF, CR or LF). An
  // empty line gives an empty text; false only at the end of the data.
  bool ReadLine(GString& out);
  // When the next unit is a double quote, reads up to the first double quote
  // preceded by an even number of backslashes, resolves the backslash escapes
  // and returns true. In the Japanese encoding (Shift_JIS) the second byte of
  // a two-byte character is never a backslash. When the next unit is no double quote it stays
  // unread; when the closing quote is missing the text is consumed; both give false with out
  // unchanged.
  bool ReadQuotedString(GString& out);

 private:
  // Reads up to `units` units into block (host byte order, whole units);
  // returns the raw byte count taken from the source (<= 0 at its end).
  int ReadBlock(GBuffer& block, int units);
  int UnitCount(const GBuffer& block) const { return block.GetLength() / unitWidth_; }
  uint16_t UnitAt(const GBuffer& block, int index) const;
  // Index of the first unit at or after from that is (wanted true) or is not
  // (wanted false) one of the units of set; -1 when none is.
  int FindUnit(const GBuffer& block, const GBuffer& set, int from, bool wanted) const;
  // Picks the encoding and consumes a byte-order mark.
  void SetUpEncoding(GEncoding* encoding);
  // Consumes the UTF-8 mark when the next bytes are EF BB BF.
  bool ConsumeUTF8Mark();

  GBuffer whiteSpace_;  // space, tab, LF, CR
  GBuffer blanks_;      // space, tab
  GBuffer lineEnds_;    // LF, CR
  GBuffer quote_;
  GBuffer cr_;
  GBuffer lf_;
  GBuffer backslash_;
  // The block being scanned, kept from read to read: a token, line or
  // string costs no block allocation of its own.
  GBuffer block_;
  GBufferedInStreamDecorator* source_;
  bool ownsSource_ = false;
  GEncoding* encoding_ = nullptr;  // not counted: the encoding singletons outlive readers
  bool swap_ = false;              // the data's UTF-16 byte order is not the host's
  bool utf16_ = false;
  bool shiftJIS_ = false;  // the platform's Japanese encoding, two-byte characters
  int unitWidth_ = 1;
};
