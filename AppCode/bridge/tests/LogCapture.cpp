#include "LogCapture.h"

#include "app_base/Logger.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

std::filesystem::path CLogCapture::s_home;
std::filesystem::path CLogCapture::s_logs;

void CLogCapture::SetUp() {
  char pattern[] = "/tmp/quenth-bridge-XXXXXX";
  const char* folder = ::mkdtemp(pattern);
  ASSERT_NE(folder, nullptr);
  s_home = folder;
  ::setenv("HOME", folder, 1);
  // The log's folder, inside the test's: the state folder.
  ::setenv("XDG_STATE_HOME", folder, 1);
  s_logs = std::filesystem::path(folder) / "quenth";
  // Loopback peers only: a proxy of the machine's environment must not carry the tests.
  for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    ::unsetenv(name);
  }
  ASSERT_TRUE(CLogger::initLogging(0));
  // The tests read the handlers' debug lines too.
  CLogger::setLogLevelFilter(kLogDebug);
}

void CLogCapture::TearDown() {
  CLogger::deInitLogging();
  std::error_code ignored;
  std::filesystem::remove_all(s_home, ignored);
}

std::string CLogCapture::text() {
  CLogger::flushLog();
  std::string all;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(s_logs, error)) {
    if (entry.path().extension() != ".log") continue;
    std::ifstream in(entry.path());
    std::ostringstream content;
    content << in.rdbuf();
    all += content.str();
  }
  return all;
}

std::string CLogCapture::textSince(std::size_t mark) {
  const std::string all = text();
  return mark < all.size() ? all.substr(mark) : std::string();
}

bool CLogCapture::waitFor(std::string_view needle, std::size_t mark, std::chrono::milliseconds limit) {
  const auto found = [&] { return textSince(mark).find(needle) != std::string::npos; };
  const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (watch < 0) return found();
  // Watched before the first look, so a write between the look and the wait is not missed.
  ::inotify_add_watch(watch, s_logs.c_str(), IN_MODIFY | IN_CREATE | IN_CLOSE_WRITE | IN_MOVED_TO);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  bool seen = found();
  while (!seen) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd entry{watch, POLLIN, 0};
    if (::poll(&entry, 1, static_cast<int>(left.count())) > 0) {
      char events[4096];
      while (::read(watch, events, sizeof(events)) > 0) {
      }
    }
    seen = found();
  }
  ::close(watch);
  return seen;
}
