// The page server's framing and parsing of a request head: where the head ends, and what Beast
// makes of it, for CRLF and bare-LF lines.
#include "app_services/HttpRequest.h"

#include <gtest/gtest.h>

TEST(HttpHead, EndsAtTheFirstEmptyLine) {
  struct Case {
    std::string_view text;
    bool found;
    size_t end;  // when found
  };
  const Case cases[] = {
      {"GET / HTTP/1.1\r\n\r\nbody", true, 18},
      {"GET / HTTP/1.1\n\nbody", true, 16},
      {"GET / HTTP/1.1\r\nA: b\n\r\n", true, 23},
      {"GET / HTTP/1.1\r\nA: b\r\n", false, 0},
      {"GET / HTTP/1.1\r\n\r", false, 0},
      {"", false, 0},
  };
  for (const auto& c : cases) {
    auto [end, found] = THttpHeadEnd{}(c.text.begin(), c.text.end());
    EXPECT_EQ(found, c.found) << c.text;
    if (c.found) EXPECT_EQ(static_cast<size_t>(end - c.text.begin()), c.end) << c.text;
  }
}

TEST(HttpHead, ParsedByBeast) {
  struct Case {
    const char* head;
    THttpParseResult result;
  };
  const Case cases[] = {
      {"GET /index.html HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", THttpParseResult::kComplete},
      {"GET /index.html HTTP/1.1\nHost: 127.0.0.1\n\n", THttpParseResult::kComplete},
      {"HEAD / HTTP/1.0\n\n", THttpParseResult::kComplete},
      {"GET / HTTP/2.0\n\n", THttpParseResult::kBad},
      {"GET / HTTP/9\n\n", THttpParseResult::kBad},
      {"GET /x HTTP/1.1\nNoColon\n\n", THttpParseResult::kBad},
      {"G(T /x HTTP/1.1\r\n\r\n", THttpParseResult::kBad},
      {"\n\n", THttpParseResult::kBad},
  };
  for (const auto& c : cases) {
    THttpRequest request;
    EXPECT_EQ(CHttpRequestParser::parseHead(c.head, request), c.result) << c.head;
  }
  THttpRequest request;
  ASSERT_EQ(CHttpRequestParser::parseHead("BREW /a?b HTTP/1.1\nX-Thing:  v \n\n", request), THttpParseResult::kComplete);
  EXPECT_EQ(request.method, "BREW");
  EXPECT_EQ(request.target, "/a?b");
  EXPECT_EQ(request.version, "HTTP/1.1");
  EXPECT_EQ(request.headers["x-thing"], "v");
}
