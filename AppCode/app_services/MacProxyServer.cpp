#include "app_services/MacProxyServer.h"

#include "app_base/Logger.h"

#include <algorithm>
#include <cctype>
#include <fmt/format.h>
#include <system_error>

std::recursive_mutex MacProxyServer::m_mutex;
bool MacProxyServer::m_bHttpProxyEnabled = false;
std::string MacProxyServer::m_httpProxy;
int MacProxyServer::m_httpProxyPort = 0;
bool MacProxyServer::m_bHttpsProxyEnabled = false;
std::string MacProxyServer::m_httpsProxy;
int MacProxyServer::m_httpsProxyPort = 0;
std::optional<std::vector<std::string>> MacProxyServer::m_exceptionsList;
std::optional<SCProxyDictionary> MacProxyServer::m_proxyDict;
std::unique_ptr<SCDynamicStore> MacProxyServer::m_dynStoreRef;

namespace {
std::shared_ptr<IProxyServer> g_proxyServer;

bool sameText(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}
}  // namespace

std::shared_ptr<IProxyServer> IProxyServer::getProxyServer() {
  if (!g_proxyServer) g_proxyServer = std::make_shared<MacProxyServer>();
  return g_proxyServer;
}

MacProxyServer::MacProxyServer() {
  ReadProxySettings();
  std::unique_ptr<SCDynamicStore> store;
  // Without the notification the settings read above stay in force.
  if (CreateProxySettingsChangeCallbackSCF(&MacProxyServer::Callback, this, store) == 0) {
    std::lock_guard lock(m_mutex);
    m_dynStoreRef = std::move(store);
  }
}

MacProxyServer::~MacProxyServer() {
  std::unique_ptr<SCDynamicStore> store;
  {
    std::lock_guard lock(m_mutex);
    store = std::move(m_dynStoreRef);
  }
  // Stopping the session waits for a callback in flight, which takes the lock.
  store.reset();
  std::lock_guard lock(m_mutex);
  m_httpProxy.clear();
  m_httpsProxy.clear();
  m_exceptionsList.reset();
  m_proxyDict.reset();
}

int MacProxyServer::CreateProxySettingsChangeCallbackSCF(SCDynamicStore::Callback callback, void* info,
                                                         std::unique_ptr<SCDynamicStore>& store) {
  store = std::make_unique<SCDynamicStore>("AddProxySettingsChangeCallbackSCF", std::move(callback), info);
  // The session delivers its notifications from a thread of its own, which may not start.
  try {
    store->start();
  } catch (const std::system_error&) {
    store.reset();
    return kSCStatusFailed;
  }
  return 0;
}

void MacProxyServer::Callback(SCDynamicStore*, void* info) {
  if (info != nullptr) static_cast<MacProxyServer*>(info)->ReadProxySettings();
}

void MacProxyServer::ReadProxySettings() {
  std::lock_guard lock(m_mutex);
  auto dictionary = SCDynamicStoreCopyProxies();
  if (!dictionary) return;
  m_proxyDict = dictionary;
  if (dictionary->httpEnable) m_bHttpProxyEnabled = *dictionary->httpEnable == 1;
  if (dictionary->httpsEnable) m_bHttpsProxyEnabled = *dictionary->httpsEnable == 1;
  if (dictionary->httpProxy) m_httpProxy = *dictionary->httpProxy;
  if (dictionary->httpsProxy) m_httpsProxy = *dictionary->httpsProxy;
  if (dictionary->httpPort) m_httpProxyPort = *dictionary->httpPort;
  if (dictionary->httpsPort) m_httpsProxyPort = *dictionary->httpsPort;
  if (dictionary->exceptionsList) m_exceptionsList = dictionary->exceptionsList;
}

bool MacProxyServer::GetProxyServerForUrl(const std::string& host, int, bool secure, std::string& proxyHost,
                                          int& proxyPort) {
  std::lock_guard lock(m_mutex);
  if (!(secure ? m_bHttpsProxyEnabled : m_bHttpProxyEnabled)) return false;
  if (m_exceptionsList) {
    for (const auto& entry : *m_exceptionsList) {
      if (sameText(entry, host)) return false;
    }
  }
  const std::string& kindHost = secure ? m_httpsProxy : m_httpProxy;
  const int kindPort = secure ? m_httpsProxyPort : m_httpProxyPort;
  if (!kindHost.empty() && kindPort != 0) {
    CLogger::logString(kLogDebug, fmt::format("MacProxyServer::GetProxySettingForUrl() proxy: {}:{} ", kindHost, kindPort));
    proxyHost = kindHost;
    proxyPort = kindPort;
    return true;
  }
  CLogger::logString(kLogDebug,
                     "MacProxyServer::GetProxySettingForUrl() proxy enabled, but error getting proxy settings.");
  return false;
}
