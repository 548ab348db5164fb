// The byte scan of a control request: strict UTF-8, and markup and
// character references read as the SOAP runtime reads them.
#include "GNVRequestScan.h"

#include <algorithm>
#include <cstring>

namespace {

// True when the runtime takes byte for a blank.
bool IsBlank(unsigned char byte) {
  return byte <= 0x20;
}

bool IsLetter(unsigned char byte) {
  return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
}

// True when byte may begin a start tag's name: the runtime reads anything
// else after '<' as other markup, or as no tag at all.
bool IsTagNameStart(unsigned char byte) {
  return !IsBlank(byte) && std::strchr("<>&=\"'%", byte) == nullptr;
}

// A character that XML admits (XML 1.0, production 2).
bool IsXmlChar(long code) {
  return code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) ||
         (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
}

int HexValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

}  // namespace

bool GNVRequestScan::TakeUtf8Byte(Utf8Sequence& sequence, unsigned char byte) {
  if (sequence.remaining > 0) {
    if (byte < sequence.low || byte > sequence.high)
      return false;
    --sequence.remaining;
    sequence.low = 0x80;
    sequence.high = 0xBF;
    return true;
  }
  if (byte < 0x80)
    return true;
  if (byte < 0xC2 || byte > 0xF4)
    return false;
  sequence.remaining = byte < 0xE0 ? 1 : byte < 0xF0 ? 2 : 3;
  sequence.low = byte == 0xE0 ? 0xA0 : byte == 0xF0 ? 0x90 : 0x80;
  sequence.high = byte == 0xED ? 0x9F : byte == 0xF4 ? 0x8F : 0xBF;
  return true;
}

bool GNVRequestScan::IsServedReference(const char* name, int length) {
  for (const char* entity : {"lt", "gt", "amp", "quot", "apos"}) {
    if (static_cast<int>(std::strlen(entity)) == length && std::memcmp(entity, name, length) == 0)
      return true;
  }
  // "#" digits or "#x" hex digits; the window keeps the value below
  // 0x186A0. XML spells the hexadecimal form with a small 'x' only.
  if (length < 2 || name[0] != '#')
    return false;
  const bool hex = name[1] == 'x';
  const int first = hex ? 2 : 1;
  if (first >= length)
    return false;
  long code = 0;
  for (int i = first; i < length; ++i) {
    const int digit =
        hex ? HexValue(name[i]) : (name[i] >= '0' && name[i] <= '9' ? name[i] - '0' : -1);
    if (digit < 0)
      return false;
    code = code * (hex ? 16 : 10) + digit;
  }
  return IsXmlChar(code);
}

size_t GNVRequestScan::Take(const char* bytes, size_t size) {
  if (part_ == Part::kBody) {
    const size_t count =
        bodySize_ > 0 ? std::min(size, bodySize_ - std::min(bodySize_, bodyBytes_)) : size;
    bodyBytes_ += count;
    for (size_t i = 0; i < count && refusal_ == nullptr; ++i)
      TakeBodyByte(static_cast<unsigned char>(bytes[i]));
    return count;
  }
  if (part_ != Part::kUnread && refusal_ == nullptr)
    TakeHeaderBlock(bytes, size);
  return size;
}

void GNVRequestScan::TakeHeaderBlock(const char* bytes, size_t size) {
  // A refusal in an earlier block lies in the header: the runtime reads on
  // only while the header goes on.
  if (headerRefusal_ != nullptr) {
    refusal_ = headerRefusal_;
    return;
  }
  blockStart_ += blockLength_;
  blockLength_ = size;
  for (size_t i = 0; i < size; ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    // The runtime's choice: after blanks, "--" begins a multipart body;
    // else after a byte order mark and blanks, a letter begins an HTTP
    // header, and anything else the body.
    const Part lead = part_;
    switch (part_) {
      case Part::kLead:
        part_ = IsBlank(byte)    ? part_
                : byte == '-'    ? Part::kLeadDash
                : byte == 0xEF   ? Part::kLeadBom1
                : IsLetter(byte) ? Part::kHeader
                                 : Part::kBody;
        break;
      case Part::kLeadDash:
        if (byte == '-') {
          refusal_ = kMultipart;
          return;
        }
        part_ = Part::kBody;
        break;
      case Part::kLeadBom1:
        part_ = byte == 0xBB ? Part::kLeadBom2 : Part::kBody;
        break;
      case Part::kLeadBom2:
        part_ = byte == 0xBF ? Part::kLeadAfterBom : Part::kBody;
        break;
      case Part::kLeadAfterBom:
        part_ = IsBlank(byte) ? part_ : IsLetter(byte) ? Part::kHeader : Part::kBody;
        break;
      default:
        break;
    }
    if (part_ == Part::kBody) {
      // No header: the rest is body. The lead bytes before it ('-', part
      // of a byte order mark) are no markup; their UTF-8 state goes on.
      bodyBytes_ = 0;
      bodySize_ = 0;
      Take(bytes + i, size - i);
      return;
    }
    const char* refusal = byte == 0 ? kNul : !TakeUtf8Byte(utf8_, byte) ? kNotUtf8 : nullptr;
    if (refusal != nullptr) {
      // Bytes before the header's first character stand before its end.
      if (lead != Part::kHeader)
        refusal_ = refusal;
      headerRefusal_ = refusal;
      headerRefusalAt_ = blockStart_ + i;
      return;
    }
  }
}

void GNVRequestScan::EndHeader(size_t headerBytesInBlock, size_t bodySize, bool bodyFollows) {
  if (refusal_ == nullptr && headerRefusal_ != nullptr &&
      headerRefusalAt_ < blockStart_ + headerBytesInBlock)
    refusal_ = headerRefusal_;
  // A header cut short by the end of input may end inside a character.
  if (refusal_ == nullptr && utf8_.remaining > 0 && headerBytesInBlock >= blockLength_)
    refusal_ = kNotUtf8;
  part_ = bodyFollows ? Part::kBody : Part::kUnread;
  xml_ = Xml::kText;
  utf8_ = {};
  referenceLength_ = 0;
  bodySize_ = bodySize;
  bodyBytes_ = 0;
}

void GNVRequestScan::EndInput() {
  if (refusal_ != nullptr || part_ == Part::kUnread)
    return;
  if (utf8_.remaining > 0)
    refusal_ = kNotUtf8;
  else if (part_ == Part::kBody && xml_ == Xml::kReference)
    refusal_ = kReference;
}

void GNVRequestScan::Refuse(const char* text) {
  if (refusal_ == nullptr)
    refusal_ = text;
}

void GNVRequestScan::TakeBodyByte(unsigned char byte) {
  if (byte == 0)
    refusal_ = kNul;
  else if (!TakeUtf8Byte(utf8_, byte))
    refusal_ = kNotUtf8;
  else
    TakeMarkupByte(byte);
}

void GNVRequestScan::TakeMarkupByte(unsigned char byte) {
  // Where the runtime reads a reference (text, attribute values), every '&'
  // begins one; inside comments, CDATA sections and processing
  // instructions it reads none. A '<' or '&' inside a tag, where the runtime
  // reads the tag's names as they stand, is refused: there its reading and
  // this scan's would part.
  const auto beginReference = [this](Xml after) {
    afterReference_ = after;
    referenceLength_ = 0;
    xml_ = Xml::kReference;
  };
  switch (xml_) {
    case Xml::kText:
      if (byte == '<')
        xml_ = Xml::kLt;
      else if (byte == '&')
        beginReference(Xml::kText);
      return;
    case Xml::kLt:
      if (byte == '/')
        xml_ = Xml::kEndTag;
      else if (byte == '!')
        xml_ = Xml::kBang;
      else if (byte == '?')
        xml_ = Xml::kPi;
      else if (IsTagNameStart(byte))
        xml_ = Xml::kStartTag;
      else
        refusal_ = kMarkup;
      return;
    case Xml::kStartTag:
      if (byte == '>')
        xml_ = Xml::kText;
      else if (byte == '/')
        xml_ = Xml::kTagSlash;
      else if (byte == '=')
        xml_ = Xml::kTagEquals;
      else if (std::strchr("<&\"'", byte) != nullptr)
        refusal_ = kMarkup;
      return;
    case Xml::kTagSlash:
      if (byte == '>')
        xml_ = Xml::kText;
      else
        refusal_ = kMarkup;
      return;
    case Xml::kTagEquals:
      if (byte == '"' || byte == '\'') {
        quote_ = byte;
        xml_ = Xml::kValue;
      } else if (!IsBlank(byte)) {
        refusal_ = kMarkup;
      }
      return;
    case Xml::kValue:
      if (byte == quote_)
        xml_ = Xml::kStartTag;
      else if (byte == '<')
        refusal_ = kMarkup;
      else if (byte == '&')
        beginReference(Xml::kValue);
      return;
    case Xml::kEndTag:
      if (byte == '>')
        xml_ = Xml::kText;
      else if (IsBlank(byte))
        xml_ = Xml::kEndTagBlank;
      else if (std::strchr("<&\"'=/", byte) != nullptr)
        refusal_ = kMarkup;
      return;
    case Xml::kEndTagBlank:
      if (byte == '>')
        xml_ = Xml::kText;
      else if (!IsBlank(byte))
        refusal_ = kMarkup;
      return;
    case Xml::kBang:
      if (byte == '-') {
        xml_ = Xml::kBangDash;
      } else if (byte == '[') {
        cdataOpened_ = 0;
        xml_ = Xml::kCdataOpen;
      } else {
        refusal_ = kMarkup;  // a document type or other declaration
      }
      return;
    case Xml::kBangDash:
      if (byte == '-')
        xml_ = Xml::kComment;
      else
        refusal_ = kMarkup;
      return;
    case Xml::kComment:
      if (byte == '-')
        xml_ = Xml::kCommentDash;
      return;
    case Xml::kCommentDash:
      xml_ = byte == '-' ? Xml::kCommentEnd : Xml::kComment;
      return;
    case Xml::kCommentEnd:
      // The runtime ends a comment at its first "--"; XML admits no other.
      if (byte == '>')
        xml_ = Xml::kText;
      else
        refusal_ = kMarkup;
      return;
    case Xml::kCdataOpen:
      // The runtime opens a CDATA section at any "<![" and the next '['.
      if (byte != static_cast<unsigned char>("CDATA["[cdataOpened_]))
        refusal_ = kMarkup;
      else if (++cdataOpened_ == 6)
        xml_ = Xml::kCdata;
      return;
    case Xml::kCdata:
      if (byte == ']')
        xml_ = Xml::kCdataBracket;
      return;
    case Xml::kCdataBracket:
      xml_ = byte == ']' ? Xml::kCdataBrackets : Xml::kCdata;
      return;
    case Xml::kCdataBrackets:
      if (byte == '>')
        xml_ = Xml::kText;
      else if (byte != ']')
        xml_ = Xml::kCdata;
      return;
    case Xml::kPi:
      if (byte == '?')
        xml_ = Xml::kPiQuestion;
      return;
    case Xml::kPiQuestion:
      // The runtime ends a processing instruction at its first '?' and the
      // next '>'; XML at the first "?>".
      if (byte == '>')
        xml_ = Xml::kText;
      else
        refusal_ = kMarkup;
      return;
    case Xml::kReference:
      // The runtime takes at most kReferenceWindow characters after the
      // '&', up to a ';'.
      if (byte == ';') {
        if (IsServedReference(reference_, referenceLength_))
          xml_ = afterReference_;
        else
          refusal_ = kReference;
      } else if (referenceLength_ + 1 == kReferenceWindow) {
        refusal_ = kReference;
      } else {
        reference_[referenceLength_++] = static_cast<char>(byte);
      }
      return;
  }
}
