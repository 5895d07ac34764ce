// Page fetches against loopback peers started by the tests: nginx serving a folder, and small
// servers of the test's own for what nginx will not do (never answer).
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <thread>

#include "src/http_fetch.h"
#include "one_shot_server.h"
#include "src/process_support.h"

extern char** environ;

namespace cef_internal {
namespace {

int FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

// nginx writes its pid file once its listening sockets are open. Waits for the file to be
// written, or for the process to end, on inotify and a pidfd.
bool WaitForPidFile(const std::filesystem::path& dir, const std::string& name, pid_t pid,
                    std::chrono::milliseconds timeout) {
  const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  const int process = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (watch < 0 || process < 0 || ::inotify_add_watch(watch, dir.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO) < 0) {
    if (watch >= 0) ::close(watch);
    if (process >= 0) ::close(process);
    return false;
  }
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  bool written = false;
  for (;;) {
    std::error_code ec;
    if (std::filesystem::file_size(dir / name, ec) > 0 && !ec) {
      written = true;
      break;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd fds[2] = {{watch, POLLIN, 0}, {process, POLLIN, 0}};
    if (::poll(fds, 2, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
    if (fds[1].revents & POLLIN) break;  // it ended without getting ready
    char events[4096];
    while (::read(watch, events, sizeof events) > 0) {
    }
  }
  ::close(watch);
  ::close(process);
  return written;
}

// nginx on a free loopback port, serving a temporary folder, in the foreground.
class Nginx {
 public:
  Nginx() {
    char tmpl[] = "/tmp/cef_nginx_XXXXXX";
    root_ = ::mkdtemp(tmpl);
    std::filesystem::create_directories(root_ / "www" / "dir");
    std::ofstream(root_ / "www" / "index.html") << "<html>served by nginx</html>";
    std::ofstream(root_ / "www" / "dir" / "index.html") << "dir";
    std::ofstream(root_ / "www" / "big.html") << std::string(6 * 1024 * 1024, 'q');
    port_ = FreePort();
    std::ofstream(root_ / "nginx.conf")
        << "daemon off; master_process off; pid " << (root_ / "nginx.pid").string() << ";\n"
        << "error_log " << (root_ / "error.log").string() << ";\n"
        << "events {}\nhttp {\n access_log off;\n"
        << " client_body_temp_path " << root_.string() << "; proxy_temp_path " << root_.string() << ";\n"
        << " fastcgi_temp_path " << root_.string() << "; uwsgi_temp_path " << root_.string() << ";\n"
        << " scgi_temp_path " << root_.string() << ";\n"
        << " types { text/html html; }\n"
        << " server { listen 127.0.0.1:" << port_ << "; root " << (root_ / "www").string() << "; }\n}\n";
    const std::string conf = (root_ / "nginx.conf").string();
    const std::string prefix = root_.string() + "/";
    std::vector<std::string> args = {"/usr/sbin/nginx", "-p", prefix, "-c", conf};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (::posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
    ready_ = pid_ > 0 && WaitForPidFile(root_, "nginx.pid", pid_, std::chrono::seconds(60));
  }
  ~Nginx() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status;
      ::waitpid(pid_, &status, 0);
    }
    std::filesystem::remove_all(root_);
  }
  bool ready() const { return ready_; }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

 private:
  std::filesystem::path root_;
  int port_ = 0;
  pid_t pid_ = -1;
  bool ready_ = false;
};

TEST(FetchUrl, GetsPagesFromNginx) {
  Nginx nginx;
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
