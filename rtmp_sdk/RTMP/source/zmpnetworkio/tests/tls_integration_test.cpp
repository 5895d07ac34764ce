#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

#include "clientharness.h"
#include "testpeers/nginxrtmpserver.h"
#include "testpeers/scriptedconnectproxy.h"
#include "testpeers/tcpechoserver.h"
#include "testpeers/testcertificates.h"
#include "testpeers/tlsfrontserver.h"
#include "zmpnetworkio/networkiofactory.h"
#include "zmpnetworkio/securedconnectionio.h"

using namespace zmp;

namespace {

using namespace netiotest;
using quenth::testpeers::CertificateFiles;
using quenth::testpeers::NginxRtmpServer;
using quenth::testpeers::ProxyScript;
using quenth::testpeers::ScriptedConnectProxy;
using quenth::testpeers::TcpEchoServer;
using quenth::testpeers::TestCertificates;
using quenth::testpeers::TlsFrontServer;

// Writes into a connection whose peer was killed: the first is taken, the peer resets the
// connection, the next fails.
constexpr int kWritesUntilTheReset = 10;

// A TLS front with the given certificate before an echo server; the client trusts the test CA
// (the default roots, pointed at it through SSL_CERT_FILE).
class TlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("SSL_CERT_FILE", certificates.CaCertificate().c_str(), 1);
    QUENTH_START_PEER(echo.Start());
  }
  void TearDown() override { ::unsetenv("SSL_CERT_FILE"); }

  std::unique_ptr<TlsFrontServer> Front(const CertificateFiles& certificate, std::uint16_t backend) {
    return std::make_unique<TlsFrontServer>(certificate, backend);
  }

  TestCertificates certificates;
  TcpEchoServer echo;
};

TEST_F(TlsTest, TrustedCertificateForTheNameConnectsAndSendsSni) {
  auto front = Front(certificates.Localhost(), echo.Port());
  QUENTH_START_PEER(front->Start());
  {
    Client<SecuredConnectionIO> client;
    ASSERT_TRUE(client.Connect("localhost", front->Port()));
    EXPECT_TRUE(client.RoundTrip("over tls"));
    EXPECT_TRUE(client.RoundTrip(Pattern(300000, 2)));
  }
  EXPECT_EQ(front->WaitForServerNames(1, 5s), (std::vector<std::string>{"localhost"}));
}

TEST_F(TlsTest, ShortAndLongSegmentsOfOneRoundArriveWholeAndInOrder) {
  auto front = Front(certificates.Localhost(), echo.Port());
  QUENTH_START_PEER(front->Start());
  Client<SecuredConnectionIO> client;
  ASSERT_TRUE(client.Connect("localhost", front->Port()));
  // Chunk-shaped buffers (a short header block before a long payload block), small chunks that
  // are joined into records, and blocks at and around a record's payload.
  std::vector<std::vector<unsigned>> shapes = {{1}, {12, 40000}, {16383}, {1, 16384}, {16385}, {12, 70000}};
  for (int i = 0; i < 50; ++i) shapes.push_back({1, 199});
  std::size_t total = 0;
  for (const auto& blocks : shapes)
    for (unsigned size : blocks) total += size;
  const std::string bytes = Pattern(total, 9);
  std::size_t at = 0;
  for (const auto& blocks : shapes) client.pump.Push(Blocks(blocks, bytes, at));
  client.io->NotifyEvent(EEventId::kEventId_DataReady, "", nullptr);
  ASSERT_TRUE(client.sink.WaitForSize(total));
  EXPECT_TRUE(client.sink.Received() == bytes);
}

TEST_F(TlsTest, AddressLiteralIsCheckedAsAnAddress) {
  auto front = Front(certificates.Localhost(), echo.Port());  // carries IP:127.0.0.1
  QUENTH_START_PEER(front->Start());
  Client<SecuredConnectionIO> client;
  ASSERT_TRUE(client.Connect("127.0.0.1", front->Port()));
  EXPECT_TRUE(client.RoundTrip("by address"));
}

TEST_F(TlsTest, UntrustedCertificatesFailCleanly) {
  struct Case {
    const char* what;
    const CertificateFiles* certificate;
    const char* reason;
  };
  const Case cases[] = {
      {"another name", &certificates.OtherName(), "Certificate verification: hostname mismatch"},
      {"self-signed", &certificates.SelfSigned(), "Certificate verification: self-signed certificate"},
      {"expired", &certificates.Expired(), "Certificate verification: certificate has expired"},
  };
  for (const auto& c : cases) {
    auto log = LogCapture::Install(5);
    auto front = Front(*c.certificate, echo.Port());
    QUENTH_START_PEER(front->Start());
    Client<SecuredConnectionIO> client;
    EXPECT_FALSE(client.Connect("localhost", front->Port())) << c.what;
    EXPECT_EQ(client.io->State(), ConnectionIO::kClosed) << c.what;
    EXPECT_TRUE(log->Contains(c.reason)) << c.what;
    EXPECT_EQ(log->LevelOf("Certificate verification: "), 5) << c.what;
    EXPECT_TRUE(log->Contains("while connecting to the remote server")) << c.what;
    EXPECT_EQ(echo.Accepted(), 0u) << c.what << ": no byte may pass an unverified handshake";
  }
}

TEST_F(TlsTest, WithoutTheTestAuthorityNothingIsTrusted) {
  ::setenv("SSL_CERT_FILE", "/nonexistent", 1);
  ::setenv("SSL_CERT_DIR", "/nonexistent", 1);
  auto front = Front(certificates.Localhost(), echo.Port());
  QUENTH_START_PEER(front->Start());
  Client<SecuredConnectionIO> client;
  EXPECT_FALSE(client.Connect("localhost", front->Port()));
  ::unsetenv("SSL_CERT_DIR");
}

TEST_F(TlsTest, HandshakeThroughAProxyTunnel) {
  auto front = Front(certificates.Localhost(), echo.Port());
  QUENTH_START_PEER(front->Start());
  ScriptedConnectProxy proxy(ProxyScript::Tunnel());
  QUENTH_START_PEER(proxy.Start());
  Client<SecuredConnectionIO> client;
  ASSERT_TRUE(client.Connect("localhost", front->Port(), "127.0.0.1", proxy.Port(), true));
  EXPECT_TRUE(client.RoundTrip("tunnelled tls"));
  ASSERT_TRUE(proxy.WaitForRequests(1, 5s));
  // The CONNECT went in clear text, alone: no TLS byte before the proxy's answer.
  EXPECT_EQ(proxy.Requests()[0], "CONNECT localhost:" + std::to_string(front->Port()) + " HTTP/1.1\r\n\r\n");
  EXPECT_EQ(proxy.BytesBeforeAnswer(), (std::vector<std::string>{""}));
}

TEST_F(TlsTest, NoHandshakeBeforeTheProxyAnswers) {
  auto front = Front(certificates.Localhost(), echo.Port());
  QUENTH_START_PEER(front->Start());
  ScriptedConnectProxy proxy(ProxyScript::Silent());
  QUENTH_START_PEER(proxy.Start());
  Client<SecuredConnectionIO> client;
  client.io->SetConnectTimeout(std::chrono::milliseconds(300));
  // The proxy stays silent: no TLS byte follows the CONNECT; the direct attempt then succeeds.
  EXPECT_TRUE(client.Connect("localhost", front->Port(), "127.0.0.1", proxy.Port(), true));
  ASSERT_TRUE(proxy.WaitForRequests(1, 5s));
  EXPECT_EQ(proxy.BytesBeforeAnswer(), (std::vector<std::string>{""}));
}

TEST_F(TlsTest, ServerClosingTheStreamGivesOneConnectionLost) {
  auto log = LogCapture::Install(5);
  auto front = Front(certificates.Localhost(), echo.Port());
  QUENTH_START_PEER(front->Start());
  Client<SecuredConnectionIO> client;
  ASSERT_TRUE(client.Connect("localhost", front->Port()));
  ASSERT_TRUE(client.RoundTrip("x"));
  front->Stop();
  ASSERT_TRUE(client.events->WaitFor(EEventId::kEventId_ConnectionLost));
  EXPECT_TRUE(log->Contains("[Connection in/out]: Read Error SSL_get_error = "));
  client.Send(Pattern(100000));  // a write after the end raises no signal
  EXPECT_EQ(client.FinalCount(EEventId::kEventId_ConnectionLost), 1u);
}

TEST_F(TlsTest, WritingToAVanishedServerRaisesNoSignal) {
  auto front = Front(certificates.Localhost(), echo.Port());
  QUENTH_START_PEER(front->Start());
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(front->Port());
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  SecuredSocketLayer layer(SecuredConnectionIO::CreateClientCtx(true, &SecuredConnectionIO::VerifyCallback));
  ASSERT_TRUE(layer.SetPeerName("localhost"));
  ASSERT_EQ(layer.SslConnect(fd, 5s), 1);
  front->Kill();
  // The first write may still be taken; the ones after the reset fail, and must not raise
  // SIGPIPE (which would end this test process). After each write that was taken the test
  // waits for the peer's reset (poll reports it as an error or hang-up) before the next.
  const std::string bytes = Pattern(4096);
  int result = 1;
  for (int i = 0; i < kWritesUntilTheReset && result > 0; ++i) {
    result = layer.SslWrite(bytes.data(), bytes.size(), 1s);
    pollfd ended{fd, 0, 0};
    if (result > 0) ::poll(&ended, 1, 5000);
  }
  EXPECT_LE(result, 0);
  ::close(fd);
}

TEST_F(TlsTest, RtmpsHandshakeWithNginx) {
  NginxRtmpServer nginx;
  QUENTH_START_PEER(nginx.Start());
  auto front = Front(certificates.Localhost(), nginx.Port());
  QUENTH_START_PEER(front->Start());
  auto io = createNetworkIO(EProtocolId::kProtocolId_Rtmps, ENetworkIOType::kNetworkIOType_Default, front->Port());
  QueuePump pump;
  CollectingSink sink;
  io->SetBytesPump(&pump);
  io->SetBytesSink(&sink);
  ASSERT_TRUE(io->Connect("localhost", front->Port(), "", "", "", 0, false));
  std::string c0c1(1, '\x03');
  c0c1 += std::string(8, '\0') + Pattern(1528, 5);
  pump.Push(Bytes(c0c1));
  std::dynamic_pointer_cast<IEventObserver>(io)->NotifyEvent(EEventId::kEventId_DataReady, "", nullptr);
  EXPECT_TRUE(sink.WaitForSize(3073));
  io->Disconnect(true);
}

}  // namespace
