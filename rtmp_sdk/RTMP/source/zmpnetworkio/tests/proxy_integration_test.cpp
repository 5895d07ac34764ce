#include <gtest/gtest.h>

#include <algorithm>
#include <future>

#include "clientharness.h"
#include "testpeers/httpconnectproxy.h"
#include "testpeers/loopbackports.h"
#include "testpeers/scriptedconnectproxy.h"
#include "testpeers/tcpechoserver.h"

namespace {

using namespace netiotest;
using quenth::testpeers::HttpConnectProxy;
using quenth::testpeers::HttpConnectProxyOptions;
using quenth::testpeers::ProxyScript;
using quenth::testpeers::ScriptedConnectProxy;
using quenth::testpeers::TcpEchoServer;

class ProxyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log = LogCapture::Install(5);
    QUENTH_START_PEER(echo.Start());
  }
  std::string Target() const { return "CONNECT 127.0.0.1:" + std::to_string(echo.Port()) + " HTTP/1.1"; }

  std::shared_ptr<LogCapture> log;
  TcpEchoServer echo;
};

TEST_F(ProxyTest, TunnelThroughTinyproxy) {
  HttpConnectProxy proxy;
  QUENTH_START_PEER(proxy.Start());
  Client<> client;
  ASSERT_TRUE(client.Connect("127.0.0.1", echo.Port(), "127.0.0.1", proxy.Port(), true));
  EXPECT_TRUE(log->Contains("[ConnectionIO]: Proxy connection"));
  EXPECT_TRUE(log->Contains("[ConnectionIO]: proxy httpstatus success"));
  EXPECT_TRUE(client.RoundTrip(Pattern(200000, 4)));
  EXPECT_EQ(proxy.WaitForRequestLines(1, 5s), (std::vector<std::string>{Target()}));
}

TEST_F(ProxyTest, TinyproxyRefusalFallsBackToDirect) {
  HttpConnectProxy proxy(HttpConnectProxyOptions{HttpConnectProxyOptions::Mode::kDenyConnect});
  QUENTH_START_PEER(proxy.Start());
  Client<> client;
  ASSERT_TRUE(client.Connect("127.0.0.1", echo.Port(), "127.0.0.1", proxy.Port(), true));
  EXPECT_TRUE(log->Contains("[ConnectionIO]: proxy httpstatus failed with error: 403"));
  EXPECT_LT(log->IndexOf("failed with error: 403"), log->IndexOf("Proxy connection failed, trying direct connection "));
  EXPECT_TRUE(client.RoundTrip("direct"));
}

TEST_F(ProxyTest, DirectFirstThenProxy) {
  ScriptedConnectProxy proxy(ProxyScript::Answer("HTTP/1.1 502 Bad Gateway"));
  QUENTH_START_PEER(proxy.Start());
  const auto closedPort = quenth::testpeers::PickFreeLoopbackPort();
  Client<> client;
  // Nothing listens at the target: the direct attempt fails and the proxy is tried.
  EXPECT_FALSE(client.Connect("127.0.0.1", closedPort, "127.0.0.1", proxy.Port(), false));
  EXPECT_TRUE(log->Contains("[ConnectionIO]: Direct connection failed trying proxy"));
  EXPECT_TRUE(log->Contains("[ConnectionIO]: proxy httpstatus failed with error: 502"));
  ASSERT_TRUE(proxy.WaitForRequests(1, 5s));
  EXPECT_EQ(proxy.Requests()[0], "CONNECT 127.0.0.1:" + std::to_string(closedPort) + " HTTP/1.1\r\n\r\n");
}

TEST_F(ProxyTest, ProxyFirstWithoutAProxyGoesDirect) {
  Client<> client;
  ASSERT_TRUE(client.Connect("127.0.0.1", echo.Port(), "", 0, true));
  EXPECT_TRUE(log->Contains("[ConnectionIO]: Proxy connection failed, trying direct connection "));
  const auto lines = log->Lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "[ConnectionIO]: Proxy connection"), 0);
}

TEST_F(ProxyTest, ScriptedAnswers) {
  struct Case {
    const char* what;
    ProxyScript script;
    bool connects;                        // through the proxy, or only directly afterwards
    std::vector<std::string> lines;       // expected log lines, in order
  };
  auto pieces = ProxyScript::Tunnel();
  pieces.answer = {"HTTP/1.1 2", "00 Connection est", "ablished\r\nVia: test\r", "\n\r\n"};
  pieces.pause = std::chrono::milliseconds(50);
  auto cut = ProxyScript::Answer("HTTP/1.1 2");
  cut.answer = {"HTTP/1.1 2"};
  const Case cases[] = {
      {"tunnel answer in pieces", pieces, true, {"[ConnectionIO]: proxy httpstatus success"}},
      {"407", ProxyScript::Answer("HTTP/1.1 407 Proxy Authentication Required", "Proxy-Authenticate: Basic\r\n"),
       false, {"[ConnectionIO]: proxy httpstatus failed with error: 407"}},
      {"401", ProxyScript::Answer("HTTP/1.1 401 Unauthorized"), false,
       {"[ConnectionIO]: Encounted error: Proxy auth failed", "[ConnectionIO]: proxy httpstatus failed with error: 401"}},
      {"answer cut short", cut, false, {"[ConnectionIO]: proxy httpstatus failed with error: "}},
  };
  for (const auto& c : cases) {
    log = LogCapture::Install(5);
    ScriptedConnectProxy proxy(c.script);
    QUENTH_START_PEER(proxy.Start());
    Client<> client;
    ASSERT_TRUE(client.Connect("127.0.0.1", echo.Port(), "127.0.0.1", proxy.Port(), true)) << c.what;
    std::size_t last = 0;
    for (const auto& line : c.lines) {
      const auto at = log->IndexOf(line);
      EXPECT_NE(at, std::string::npos) << c.what << ": " << line;
      EXPECT_GE(at, last) << c.what;
      last = at;
    }
    const bool direct = log->Contains("Proxy connection failed, trying direct connection ");
    EXPECT_EQ(direct, !c.connects) << c.what;
    EXPECT_TRUE(client.RoundTrip("payload")) << c.what;
  }
}

TEST_F(ProxyTest, SilentProxyTimesOutInsteadOfHanging) {
  ScriptedConnectProxy proxy(ProxyScript::Silent());
  QUENTH_START_PEER(proxy.Start());
  Client<> client;
  client.io->SetConnectTimeout(std::chrono::milliseconds(300));
  auto connecting = std::async(std::launch::async, [&] {
    return client.Connect("127.0.0.1", echo.Port(), "127.0.0.1", proxy.Port(), true);
  });
  ASSERT_EQ(connecting.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(connecting.get());  // directly, after the proxy gave up
  EXPECT_TRUE(log->Contains("[ConnectionIO]: Proxy did not answer in time"));
}

TEST_F(ProxyTest, BytesAfterTheProxyAnswerBelongToTheTunnel) {
  // The proxy's answer and the first server bytes arrive in one piece.
  auto script = ProxyScript::Tunnel();
  script.answer = {"HTTP/1.1 200 Connection established\r\n\r\nearly"};
  ScriptedConnectProxy proxy(script);
  QUENTH_START_PEER(proxy.Start());
  Client<> client;
  ASSERT_TRUE(client.Connect("127.0.0.1", echo.Port(), "127.0.0.1", proxy.Port(), true));
  ASSERT_TRUE(client.sink.WaitForSize(5));
  EXPECT_TRUE(client.RoundTrip("first"));
  EXPECT_EQ(client.sink.Received(), "earlyfirst");
}

}  // namespace
