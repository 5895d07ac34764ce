// rtmps through a TLS front before nginx-rtmp, and rtmp through HTTP CONNECT proxies, each as a
// whole channel: the handshake and a command answered prove the path carries RTMP both ways.

#include <gtest/gtest.h>

#include <cstdlib>

#include "testpeers/httpconnectproxy.h"
#include "testpeers/nginxrtmpserver.h"
#include "testpeers/peerstatus.h"
#include "testpeers/testcertificates.h"
#include "testpeers/tlsfrontserver.h"
#include "zmpcore/testing/channelclient.h"

using namespace zmp;

namespace {

using namespace coreit;
using namespace std::chrono_literals;
using namespace quenth::testpeers;

class RtmpsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The transport trusts the default roots; point them at the test authority.
    ::setenv("SSL_CERT_FILE", certificates.CaCertificate().c_str(), 1);
    QUENTH_START_PEER(nginx.Start());
  }
  void TearDown() override { ::unsetenv("SSL_CERT_FILE"); }

  std::string Url(const TlsFrontServer& front) const {
    return "rtmps://localhost:" + std::to_string(front.Port()) + "/live";
  }

  TestCertificates certificates;
  NginxRtmpServer nginx;
};

TEST_F(RtmpsTest, TrustedCertificateForTheHostCarriesTheConnection) {
  TlsFrontServer front(certificates.Localhost(), nginx.Port());
  QUENTH_START_PEER(front.Start());
  auto client = ChannelClient::Create();
  ASSERT_TRUE(client->Connect(Url(front)));
  EXPECT_EQ(client->channel()->ProtocolId(), EProtocolId::kProtocolId_Rtmps);
  ASSERT_TRUE(client->WaitForEvent(EEventId::kEventId_ChannelConnected));
  ASSERT_TRUE(client->ConnectApp("live", Url(front)));
  EXPECT_NE(client->CreateStream(), 0u);
  client->Close();
  EXPECT_EQ(front.WaitForServerNames(1, 5s), std::vector<std::string>{"localhost"});
}

TEST_F(RtmpsTest, UntrustedOrMismatchedCertificatesFailTheConnect) {
  struct Case {
    const char* name;
    CertificateFiles certificate;
  };
  const Case cases[] = {{"other host name", certificates.OtherName()},
                        {"self-signed", certificates.SelfSigned()},
                        {"expired", certificates.Expired()}};
  for (const Case& c : cases) {
    TlsFrontServer front(c.certificate, nginx.Port());
    QUENTH_START_PEER(front.Start());
    auto client = ChannelClient::Create();
    EXPECT_FALSE(client->Connect(Url(front))) << c.name;
    EXPECT_FALSE(client->WaitForEvent(EEventId::kEventId_ChannelConnected, 1, 200ms)) << c.name;
    EXPECT_EQ(client->Count(EEventId::kEventId_ConnectionLost), 0) << c.name;
  }
}

class ProxyTest : public ::testing::Test {
 protected:
  void SetUp() override { QUENTH_START_PEER(nginx.Start()); }

  bool ConnectsAndAnswers(ChannelClient& client) {
    return client.WaitForEvent(EEventId::kEventId_ChannelConnected) &&
           client.ConnectApp("live", nginx.Url("live"));
  }

  NginxRtmpServer nginx;
};

TEST_F(ProxyTest, ProxyFirstTunnelsThroughTheProxy) {
  HttpConnectProxy proxy;
  QUENTH_START_PEER(proxy.Start());
  auto client = ChannelClient::Create();
  ASSERT_TRUE(client->Connect(nginx.Url("live"), "127.0.0.1", proxy.Port(), true));
  EXPECT_TRUE(ConnectsAndAnswers(*client));
  EXPECT_EQ(proxy.WaitForRequestLines(1, 5s),
            std::vector<std::string>{"CONNECT 127.0.0.1:" + std::to_string(nginx.Port()) + " HTTP/1.1"});
}

TEST_F(ProxyTest, RefusingProxyFallsBackToTheDirectConnection) {
  HttpConnectProxy proxy(HttpConnectProxyOptions{HttpConnectProxyOptions::Mode::kDenyConnect});
  QUENTH_START_PEER(proxy.Start());
  auto client = ChannelClient::Create();
  ASSERT_TRUE(client->Connect(nginx.Url("live"), "127.0.0.1", proxy.Port(), true));
  EXPECT_TRUE(ConnectsAndAnswers(*client));
  EXPECT_EQ(proxy.WaitForRequestLines(1, 5s).size(), 1u);
}

TEST_F(ProxyTest, DirectFirstLeavesTheProxyUnused) {
  HttpConnectProxy proxy;
  QUENTH_START_PEER(proxy.Start());
  auto client = ChannelClient::Create();
  ASSERT_TRUE(client->Connect(nginx.Url("live"), "127.0.0.1", proxy.Port(), false));
  EXPECT_TRUE(ConnectsAndAnswers(*client));
  EXPECT_TRUE(proxy.WaitForRequestLines(1, 300ms).empty());
}

}  // namespace
