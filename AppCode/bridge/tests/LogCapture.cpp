#include "LogCapture.h"

#include "app_base/Logger.h"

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
