// The SOAP 1.1 envelope that the tests and the engine stand-in write.
#pragma once

#include <string>

namespace test {

// An envelope with the GNV and GWA prefixes declared around body, after the
// header text (a whole Header element, or nothing).
inline std::string Envelope(const std::string& body, const std::string& header = "") {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<SOAP-ENV:Envelope"
         " xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\""
         " xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\""
         " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
         " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\""
         " xmlns:GNV=\"http://www.corvane.com/GNV\""
         " xmlns:GWA=\"http://tempuri.org/GWA.xsd\">" +
         header + "<SOAP-ENV:Body>" + body + "</SOAP-ENV:Body></SOAP-ENV:Envelope>\n";
}

}  // namespace test
