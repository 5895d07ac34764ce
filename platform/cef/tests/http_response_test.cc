// The HTTP response parser of page fetches, on fixed inputs.
#include <gtest/gtest.h>


#include "src/http_fetch.h"

namespace cef_internal {
namespace {

std::optional<FetchResult> Parse(const std::string& text, bool complete) {
  return ParseHttpResponse(std::span<const char>(text.data(), text.size()), complete, FetchLimits());
}

TEST(HttpResponse, ParsesTheWaysABodyCanEnd) {
  struct Case {
    const char* what;
    std::string text;
    bool complete;
    int status;
    std::string body;
  };
  const Case cases[] = {
      {"length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Type: Text/HTML; charset=utf-8\r\n\r\nhelloXX", false, 200, "hello"},
      {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6;x=y\r\n world\r\n0\r\n\r\n", false, 200, "hello world"},
      {"to the close", "HTTP/1.0 404 Not Found\r\nServer: t\r\n\r\nnothing here", true, 404, "nothing here"},
      {"no body", "HTTP/1.1 204 No Content\r\n\r\n", false, 204, ""},
      {"no reason text", "HTTP/1.1 302\r\nLocation: /x\r\nContent-Length: 0\r\n\r\n", false, 302, ""},
  };
  for (const Case& c : cases) {
    auto r = Parse(c.text, c.complete);
    ASSERT_TRUE(r) << c.what;
    EXPECT_EQ(r->error, ERR_NONE) << c.what;
    EXPECT_EQ(r->status, c.status) << c.what;
    EXPECT_EQ(r->body, c.body) << c.what;
  }
  auto typed = Parse(cases[0].text, false);
  EXPECT_EQ(typed->mime_type, "text/html");
  EXPECT_EQ(Parse(cases[4].text, false)->headers.find("Location")->second, "/x");
}

TEST(HttpResponse, WaitsForMoreBytesOrRefusesBadInput) {
  // Incomplete, not yet closed: more bytes are needed.
  for (const char* partial : {"HTTP/1.1 200 OK\r\nContent-", "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nabc",
                              "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhel",
                              "HTTP/1.1 200 OK\r\n\r\nuntil close"}) {
    EXPECT_FALSE(Parse(partial, false)) << partial;
  }
  struct Case {
    const char* what;
    std::string text;
    bool complete;
    cef_errorcode_t error;
  };
  const Case cases[] = {
      {"not http", "SSH-2.0-OpenSSH\r\n\r\n", false, ERR_INVALID_RESPONSE},
      {"bad status", "HTTP/1.1 2x0 OK\r\n\r\n", false, ERR_INVALID_RESPONSE},
      {"status out of range", "HTTP/1.1 099 Low\r\n\r\n", false, ERR_INVALID_RESPONSE},
      {"header without colon", "HTTP/1.1 200 OK\r\nbroken\r\n\r\n", false, ERR_INVALID_RESPONSE},
      {"bad length", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", false, ERR_INVALID_RESPONSE},
      {"two lengths", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab", false, ERR_INVALID_RESPONSE},
      {"huge length", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999\r\n\r\n", false, ERR_INVALID_RESPONSE},
      {"short body at close", "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nabc", true, ERR_INVALID_RESPONSE},
      {"bad chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", false, ERR_INVALID_RESPONSE},
      {"chunk without end", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabX", false, ERR_INVALID_RESPONSE},
      {"huge chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nFFFFFFFFFF\r\n", false, ERR_INVALID_RESPONSE},
      {"headers too big", "HTTP/1.1 200 OK\r\nX: " + std::string(70000, 'a'), false, ERR_RESPONSE_HEADERS_TOO_BIG},
      {"closed in the headers", "HTTP/1.1 200 OK\r\n", true, ERR_INVALID_RESPONSE},
  };
  for (const Case& c : cases) {
    auto r = Parse(c.text, c.complete);
    ASSERT_TRUE(r) << c.what;
    EXPECT_EQ(r->error, c.error) << c.what;
  }
}

}  // namespace
}  // namespace cef_internal
