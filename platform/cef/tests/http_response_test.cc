// What page fetches make of the answers a server can give: each case is sent whole by a
// loopback server, which then closes the connection.
#include <gtest/gtest.h>

#include <string>

#include "one_shot_server.h"
#include "src/http_fetch.h"

namespace cef_internal {
namespace {

FetchResult FetchAnswer(const std::string& answer) {
  OneShotServer server(answer);
  return FetchUrl(server.url("/"));
}

TEST(HttpResponse, BodiesEndTheWaysHttpAllows) {
  struct Case {
    const char* what;
    std::string answer;
    int status;
    std::string body;
  };
  const Case cases[] = {
      {"length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Type: Text/HTML; charset=utf-8\r\n\r\nhello", 200,
       "hello"},
      {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6;x=y\r\n world\r\n0\r\n\r\n",
       200, "hello world"},
      {"to the close", "HTTP/1.0 404 Not Found\r\nServer: t\r\n\r\nnothing here", 404, "nothing here"},
      {"no body", "HTTP/1.1 204 No Content\r\n\r\n", 204, ""},
      {"no reason text", "HTTP/1.1 302\r\nLocation: /x\r\nContent-Length: 0\r\n\r\n", 302, ""},
  };
  for (const Case& c : cases) {
    const FetchResult r = FetchAnswer(c.answer);
    EXPECT_EQ(r.error, ERR_NONE) << c.what;
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_EQ(r.body, c.body) << c.what;
  }
  const FetchResult typed = FetchAnswer(cases[0].answer);
  EXPECT_EQ(typed.mime_type, "text/html");
  EXPECT_EQ(typed.status_text, "OK");
  const FetchResult moved = FetchAnswer(cases[4].answer);
  ASSERT_NE(moved.headers.find("Location"), moved.headers.end());
  EXPECT_EQ(moved.headers.find("Location")->second, "/x");
}

TEST(HttpResponse, BrokenAnswersAreErrorsNeverPages) {
  struct Case {
    const char* what;
    std::string answer;
    cef_errorcode_t error;
  };
  const Case cases[] = {
      {"not http", "SSH-2.0-OpenSSH\r\n\r\n", ERR_INVALID_RESPONSE},
      {"bad status", "HTTP/1.1 2x0 OK\r\n\r\n", ERR_INVALID_RESPONSE},
      {"bad length", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", ERR_INVALID_RESPONSE},
      {"two lengths", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab", ERR_INVALID_RESPONSE},
      {"huge length", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999\r\n\r\n", ERR_INVALID_RESPONSE},
      {"short body at close", "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nabc", ERR_INVALID_RESPONSE},
      // libcurl reports broken chunk framing as a failed receive.
      {"bad chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", ERR_CONNECTION_RESET},
      {"chunk without end", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabX", ERR_CONNECTION_RESET},
      {"huge chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nFFFFFFFFFF\r\n", ERR_INVALID_RESPONSE},
      {"headers too big", "HTTP/1.1 200 OK\r\nX: " + std::string(70000, 'a') + "\r\n\r\n",
       ERR_RESPONSE_HEADERS_TOO_BIG},
      {"closed in the headers", "HTTP/1.1 200 OK\r\n", ERR_INVALID_RESPONSE},
      {"nothing", "", ERR_EMPTY_RESPONSE},
  };
  for (const Case& c : cases) {
    const FetchResult r = FetchAnswer(c.answer);
    EXPECT_EQ(r.error, c.error) << c.what << " (status " << r.status << ")";
    EXPECT_TRUE(r.body.empty()) << c.what;
  }
}

}  // namespace
}  // namespace cef_internal
