// The system proxy on the page's RTMP road: tinyproxy on loopback stands as the system's HTTP
// and HTTPS proxy (set once, before any test starts a thread). The connection handler looks the
// proxy up for rtmp and rtmps URLs, and the movie URL's PAC flag sends the connection through it
// first.
#include "bridge/IConnectionHandler.h"

#include "LogCapture.h"
#include "app_services/IProxyServer.h"
#include "RoadTestHelpers.h"
#include "bridge/testing/RecordingMeetingConn.h"
#include "mac/SCDynamicStore.h"
#include "testpeers/httpconnectproxy.h"
#include "testpeers/nginxrtmpserver.h"
#include "testpeers/peerstatus.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using quenth::testpeers::HttpConnectProxy;
using quenth::testpeers::NginxRtmpServer;
using roadtest::ParseJson;
using Page = CRecordingMeetingConn;

constexpr std::uint16_t kDefaultRtmpPort = 1935;

class ProxyRoadEnvironment : public CLogCapture {
 public:
  void SetUp() override {
    CLogCapture::SetUp();
    proxy = std::make_unique<HttpConnectProxy>();
    QUENTH_START_PEER(proxy->Start());
    const std::string address = "http://127.0.0.1:" + std::to_string(proxy->Port());
    SCDynamicStoreSetProxyVariable("http_proxy", address.c_str());
    SCDynamicStoreSetProxyVariable("https_proxy", address.c_str());
  }
  void TearDown() override {
    proxy.reset();
    CLogCapture::TearDown();
  }
  static inline std::unique_ptr<HttpConnectProxy> proxy;
};
[[maybe_unused]] auto* const g_environment = ::testing::AddGlobalTestEnvironment(new ProxyRoadEnvironment);

std::string ConnectCommand(const std::string& url, const std::string& dwzUrl) {
  return R"({"type": "NCFunc", "method": "connect", "url": ")" + url + R"(", "params": {"dwzUrl": ")" + dwzUrl +
         R"("}})";
}

class ProxyRoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ProxyRoadEnvironment::proxy || ProxyRoadEnvironment::proxy->Port() == 0) GTEST_SKIP() << "no proxy";
    // The application's resolver, as the meeting-connection extension hands it over.
    page.setProxyResolver([resolver = IProxyServer::getProxyServer()](const std::string& host, int port, bool secure,
                                                                      std::string& proxyHost, int& proxyPort) {
      return resolver->GetProxyServerForUrl(host, port, secure, proxyHost, proxyPort);
    });
    handler = IConnectionHandler::createConnectionHandler(kConnectionType_Rtmp, &page);
  }
  std::string ProxyLine() const {
    return "connect proxyhost 127.0.0.1 and proxyport: " + std::to_string(ProxyRoadEnvironment::proxy->Port()) + " ";
  }

  Page page;
  std::unique_ptr<IConnectionHandler> handler;
};

TEST_F(ProxyRoadTest, ThePacFlagOfTheMovieUrlSendsTheConnectionThroughTheProxyFirst) {
  NginxRtmpServer server;
  QUENTH_START_PEER(server.Start());
  const std::size_t requests = ProxyRoadEnvironment::proxy->RequestLines().size();
  const std::size_t mark = CLogCapture::mark();
  ASSERT_TRUE(handler->handleCommand(ParseJson(ConnectCommand(server.Url("live"), "https://m.example/room?a=1&pacProxyFlag%3Dtrue"))));
  ASSERT_TRUE(page.waitForEvent(Page::connectionStatus("NetConnection.Connect.Success")));
  const auto lines = ProxyRoadEnvironment::proxy->WaitForRequestLines(requests + 1, 10s);
  ASSERT_EQ(lines.size(), requests + 1);
  EXPECT_EQ(lines.back(), "CONNECT 127.0.0.1:" + std::to_string(server.Port()) + " HTTP/1.1");
  const std::string log = CLogCapture::textSince(mark);
  EXPECT_NE(log.find("connect identifying  host 127.0.0.1 and port: " + std::to_string(server.Port()) + " "),
            std::string::npos) << log;
  EXPECT_NE(log.find(ProxyLine()), std::string::npos) << log;
  EXPECT_NE(log.find("pacProxyFlag: true "), std::string::npos) << log;
}

TEST_F(ProxyRoadTest, WithoutThePacFlagTheServerIsReachedDirectly) {
  NginxRtmpServer server;
  QUENTH_START_PEER(server.Start());
  const std::size_t requests = ProxyRoadEnvironment::proxy->RequestLines().size();
  const std::size_t mark = CLogCapture::mark();
  ASSERT_TRUE(handler->handleCommand(ParseJson(ConnectCommand(server.Url("live"), "https://m.example/room?pacProxyFlag=false"))));
  ASSERT_TRUE(page.waitForEvent(Page::connectionStatus("NetConnection.Connect.Success")));
  // Looked up all the same: the library falls back to it when the direct way fails.
  EXPECT_NE(CLogCapture::textSince(mark).find(ProxyLine()), std::string::npos);
  EXPECT_EQ(ProxyRoadEnvironment::proxy->RequestLines().size(), requests);
}

// A listener of the test's own on the default RTMP port, when that port is free: a URL without a
// port must reach it, and nothing else on the machine is touched.
class DefaultPortListener {
 public:
  DefaultPortListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(kDefaultRtmpPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd_, 4) != 0) {
      Close();
    }
  }
  ~DefaultPortListener() { Close(); }
  bool Listening() const { return fd_ >= 0; }

 private:
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd_ = -1;
};

TEST_F(ProxyRoadTest, AnRtmpUrlWithoutAPortIsLookedUpForTheDefaultPort) {
  DefaultPortListener listener;
  if (!listener.Listening()) GTEST_SKIP() << "port 1935 is taken on this machine; it is left alone";
  const std::size_t mark = CLogCapture::mark();
  // The listener never answers the handshake; the connect only has to start.
  handler->handleCommand(ParseJson(ConnectCommand("rtmp://127.0.0.1/live", "")));
  const std::string log = CLogCapture::textSince(mark);
  EXPECT_NE(log.find("connect identifying  host 127.0.0.1 and port: 1935 "), std::string::npos) << log;
  EXPECT_NE(log.find(ProxyLine()), std::string::npos) << log;
  handler.reset();
}

}  // namespace
