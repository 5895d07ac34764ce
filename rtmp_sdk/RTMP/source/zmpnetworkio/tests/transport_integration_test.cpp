#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include "clientharness.h"
#include "testpeers/loopbackports.h"
#include "testpeers/nginxrtmpserver.h"
#include "testpeers/tcpechoserver.h"

namespace {

using namespace netiotest;
using quenth::testpeers::NginxRtmpServer;
using quenth::testpeers::TcpEchoServer;

// The client's first handshake bytes: version 3 and a 1536-byte block (time, zero, random).
std::string C0C1() {
  std::string bytes(1, '\x03');
  bytes += std::string(8, '\0');
  bytes += Pattern(1528, 9);
  return bytes;
}

TEST(TransportIntegration, EchoRoundTripAndOrderlyDisconnect) {
  auto log = LogCapture::Install(5);
  TcpEchoServer echo;
  QUENTH_START_PEER(echo.Start());
  Client<> client;
  ASSERT_TRUE(client.Connect("127.0.0.1", echo.Port()));
  EXPECT_EQ(client.events->Count(EEventId::kEventId_Connected), 1u);
  EXPECT_TRUE(log->Contains("[ConnectionIO]: Direct connection"));
  EXPECT_TRUE(client.RoundTrip("hello"));
  EXPECT_TRUE(client.RoundTrip(Pattern(1 << 20, 1)));  // far beyond one gather round
  client.io->Disconnect(true);
  EXPECT_EQ(client.io->State(), ConnectionIO::kDisconnected);
  EXPECT_EQ(client.events->Count(EEventId::kEventId_ConnectionLost), 0u);
}

// Exposes the socket so that its options can be read.
struct InspectableConnection : ConnectionIO {
  using ConnectionIO::Socket;
};

TEST(TransportIntegration, ConnectedSocketSendsSmallMessagesAtOnce) {
  TcpEchoServer echo;
  QUENTH_START_PEER(echo.Start());
  Client<InspectableConnection> client;
  ASSERT_TRUE(client.Connect("127.0.0.1", echo.Port()));
  int noDelay = 0;
  socklen_t size = sizeof(noDelay);
  ASSERT_EQ(::getsockopt(client.io->Socket(), IPPROTO_TCP, TCP_NODELAY, &noDelay, &size), 0);
  EXPECT_NE(noDelay, 0);
  EXPECT_TRUE(client.RoundTrip("small"));
}

TEST(TransportIntegration, ServerGoingAwayGivesOneConnectionLost) {
  auto echo = std::make_unique<TcpEchoServer>();
  QUENTH_START_PEER(echo->Start());
  Client<> client;
  ASSERT_TRUE(client.Connect("127.0.0.1", echo->Port()));
  ASSERT_TRUE(client.RoundTrip("x"));
  echo.reset();
  ASSERT_TRUE(client.events->WaitFor(EEventId::kEventId_ConnectionLost));
  client.Send("after the end");
  EXPECT_EQ(client.FinalCount(EEventId::kEventId_ConnectionLost), 1u);
}

TEST(TransportIntegration, RefusedConnectionFailsCleanly) {
  auto log = LogCapture::Install(2);
  const auto port = quenth::testpeers::PickFreeLoopbackPort();
  Client<> client;
  EXPECT_FALSE(client.Connect("127.0.0.1", port));
  EXPECT_EQ(client.io->State(), ConnectionIO::kClosed);
  EXPECT_TRUE(log->Contains("[ConnectionIO]: Encounted error: 111 while connecting to the remote server"));
  // Connect reports a failure only by its result.
  EXPECT_EQ(client.events->Count(EEventId::kEventId_ConnectFailed), 0u);
  EXPECT_FALSE(client.Connect("127.0.0.1", port));
  EXPECT_TRUE(log->Contains("Connection attempted again"));
}

TEST(TransportIntegration, BindAddress) {
  auto log = LogCapture::Install(4);
  TcpEchoServer echo;
  QUENTH_START_PEER(echo.Start());
  {
    Client<> bound;
    ASSERT_TRUE(bound.io->Connect("127.0.0.1", echo.Port(), "127.0.0.1", "", "", 0, false));
    EXPECT_TRUE(log->Contains("[ConnectionIO]: Successfully bound the connected socket to ip: 127.0.0.1 and port: "));
    EXPECT_TRUE(bound.RoundTrip("bound"));
  }
  // A bind address that does not resolve fails before any socket is made.
  Client<> unresolved;
  const auto accepted = echo.Accepted();
  EXPECT_FALSE(unresolved.io->Connect("127.0.0.1", echo.Port(), "127.0.0.1", "no-such-service", "", 0, false));
  EXPECT_TRUE(log->Contains("while getaddrinfo for binding address"));
  EXPECT_EQ(echo.Accepted(), accepted);
}

TEST(TransportIntegration, UnresolvableHostFails) {
  auto log = LogCapture::Install(2);
  Client<> client;
  EXPECT_FALSE(client.Connect("127.0.0.1", -5));
  EXPECT_TRUE(log->Contains("while getaddrinfo for remote address"));
}

TEST(TransportIntegration, NginxAnswersTheHandshake) {
  NginxRtmpServer nginx;
  QUENTH_START_PEER(nginx.Start());
  Client<> client;
  ASSERT_TRUE(client.Connect("127.0.0.1", nginx.Port()));
  client.Send(C0C1());
  // S0, S1 and S2 come back: 1 + 1536 + 1536 bytes, S2 echoing our C1.
  ASSERT_TRUE(client.sink.WaitForSize(3073));
  const std::string answer = client.sink.Received();
  EXPECT_EQ(answer[0], '\x03');
  EXPECT_EQ(answer.substr(1537 + 8), C0C1().substr(9));
}

TEST(TransportIntegration, NginxKilledMidStreamGivesOneConnectionLost) {
  NginxRtmpServer nginx;
  QUENTH_START_PEER(nginx.Start());
  Client<> client;
  ASSERT_TRUE(client.Connect("127.0.0.1", nginx.Port()));
  client.Send(C0C1());
  ASSERT_TRUE(client.sink.WaitForSize(3073));
  nginx.Kill();
  ASSERT_TRUE(client.events->WaitFor(EEventId::kEventId_ConnectionLost));
  EXPECT_EQ(client.FinalCount(EEventId::kEventId_ConnectionLost), 1u);
}

}  // namespace
