// Page fetches: the HTTP response parser on fixed inputs, and the client against a loopback
// server started by the test.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <thread>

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

// A one-connection loopback server that answers with a fixed reply (or never answers).
class OneShotServer {
 public:
  explicit OneShotServer(std::string reply, bool answer = true) : reply_(std::move(reply)), answer_(answer) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 1);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] {
      const int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      char buf[4096];
      std::string got;
      while (got.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        got.append(buf, static_cast<std::size_t>(n));
      }
      request_ = got;
      if (answer_) {
        ::send(c, reply_.data(), reply_.size(), MSG_NOSIGNAL);
      } else {
        while (!stop_) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      ::close(c);
    });
  }
  ~OneShotServer() {
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  const std::string& request() const { return request_; }

 private:
  std::string reply_;
  bool answer_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::string request_;
  std::thread thread_;
};

TEST(FetchUrl, GetsAPageFromALoopbackServer) {
  OneShotServer server("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 4\r\n\r\npage");
  FetchResult r = FetchUrl(server.url("/index.html?a=1"));
  EXPECT_EQ(r.error, ERR_NONE);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "page");
  EXPECT_EQ(server.request().rfind("GET /index.html?a=1 HTTP/1.1\r\nHost: 127.0.0.1:", 0), 0u);
}

TEST(FetchUrl, ServerThatNeverAnswersTimesOut) {
  OneShotServer server("", false);
  FetchLimits limits;
  limits.idle_timeout_ms = 200;
  const auto start = std::chrono::steady_clock::now();
  FetchResult r = FetchUrl(server.url("/"), limits);
  EXPECT_EQ(r.error, ERR_TIMED_OUT);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(FetchUrl, ReportsWhatCannotBeFetched) {
  int port;
  {
    OneShotServer gone("");  // a port that was free a moment ago
    port = std::stoi(gone.url("").substr(17));
    FetchUrl(gone.url("/"));
  }
  EXPECT_EQ(FetchUrl("http://127.0.0.1:" + std::to_string(port) + "/").error, ERR_CONNECTION_REFUSED);
  EXPECT_EQ(FetchUrl("https://127.0.0.1/").error, ERR_UNKNOWN_URL_SCHEME);
  EXPECT_EQ(FetchUrl("no scheme").error, ERR_INVALID_URL);
  EXPECT_EQ(FetchUrl("http://127.0.0.1:99999/").error, ERR_INVALID_URL);
  EXPECT_EQ(FetchUrl("file:///nonexistent/file.html").error, ERR_FILE_NOT_FOUND);
  EXPECT_EQ(FetchUrl("about:blank").status, 200);
}

TEST(FetchUrl, ReadsFileUrls) {
  char path[] = "/tmp/cef_fetch_XXXXXX";
  const int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "<p>file</p>", 11), 11);
  ::close(fd);
  FetchResult r = FetchUrl(std::string("file://") + path);
  ::unlink(path);
  EXPECT_EQ(r.error, ERR_NONE);
  EXPECT_EQ(r.body, "<p>file</p>");
}

}  // namespace
}  // namespace cef_internal
