#include <gtest/gtest.h>

#include "testpeers/httpconnectproxy.h"
#include "testpeers/loopbacksocket.h"
#include "testpeers/scriptedconnectproxy.h"
#include "testpeers/tcpechoserver.h"

namespace quenth::testpeers {
namespace {

using namespace std::chrono_literals;

// The request exactly as the RTMP transport sends it: no header lines at all.
std::string ConnectRequest(std::uint16_t port, const std::string& headers = {}) {
  return "CONNECT 127.0.0.1:" + std::to_string(port) + " HTTP/1.1\r\n" + headers + "\r\n";
}

std::string ConnectLine(std::uint16_t port) {
  return "CONNECT 127.0.0.1:" + std::to_string(port) + " HTTP/1.1";
}

// Sends a CONNECT for `target` through the proxy; returns the answer's head.
std::string AskProxy(LoopbackSocket& socket, std::uint16_t proxyPort, std::uint16_t target,
                     const std::string& headers = {}) {
  if (!socket.Connect(proxyPort, 5s)) return "(no connection)";
  if (!socket.SendAll(ConnectRequest(target, headers), 5s)) return "(send failed)";
  return socket.ReceiveUntil("\r\n\r\n", 5s);
}

void ExpectEcho(LoopbackSocket& socket, const std::string& bytes) {
  ASSERT_TRUE(socket.SendAll(bytes, 5s));
  EXPECT_EQ(socket.ReceiveExactly(bytes.size(), 5s), bytes);
}

class ConnectProxyTest : public ::testing::Test {
 protected:
  void SetUp() override { QUENTH_START_PEER(echo_.Start()); }
  TcpEchoServer echo_;
};

TEST_F(ConnectProxyTest, TinyproxyTunnelsToTheEchoServerAndLogsTheRequestLine) {
  HttpConnectProxy proxy;
  QUENTH_START_PEER(proxy.Start());
  LoopbackSocket socket;
  const std::string head = AskProxy(socket, proxy.Port(), echo_.Port());
  EXPECT_EQ(head.rfind("HTTP/1.", 0), 0u) << head;
  EXPECT_EQ(head.substr(9, 3), "200") << head << proxy.CollectLogs();
  ExpectEcho(socket, "through the tunnel");
  EXPECT_EQ(proxy.WaitForRequestLines(1, 5s), std::vector<std::string>{ConnectLine(echo_.Port())});
}

TEST_F(ConnectProxyTest, TinyproxyRefusalModes) {
  struct Case {
    HttpConnectProxyOptions::Mode mode;
    std::string headers;
    const char* status;
  };
  const Case cases[] = {
      {HttpConnectProxyOptions::Mode::kDenyConnect, "", "403"},
      {HttpConnectProxyOptions::Mode::kRequireAuth, "", "407"},
      // "quenth:wrong" in Base64: tinyproxy answers wrong credentials with 401.
      {HttpConnectProxyOptions::Mode::kRequireAuth,
       "Proxy-Authorization: Basic cXVlbnRoOndyb25n\r\n", "401"},
      // "quenth:proxy-test", the default credentials, in Base64.
      {HttpConnectProxyOptions::Mode::kRequireAuth,
       "Proxy-Authorization: Basic cXVlbnRoOnByb3h5LXRlc3Q=\r\n", "200"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.status) + " " + c.headers);
    HttpConnectProxyOptions options;
    options.mode = c.mode;
    HttpConnectProxy proxy(options);
    QUENTH_START_PEER(proxy.Start());
    LoopbackSocket socket;
    const std::string head = AskProxy(socket, proxy.Port(), echo_.Port(), c.headers);
    ASSERT_GE(head.size(), 12u) << head << proxy.CollectLogs();
    EXPECT_EQ(head.substr(9, 3), c.status) << head;
    if (std::string(c.status) == "407") {
      EXPECT_NE(head.find("Proxy-Authenticate: Basic"), std::string::npos) << head;
    }
    if (std::string(c.status) == "200") ExpectEcho(socket, "authorised");
  }
}

TEST_F(ConnectProxyTest, ScriptedProxyTunnelsAndRecordsTheWholeRequest) {
  ScriptedConnectProxy proxy(ProxyScript::Tunnel());
  QUENTH_START_PEER(proxy.Start());
  LoopbackSocket socket;
  EXPECT_EQ(AskProxy(socket, proxy.Port(), echo_.Port()),
            "HTTP/1.1 200 Connection established\r\n\r\n");
  ExpectEcho(socket, std::string(100000, 'r'));  // more than one read's worth each way
  ASSERT_TRUE(proxy.WaitForRequests(1, 5s));
  EXPECT_EQ(proxy.Requests(), std::vector<std::string>{ConnectRequest(echo_.Port())});
  EXPECT_EQ(proxy.RequestLines(), std::vector<std::string>{ConnectLine(echo_.Port())});
  EXPECT_EQ(proxy.BytesBeforeAnswer(), std::vector<std::string>{""});
}

TEST_F(ConnectProxyTest, ScriptedProxyAnswersAsProgrammed) {
  ScriptedConnectProxy proxy(ProxyScript::Answer("HTTP/1.1 403 Forbidden"));
  QUENTH_START_PEER(proxy.Start());
  {
    LoopbackSocket socket;
    EXPECT_EQ(AskProxy(socket, proxy.Port(), 1935), "HTTP/1.1 403 Forbidden\r\n\r\n");
    EXPECT_TRUE(socket.WaitForClose(5s)) << "a refusing proxy closes the connection";
  }
  proxy.SetScript(ProxyScript::Answer("HTTP/1.1 407 Proxy Authentication Required",
                                      "Proxy-Authenticate: Basic realm=\"test\"\r\n"));
  {
    LoopbackSocket socket;
    EXPECT_EQ(AskProxy(socket, proxy.Port(), 1935),
              "HTTP/1.1 407 Proxy Authentication Required\r\n"
              "Proxy-Authenticate: Basic realm=\"test\"\r\n\r\n");
  }
  EXPECT_EQ(proxy.RequestLines(), (std::vector<std::string>{ConnectLine(1935), ConnectLine(1935)}));
}

TEST_F(ConnectProxyTest, ScriptedProxySendsAnAnswerInPieces) {
  ProxyScript script;
  script.answer = {"HTTP/1.1 4", "01 Unauthorized\r\n\r\n"};
  script.stepped = true;
  ScriptedConnectProxy proxy(script);
  QUENTH_START_PEER(proxy.Start());
  LoopbackSocket socket;
  ASSERT_TRUE(socket.Connect(proxy.Port(), 5s));
  ASSERT_TRUE(socket.SendAll(ConnectRequest(1935), 5s));
  // A client that reads once, as the transport does, sees only the first piece.
  EXPECT_EQ(socket.ReceiveSome(5s), "HTTP/1.1 4");
  // What a client sends before the answer is complete is recorded (it would be a fault).
  ASSERT_TRUE(socket.SendAll("too early", 5s));
  proxy.Continue();
  EXPECT_EQ(socket.ReceiveUntil("\r\n\r\n", 5s), "01 Unauthorized\r\n\r\n");
  EXPECT_TRUE(socket.WaitForClose(5s));
  EXPECT_EQ(proxy.BytesBeforeAnswer(), std::vector<std::string>{"too early"});
}

TEST_F(ConnectProxyTest, SilentScriptedProxyKeepsTheConnectionOpenAndStopsPromptly) {
  auto proxy = std::make_unique<ScriptedConnectProxy>(ProxyScript::Silent());
  QUENTH_START_PEER(proxy->Start());
  LoopbackSocket socket;
  ASSERT_TRUE(socket.Connect(proxy->Port(), 5s));
  ASSERT_TRUE(socket.SendAll(ConnectRequest(1935), 5s));
  ASSERT_TRUE(proxy->WaitForRequests(1, 5s));
  ASSERT_TRUE(socket.SendAll("hello?", 5s));
  EXPECT_EQ(socket.ReceiveSome(300ms), "");
  EXPECT_FALSE(socket.WaitForClose(100ms)) << "the silent proxy closed the connection";
  EXPECT_EQ(proxy->WaitForBytesBeforeAnswer(6, 5s), std::vector<std::string>{"hello?"});
  // Stopping the proxy ends the held connection instead of waiting for the client.
  const auto started = std::chrono::steady_clock::now();
  proxy.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
  EXPECT_TRUE(socket.WaitForClose(5s));
}

}  // namespace
}  // namespace quenth::testpeers
