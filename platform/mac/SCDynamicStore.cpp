#include "mac/SCDynamicStore.h"

#include <boost/url/parse.hpp>

#include <chrono>
#include <cstdlib>
#include <pthread.h>

namespace {
std::mutex& environmentMutex() {
  static std::mutex mutex;
  return mutex;
}

std::optional<std::string> variable(const char* lower, const char* upper) {
  std::lock_guard lock(environmentMutex());
  const char* value = std::getenv(lower);
  if (value == nullptr || *value == '\0') value = std::getenv(upper);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

// "host:port", "http://host:port/" or "http://user@host:port": host and port; the port is the
// scheme's default when none is written, 0 when there is no scheme either.
void readProxy(const std::string& text, std::optional<int>& enable, std::optional<std::string>& host,
               std::optional<int>& port) {
  std::string url = text.find("://") == std::string::npos ? "http://" + text : text;
  auto parsed = boost::urls::parse_uri(url);
  enable = 0;
  if (!parsed || parsed->host().empty()) return;
  enable = 1;
  host = parsed->encoded_host().decode();
  if (parsed->has_port() && !parsed->port().empty()) {
    port = static_cast<int>(parsed->port_number());
  } else if (text.find("://") == std::string::npos) {
    port = 0;
  } else {
    port = parsed->scheme() == "https" ? 443 : 80;
  }
}
}  // namespace

void SCDynamicStoreSetProxyVariable(const char* name, const char* value) {
  std::lock_guard lock(environmentMutex());
  if (value) {
    ::setenv(name, value, 1);
  } else {
    ::unsetenv(name);
  }
}

std::optional<SCProxyDictionary> SCDynamicStoreCopyProxies() {
  auto http = variable("http_proxy", "HTTP_PROXY");
  auto https = variable("https_proxy", "HTTPS_PROXY");
  auto none = variable("no_proxy", "NO_PROXY");
  SCProxyDictionary dictionary;
  dictionary.httpEnable = 0;
  dictionary.httpsEnable = 0;
  if (http) readProxy(*http, dictionary.httpEnable, dictionary.httpProxy, dictionary.httpPort);
  if (https) readProxy(*https, dictionary.httpsEnable, dictionary.httpsProxy, dictionary.httpsPort);
  if (none) {
    std::vector<std::string> entries;
    size_t start = 0;
    while (start <= none->size()) {
      size_t comma = none->find(',', start);
      std::string entry = none->substr(start, comma == std::string::npos ? std::string::npos : comma - start);
      while (!entry.empty() && entry.front() == ' ') entry.erase(0, 1);
      while (!entry.empty() && entry.back() == ' ') entry.pop_back();
      if (!entry.empty()) entries.push_back(entry);
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    dictionary.exceptionsList = entries;
  }
  return dictionary;
}

SCDynamicStore::SCDynamicStore(std::string name, Callback callback, void* info, int intervalMs)
    : name_(std::move(name)), callback_(std::move(callback)), info_(info), intervalMs_(intervalMs) {}

SCDynamicStore::~SCDynamicStore() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void SCDynamicStore::start() {
  // The settings as they are now, so that a change right after start is seen.
  if (!thread_.joinable()) thread_ = std::thread([this, last = SCDynamicStoreCopyProxies()] { run(last); });
}

void SCDynamicStore::run(std::optional<SCProxyDictionary> last) {
  pthread_setname_np(pthread_self(), "ProxyWatch");
  std::unique_lock lock(mutex_);
  while (!wake_.wait_for(lock, std::chrono::milliseconds(intervalMs_), [this] { return stopping_; })) {
    auto now = SCDynamicStoreCopyProxies();
    if (now == last) continue;
    last = now;
    lock.unlock();
    if (callback_) callback_(this, info_);
    lock.lock();
  }
}
