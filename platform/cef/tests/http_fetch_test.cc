// Page fetches against loopback peers started by the tests: nginx serving a folder, and small
// servers of the test's own for what nginx will not do (never answer).
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "nginx_server.h"
#include "one_shot_server.h"
#include "src/http_fetch.h"
#include "src/process_support.h"

namespace cef_internal {
namespace {

TEST(FetchUrl, GetsPagesFromNginx) {
  Nginx nginx({{"index.html", "<html>served by nginx</html>"},
               {"dir/index.html", "dir"},
               {"big.html", std::string(6 * 1024 * 1024, 'q')}});
  ASSERT_TRUE(nginx.ready());
  FetchResult page = FetchUrl(nginx.url("/index.html"));
  EXPECT_EQ(page.error, ERR_NONE);
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.mime_type, "text/html");
  EXPECT_EQ(page.body, "<html>served by nginx</html>");
  FetchResult missing = FetchUrl(nginx.url("/missing.html"));
  EXPECT_EQ(missing.error, ERR_NONE);
  EXPECT_EQ(missing.status, 404);
  FetchResult big = FetchUrl(nginx.url("/big.html"));
  EXPECT_EQ(big.error, ERR_NONE);
  EXPECT_EQ(big.body.size(), 6u * 1024 * 1024);
  FetchResult moved = FetchUrl(nginx.url("/dir"));
  EXPECT_EQ(moved.status, 301);
  EXPECT_NE(moved.headers.find("Location"), moved.headers.end());
}

TEST(FetchUrl, GetsAPageFromALoopbackServer) {
  OneShotServer server("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 4\r\n\r\npage");
  FetchResult r = FetchUrl(server.url("/index.html?a=1"));
  EXPECT_EQ(r.error, ERR_NONE);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "page");
  EXPECT_EQ(server.request().rfind("GET /index.html?a=1 HTTP/1.1\r\nHost: 127.0.0.1:", 0), 0u);
}

TEST(FetchUrl, ChunkedBodiesEndAtTheLastChunkWithoutWaitingForTheClose) {
  // The connection stays open until the server goes, after the fetch: a fetch that waited for
  // the close would end with its idle time-out instead.
  OneShotServer server("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", true, /*linger=*/true,
                       "4\r\npage\r\n0\r\n\r\n");
  FetchLimits limits;
  limits.idle_timeout_ms = 10000;
  FetchResult r = FetchUrl(server.url("/"), limits);
  EXPECT_EQ(r.error, ERR_NONE);
  EXPECT_EQ(r.body, "page");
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

TEST(FetchUrl, ACancelledFetchEndsPromptly) {
  OneShotServer server("", false);
  std::atomic<bool> cancel{false};
  std::chrono::steady_clock::time_point cancelled_at;
  std::thread canceller([&] {
    EXPECT_TRUE(server.WaitForRequest());
    cancelled_at = std::chrono::steady_clock::now();
    cancel = true;
  });
  FetchResult r = FetchUrl(server.url("/"), FetchLimits(), &cancel);
  canceller.join();
  EXPECT_EQ(r.error, ERR_ABORTED);
  // Well before the idle time-out (10 s) would have ended it.
  EXPECT_LT(std::chrono::steady_clock::now() - cancelled_at, std::chrono::seconds(5));
}

TEST(ThreadFetcher, ShuttingDownDoesNotWaitForAHangingServer) {
  OneShotServer server("", false);
  auto ui = std::make_shared<TaskQueue>(TID_UI, std::make_shared<SteadyClock>());
  bool done = false;
  std::chrono::steady_clock::time_point start;
  {
    ThreadFetcher fetcher(ui);
    fetcher.Fetch(server.url("/"), [&](FetchResult) { done = true; });
    ASSERT_TRUE(server.WaitForRequest());
    EXPECT_EQ(fetcher.in_flight(), 1);
    start = std::chrono::steady_clock::now();
  }
  // Well before the idle time-out (10 s) would have ended the fetch.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  ui->RunDue();
  EXPECT_TRUE(done);  // the completion was still posted, with the abort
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
