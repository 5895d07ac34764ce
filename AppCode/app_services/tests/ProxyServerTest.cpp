// The proxy resolver over the environment's proxy settings, and its change notification.
#include "testpeers/waitfor.h"
#include "app_services/MacProxyServer.h"
#include "mac/SCDynamicStore.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

namespace {
class ProxyEnvironment : public ::testing::Test {
 protected:
  void SetUp() override { clear(); }
  void TearDown() override { clear(); }
  static void clear() {
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "no_proxy", "NO_PROXY"}) {
      SCDynamicStoreSetProxyVariable(name, nullptr);
    }
  }
  static bool lookup(MacProxyServer& server, const char* host, bool secure, std::string& proxyHost, int& port) {
    return server.GetProxyServerForUrl(host, 1935, secure, proxyHost, port);
  }
};
}  // namespace

TEST_F(ProxyEnvironment, HttpAndHttpsSettingsAndExceptions) {
  SCDynamicStoreSetProxyVariable("http_proxy", "http://proxy.example.com:3128/");
  SCDynamicStoreSetProxyVariable("no_proxy", "Media.Example.com, *.internal ,10.0.0.0/8");
  MacProxyServer server;
  std::string host;
  int port = 0;
  EXPECT_TRUE(lookup(server, "rtmp.example.com", false, host, port));
  EXPECT_EQ(host, "proxy.example.com");
  EXPECT_EQ(port, 3128);
  EXPECT_FALSE(lookup(server, "rtmp.example.com", true, host, port));  // no HTTPS proxy
  // Exceptions are whole host names in any letter case, not patterns.
  EXPECT_FALSE(lookup(server, "media.example.COM", false, host, port));
  EXPECT_TRUE(lookup(server, "a.internal", false, host, port));
  EXPECT_TRUE(lookup(server, "10.1.2.3", false, host, port));
}

TEST_F(ProxyEnvironment, EnabledWithoutAPortIsAnErrorAndGoesDirect) {
  SCDynamicStoreSetProxyVariable("HTTPS_PROXY", "secure-proxy.example.com");
  MacProxyServer server;
  std::string host = "unchanged";
  int port = -1;
  EXPECT_FALSE(lookup(server, "rtmp.example.com", true, host, port));
  EXPECT_EQ(host, "unchanged");
  SCDynamicStoreSetProxyVariable("HTTPS_PROXY", "https://secure-proxy.example.com");
  server.ReadProxySettings();
  EXPECT_TRUE(lookup(server, "rtmp.example.com", true, host, port));
  EXPECT_EQ(port, 443);
}

TEST_F(ProxyEnvironment, ChangesReachTheNextLookupWithoutARestart) {
  auto server = IProxyServer::getProxyServer();
  EXPECT_EQ(server, IProxyServer::getProxyServer());
  std::string host;
  int port = 0;
  EXPECT_FALSE(server->GetProxyServerForUrl("rtmp.example.com", 1935, false, host, port));
  SCDynamicStoreSetProxyVariable("http_proxy", "127.0.0.1:8888");
  // The store's watching thread reports the change; the server reads the settings again then.
  EXPECT_TRUE(quenth::testpeers::PollUntil([&] { return server->GetProxyServerForUrl("rtmp.example.com", 1935, false, host, port); },
                                    std::chrono::seconds(20)));
  EXPECT_EQ(host, "127.0.0.1");
  EXPECT_EQ(port, 8888);
}
