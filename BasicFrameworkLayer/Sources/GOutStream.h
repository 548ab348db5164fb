// Output streams: the abstract byte sink GOutStream, the text writer
// GText2BinStream over another sink, and the platform line end.
#pragma once

#include <cstdint>

#include "GBuffer.h"
#include "GNonCopyable.h"

class GEncoding;
class GString;

// A sink of bytes. One thread at a time per stream.
class GOutStream : GNonCopyable {
 public:
  GOutStream() = default;
  virtual ~GOutStream();

  // Writes the bytes; returns the count written. Failures throw.
  virtual int Write(const GBuffer& bytes) = 0;
  // Moves the write position forward by count; returns the distance moved.
  // The default does nothing and returns 0.
  virtual uint64_t Skip(uint64_t count);
  // Moves the write position to 0. The default does nothing.
  virtual void Rewind();
  // Pushes written data to its destination. The default does nothing.
  virtual void Flush();
};

// Writes texts as the bytes of one encoding to an inner stream. Skip, Rewind
// and Flush are the defaults: they never reach the inner stream. Errors of
// the inner stream pass through.
class GText2BinStream : public GOutStream {
 public:
  // Writes a byte-order mark in host order (FF FE on a little-endian host) to
  // inner at once when encoding is the UTF-16 encoding; no other encoding
  // gets a mark. The encoding must outlive the stream (it is not counted).
  // With ownsInner the stream deletes inner when it is destroyed; inner is
  // never flushed by this stream.
  GText2BinStream(GOutStream* inner, GEncoding* encoding, bool ownsInner = false);
  ~GText2BinStream() override;

  // Passes the bytes unchanged to the inner stream.
  int Write(const GBuffer& bytes) override;
  // The text in the stream's encoding; characters it cannot hold are written
  // as the substitution character.
  void WriteText(const GString& text);
  // The text escaped (tab, line ends, double quote, backslash) and wrapped in
  // double quotes.
  void WriteQuoted(const GString& text);
  // The platform line end (LF here).
  void WriteEOL();

 private:
  GEncoding* encoding_;
  GOutStream* inner_;
  bool ownsInner_;
  bool crWanted_;    // a line end holds CR
  bool lfWanted_;    // a line end holds LF
  GBuffer crBytes_;  // CR and LF already in the encoding
  GBuffer lfBytes_;
};

// The platform line end as a new ASCII text: "\n" here.
GString GetLineEnd();
