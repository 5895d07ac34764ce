// The proxy resolver over the system's proxy settings, kept current by their change notification.
#pragma once

#include "app_services/IProxyServer.h"
#include "mac/SCDynamicStore.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class MacProxyServer : public IProxyServer {
 public:
  MacProxyServer();
  ~MacProxyServer() override;

  bool GetProxyServerForUrl(const std::string& host, int port, bool secure, std::string& proxyHost,
                            int& proxyPort) override;
  virtual void ReadProxySettings();
  // The dynamic store's error when a session cannot be set up.
  static constexpr int kSCStatusFailed = 1001;

  // 0 and the running session on success; on failure no session and the error code.
  virtual int CreateProxySettingsChangeCallbackSCF(SCDynamicStore::Callback callback, void* info,
                                                   std::unique_ptr<SCDynamicStore>& store);
  static void Callback(SCDynamicStore* store, void* info);

 private:
  static std::recursive_mutex m_mutex;
  static bool m_bHttpProxyEnabled;
  static std::string m_httpProxy;
  static int m_httpProxyPort;
  static bool m_bHttpsProxyEnabled;
  static std::string m_httpsProxy;
  static int m_httpsProxyPort;
  static std::optional<std::vector<std::string>> m_exceptionsList;
  static std::optional<SCProxyDictionary> m_proxyDict;
  static std::unique_ptr<SCDynamicStore> m_dynStoreRef;
};
