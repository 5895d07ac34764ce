// The page's RTMP road against the scripted RTMP server of the connection tests, for what nginx
// does not do: the connect arguments as they leave, server calls, call results with responders,
// remote shared objects, and the AMF0 and AMF3 shapes of an independent encoder.
#include "bridge/IConnectionHandler.h"

#include "LogCapture.h"
#include "RoadTestHelpers.h"
#include "bridge/testing/RecordingMeetingConn.h"
#include "zmpconnector/testing/amf0test.h"
#include "zmpconnector/testing/scriptedrtmpserver.h"
#include "testpeers/peerstatus.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace zmp;

namespace {

using namespace std::chrono_literals;
using conntest::RtmpMessage;
using conntest::ScriptedRtmpServer;
using roadtest::ParseJson;
using Page = CRecordingMeetingConn;

[[maybe_unused]] auto* const g_logCapture = ::testing::AddGlobalTestEnvironment(new CLogCapture);

constexpr std::uint8_t kAmf0Command = 20;
constexpr std::uint8_t kAmf3Command = 17;
constexpr std::uint8_t kAmf0SharedObject = 19;

std::string ConnectCommand(const std::string& url, const std::string& params = "{}") {
  return R"({"type": "NCFunc", "method": "connect", "url": ")" + url + R"(", "params": )" + params + "}";
}

// A server's message to one shared object: its name, version and flags, then events.
std::string SharedObjectEvent(int type, const std::string& payload) {
  return std::string(1, static_cast<char>(type)) + conntest::U32(static_cast<std::uint32_t>(payload.size())) + payload;
}

class ScriptedRoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server.SetHandler([this](const RtmpMessage& m, ScriptedRtmpServer::Session& s) { Answer(m, s); });
    QUENTH_START_PEER(server.Start());
    handler = IConnectionHandler::createConnectionHandler(kConnectionType_Rtmp, &page);
  }
  void TearDown() override {
    handler.reset();
    server.Stop();
  }

  std::string Url(const std::string& path = "/room") const {
    return "rtmp://127.0.0.1:" + std::to_string(server.Port()) + path;
  }
  bool Command(const std::string& json) { return handler->handleCommand(ParseJson(json)); }
  // Connects and waits for the server's success; the index of the next event.
  std::size_t ConnectAndWait(const std::string& params = "{}") {
    const std::size_t from = page.events().size();
    EXPECT_TRUE(Command(ConnectCommand(Url(), params)));
    EXPECT_TRUE(page.waitForEvent(Page::connectionStatus("NetConnection.Connect.Success"), from));
    return page.events().size();
  }
  void ServerSends(const RtmpMessage& message) {
    ASSERT_TRUE(server.WithSession([&](ScriptedRtmpServer::Session& s) { s.Send(message); }));
  }
  // The values of the latest connect command the server received.
  std::vector<conntest::Value> LastConnect() const {
    auto connects = server.Commands("connect");
    return connects.empty() ? std::vector<conntest::Value>{} : conntest::ReadAll(connects.back().payload);
  }
  std::vector<RtmpMessage> WaitForCommands(const std::string& name, std::size_t count) const {
    server.WaitFor(
        [&](const std::vector<RtmpMessage>& all) {
          std::size_t seen = 0;
          for (const auto& m : all) seen += conntest::CommandName(m) == name;
          return seen >= count;
        },
        10s);
    return server.Commands(name);
  }

  // The default answers, and a shared-object server: a use is acknowledged with a ready status
  // and the slot "server" = 1; the slots to hold are set by the test.
  void Answer(const RtmpMessage& m, ScriptedRtmpServer::Session& s) {
    if (holdConnect.load() && conntest::CommandName(m) == "connect") return;
    ScriptedRtmpServer::DefaultHandler()(m, s);
    if (m.type != kAmf0SharedObject || m.payload.size() < 2) return;
    const std::size_t n = (static_cast<unsigned char>(m.payload[0]) << 8) | static_cast<unsigned char>(m.payload[1]);
    if (m.payload.size() < 2 + n + 13) return;
    const std::string name = m.payload.substr(2, n);
    const std::uint32_t flags = static_cast<unsigned char>(m.payload[2 + n + 7]);
    const int type = static_cast<unsigned char>(m.payload[2 + n + 12]);
    if (type != 1) return;  // a use
    s.Send({kAmf0SharedObject, 0, 0,
            SharedObjectHeader(name, 1, flags) + SharedObjectEvent(11, "") +
                SharedObjectEvent(7, conntest::ShortName("NetSharedObject.Ready") + conntest::ShortName("status")) +
                SharedObjectEvent(4, conntest::ShortName("server") + conntest::Num(1))});
  }
  static std::string SharedObjectHeader(const std::string& name, std::uint32_t version, std::uint32_t flags) {
    return conntest::ShortName(name) + conntest::U32(version) + conntest::U32(flags) + conntest::U32(0);
  }

  // Leaves the next connect unanswered, as a slow server would.
  std::atomic<bool> holdConnect{false};
  ScriptedRtmpServer server;
  Page page;
  std::unique_ptr<IConnectionHandler> handler;
};

TEST_F(ScriptedRoadTest, TheConnectCommandCarriesThePagesParameters) {
  ConnectAndWait(R"({"ticket": "T-1", "isLiveMeeting": false, "encoding": 0,
                     "dwzUrl": "https://m.example/room?pacProxyFlag=true"})");
  const auto values = LastConnect();
  ASSERT_EQ(values.size(), 7u);
  const conntest::Value& object = values[2];
  EXPECT_EQ(object.Number("audioCodecs"), 0x3FDFF);
  EXPECT_EQ(object.Number("videoCodecs"), 0x3FF);
  EXPECT_EQ(object.Text("dwzUrl"), "https://m.example/room?pacProxyFlag=true");
  EXPECT_EQ(object.Number("objectEncoding"), 0);
  EXPECT_EQ(object.Text("app"), "room");
  // The library adds its compatibility suffix to the client header.
  EXPECT_EQ(object.Text("zorvelVer").rfind("Quenth Native", 0), 0u) << object.Text("zorvelVer");
  EXPECT_EQ(values[3].text, "T-1");
  EXPECT_EQ(values[4].text, "lan");
  EXPECT_EQ(values[5].text, "Mac QuenthCefApp 2026,1,39,64");
  EXPECT_EQ(values[6].kind, conntest::Value::kBool);
  EXPECT_FALSE(values[6].boolean);
  EXPECT_FALSE(handler->isLive());
  // The page hears the server's status with the encoding the server reported.
  const auto status = page.waitForEvent(Page::connectionStatus("NetConnection.Connect.Success"));
  ASSERT_TRUE(status);
  EXPECT_EQ((*status)["status"], ParseJson(R"({"code": "NetConnection.Connect.Success", "type": "status",
      "description": "Connection succeeded.", "ncDetails": "ZMS/1,0,0,1", "encoding": 0})"));
  EXPECT_NE(page.threads().at(0), std::this_thread::get_id()) << "events come from the library's thread";
}

TEST_F(ScriptedRoadTest, ReconnectionAndEncodingFollowTheParametersAndTheMovieUrl) {
  struct Case {
    const char* params;
    bool reconnection;
    double objectEncoding;
  };
  const Case cases[] = {
      {"{}", false, 3},
      {R"({"reconnection": true})", true, 3},
      {R"({"encoding": 5})", false, 3},
      {R"({"encoding": 0, "dwzUrl": "https://m/x?reconnect=true&more=1"})", true, 0},
      {R"({"dwzUrl": "https://m/x?reconnect=yes&more=1"})", false, 3},
      {R"({"dwzUrl": "https://m/x?reconnect=true&more=1&reconnect=no"})", false, 3},
      {R"({"dwzUrl": "https://m/x?reconnect=&other=1"})", false, 3},
  };
  for (const Case& c : cases) {
    // A fresh handler each time: a handler whose connection was connected always reconnects.
    handler = IConnectionHandler::createConnectionHandler(kConnectionType_Rtmp, &page);
    const std::size_t before = server.Commands("connect").size();
    ConnectAndWait(c.params);
    ASSERT_EQ(server.Commands("connect").size(), before + 1) << c.params;
    const auto values = LastConnect();
    ASSERT_EQ(values.size(), 7u) << c.params;
    EXPECT_EQ(values[6].boolean, c.reconnection) << c.params;
    EXPECT_EQ(values[2].Number("objectEncoding"), c.objectEncoding) << c.params;
    EXPECT_EQ(values[3].text, "") << c.params;
    EXPECT_TRUE(handler->isLive()) << c.params;
  }
}

TEST_F(ScriptedRoadTest, ASecondConnectClosesTheFirstEmptiesTheTablesAndReconnects) {
  ConnectAndWait();
  EXPECT_TRUE(Command(R"({"type": "NCFunc", "method": "createSharedObject", "soName": "so1"})"));
  EXPECT_FALSE(Command(R"({"type": "NCFunc", "method": "call", "method-name": "slow", "responderId": "r1"})"));
  WaitForCommands("slow", 1);
  const std::size_t from = ConnectAndWait(R"({"reconnection": false})");
  const auto values = LastConnect();
  ASSERT_EQ(values.size(), 7u);
  EXPECT_TRUE(values[6].boolean) << "the previous connection was connected";
  const auto events = page.events();
  ASSERT_GE(from, 3u);
  EXPECT_TRUE(Page::connectionStatus("NetConnection.Connect.Success")(events[0]));
  EXPECT_TRUE(Page::connectionStatus("NetConnection.Connect.LocalClosed")(events[1]));
  EXPECT_TRUE(Page::connectionStatus("NetConnection.Connect.Success")(events[2]));
  EXPECT_FALSE(Command(R"({"type": "SOFunc", "name": "so1", "method": "close"})")) << "the table was emptied";
  EXPECT_NE(CLogCapture::text().find("close 1 pending responders dropped with their connection"), std::string::npos);
  EXPECT_EQ(page.count(Page::connectionEvent("onResponder")), 0u);
}

TEST_F(ScriptedRoadTest, CallsSendTheirParametersAndResponderIdsGetOneAnswer) {
  ConnectAndWait();
  EXPECT_FALSE(Command(R"({"type": "NCFunc", "method": "call", "method-name": "list", "params": [1, "a", true]})"));
  EXPECT_FALSE(Command(R"({"type": "NCFunc", "method": "call", "method-name": "named", "params": {"b": 2, "a": 1}})"));
  EXPECT_FALSE(Command(R"({"type": "NCFunc", "method": "call", "method-name": "answered", "params": [4294967295],
                           "responderId": "r1"})"));
  auto listed = conntest::ReadAll(WaitForCommands("list", 1).at(0).payload);
  ASSERT_EQ(listed.size(), 6u);
  EXPECT_EQ(listed[3].number, 1);
  EXPECT_EQ(listed[4].text, "a");
  EXPECT_TRUE(listed[5].boolean);
  auto named = conntest::ReadAll(WaitForCommands("named", 1).at(0).payload);
  ASSERT_EQ(named.size(), 5u);
  EXPECT_EQ(named[3].number, 1) << "members in name order";
  EXPECT_EQ(named[4].number, 2);
  const auto answered = WaitForCommands("answered", 1).at(0);
  auto sent = conntest::ReadAll(answered.payload);
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[3].number, 4294967295.0) << "not wrapped to a negative 32-bit number";

  // The server answers the call with two values, then answers it again.
  const double transaction = conntest::TransactionId(answered);
  ServerSends(conntest::Command("_result", transaction, {}, conntest::Str("ok") + conntest::Num(2)));
  const auto result = page.waitForEvent(Page::connectionEvent("onResponder"));
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, ParseJson(R"({"type": "NCSink", "method": "onResponder", "responderId": "r1",
      "responseType": "result", "params": {"arg_0": "ok", "arg_1": 2.0}})"));
  ServerSends(conntest::Command("_result", transaction, {}, conntest::Str("again")));
  // Calls without a responder get no event, even when the server answers them.
  ServerSends(conntest::Command("_result", conntest::TransactionId(WaitForCommands("list", 1).at(0)), {},
                                conntest::Str("unasked")));
  EXPECT_FALSE(Command(R"({"type": "NCFunc", "method": "call", "method-name": "failing", "responderId": "r2"})"));
  ServerSends(conntest::Command("_error", conntest::TransactionId(WaitForCommands("failing", 1).at(0)), {},
                                conntest::Obj({{"code", conntest::Str("NetConnection.Call.Failed")}})));
  const auto error = page.waitForEvent(
      [](const Json::Value& e) { return Page::connectionEvent("onResponder")(e) && e["responderId"] == "r2"; });
  ASSERT_TRUE(error);
  EXPECT_EQ((*error)["responseType"], "error");
  EXPECT_EQ((*error)["params"]["arg_0"]["code"], "NetConnection.Call.Failed");
  // The third kind of answer is "invalid" to the page.
  EXPECT_FALSE(Command(R"({"type": "NCFunc", "method": "call", "method-name": "odd", "responderId": "r3"})"));
  ServerSends(conntest::Command("_success", conntest::TransactionId(WaitForCommands("odd", 1).at(0)), {}, ""));
  const auto odd = page.waitForEvent(
      [](const Json::Value& e) { return Page::connectionEvent("onResponder")(e) && e["responderId"] == "r3"; });
  ASSERT_TRUE(odd);
  EXPECT_EQ((*odd)["responseType"], "invalid");
  EXPECT_TRUE((*odd)["params"].isNull());
  EXPECT_EQ(page.count(Page::connectionEvent("onResponder")), 3u);
  EXPECT_NE(CLogCapture::text().find("(error) : onResultObserverResponse OnError: "), std::string::npos);
}

TEST_F(ScriptedRoadTest, AResponderIdUsedAgainTakesOverAndTheEarlierAnswerIsDropped) {
  ConnectAndWait();
  EXPECT_FALSE(Command(R"({"type": "NCFunc", "method": "call", "method-name": "first", "responderId": "same"})"));
  EXPECT_FALSE(Command(R"({"type": "NCFunc", "method": "call", "method-name": "second", "responderId": "same"})"));
  const double first = conntest::TransactionId(WaitForCommands("first", 1).at(0));
  const double second = conntest::TransactionId(WaitForCommands("second", 1).at(0));
  ServerSends(conntest::Command("_result", first, {}, conntest::Str("for the first")));
  ServerSends(conntest::Command("_result", second, {}, conntest::Str("for the second")));
  const auto answer = page.waitForEvent(Page::connectionEvent("onResponder"));
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)["params"]["arg_0"], "for the second");
  EXPECT_EQ(page.count(Page::connectionEvent("onResponder")), 1u);
}

TEST_F(ScriptedRoadTest, ServerCallsReachThePageInTheShapesAnIndependentEncoderWrites) {
  ConnectAndWait();
  ServerSends(conntest::Command("notify", 0, {}, conntest::Num(1.5) + conntest::Str("x") + conntest::Bool(true)));
  auto call = page.waitForEvent(Page::connectionEvent("onCommand"));
  ASSERT_TRUE(call);
  EXPECT_EQ(*call, ParseJson(R"({"type": "NCSink", "method": "onCommand", "command": "notify",
      "params": {"arg_0": 1.5, "arg_1": "x", "arg_2": true}})"));

  // An AMF3 command: each value behind the switch marker, as the independent encoder wrote it.
  RtmpMessage amf3{kAmf3Command, 0, 0,
                   std::string(1, '\0') + conntest::Str("shapes") + conntest::Num(0) + conntest::Null() + "\x11" +
                       roadtest::NpmFixture("mixed-array.amf3") + "\x11" + roadtest::NpmFixture("shared-reference.amf3") + "\x11" +
                       roadtest::NpmFixture("dates.amf3")};
  ServerSends(amf3);
  call = page.waitForEvent(
      [](const Json::Value& e) { return Page::connectionEvent("onCommand")(e) && e["command"] == "shapes"; });
  ASSERT_TRUE(call);
  const Json::Value& params = (*call)["params"];
  EXPECT_EQ(params["arg_0"]["Key"], "Value");
  EXPECT_EQ(params["arg_0"]["_2"].asDouble(), 2);
  EXPECT_EQ(params["arg_1"]["a"], params["arg_1"]["b"]);
  EXPECT_EQ(params["arg_1"]["b"]["x"].asDouble(), 1);
  EXPECT_EQ(params["arg_2"]["p"], "1970-01-01T00:00:01.000Z");

  ServerSends({kAmf0Command, 0, 0,
               conntest::Str("plain") + conntest::Num(0) + conntest::Null() + roadtest::NpmFixture("object.amf0") +
                   roadtest::NpmFixture("long-string.amf0")});
  call = page.waitForEvent(
      [](const Json::Value& e) { return Page::connectionEvent("onCommand")(e) && e["command"] == "plain"; });
  ASSERT_TRUE(call);
  EXPECT_EQ((*call)["params"]["arg_0"]["s"], "x");
  EXPECT_EQ((*call)["params"]["arg_1"].asString().size(), 70000u);

  // A few bytes that reference each other into an exponential tree arrive bounded.
  std::string chain = roadtest::Amf0StrictArray({roadtest::Amf0String("leaf")});
  for (unsigned index = 1; index < 60; ++index) {
    chain += roadtest::Amf0StrictArray({roadtest::Amf0Reference(index - 1), roadtest::Amf0Reference(index - 1)});
  }
  ServerSends({kAmf0Command, 0, 0, conntest::Str("bomb") + conntest::Num(0) + conntest::Null() + chain});
  call = page.waitForEvent(
      [](const Json::Value& e) { return Page::connectionEvent("onCommand")(e) && e["command"] == "bomb"; });
  ASSERT_TRUE(call);
  EXPECT_EQ((*call)["params"].size(), 60u);
  EXPECT_NE(CLogCapture::text().find("JSONFromIBuffer value from the server cut"), std::string::npos);
}

TEST_F(ScriptedRoadTest, SharedObjectsFollowTheServerAndReportToThePage) {
  ConnectAndWait();
  EXPECT_TRUE(Command(R"({"type": "NCFunc", "method": "createAndConnectSharedObject", "soName": "room",
                          "persistence": true})"));
  const auto synced = page.waitForEvent(Page::sharedObjectEvent("room", "onSync"));
  ASSERT_TRUE(synced);
  EXPECT_EQ(*synced, ParseJson(R"({"type": "SOSync", "method": "onSync", "name": "room", "changeList": [
      {"code": "change", "name": "server", "oldValue": {"arg_0": 1.0}}]})"));
  const auto status = page.waitForEvent(Page::sharedObjectEvent("room", "onStatus"));
  ASSERT_TRUE(status);
  EXPECT_EQ((*status)["status"], ParseJson(R"({"code": "NetSharedObject.Ready", "type": "status",
      "description": "", "details": ""})"));

  // A message, a removed slot, and a report without changes: the persistent object lists its slots.
  const std::string header = SharedObjectHeader("room", 2, 2);
  std::size_t from = page.events().size();
  ServerSends({kAmf0SharedObject, 0, 0,
               header + SharedObjectEvent(6, conntest::Str("chat") + conntest::Str("hello") + conntest::Num(3))});
  auto data = page.waitForEvent(Page::sharedObjectEvent("room", "onData"), from);
  ASSERT_TRUE(data);
  EXPECT_EQ(*data, ParseJson(R"({"type": "SOSync", "method": "onData", "name": "room", "cmdString": "chat",
      "params": {"arg_0": "hello", "arg_1": 3.0}})"));
  from = page.events().size();
  ServerSends({kAmf0SharedObject, 0, 0,
               header + SharedObjectEvent(4, conntest::ShortName("topic") + conntest::Str("news")) +
                   SharedObjectEvent(9, conntest::ShortName("server"))});
  auto removed = page.waitForEvent(Page::sharedObjectEvent("room", "onSync"), from);
  ASSERT_TRUE(removed);
  EXPECT_EQ((*removed)["changeList"], ParseJson(R"([{"code": "change", "name": "topic", "oldValue": {"arg_0": "news"}},
      {"code": "delete", "name": "server"}])"));
  from = page.events().size();
  ServerSends({kAmf0SharedObject, 0, 0, header + SharedObjectEvent(11, "")});
  auto listed = page.waitForEvent(Page::sharedObjectEvent("room", "onSync"), from);
  ASSERT_TRUE(listed);
  EXPECT_EQ((*listed)["changeList"],
            ParseJson(R"([{"code": "change", "name": "topic", "oldValue": {"arg_0": "news"}}])"));

  // Creating the same name again keeps the handler; the connecting form connects it again.
  const std::size_t uses = server.Received().size();
  EXPECT_TRUE(Command(R"({"type": "NCFunc", "method": "createSharedObject", "soName": "room"})"));
  EXPECT_TRUE(Command(R"({"type": "NCFunc", "method": "createAndConnectSharedObject", "soName": "room"})"));
  server.WaitFor([&](const std::vector<RtmpMessage>& all) { return all.size() > uses; }, 10s);
  EXPECT_EQ(server.Received().back().type, kAmf0SharedObject);

  // "close" keeps the handler in the table without its shared object; destroy removes it.
  EXPECT_TRUE(Command(R"({"type": "SOFunc", "name": "room", "method": "close"})"));
  EXPECT_FALSE(Command(R"({"type": "SOFunc", "name": "room", "method": "connect"})"));
  EXPECT_TRUE(Command(R"({"type": "SOFunc", "name": "room", "method": "close"})"));
  EXPECT_FALSE(Command(R"({"type": "SOFunc", "name": "room", "method": "send"})"));
  EXPECT_FALSE(Command(R"({"type": "NCFunc", "method": "destroySharedObject", "soName": "room"})"));
  EXPECT_FALSE(Command(R"({"type": "SOFunc", "name": "room", "method": "close"})"));
}

TEST_F(ScriptedRoadTest, ANonPersistentObjectReportsAnEmptySyncWithoutAList) {
  ConnectAndWait();
  EXPECT_TRUE(Command(R"({"type": "NCFunc", "method": "createAndConnectSharedObject", "soName": "temp"})"));
  ASSERT_TRUE(page.waitForEvent(Page::sharedObjectEvent("temp", "onSync")));
  const std::size_t from = page.events().size();
  ServerSends({kAmf0SharedObject, 0, 0, SharedObjectHeader("temp", 2, 0) + SharedObjectEvent(11, "")});
  const auto empty = page.waitForEvent(Page::sharedObjectEvent("temp", "onSync"), from);
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, ParseJson(R"({"type": "SOSync", "method": "onSync", "name": "temp"})"));
  // Created without connecting: the server never hears of it and the page gets nothing.
  const std::size_t messages = server.Received().size();
  EXPECT_TRUE(Command(R"({"type": "NCFunc", "method": "createSharedObject", "soName": "quiet"})"));
  EXPECT_FALSE(Command(R"({"type": "NCFunc", "method": "createSharedObject", "soName": ""})"));
  EXPECT_EQ(page.count([](const Json::Value& e) { return e["name"] == "quiet"; }), 0u);
  EXPECT_EQ(server.Received().size(), messages);
}

TEST_F(ScriptedRoadTest, LosingTheServerEmptiesTheTablesAndLateAnswersAreDropped) {
  ConnectAndWait();
  EXPECT_TRUE(Command(R"({"type": "NCFunc", "method": "createAndConnectSharedObject", "soName": "room"})"));
  ASSERT_TRUE(page.waitForEvent(Page::sharedObjectEvent("room", "onSync")));
  EXPECT_FALSE(Command(R"({"type": "NCFunc", "method": "call", "method-name": "pending", "responderId": "r"})"));
  WaitForCommands("pending", 1);
  const std::size_t from = page.events().size();
  ServerSends(conntest::Command("close", 0, {}, ""));
  ASSERT_TRUE(page.waitForEvent(Page::connectionStatus("NetConnection.Connect.Closed"), from));
  EXPECT_FALSE(Command(R"({"type": "SOFunc", "name": "room", "method": "close"})")) << "the table was emptied";
  EXPECT_FALSE(Command(R"({"type": "NCFunc", "method": "call", "method-name": "after"})"));
  EXPECT_FALSE(Command(R"({"type": "NCFunc", "method": "close"})")) << "not connected any more";
  EXPECT_EQ(page.count(Page::connectionEvent("onResponder")), 0u);
  // The page connects again; the tables start empty.
  ConnectAndWait();
  EXPECT_FALSE(Command(R"({"type": "SOFunc", "name": "room", "method": "close"})"));
}

TEST_F(ScriptedRoadTest, ClosingWhileConnectingEndsTheAttemptForGood) {
  holdConnect = true;
  ASSERT_TRUE(Command(ConnectCommand(Url())));
  WaitForCommands("connect", 1);
  EXPECT_FALSE(Command(R"({"type": "NCFunc", "method": "close"})")) << "it was not connected";
  // Reported at once, on the closing thread: the attempt is over, whatever the server says later.
  ASSERT_EQ(page.events().size(), 1u);
  EXPECT_TRUE(Page::connectionStatus("NetConnection.Connect.LocalClosed")(page.events().at(0)));
  server.WithSession([](ScriptedRtmpServer::Session& s) { s.Send(conntest::ConnectResult("NetConnection.Connect.Success")); });
  holdConnect = false;
  const std::size_t from = ConnectAndWait();
  EXPECT_EQ(from, 2u) << "one success only, the new connection's";
  const auto values = LastConnect();
  ASSERT_EQ(values.size(), 7u);
  EXPECT_FALSE(values[6].boolean) << "the ended attempt was never connected";
}

TEST_F(ScriptedRoadTest, ClosingEndsTheConnectionOnceAndDestroyingTheHandlerNeverHangs) {
  const std::size_t from = ConnectAndWait();
  EXPECT_TRUE(Command(R"({"type": "NCFunc", "method": "createSharedObject", "soName": "room"})"));
  EXPECT_TRUE(Command(R"({"type": "NCFunc", "method": "close"})"));
  ASSERT_TRUE(page.waitForEvent(Page::connectionStatus("NetConnection.Connect.LocalClosed"), from));
  EXPECT_FALSE(Command(R"({"type": "NCFunc", "method": "close"})"));
  EXPECT_FALSE(Command(R"({"type": "SOFunc", "name": "room", "method": "close"})"));
  EXPECT_EQ(page.events().size(), from + 1) << "exactly the local close";
  // A connected handler destroyed by the page: the library's last report is not sent on.
  ConnectAndWait();
  const std::size_t before = page.events().size();
  handler.reset();
  EXPECT_EQ(page.events().size(), before);
}

}  // namespace
