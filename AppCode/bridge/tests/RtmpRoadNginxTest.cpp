// The page's RTMP road against nginx with its RTMP module on loopback: plain RTMP with both
// object encodings, refusals and losses of every kind, and RTMPS and RTMPT chosen by the page's
// URL alone (through a TLS front and through the connection tests' RTMPT relay). Each case
// checks the exact events the page receives and that nothing stays in the handler's tables.
#include "bridge/IConnectionHandler.h"

#include "LogCapture.h"
#include "RoadTestHelpers.h"
#include "bridge/testing/RecordingMeetingConn.h"
#include "testpeers/loopbackports.h"
#include "testpeers/nginxrtmpserver.h"
#include "testpeers/peerstatus.h"
#include "testpeers/testcertificates.h"
#include "testpeers/tcpechoserver.h"
#include "testpeers/tlsfrontserver.h"
#include "testpeers/waitfor.h"
#include "zmpcore/testing/rtmptrelay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace zmp;

namespace {

using namespace std::chrono_literals;
using quenth::testpeers::NginxRtmpOptions;
using quenth::testpeers::NginxRtmpServer;
using quenth::testpeers::TestCertificates;
using quenth::testpeers::TlsFrontServer;
using roadtest::ParseJson;
using Page = CRecordingMeetingConn;

// The transport trusts the default roots: they point at the test authority, set before any test
// starts a thread.
class NginxRoadEnvironment : public CLogCapture {
 public:
  void SetUp() override {
    CLogCapture::SetUp();
    certificates = std::make_unique<TestCertificates>();
    ::setenv("SSL_CERT_FILE", certificates->CaCertificate().c_str(), 1);
  }
  void TearDown() override {
    certificates.reset();
    CLogCapture::TearDown();
  }
  static inline std::unique_ptr<TestCertificates> certificates;
};
[[maybe_unused]] auto* const g_environment = ::testing::AddGlobalTestEnvironment(new NginxRoadEnvironment);

std::string ConnectCommand(const std::string& url, const std::string& params = "{}") {
  return R"({"type": "NCFunc", "method": "connect", "url": ")" + url + R"(", "params": )" + params + "}";
}

std::vector<std::string> Codes(const Page::Events& events) {
  std::vector<std::string> codes;
  for (const auto& event : events) {
    codes.push_back(Page::connectionEvent("onStatus")(event) ? event["status"]["code"].asString()
                                                             : event["type"].asString() + "/" + event["method"].asString());
  }
  return codes;
}

// The statuses with their reasons, for failure messages.
std::string Statuses(const Page::Events& events) {
  std::string text;
  for (const auto& event : events) {
    text += event["status"]["code"].asString() + " (" + event["status"]["reason"].asString() + ") ";
  }
  return text;
}

class NginxRoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NginxRtmpOptions options;
    options.http_control = true;
    server = std::make_unique<NginxRtmpServer>(options);
    QUENTH_START_PEER(server->Start());
    handler = IConnectionHandler::createConnectionHandler(kConnectionType_Rtmp, &page);
  }
  void TearDown() override {
    handler.reset();
    server.reset();
  }

  bool Command(const std::string& json) { return handler->handleCommand(ParseJson(json)); }
  void ConnectWithASharedObject() {
    ASSERT_TRUE(Command(ConnectCommand(server->Url("live"))));
    ASSERT_TRUE(page.waitForEvent(Page::connectionStatus("NetConnection.Connect.Success"))) << server->CollectLogs();
    EXPECT_TRUE(Command(R"({"type": "NCFunc", "method": "createSharedObject", "soName": "so"})"));
  }
  // "close" on a shared object is true whenever its handler is in the table.
  void ExpectEmptyTables() {
    EXPECT_FALSE(Command(R"({"type": "SOFunc", "name": "so", "method": "close"})"));
    EXPECT_FALSE(Command(R"({"type": "NCFunc", "method": "call", "method-name": "m", "responderId": "r"})"));
  }
  // Waits for `count` events and returns their codes.
  std::vector<std::string> WaitForCodes(std::size_t count) {
    return Codes(page.waitFor([count](const Page::Events& all) { return all.size() >= count; }));
  }

  std::unique_ptr<NginxRtmpServer> server;
  Page page;
  std::unique_ptr<IConnectionHandler> handler;
};

TEST_F(NginxRoadTest, EachEncodingConnectsAndTheServersEncodingComesBack) {
  for (int encoding : {0, 3}) {
    page.clear();
    handler = IConnectionHandler::createConnectionHandler(kConnectionType_Rtmp, &page);
    ASSERT_TRUE(Command(ConnectCommand(server->Url("live"), R"({"encoding": )" + std::to_string(encoding) + "}")));
    const auto success = page.waitForEvent(Page::connectionStatus("NetConnection.Connect.Success"));
    ASSERT_TRUE(success) << server->CollectLogs();
    EXPECT_EQ((*success)["status"]["encoding"].asInt(), encoding);
    EXPECT_EQ((*success)["status"]["type"], "status");
    EXPECT_TRUE(Command(R"({"type": "NCFunc", "method": "createSharedObject", "soName": "so"})"));
    EXPECT_TRUE(Command(R"({"type": "NCFunc", "method": "close"})"));
    EXPECT_EQ(Codes(page.events()),
              (std::vector<std::string>{"NetConnection.Connect.Success", "NetConnection.Connect.LocalClosed"}));
    EXPECT_FALSE(Command(R"({"type": "NCFunc", "method": "close"})"));
    ExpectEmptyTables();
  }
}

TEST_F(NginxRoadTest, AnUnknownApplicationIsRefusedAndNothingStays) {
  ASSERT_TRUE(Command(ConnectCommand(server->Url("nosuchapp"))));
  // nginx hangs up before it answers the connect.
  EXPECT_EQ(WaitForCodes(1), std::vector<std::string>{"NetConnection.Connect.Failed"});
  EXPECT_FALSE(Command(R"({"type": "NCFunc", "method": "createSharedObject", "soName": "so"})"));
  EXPECT_FALSE(Command(R"({"type": "NCFunc", "method": "close"})"));
  ExpectEmptyTables();
}

TEST_F(NginxRoadTest, ConnectingTwiceClosesTheFirstConnection) {
  ConnectWithASharedObject();
  ASSERT_TRUE(Command(ConnectCommand(server->Url("live"))));
  EXPECT_EQ(WaitForCodes(3), (std::vector<std::string>{"NetConnection.Connect.Success", "NetConnection.Connect.LocalClosed",
                                                       "NetConnection.Connect.Success"}));
  ExpectEmptyTables();
}

TEST_F(NginxRoadTest, ClosingWhileConnectingEndsTheAttempt) {
  ASSERT_TRUE(Command(ConnectCommand(server->Url("live"))));
  // The server's answer is usually still to come: then "close" ends the attempt and says false.
  const bool wasConnected = Command(R"({"type": "NCFunc", "method": "close"})");
  ASSERT_TRUE(Command(ConnectCommand(server->Url("live"))));
  const auto events = page.waitFor([](const Page::Events& all) {
    return !all.empty() && Page::connectionStatus("NetConnection.Connect.Success")(all.back());
  });
  // The ended attempt never reports success after its close. An attempt ended before its
  // transport was up says nothing at all (the page ended it itself); one ended in its handshake
  // says it was closed.
  const auto codes = Codes(events);
  if (wasConnected) {
    EXPECT_EQ(codes, (std::vector<std::string>{"NetConnection.Connect.Success", "NetConnection.Connect.LocalClosed",
                                                "NetConnection.Connect.Success"}));
  } else {
    const std::vector<std::string> closedInHandshake{"NetConnection.Connect.LocalClosed", "NetConnection.Connect.Success"};
    const std::vector<std::string> closedBeforeTransport{"NetConnection.Connect.Success"};
    EXPECT_TRUE(codes == closedInHandshake || codes == closedBeforeTransport) << Statuses(events);
  }
}

TEST_F(NginxRoadTest, ADropByTheServerIsOneClosedEventAndEmptiesTheTables) {
  ConnectWithASharedObject();
  // nginx drops clients by the stream they publish or play: the page's own call publishes one.
  // nginx takes a connection's commands in order, so once it has answered the next call it has
  // taken the publish.
  EXPECT_FALSE(Command(R"({"type": "NCFunc", "method": "call", "method-name": "publish", "params": ["cam", "live"]})"));
  EXPECT_FALSE(Command(R"({"type": "NCFunc", "method": "call", "method-name": "createStream", "responderId": "after"})"));
  ASSERT_TRUE(page.waitForEvent(Page::connectionEvent("onResponder"))) << server->CollectLogs();
  const auto dropped = server->HttpGet("/control/drop/publisher?app=live&name=cam");
  ASSERT_TRUE(dropped) << server->CollectLogs();
  EXPECT_EQ(*dropped, "1");
  EXPECT_EQ(WaitForCodes(3), (std::vector<std::string>{"NetConnection.Connect.Success", "NCSink/onResponder",
                                                       "NetConnection.Connect.Closed"}));
  EXPECT_FALSE(Command(R"({"type": "NCFunc", "method": "close"})"));
  ExpectEmptyTables();
}

TEST_F(NginxRoadTest, TheServerStoppingIsOneClosedEvent) {
  ConnectWithASharedObject();
  server->Stop();
  EXPECT_EQ(WaitForCodes(2), (std::vector<std::string>{"NetConnection.Connect.Success", "NetConnection.Connect.Closed"}));
  ExpectEmptyTables();
}

TEST_F(NginxRoadTest, AWrongPortFailsWithTheHostAndPortAndTheReason) {
  const std::uint16_t port = quenth::testpeers::PickFreeLoopbackPort();
  // The attempt runs off the page's thread: the command only starts it.
  EXPECT_TRUE(Command(ConnectCommand("rtmp://127.0.0.1:" + std::to_string(port) + "/live")));
  const auto failed = page.waitForEvent(Page::connectionStatus("NetConnection.Connect.Failed"));
  ASSERT_TRUE(failed);
  EXPECT_EQ((*failed)["status"], ParseJson(R"({"code": "NetConnection.Connect.Failed", "type": "error",
      "description": "Connection failed", "ncDetails": "Host: 127.0.0.1 Port: )" + std::to_string(port) +
                                            R"(", "encoding": 0, "reason": "connection refused"})"));
  EXPECT_EQ(page.events().size(), 1u);
  EXPECT_FALSE(Command(R"({"type": "NCFunc", "method": "close"})"));
  ExpectEmptyTables();
}

// A TCP peer in the test process that takes what it is sent and never answers; it tells when the
// client has gone.
class SilentServer : public quenth::testpeers::LoopbackTcpServer {
 public:
  ~SilentServer() override { Stop(); }
  bool ClientGone() const { return gone_.load(); }

 protected:
  void Serve(quenth::testpeers::LoopbackSocket& connection) override {
    while (!Stopping()) {
      std::string bytes;
      if (connection.Read(bytes, 50ms) == quenth::testpeers::LoopbackSocket::ReadStatus::kClosed) {
        gone_.store(true);
        return;
      }
    }
  }

 private:
  std::atomic<bool> gone_{false};
};

TEST_F(NginxRoadTest, EachFailedConnectionSaysWhy) {
  // An echo server sends the client's own TLS greeting back: no TLS server answers so.
  quenth::testpeers::TcpEchoServer echo;
  QUENTH_START_PEER(echo.Start());
  const std::uint16_t freePort = quenth::testpeers::PickFreeLoopbackPort();
  struct Case {
    std::string url;
    std::string reasonStart;
    std::string otherReasonStart;  // a resolver without a network may say this instead
  };
  const Case cases[] = {
      {"rtmp://127.0.0.1:" + std::to_string(freePort) + "/live", "connection refused", ""},
      {"rtmp://no-such-host.invalid/live", "unknown host no-such-host.invalid", "the name no-such-host.invalid"},
      {"rtmps://127.0.0.1:" + std::to_string(echo.Port()) + "/live", "TLS handshake failed", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    page.clear();
    handler = IConnectionHandler::createConnectionHandler(kConnectionType_Rtmp, &page);
    ASSERT_TRUE(Command(ConnectCommand(c.url)));
    const auto failed = page.waitForEvent(Page::connectionStatus("NetConnection.Connect.Failed"));
    ASSERT_TRUE(failed);
    const std::string reason = (*failed)["status"]["reason"].asString();
    EXPECT_TRUE(reason.rfind(c.reasonStart, 0) == 0 || (!c.otherReasonStart.empty() && reason.rfind(c.otherReasonStart, 0) == 0))
        << reason;
  }
}

TEST_F(NginxRoadTest, AHandshakeThatNeverEndsDoesNotHoldThePageAndClosingEndsIt) {
  SilentServer silent;
  QUENTH_START_PEER(silent.Start());
  ASSERT_TRUE(Command(ConnectCommand("rtmps://127.0.0.1:" + std::to_string(silent.Port()) + "/live")));
  // The command came back while the server still holds the connection unanswered.
  EXPECT_FALSE(silent.ClientGone());
  ASSERT_TRUE(quenth::testpeers::PollUntil([&] { return silent.Accepted() == 1; }, 10s));
  EXPECT_FALSE(Command(R"({"type": "NCFunc", "method": "close"})")) << "it was not connected";
  // Closing ended the handshake: the server sees the client go, and the page hears nothing of
  // an attempt it ended itself.
  EXPECT_TRUE(quenth::testpeers::PollUntil([&] { return silent.ClientGone(); }, 10s));
  handler.reset();
  EXPECT_TRUE(page.events().empty()) << Codes(page.events()).front();
}

TEST_F(NginxRoadTest, AnRtmpsUrlGoesThroughTheTlsFront) {
  TlsFrontServer front(NginxRoadEnvironment::certificates->Localhost(), server->Port());
  QUENTH_START_PEER(front.Start());
  ASSERT_TRUE(Command(ConnectCommand("rtmps://localhost:" + std::to_string(front.Port()) + "/live")));
  ASSERT_TRUE(page.waitForEvent(Page::connectionStatus("NetConnection.Connect.Success"))) << front.CollectLogs();
  EXPECT_TRUE(Command(R"({"type": "NCFunc", "method": "close"})"));
  EXPECT_EQ(front.WaitForServerNames(1, 10s), std::vector<std::string>{"localhost"});
  EXPECT_EQ(Codes(page.events()),
            (std::vector<std::string>{"NetConnection.Connect.Success", "NetConnection.Connect.LocalClosed"}));
}

TEST_F(NginxRoadTest, AnRtmptUrlGoesThroughTheTunnel) {
  coreit::RtmptRelay relay(server->Port());
  QUENTH_START_PEER(relay.Start());
  const std::size_t mark = CLogCapture::mark();
  ASSERT_TRUE(Command(ConnectCommand("rtmpt://127.0.0.1:" + std::to_string(relay.Port()) + "/live")));
  ASSERT_TRUE(page.waitForEvent(Page::connectionStatus("NetConnection.Connect.Success")));
  EXPECT_TRUE(Command(R"({"type": "NCFunc", "method": "close"})"));
  EXPECT_EQ(Codes(page.events()),
            (std::vector<std::string>{"NetConnection.Connect.Success", "NetConnection.Connect.LocalClosed"}));
  const auto requests = relay.RequestLines();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests[0].rfind("POST /open/", 0), 0u) << requests[0];
  // The tunnel's URL is not looked up for a proxy.
  const std::string log = CLogCapture::textSince(mark);
  EXPECT_NE(log.find("getHostNameAndPort fetching hostname and port failed 2 rtmpt"), std::string::npos) << log;
  EXPECT_EQ(log.find("identifying  host"), std::string::npos) << log;
}

}  // namespace
