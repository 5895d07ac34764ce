// The system's proxy settings, taken from the environment (http_proxy, https_proxy, no_proxy, or
// their upper-case forms), and a change notification for them: a session polls the settings and
// calls its callback, on its own thread ("ProxyWatch"), whenever they differ from the last look.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

struct SCProxyDictionary {
  std::optional<int> httpEnable;
  std::optional<std::string> httpProxy;
  std::optional<int> httpPort;
  std::optional<int> httpsEnable;
  std::optional<std::string> httpsProxy;
  std::optional<int> httpsPort;
  std::optional<std::vector<std::string>> exceptionsList;
  bool operator==(const SCProxyDictionary&) const = default;
};

// Always a dictionary here: with no variable set, both proxies are off.
std::optional<SCProxyDictionary> SCDynamicStoreCopyProxies();

// Sets (or, with a null value, removes) one of this process's proxy variables under the lock
// that the watcher reads them with, so that a change made while a session polls is no data race.
void SCDynamicStoreSetProxyVariable(const char* name, const char* value);

class SCDynamicStore {
 public:
  using Callback = std::function<void(SCDynamicStore*, void* info)>;
  // Polls every `intervalMs` once started.
  SCDynamicStore(std::string name, Callback callback, void* info, int intervalMs = 500);
  ~SCDynamicStore();
  SCDynamicStore(const SCDynamicStore&) = delete;
  SCDynamicStore& operator=(const SCDynamicStore&) = delete;

  void start();
  const std::string& name() const { return name_; }

 private:
  void run(std::optional<SCProxyDictionary> last);
  std::string name_;
  Callback callback_;
  void* info_;
  int intervalMs_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};
