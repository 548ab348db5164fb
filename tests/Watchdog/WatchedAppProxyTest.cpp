// Wire tests of the generated watched-application client against canned
// loopback peers.
#include "WatchedAppWatchedAppProxy.h"

#include <string>

#include <gtest/gtest.h>

#include "SoapTestPeers.h"

namespace {

// Prefix for answers sent over HTTP; the cases without it check that a bare envelope is read as
// well.
const std::string kHttpHeader =
    "HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\nConnection: close\r\n\r\n";

// Member order matters: peer is built first so its port exists, and endpoint comes before proxy,
// so the string the proxy points into outlives it. Every request gets the same canned answer.
struct Peer {
  explicit Peer(std::string answer) : peer([answer](const std::string&) { return answer; }) {
    test::AimProxy(proxy, endpoint, peer.Port());
  }
  test::CannedPeer peer;
  std::string endpoint;
  WatchedApp::WatchedAppProxy proxy;
};

TEST(WatchedAppProxyTest, PingsWithABareLiteralEnvelope) {
  Peer peer(kHttpHeader + test::Envelope("<GWA:PingResponse><outNoReturnValue>5</outNoReturnValue>"
                                         "</GWA:PingResponse>"));
  int result = -1;
  EXPECT_EQ(peer.proxy.Ping(result), SOAP_OK);
  EXPECT_EQ(result, 5);
  std::vector<std::string> requests = peer.peer.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].rfind("<?xml", 0), 0u) << requests[0];
  // Unlike the watchdog proxy, this client writes a literal envelope: the Body carries no
  // encodingStyle and holds an empty Ping element.
  EXPECT_NE(requests[0].find("<SOAP-ENV:Body><GWA:Ping></GWA:Ping></SOAP-ENV:Body>"),
            std::string::npos)
      << requests[0];
  EXPECT_EQ(requests[0].find("encodingStyle"), std::string::npos) << requests[0];
  // The request declares the GWA prefix with exactly this namespace.
  EXPECT_NE(requests[0].find("xmlns:GWA=\"http://tempuri.org/GWA.xsd\""), std::string::npos);
}

TEST(WatchedAppProxyTest, ReadsTheAnswersAnApplicationMayGive) {
  struct Case {
    const char* name;
    std::string answer;
    int status;
    int result;
    const char* faultString;
    const char* faultDetail;
  } cases[] = {
      {"empty response without an HTTP header", test::Envelope("<GWA:PingResponse/>"), SOAP_OK, 0,
       nullptr, nullptr},
      {"result of another type",
       kHttpHeader + test::Envelope("<GWA:PingResponse><outNoReturnValue xsi:type=\"xsd:string\">"
                                    "3</outNoReturnValue></GWA:PingResponse>"),
       SOAP_TYPE, 0, nullptr, nullptr},
      {"SOAP 1.1 server fault",
       kHttpHeader + test::Envelope("<SOAP-ENV:Fault><faultstring>busy</faultstring>"
                                    "<faultcode>SOAP-ENV:Server</faultcode><detail><why>load</why>"
                                    "</detail><unknown/></SOAP-ENV:Fault>"),
       SOAP_SVR_FAULT, 0, "busy", "<why>load</why>"},
      {"SOAP 1.1 client fault",
       test::Envelope("<SOAP-ENV:Fault><faultcode>SOAP-ENV:Client</faultcode>"
                      "<faultstring>no</faultstring></SOAP-ENV:Fault>"),
       SOAP_CLI_FAULT, 0, "no", nullptr},
      // gSOAP 2.8 matches a SOAP 1.2 fault code by its written prefix: another
      // prefix than SOAP-ENV makes a fault of unknown code.
      {"SOAP 1.2 receiver fault, own prefix",
       "<e:Envelope xmlns:e=\"http://www.w3.org/2003/05/soap-envelope\"><e:Body><e:Fault>"
       "<e:Code><e:Value>e:Receiver</e:Value></e:Code><e:Reason><e:Text xml:lang=\"en\">down"
       "</e:Text></e:Reason><e:Detail><d>1</d></e:Detail></e:Fault></e:Body></e:Envelope>",
       SOAP_FAULT, 0, "down", "<d>1</d>"},
      // gSOAP 2.8 reports a response of the wrong kind as the HTTP status it
      // came with, or as missing data when it came bare.
      {"response of the wrong kind", kHttpHeader + test::Envelope("<GWA:QuitResponse/>"), 200, 0,
       nullptr, nullptr},
      {"response of the wrong kind, bare", test::Envelope("<GWA:QuitResponse/>"), SOAP_NO_DATA, 0,
       nullptr, nullptr},
      {"SOAP 1.2 receiver fault, SOAP-ENV prefix",
       "<SOAP-ENV:Envelope "
       "xmlns:SOAP-ENV=\"http://www.w3.org/2003/05/soap-envelope\"><SOAP-ENV:Body><SOAP-ENV:Fault>"
       "<SOAP-ENV:Code><SOAP-ENV:Value>SOAP-ENV:Receiver</SOAP-ENV:Value></"
       "SOAP-ENV:Code><SOAP-ENV:Reason><SOAP-ENV:Text xml:lang=\"en\">down"
       "</SOAP-ENV:Text></SOAP-ENV:Reason><SOAP-ENV:Detail><d>1</d></SOAP-ENV:Detail></"
       "SOAP-ENV:Fault></SOAP-ENV:Body></SOAP-ENV:Envelope>",
       SOAP_SVR_FAULT, 0, "down", "<d>1</d>"},
      // gSOAP 2.8 takes the result by its local name only when unqualified.
      {"result with an xsd:int type",
       kHttpHeader + test::Envelope("<GWA:PingResponse><outNoReturnValue "
                                    "xsi:type=\"xsd:int\">3</outNoReturnValue><extra>1</extra>"
                                    "</GWA:PingResponse>"),
       SOAP_OK, 3, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Peer peer(c.answer);
    // Every case expects 0 in result rather than the starting -1, including the fault cases, so
    // the proxy overwrites the result once a response arrives; compare the refused connection
    // below, where result keeps 9.
    int result = -1;
    EXPECT_EQ(peer.proxy.Ping(result), c.status);
    EXPECT_EQ(result, c.result);
    // A null fault string or detail means that case leaves the field unchecked, not that the field
    // is absent.
    if (c.faultString != nullptr) {
      ASSERT_NE(peer.proxy.soap_fault_string(), nullptr);
      EXPECT_STREQ(peer.proxy.soap_fault_string(), c.faultString);
    }
    if (c.faultDetail != nullptr) {
      ASSERT_NE(peer.proxy.soap_fault_detail(), nullptr);
      EXPECT_STREQ(peer.proxy.soap_fault_detail(), c.faultDetail);
    }
  }
}

TEST(WatchedAppProxyTest, FailsAtOnceWhenNothingListens) {
  std::string endpoint = "127.0.0.1:" + std::to_string(test::UnusedPort());
  WatchedApp::WatchedAppProxy proxy;
  proxy.soap_endpoint = endpoint.c_str();
  proxy.socket_flags = MSG_NOSIGNAL;
  proxy.recv_timeout = 3600;  // a refused connection must not wait for it
  int result = 9;
  // A refused connection fails before anything is read, so result keeps 9.
  EXPECT_EQ(proxy.Quit(result), SOAP_TCP_ERROR);
  EXPECT_EQ(result, 9);
}

}  // namespace
