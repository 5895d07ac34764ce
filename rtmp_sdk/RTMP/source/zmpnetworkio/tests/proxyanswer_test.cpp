#include "zmpnetworkio/proxyanswer.h"

#include <gtest/gtest.h>

using namespace zmp;

namespace {

TEST(ProxyAnswer, ConnectRequest) {
  EXPECT_EQ(NsProxy::ConnectRequest("media.example", 1935), "CONNECT media.example:1935 HTTP/1.1\r\n\r\n");
  EXPECT_EQ(NsProxy::ConnectRequest("::1", 443), "CONNECT [::1]:443 HTTP/1.1\r\n\r\n");
  // Anything that would add a header or change the line is refused.
  for (const char* host : {"", "a b", "a\r\nX-Injected: 1", "a\tb", "a\x7f"}) {
    EXPECT_EQ(NsProxy::ConnectRequest(host, 80), "") << host;
  }
}

TEST(ProxyAnswer, StatusCodeAndHeaderEnd) {
  EXPECT_EQ(NsProxy::StatusCode("HTTP/1.1 200 Connection established\r\n\r\n"), "200");
  EXPECT_EQ(NsProxy::StatusCode("HTTP/1.0 407"), "407");
  EXPECT_EQ(NsProxy::StatusCode("HTTP/1.1 20"), "");
  EXPECT_EQ(NsProxy::HeaderEnd("HTTP/1.1 200 OK\r\nA: b\r\n\r\nrest"), 25u);
  EXPECT_EQ(NsProxy::HeaderEnd("HTTP/1.1 200 OK\r\n"), std::string::npos);
}

}  // namespace
