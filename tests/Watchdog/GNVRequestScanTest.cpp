// The request scan on its own: byte strings fed whole, byte by byte and cut
// at every place, with the refusal each must get.
#include "GNVRequestScan.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Scan = GNVRequestScan;

// Feeds body as a request without a header, in the given pieces, then ends
// the input; the refusal, or "" when none.
std::string ScanBody(const std::vector<std::string>& pieces) {
  Scan scan;
  for (const std::string& piece : pieces)
    scan.Take(piece.data(), piece.size());
  scan.EndInput();
  return scan.Refusal() != nullptr ? scan.Refusal() : "";
}

// The refusal of body fed whole; fails when feeding it byte by byte or cut
// at any one place gets another.
std::string ScanEveryWay(const std::string& body) {
  const std::string whole = ScanBody({body});
  std::vector<std::string> bytes;
  for (char c : body)
    bytes.emplace_back(1, c);
  EXPECT_EQ(ScanBody(bytes), whole) << "byte by byte";
  for (size_t cut = 1; cut < body.size(); ++cut)
    EXPECT_EQ(ScanBody({body.substr(0, cut), body.substr(cut)}), whole) << "cut at " << cut;
  return whole;
}

// A name inside an element, as a request's body.
std::string Named(const std::string& name) {
  return "<n>" + name + "</n>";
}

TEST(GNVRequestScanTest, ServesOnlyReferencesTheRuntimeReadsAsXmlDoes) {
  const struct {
    const char* name;
    const char* refusal;  // null when served
  } cases[] = {
      // Read alike by both.
      {"&#233;&#xE9;&#x65E5;&#x1F60;&#9;&#xA;&#13;&#65536;&#00065;&#x20;", nullptr},
      {"&lt;&gt;&amp;&quot;&apos;", nullptr},
      {"A&amp;#;B", nullptr},
      // Values the runtime takes for its own tokens, or below 1.
      {"Server&#-3;inProcessName>", Scan::kReference},
      {"A&#x-3;", Scan::kReference},
      {"A&#-03;", Scan::kReference},
      {"A&#-1;", Scan::kReference},
      {"A&#-2;", Scan::kReference},
      {"A&#-4;", Scan::kReference},
      {"A&#-6;", Scan::kReference},
      {"A&#0;", Scan::kReference},
      {"A&#x0;", Scan::kReference},
      {"A&#+65;", Scan::kReference},
      {"A&# 65;", Scan::kReference},
      // Cut short by the 7 characters the runtime reads after '&'.
      {"A&#x1F600;B", Scan::kReference},
      {"A&#128512;B", Scan::kReference},
      {"A&#x10FFFD;B", Scan::kReference},
      {"A&#x00041;B", Scan::kReference},
      {"A&#0000065;B", Scan::kReference},
      // Digits followed by something else than ';', or no digits.
      {"Serve&#x72 ;", Scan::kReference},
      {"A&#x41<;B", Scan::kReference},
      {"A&#65 B;C", Scan::kReference},
      {"A&#;B", Scan::kReference},
      {"A&#x;B", Scan::kReference},
      {"A&#x0x41;B", Scan::kReference},
      {"A&#X41;B", Scan::kReference},
      // Names XML does not know without a document type.
      {"A&nbsp;B", Scan::kReference},
      {"A&bogus;B", Scan::kReference},
      {"A&;B", Scan::kReference},
      {"A&LT;B", Scan::kReference},
      // Code points XML admits no character for.
      {"A&#1;B", Scan::kReference},
      {"A&#x1F;B", Scan::kReference},
      {"A&#xFFFE;B", Scan::kReference},
      {"A&#xD800;B", Scan::kReference},
      {"A&#55296;B", Scan::kReference},
      // A bare '&'.
      {"A & B", Scan::kReference},
      {"A&", Scan::kReference},
      // Not read as references: comments and CDATA sections.
      {"A<!-- &#-3; & &nbsp; -->B", nullptr},
      {"A<![CDATA[&#-3; & &nbsp;]]>B", nullptr},
      {"<?pi &#-3; & ?>", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ScanEveryWay(Named(c.name)), c.refusal != nullptr ? c.refusal : "");
  }
  // A reference still open when the input ends.
  for (const char* end : {"<n>A&lt", "<n>A&#65", "<n>A&"}) {
    SCOPED_TRACE(end);
    EXPECT_EQ(ScanEveryWay(end), Scan::kReference);
  }
}

TEST(GNVRequestScanTest, ReadsReferencesInAttributeValuesAndNoMarkupInComments) {
  const struct {
    const char* body;
    const char* refusal;
  } cases[] = {
      {"<a x=\"&lt;&#65;\" y = 'v>&quot;'>t</a>", nullptr},
      {"<a x=\"&#-3;\">t</a>", Scan::kReference},
      {"<a x='&nbsp;'>t</a>", Scan::kReference},
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><a/>", nullptr},
      {"<a><!----><!-- - -></a>", nullptr},
      {"<a><![CDATA[ ] ]] ]]]><x>]]></a>", nullptr},
      {"</a >", nullptr},
      // Markup whose end the runtime finds elsewhere than XML does.
      {"<a x=\"<\">", Scan::kMarkup},
      {"<a<!--x>&#-3;-->", Scan::kMarkup},
      {"<a x=\"1\" &amp;>", Scan::kMarkup},
      {"<a x=v>", Scan::kMarkup},
      {"<a \"x\">", Scan::kMarkup},
      {"<a/ >", Scan::kMarkup},
      {"<?pi a?b>&#-3;?>", Scan::kMarkup},
      {"<!-- a -- b > &#-3; -->", Scan::kMarkup},
      {"<!- x>", Scan::kMarkup},
      {"<![FOO[ &#-3; ]]>", Scan::kMarkup},
      {"<!DOCTYPE a [<!ENTITY e \">\">]><a/>", Scan::kMarkup},
      {"< !-- &#-3; -->", Scan::kMarkup},
      {"<%x>", Scan::kMarkup},
      {"<>", Scan::kMarkup},
      {"</a&#65;>", Scan::kMarkup},
      {"</a b>", Scan::kMarkup},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(ScanEveryWay(c.body), c.refusal != nullptr ? c.refusal : "");
  }
}

TEST(GNVRequestScanTest, HoldsEveryByteToStrictUtf8AndNoNul) {
  const struct {
    std::string body;
    const char* refusal;
  } cases[] = {
      {Named("Z\xC3\xBCrich \xE6\x97\xA5 \xF0\x9F\x98\x80"), nullptr},
      {Named("\xC0\x80"), Scan::kNotUtf8},
      {Named("\xED\xA0\x80"), Scan::kNotUtf8},
      {Named("\xF4\x90\x80\x80"), Scan::kNotUtf8},
      {Named("\xC3"), Scan::kNotUtf8},
      {Named(std::string(1, '\0')), Scan::kNul},
      // Cut short by the end of input; inside a comment too.
      {"<n>\xE6\x97", Scan::kNotUtf8},
      {"<!-- \xF0\x9F", Scan::kNotUtf8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(ScanEveryWay(c.body), c.refusal != nullptr ? c.refusal : "");
  }
}

TEST(GNVRequestScanTest, DecidesAsTheRuntimeWhetherAHeaderLeads) {
  const struct {
    std::string lead;
    const char* refusal;
  } cases[] = {
      // Blanks and a byte order mark before a bare body.
      {" \r\n\xEF\xBB\xBF <a>&#-3;</a>", Scan::kReference},
      {"\xEF\xBB\xBF<a>t</a>", nullptr},
      // "--" before a byte order mark begins a multipart body.
      {"  --b\r\n<a/>", Scan::kMultipart},
      {"\xEF\xBB\xBF--<a/>", nullptr},
      {"-<a/>", nullptr},
      // The start of a byte order mark goes on as text.
      {"\xEF<a/>", Scan::kNotUtf8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lead);
    EXPECT_EQ(ScanEveryWay(c.lead), c.refusal != nullptr ? c.refusal : "");
  }
}

// A request with an HTTP header of headerSize bytes at the start of block,
// as the runtime hands it over: the block, then the header's end, then the
// block's body bytes again.
struct HttpScan {
  Scan scan;
  size_t TakeFirstBlock(const std::string& block, size_t headerSize, size_t bodySize) {
    scan.Take(block.data(), block.size());
    scan.EndHeader(headerSize, bodySize, true);
    return scan.Take(block.data() + headerSize, block.size() - headerSize);
  }
};

TEST(GNVRequestScanTest, EndsASizedBodyAtItsSize) {
  const std::string header = "POST / HTTP/1.1\r\nContent-Length: 10\r\n\r\n";
  const std::string body = "<a>\xC3\xA9&lt;</a>";  // 12 bytes; sized 10
  HttpScan http;
  EXPECT_EQ(http.TakeFirstBlock(header + body.substr(0, 4), header.size(), 10), 4u);
  EXPECT_FALSE(http.scan.IsBodyComplete());
  // Past the size: dropped, not scanned.
  EXPECT_EQ(http.scan.Take(body.data() + 4, 8), 6u);
  EXPECT_TRUE(http.scan.IsBodyComplete());
  EXPECT_EQ(http.scan.BodyBytes(), 10u);
  EXPECT_EQ(http.scan.Refusal(), nullptr);

  // What follows the body in its last block is no part of the request.
  HttpScan trailing;
  EXPECT_EQ(trailing.TakeFirstBlock(header + "<a>t</a>xx\xFF<!--", header.size(), 10), 10u);
  trailing.scan.EndInput();
  EXPECT_EQ(trailing.scan.Refusal(), nullptr);

  // A reference cut by the body's end is refused once the input ends.
  HttpScan cut;
  cut.TakeFirstBlock(header + "<a>t</a>&l", header.size(), 10);
  EXPECT_EQ(cut.scan.Refusal(), nullptr);
  cut.scan.EndInput();
  EXPECT_STREQ(cut.scan.Refusal(), Scan::kReference);
}

TEST(GNVRequestScanTest, ARefusalInTheHeadersBlocksStandsOnlyInsideTheHeader) {
  const std::string header = "POST / HTTP/1.1\r\nX-A: b\r\n\r\n";
  for (const bool inHeader : {true, false}) {
    SCOPED_TRACE(inHeader ? "in the header" : "in the body");
    // The bad byte is taken with the header's block either way; where the
    // header ends decides.
    std::string block = header + "<a>\xFF</a>";
    if (inHeader)
      block.replace(header.find('b'), 1, "\xFF");
    else
      block.replace(block.find('\xFF'), 1, "x");
    Scan scan;
    scan.Take(block.data(), block.size());
    scan.EndHeader(header.size(), block.size() - header.size(), true);
    if (inHeader) {
      EXPECT_STREQ(scan.Refusal(), Scan::kNotUtf8);
    } else {
      EXPECT_EQ(scan.Refusal(), nullptr);
      scan.Take(block.data() + header.size(), block.size() - header.size());
      EXPECT_EQ(scan.Refusal(), nullptr);
    }
  }
  // A bad byte in an earlier block lies in the header: the runtime reads
  // another block only while the header goes on.
  Scan scan;
  scan.Take("POST / HTTP/1.1\r\nX: \xFF", 21);
  EXPECT_EQ(scan.Refusal(), nullptr);
  scan.Take("\r\n\r\n", 4);
  EXPECT_STREQ(scan.Refusal(), Scan::kNotUtf8);

  // A header refused by the runtime leaves the rest unread.
  Scan unread;
  const std::string refused = header + "\xFF";
  unread.Take(refused.data(), refused.size());
  unread.EndHeader(header.size(), 0, false);
  unread.Take("\xFF", 1);
  unread.EndInput();
  EXPECT_EQ(unread.Refusal(), nullptr);
}

}  // namespace
