// GNVRequestScan: reads the bytes of one control request as the SOAP runtime
// receives them and decides whether the runtime would read them otherwise
// than as strict UTF-8 and XML.
#pragma once

#include <cstddef>

// Fed the bytes as they are received: first the blocks read while it is
// decided whether an HTTP header leads and while the header is read, then
// (after EndHeader) the body's bytes, without chunk framing; a request
// without a header is body from its first character on. However the bytes
// are split between calls, the same request gets the same answer.
//
// The body is held to this, checked as the runtime reads it:
// - every byte strict UTF-8 (RFC 3629), no NUL byte;
// - every '&' outside comments and CDATA sections begins &lt; &gt; &amp;
//   &quot; &apos; or &#N; / &#xH; naming a character XML admits, ended by
//   its ';' within the 7 characters that the runtime reads after an '&';
// - markup is well-formed as far as the runtime's reading of it depends on
//   it: comments, CDATA sections and processing instructions end where XML
//   ends them, no document type declaration, no '<' or '&' where a tag's
//   name or a quote belongs, attribute values quoted.
// The HTTP header is held to strict UTF-8 and no NUL byte.
class GNVRequestScan {
 public:
  static constexpr const char* kNotUtf8 = "Text that is not valid UTF-8 is refused";
  static constexpr const char* kNul = "Text holding the character U+0000 is refused";
  static constexpr const char* kReference =
      "Character references other than &lt; &gt; &amp; &quot; &apos; and &#N; or &#xH; of an "
      "XML character in at most 8 characters are refused: send the character as UTF-8 and '&' "
      "as &amp;";
  static constexpr const char* kMarkup =
      "Markup that is not well-formed XML, or a document type declaration, is refused";
  static constexpr const char* kMultipart = "Multipart and DIME requests are refused";

  // Takes bytes as received; returns how many of them belong to the
  // request: all of them, except those past the end of a body whose size
  // EndHeader was told.
  size_t Take(const char* bytes, size_t size);
  // The runtime has read the HTTP header: headerBytesInBlock of the last
  // block taken belong to it, and the rest is taken again as body. A
  // refusal made in the header's blocks stands only when it lies in the
  // header. bodySize is the body's Content-Length, 0 when it has none; a
  // header the runtime refused (bodyFollows false) leaves the rest unread.
  void EndHeader(size_t headerBytesInBlock, size_t bodySize, bool bodyFollows);
  // No more bytes come: a character or reference under way is cut short.
  void EndInput();
  // Refuses the request with text, unless it is refused already.
  void Refuse(const char* text);

  // The fault text of the refusal; null while the request is not refused.
  const char* Refusal() const { return refusal_; }
  // True once a body of known size has been read to its end.
  bool IsBodyComplete() const { return bodySize_ > 0 && bodyBytes_ >= bodySize_; }
  bool IsInBody() const { return part_ == Part::kBody; }
  size_t BodyBytes() const { return bodyBytes_; }
  // True once any byte has been taken.
  bool HasBytes() const { return blockStart_ + blockLength_ > 0 || bodyBytes_ > 0; }

 private:
  // Where the bytes are: before the decision whether an HTTP header leads
  // (blanks, then a byte order mark or "--"), in the header, in the body,
  // or past a header the runtime refused.
  enum class Part {
    kLead,
    kLeadDash,
    kLeadBom1,
    kLeadBom2,
    kLeadAfterBom,
    kHeader,
    kBody,
    kUnread
  };
  // Where the body's bytes are in its markup.
  enum class Xml {
    kText,
    kLt,             // after '<'
    kStartTag,       // a start tag's names and the blanks between them
    kTagSlash,       // after '/' in a start tag
    kTagEquals,      // after '=' in a start tag
    kValue,          // inside a quoted attribute value
    kEndTag,         // an end tag's name
    kEndTagBlank,    // blanks after it
    kBang,           // after "<!"
    kBangDash,       // after "<!-"
    kComment,        // inside a comment
    kCommentDash,    // after '-' in it
    kCommentEnd,     // after "--" in it
    kCdataOpen,      // after "<![", reading "CDATA["
    kCdata,          // inside a CDATA section
    kCdataBracket,   // after ']' in it
    kCdataBrackets,  // after "]]" in it
    kPi,             // inside a processing instruction
    kPiQuestion,     // after '?' in it
    kReference,      // after '&', reading the reference
  };
  // The UTF-8 sequence under way: the continuation bytes it still needs and
  // the range of the next one.
  struct Utf8Sequence {
    int remaining = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
  };
  // The runtime reads at most this many characters after an '&'.
  static constexpr int kReferenceWindow = 7;

  // Takes byte into sequence; false when it cannot stand there in strict
  // UTF-8.
  static bool TakeUtf8Byte(Utf8Sequence& sequence, unsigned char byte);
  // True when the characters between '&' and ';' name a character the
  // runtime decodes as XML does.
  static bool IsServedReference(const char* name, int length);

  void TakeHeaderBlock(const char* bytes, size_t size);
  void TakeBodyByte(unsigned char byte);
  // Moves the markup state on by byte, or refuses what cannot stand there.
  void TakeMarkupByte(unsigned char byte);

  Part part_ = Part::kLead;
  Xml xml_ = Xml::kText;
  // The state a reference returns to, the quote that ends an attribute
  // value, and how far "CDATA[" has been read.
  Xml afterReference_ = Xml::kText;
  unsigned char quote_ = 0;
  int cdataOpened_ = 0;
  char reference_[kReferenceWindow] = {};
  int referenceLength_ = 0;
  Utf8Sequence utf8_;
  // While the header is read: where the current block starts in the
  // request and how long it is, and the first refusal in those bytes with
  // its place, which stands only when the header reaches past it.
  size_t blockStart_ = 0;
  size_t blockLength_ = 0;
  const char* headerRefusal_ = nullptr;
  size_t headerRefusalAt_ = 0;
  size_t bodySize_ = 0;
  size_t bodyBytes_ = 0;
  const char* refusal_ = nullptr;
};
