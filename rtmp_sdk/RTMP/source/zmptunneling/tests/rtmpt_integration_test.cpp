#include <gtest/gtest.h>

#include <future>

#include <cstdlib>

#include "rtmpttestserver.h"
#include "testpeers/testcertificates.h"
#include "testpeers/tlsfrontserver.h"
#include "zmpnetworkio/connectionio.h"
#include "zmpnetworkio/securedconnectionio.h"
#include "zmpnetworkio/testing/doubles.h"
#include "zmptunneling/clienthttpsession.h"
#include "zmptunneling/httpsessionfactory.h"

using namespace zmp;

namespace {

using namespace netiotest;

// A client session on a socket transport, as a channel sets it up for an rtmpt URL, with the
// test as the RTMP stack above it.
template <typename Transport = ConnectionIO>
struct TunnelClientOn {
  TunnelClientOn() {
    session = createHttpSession(IHttpSession::kHttpSessionType_Client);
    session->AddNetworkIO(io);
    session->SetBytesSink(&sink);
    session->SetBytesPump(&pump);
    setObserver(session, events, "HTTP_SESSION", EEventId::kEventId_All);
    io->SetConnectTimeout(std::chrono::milliseconds(3000));
  }
  ~TunnelClientOn() {
    // The channel's order: close the session, detach the stack, disconnect the transport.
    session->Close();
    session->SetBytesSink(nullptr);
    session->SetBytesPump(nullptr);
    io->Disconnect(true);
  }
  bool Connect(std::uint16_t port, const std::string& host = "127.0.0.1") {
    return io->Connect(host, port, "", "", "", 0, false);
  }
  void Send(const std::string& bytes) {
    pump.Push(Bytes(bytes));
    std::dynamic_pointer_cast<IEventObserver>(session)->NotifyEvent(EEventId::kEventId_DataReady, "", nullptr);
  }

  std::shared_ptr<Transport> io = std::make_shared<Transport>();
  std::shared_ptr<IHttpSession> session;
  QueuePump pump;
  CollectingSink sink;
  std::shared_ptr<EventRecorder> events = std::make_shared<EventRecorder>();
};
using TunnelClient = TunnelClientOn<>;

TEST(RtmptIntegration, TunnelCarriesBytesBothWaysThroughTheServerSide) {
  RtmptTestServer server;
  QUENTH_START_PEER(server.Start());
  TunnelClient client;
  ASSERT_TRUE(client.Connect(server.Port()));
  // Connected reaches the stack only after the open exchange.
  ASSERT_TRUE(client.events->WaitFor(EEventId::kEventId_Connected));
  EXPECT_EQ(client.session->GetSessionID().size(), 16u);
  EXPECT_EQ(server.Sessions(), 1u);

  // Many sends, small and large, come back byte for byte through the echo stack.
  std::string sent;
  for (int i = 0; i < 40; ++i) {
    const std::string piece = Pattern(static_cast<std::size_t>(1 + i * 997), i);
    sent += piece;
    client.Send(piece);
  }
  client.Send(Pattern(1 << 20, 77));
  sent += Pattern(1 << 20, 77);
  ASSERT_TRUE(client.sink.WaitForSize(sent.size(), 20s));
  EXPECT_EQ(client.sink.Received(), sent);

  // The first request lines on the wire.
  const auto lines = server.RequestLines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "POST /open/1 HTTP/1.1");
  EXPECT_EQ(lines[1], "POST /send/" + client.session->GetSessionID() + "/0 HTTP/1.1");
}

TEST(RtmptIntegration, TunnelOverTls) {
  quenth::testpeers::TestCertificates certificates;
  ::setenv("SSL_CERT_FILE", certificates.CaCertificate().c_str(), 1);
  RtmptTestServer server;
  QUENTH_START_PEER(server.Start());
  quenth::testpeers::TlsFrontServer front(certificates.Localhost(), server.Port());
  QUENTH_START_PEER(front.Start());
  {
    TunnelClientOn<SecuredConnectionIO> client;
    ASSERT_TRUE(client.Connect(front.Port(), "localhost"));
    ASSERT_TRUE(client.events->WaitFor(EEventId::kEventId_Connected));
    const std::string bytes = Pattern(200000, 8);
    client.Send(bytes);
    ASSERT_TRUE(client.sink.WaitForSize(bytes.size(), 20s));
    EXPECT_EQ(client.sink.Received(), bytes);
  }
  ::unsetenv("SSL_CERT_FILE");
}

TEST(RtmptIntegration, IdleSessionKeepsPollingAndClosesPromptly) {
  RtmptTestServer server;
  QUENTH_START_PEER(server.Start());
  auto client = std::make_unique<TunnelClient>();
  ASSERT_TRUE(client->Connect(server.Port()));
  ASSERT_TRUE(client->events->WaitFor(EEventId::kEventId_Connected));
  client->Send("start");  // the first answer starts the polling
  ASSERT_TRUE(client->sink.WaitForSize(5));
  EXPECT_TRUE(server.WaitForRequests("POST /idle/", 2, 10s));

  // Answered, the close ends well before the session would give up waiting.
  const std::string id = client->session->GetSessionID();
  const auto start = std::chrono::steady_clock::now();
  client->session->Close();
  EXPECT_LT(std::chrono::steady_clock::now() - start, ClientHttpSession::kCloseWait);
  EXPECT_EQ(server.Listener()->SessionManager()->GetHttpSession(id), nullptr);
  client.reset();
}

TEST(RtmptIntegration, SplitAndCoalescedResponses) {
  const std::string open = ScriptedRtmptServer::Response("sid\n");
  ScriptedReply split;
  for (char c : open) split.pieces.emplace_back(1, c);
  ScriptedReply coalesced{{open + ScriptedRtmptServer::Response("\x01" "hello") + ScriptedRtmptServer::Response("\x01")}};
  for (const auto& reply : {split, coalesced}) {
    ScriptedRtmptServer server({reply});
    QUENTH_START_PEER(server.Start());
    TunnelClient client;
    ASSERT_TRUE(client.Connect(server.Port()));
    ASSERT_TRUE(client.events->WaitFor(EEventId::kEventId_Connected));
    EXPECT_EQ(client.session->GetSessionID(), "sid");
  }
  ScriptedRtmptServer server({coalesced});
  QUENTH_START_PEER(server.Start());
  TunnelClient client;
  ASSERT_TRUE(client.Connect(server.Port()));
  EXPECT_TRUE(client.sink.WaitForSize(5));
  EXPECT_EQ(client.sink.Received(), "hello");
}

TEST(RtmptIntegration, BadServerAnswersEndTheConnection) {
  const std::string open = ScriptedRtmptServer::Response("sid\n");
  struct Case {
    const char* what;
    std::vector<ScriptedReply> replies;
    bool opens;
  };
  const Case cases[] = {
      {"500 to open", {{{ScriptedRtmptServer::Response("oops", "500")}}}, false},
      {"500 to a send", {{{open}}, {{ScriptedRtmptServer::Response("\x01" "error page", "500")}}}, true},
      {"no Content-Length", {{{open}}, {{"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n\x01" "data"}}}, true},
      {"oversized Content-Length", {{{open}}, {{"HTTP/1.1 200 OK\r\nContent-Length: 99999999999\r\n\r\n\x01"}}}, true},
      {"endless header line", {{{open}}, {{"HTTP/1.1 200 OK\r\nX: " + std::string(5000, 'x')}}}, true},
  };
  for (const auto& c : cases) {
    ScriptedRtmptServer server(c.replies);
    QUENTH_START_PEER(server.Start());
    TunnelClient client;
    ASSERT_TRUE(client.Connect(server.Port())) << c.what;
    if (c.opens) {
      ASSERT_TRUE(client.events->WaitFor(EEventId::kEventId_Connected)) << c.what;
      client.Send("rtmp bytes");
    }
    EXPECT_TRUE(client.events->WaitFor(EEventId::kEventId_ConnectionLost)) << c.what;
    EXPECT_EQ(client.events->Count(EEventId::kEventId_ConnectionLost), 1u) << c.what;
    EXPECT_EQ(client.events->Count(EEventId::kEventId_Connected), c.opens ? 1u : 0u) << c.what;
    EXPECT_EQ(client.sink.Received(), "") << c.what << ": no error bytes may reach the stack";
  }
}

TEST(RtmptIntegration, SilentServerDoesNotHangTheClose) {
  ScriptedRtmptServer server({{{ScriptedRtmptServer::Response("sid\n")}}, {{}}, {{}}, {{}}});
  QUENTH_START_PEER(server.Start());
  auto client = std::make_unique<TunnelClient>();
  ASSERT_TRUE(client->Connect(server.Port()));
  ASSERT_TRUE(client->events->WaitFor(EEventId::kEventId_Connected));
  auto closing = std::async(std::launch::async, [&] { client.reset(); });
  EXPECT_EQ(closing.wait_for(5s), std::future_status::ready);
}

}  // namespace
