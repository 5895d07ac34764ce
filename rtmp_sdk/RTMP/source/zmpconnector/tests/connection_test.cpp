// Connections against the scripted RTMP server in the test process: the connect command, the
// server's answers and commands, calls and their results, closing and losing the connection,
// streams and shared objects made through the connection.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <future>
#include <thread>

#include "zmpconnector/testing/amf0test.h"
#include "recordingsinks.h"
#include "zmpconnector/testing/scriptedrtmpserver.h"
#include "testpeers/loopbackports.h"
#include "zmpconnector/inetstream.h"
#include "zmpconnector/netconnection.h"
#include "zmpconnector/netstream.h"
#include "zmpconnector/retvalue.h"

using namespace zmp;

namespace conntest {
namespace {

using namespace std::chrono_literals;
using quenth::testpeers::PickFreeLoopbackPort;

std::string Url(const ScriptedRtmpServer& server, const std::string& path = "/room") {
  return "rtmp://127.0.0.1:" + std::to_string(server.Port()) + path;
}

// The values of the connect command: name, transaction, object, arguments.
std::vector<Value> ConnectValues(const ScriptedRtmpServer& server) {
  auto connects = server.Commands("connect");
  if (connects.empty()) return {};
  return ReadAll(connects[0].payload);
}

// The client's "_result" and "_error" answers, once there are `count` of them (or after 5 s).
std::vector<RtmpMessage> WaitForAnswers(const ScriptedRtmpServer& server, std::size_t count) {
  auto isAnswer = [](const RtmpMessage& m) { return CommandName(m) == "_result" || CommandName(m) == "_error"; };
  auto all = server.WaitFor(
      [&](const std::vector<RtmpMessage>& messages) {
        std::size_t n = 0;
        for (auto& m : messages) n += isAnswer(m);
        return n >= count;
      },
      5s);
  std::vector<RtmpMessage> answers;
  for (auto& m : all)
    if (isAnswer(m)) answers.push_back(m);
  return answers;
}

class ConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override { QUENTH_START_PEER(server.Start()); }
  void TearDown() override {
    connection.reset();
    server.Stop();
  }
  void Connect(EAmfEncodingType encoding = kAmfEncodingType_Amf0, const std::string& path = "/room") {
    connection = createNetConnection(&sink, encoding);
    ASSERT_TRUE(connection);
    ASSERT_TRUE(connection->connect(Url(server, path), nullptr));
  }
  void ConnectAndWait(EAmfEncodingType encoding = kAmfEncodingType_Amf0) {
    Connect(encoding);
    ASSERT_TRUE(sink.WaitForCode("NetConnection.Connect.Success"));
    ASSERT_TRUE(connection->isConnected());
  }
  // Sends a message from the server once it has a session.
  void ServerSends(const RtmpMessage& message) {
    ASSERT_TRUE(server.WithSession([&](ScriptedRtmpServer::Session& s) { s.Send(message); }));
  }

  ScriptedRtmpServer server;
  RecordingConnectionSink sink;
  std::shared_ptr<INetConnection> connection;
};

TEST_F(ConnectionTest, TheConnectCommandCarriesTheConnectObject) {
  struct Case {
    EAmfEncodingType encoding;
    std::string path;
    std::string app;
    double objectEncoding;
  };
  for (const Case& c : {Case{kAmfEncodingType_Amf0, "/room/inst", "room/inst", 0},
                        Case{kAmfEncodingType_Amf3, "/room/", "room", 3}, Case{kAmfEncodingType_Amf0, "", "", 0},
                        Case{kAmfEncodingType_Amf3, "/room/inst/x?k=v", "room/inst/x?k=v", 3}}) {
    SCOPED_TRACE(c.path);
    RecordingConnectionSink local;
    auto conn = createNetConnection(&local, c.encoding);
    ASSERT_TRUE(conn);
    EXPECT_EQ(conn->getObjectEncoding(), c.encoding);
    const std::size_t before = server.Commands("connect").size();
    ASSERT_TRUE(conn->connect(Url(server, c.path), nullptr));
    ASSERT_TRUE(local.WaitForCode("NetConnection.Connect.Success"));
    auto connects = server.Commands("connect");
    ASSERT_EQ(connects.size(), before + 1);
    EXPECT_EQ(connects.back().type, 20);
    EXPECT_EQ(connects.back().streamId, 0u);
    auto values = ReadAll(connects.back().payload);
    ASSERT_GE(values.size(), 3u);
    EXPECT_EQ(values[1].number, 1);
    const Value& object = values[2];
    EXPECT_EQ(object.keys, (std::vector<std::string>{"app", "tcUrl", "type", "audioCodecs", "videoCodecs", "dwzUrl",
                                                     "objectEncoding", "capabilities", "videoFunction", "zorvelVer"}));
    EXPECT_EQ(object.Text("app"), c.app);
    EXPECT_EQ(object.Text("tcUrl"), Url(server, c.path));
    EXPECT_EQ(object.Text("type"), "nonprivate");
    EXPECT_EQ(object.Number("audioCodecs"), 261631);
    EXPECT_EQ(object.Number("videoCodecs"), 1023);
    EXPECT_EQ(object.Number("objectEncoding"), c.objectEncoding);
    EXPECT_EQ(object.Number("capabilities"), 239);
    EXPECT_EQ(object.Number("videoFunction"), 1);
    EXPECT_EQ(object.Text("zorvelVer"), "");
    EXPECT_EQ(values.size(), 3u);

    auto statuses = local.statuses.All();
    ASSERT_EQ(statuses.size(), 1u);
    EXPECT_EQ(statuses[0].info.level, "status");
    EXPECT_EQ(statuses[0].info.details, "ZMS/1,0,0,1");
    EXPECT_NE(statuses[0].thread, std::this_thread::get_id());
    EXPECT_TRUE(conn->isConnected());
    EXPECT_FALSE(conn->setObjectEncoding(kAmfEncodingType_Amf0));
    EXPECT_EQ(conn->getObjectEncoding(), c.encoding);
    conn->close(true);
  }
}

TEST_F(ConnectionTest, SettingsAndHeadersShapeTheConnectCommand) {
  connection = createNetConnection(&sink, kAmfEncodingType_Amf0);
  connection->SetAudioProps(7);
  connection->SetVideoProps(8);
  connection->SetDwzUrl("http://host/movie.dwz");
  EXPECT_TRUE(connection->addHeader("zorvelVer", ""));
  EXPECT_TRUE(connection->addHeader("ZORVELVER", "abc"));
  EXPECT_TRUE(connection->addHeader("other", "plain"));
  EXPECT_FALSE(connection->addHeader("", "x"));
  ASSERT_TRUE(connection->connect(Url(server), Buffer(Str("extra") + Num(5))));
  EXPECT_EQ(connection->getURI(), Url(server));
  ASSERT_TRUE(sink.WaitForCode("NetConnection.Connect.Success"));
  auto values = ConnectValues(server);
  ASSERT_EQ(values.size(), 5u);
  const Value& object = values[2];
  EXPECT_EQ(object.Number("audioCodecs"), 7);
  EXPECT_EQ(object.Number("videoCodecs"), 8);
  EXPECT_EQ(object.Text("dwzUrl"), "http://host/movie.dwz");
  ASSERT_EQ(object.keys.size(), 12u);
  EXPECT_EQ(object.keys[9], "zorvelVer");
  EXPECT_EQ(object.values[9].text, "QXR/1.0 (compatible; QXR/1.0)");
  EXPECT_EQ(object.keys[10], "ZORVELVER");
  EXPECT_EQ(object.values[10].text, "abc (compatible; QXR/1.0)");
  EXPECT_EQ(object.keys[11], "other");
  EXPECT_EQ(object.values[11].text, "plain");
  EXPECT_EQ(values[3].text, "extra");
  EXPECT_EQ(values[4].number, 5);
}

TEST_F(ConnectionTest, ARejectedConnectReportsTheServersStatusAndStaysUnconnected) {
  server.SetHandler([](const RtmpMessage& m, ScriptedRtmpServer::Session& s) {
    if (CommandName(m) != "connect") return;
    s.Send(Command("_error", 1, {},
                   Obj({{"level", Str("error")}, {"code", Str("NetConnection.Connect.Rejected")},
                        {"description", Str("go elsewhere")},
                        {"ex", Obj({{"code", Num(302)}, {"redirect", Str("rtmp://other/room")}})},
                        {"application", Obj({{"error", Str("E1")}, {"message", Str("M1")}})}})));
  });
  Connect();
  ASSERT_TRUE(sink.WaitForCode("NetConnection.Connect.Rejected"));
  auto info = sink.statuses.All()[0].info;
  EXPECT_EQ(info.level, "error");
  EXPECT_EQ(info.description, "go elsewhere");
  EXPECT_EQ(info.exCode, 302);
  EXPECT_EQ(info.redirect, "rtmp://other/room");
  EXPECT_EQ(info.appError, "E1");
  EXPECT_EQ(info.appMessage, "M1");
  EXPECT_FALSE(connection->isConnected());
  EXPECT_EQ(connection->createStream(std::make_shared<RecordingStreamEvents>()), nullptr);
  EXPECT_TRUE(connection->setObjectEncoding(kAmfEncodingType_Amf3));
  // Still holding the channel: a second connect is refused until close.
  EXPECT_FALSE(connection->connect(Url(server), nullptr));
}

TEST_F(ConnectionTest, ResponsesThatCarryNoStatusObject) {
  server.SetHandler([](const RtmpMessage& m, ScriptedRtmpServer::Session& s) {
    if (CommandName(m) == "connect") s.Send(Command("_result", 1, {}, Null()));
  });
  Connect();
  ASSERT_EQ(sink.statuses.WaitForCount(1).size(), 1u);
  auto info = sink.statuses.All()[0].info;
  EXPECT_EQ(info.code, "");
  EXPECT_EQ(info.level, "");
  EXPECT_EQ(info.objectEncoding, 0);
  EXPECT_TRUE(connection->isConnected());
}

// An answer to connect whose values are cut short neither connects nor leaves the connection
// waiting: one failed status, and the channel is gone.
TEST_F(ConnectionTest, AnAnswerToConnectThatIsCutShortFailsTheConnect) {
  const Bytes properties = Obj({{"zmsVer", Str("ZMS/1,0,0,1")}});
  const Bytes information = Obj({{"level", Str("status")}, {"code", Str("NetConnection.Connect.Success")}});
  const auto cut = [](const Bytes& bytes) { return bytes.substr(0, bytes.size() / 2); };
  struct Case {
    const char* name;
    Bytes payload;
    const char* log;
  };
  const char* const kResponseLog =
      "[NetConnection]: Encountered amf deserialization error in onResult while parsing response buffer";
  const char* const kStatusLog =
      "[NetConnection]: Encountered amf deserialization error in onResult while parsing onStatus arguments";
  for (const Case& c : {Case{"_result without values", Str("_result") + Num(1), kResponseLog},
                        Case{"_result, properties cut", Str("_result") + Num(1) + cut(properties), kResponseLog},
                        Case{"_result, status cut", Str("_result") + Num(1) + properties + cut(information), kStatusLog},
                        Case{"_error, status cut", Str("_error") + Num(1) + properties + cut(information), kStatusLog}}) {
    SCOPED_TRACE(c.name);
    ScopedLogCapture log;
    server.SetHandler([payload = c.payload](const RtmpMessage& m, ScriptedRtmpServer::Session& s) {
      if (CommandName(m) == "connect") s.Send({20, 0, 0, payload});
    });
    RecordingConnectionSink local;
    auto conn = createNetConnection(&local, kAmfEncodingType_Amf0);
    ASSERT_TRUE(conn->connect(Url(server), nullptr));
    ASSERT_TRUE(local.WaitForCode("NetConnection.Connect.Failed"));
    EXPECT_EQ(local.CodesWhenQuiet(1), std::vector<std::string>{"NetConnection.Connect.Failed"});
    EXPECT_EQ(local.statuses.All()[0].info.details, "Host: 127.0.0.1 Port: " + std::to_string(server.Port()));
    EXPECT_TRUE(log->Contains(c.log));
    EXPECT_FALSE(conn->isConnected());
    // The attempt is over, so connect may be called again.
    server.SetHandler(ScriptedRtmpServer::DefaultHandler());
    ASSERT_TRUE(conn->connect(Url(server), nullptr));
    ASSERT_TRUE(local.WaitForCode("NetConnection.Connect.Success"));
  }
}

TEST_F(ConnectionTest, OnlyTheServersOnStatusSuccessSwitchesTheObjectEncoding) {
  ConnectAndWait(kAmfEncodingType_Amf3);
  // The connect response said objectEncoding 0 and changed nothing.
  EXPECT_EQ(connection->getObjectEncoding(), kAmfEncodingType_Amf3);
  ServerSends(Command("onStatus", 0, {},
                      Obj({{"code", Str("NetConnection.Connect.Success")}, {"level", Str("status")},
                           {"objectEncoding", Num(0)}, {"ex", Obj({{"code", Num(302)}})}})));
  ASSERT_EQ(sink.statuses.WaitForCount(2).size(), 2u);
  EXPECT_EQ(connection->getObjectEncoding(), kAmfEncodingType_Amf0);
  EXPECT_EQ(sink.statuses.All()[1].info.exCode, 0);
}

TEST_F(ConnectionTest, ServerCallsReachTheSinkAndRepliesGoBack) {
  ConnectAndWait();
  ServerSends(Command("abc", 5, {}, Num(1)));
  ServerSends(Command("noreply", 0, {}, ""));
  ServerSends(Command("Close", 0, {}, ""));
  auto commands = sink.commands.WaitForCount(3);
  ASSERT_EQ(commands.size(), 3u);
  EXPECT_EQ(commands[0].name, "abc");
  EXPECT_EQ(commands[0].arguments, Num(1));
  ASSERT_TRUE(commands[0].reply);
  EXPECT_EQ(commands[1].name, "noreply");
  EXPECT_FALSE(commands[1].reply);
  EXPECT_EQ(commands[2].name, "Close");
  EXPECT_TRUE(connection->isConnected());

  commands[0].reply->OnResult(kCommandResponse_Result, Buffer(Null() + Num(42)));
  commands[0].reply->OnResult(kCommandResponse_Success, Buffer(Null()));
  auto answers = WaitForAnswers(server, 2);
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0].payload, Str("_result") + Num(5) + Null() + Null() + Num(42));
  EXPECT_EQ(answers[0].streamId, 0u);
  EXPECT_EQ(CommandName(answers[1]), "_error");
}

// A sink of the older form: it answers each call within its handler through the reply handle.
class OlderFormSink : public RecordingConnectionSink {
 public:
  using RecordingConnectionSink::onCommand;
  void onCommand(const INetConnection*, std::string_view name, std::shared_ptr<IByteBuffer>&&,
                 IRetValue* reply) override {
    olderForm.Add({std::string(name), reply != nullptr});
    if (!reply) return;
    if (name == "ask") {
      const Bytes values = Null() + Num(42);
      auto* bytes = new std::byte[values.size()];
      std::memcpy(bytes, values.data(), values.size());
      reply->setResult(bytes, static_cast<std::uint32_t>(values.size()));
    } else {
      reply->setError("App.Refused", "error", "not here", "");
    }
  }
  struct Call {
    std::string name;
    bool withReply;
  };
  EventLog<Call> olderForm;
};

TEST_F(ConnectionTest, WithTheOlderApiVersionServerCallsAreAnsweredThroughReplyHandles) {
  OlderFormSink older;
  gApiVersion.store(kApiVersion_1);
  struct Restore {
    ~Restore() { gApiVersion.store(kApiVersion_2); }
  } restore;
  connection = createNetConnection(&older, kAmfEncodingType_Amf0);
  ASSERT_TRUE(connection);
  ASSERT_TRUE(connection->connect(Url(server), nullptr));
  ASSERT_TRUE(older.WaitForCode("NetConnection.Connect.Success"));
  ServerSends(Command("ask", 5, {}, ""));
  ServerSends(Command("refuse", 7, {}, ""));
  ServerSends(Command("tell", 0, {}, ""));
  auto calls = older.olderForm.WaitForCount(3);
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_TRUE(calls[0].withReply);
  EXPECT_TRUE(calls[1].withReply);
  EXPECT_FALSE(calls[2].withReply) << "a call without a transaction id waits for no answer";
  EXPECT_TRUE(older.commands.All().empty()) << "the newer form is not called as well";

  auto answers = WaitForAnswers(server, 2);
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0].payload, Str("_result") + Num(5) + Null() + Null() + Num(42));
  EXPECT_EQ(answers[1].payload, Str("_error") + Num(7) + Null() +
                                    Obj({{"code", Str("App.Refused")},
                                         {"level", Str("error")},
                                         {"description", Str("not here")},
                                         {"details", Str("")}}));
  connection.reset();
}

TEST_F(ConnectionTest, CallsAreNumberedAndTheirResultsReachTheObserver) {
  ConnectAndWait();
  auto observer = std::make_shared<RecordingResultObserver>();
  server.SetHandler([](const RtmpMessage& m, ScriptedRtmpServer::Session& s) {
    if (CommandName(m) == "sum") s.Send(Command("_result", TransactionId(m), {}, Num(3)));
  });
  connection->call("sum", Buffer(Num(1) + Num(2)), observer);
  connection->call("sum", nullptr, nullptr);
  connection->call("sum", nullptr, observer);
  auto results = observer->results.WaitForCount(2);
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].response, kCommandResponse_Result);
  EXPECT_EQ(results[0].values, Null() + Num(3));
  auto sums = server.Commands("sum");
  ASSERT_EQ(sums.size(), 3u);
  EXPECT_EQ(TransactionId(sums[0]), 2);
  EXPECT_EQ(TransactionId(sums[1]), 0);
  EXPECT_EQ(TransactionId(sums[2]), 3);
  EXPECT_EQ(sums[0].payload, Str("sum") + Num(2) + Null() + Num(1) + Num(2));
}

TEST_F(ConnectionTest, TheServersCloseCommandEndsTheConnection) {
  ConnectAndWait();
  ServerSends(Command("close", 0, {}, ""));
  ASSERT_TRUE(sink.WaitForCode("NetConnection.Connect.Closed"));
  EXPECT_FALSE(connection->isConnected());
  auto observer = std::make_shared<RecordingResultObserver>();
  connection->call("late", nullptr, observer);
  auto results = observer->results.All();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].response, kCommandResponse_Error);
  auto values = ReadAll(results[0].values);
  ASSERT_EQ(values.size(), 2u);
  EXPECT_EQ(values[1].Text("code"), "NetConnection.Call.Failed");
  EXPECT_EQ(values[1].Text("level"), "error");
  EXPECT_EQ(sink.CodesWhenQuiet(2),
            (std::vector<std::string>{"NetConnection.Connect.Success", "NetConnection.Connect.Closed"}));
  // close() after the server's close reports nothing more.
  connection->close(false);
  EXPECT_EQ(sink.statuses.All().size(), 2u);
}

// The close statuses reach the sink without the connection's lock held: a callback that has
// another thread use the connection, and waits for it, does not stall.
TEST_F(ConnectionTest, CloseStatusesReachTheSinkWithoutTheConnectionsLockHeld) {
  struct Case {
    const char* name;
    bool serverCloses;
    const char* code;
  };
  for (const Case& c : {Case{"close()", false, "NetConnection.Connect.LocalClosed"},
                        Case{"the server's close", true, "NetConnection.Connect.Closed"}}) {
    SCOPED_TRACE(c.name);
    RecordingConnectionSink local;
    auto conn = createNetConnection(&local, kAmfEncodingType_Amf0);
    ASSERT_TRUE(conn->connect(Url(server), nullptr));
    ASSERT_TRUE(local.WaitForCode("NetConnection.Connect.Success"));
    std::atomic<bool> gotThrough{false};
    local.onStatusHook = [&] {
      // call() takes the connection's lock. The thread is let go so that a stuck one fails the
      // test instead of hanging it.
      auto done = std::make_shared<std::promise<void>>();
      auto finished = done->get_future();
      std::thread([held = conn, done]() mutable {
        held->call("afterClose", nullptr, nullptr);
        // Let go of the connection before saying so: the test's own release must be the last.
        held.reset();
        done->set_value();
      }).detach();
      gotThrough = finished.wait_for(10s) == std::future_status::ready;
    };
    if (c.serverCloses) {
      ASSERT_TRUE(server.WithSession([](ScriptedRtmpServer::Session& s) { s.Send(Command("close", 0, {}, "")); }));
      ASSERT_TRUE(local.WaitForCode(c.code));
    } else {
      conn->close(true);
    }
    EXPECT_EQ(local.Codes(), (std::vector<std::string>{"NetConnection.Connect.Success", c.code}));
    EXPECT_TRUE(gotThrough.load());
    local.onStatusHook = nullptr;
    // The connection goes before its sink: a status still queued for the sink is dropped.
    conn.reset();
  }
}

TEST_F(ConnectionTest, LosingTheServerGivesOneClosedStatusAndFailsWaitingCalls) {
  ConnectAndWait();
  auto observer = std::make_shared<RecordingResultObserver>();
  server.SetHandler([](const RtmpMessage& m, ScriptedRtmpServer::Session& s) {
    if (CommandName(m) == "slow") s.Drop();
  });
  connection->call("slow", nullptr, observer);
  ASSERT_TRUE(sink.WaitForCode("NetConnection.Connect.Closed"));
  auto results = observer->results.WaitForCount(1);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].response, kCommandResponse_Error);
  EXPECT_EQ(ReadAll(results[0].values).at(1).Text("code"), "NetConnection.Call.Failed");
  EXPECT_FALSE(connection->isConnected());
  EXPECT_EQ(sink.CodesWhenQuiet(2),
            (std::vector<std::string>{"NetConnection.Connect.Success", "NetConnection.Connect.Closed"}));
  EXPECT_EQ(observer->results.WaitForCount(2, kQuietWindow).size(), 1u);
}

TEST_F(ConnectionTest, LosingTheServerBeforeTheAnswerIsAFailedConnect) {
  server.SetHandler([](const RtmpMessage& m, ScriptedRtmpServer::Session& s) {
    if (CommandName(m) == "hold") s.Drop();
  });
  Connect();
  auto observer = std::make_shared<RecordingResultObserver>();
  connection->call("hold", nullptr, observer);  // sent behind the connect command
  ASSERT_TRUE(sink.WaitForCode("NetConnection.Connect.Failed"));
  EXPECT_EQ(observer->results.WaitForCount(1).size(), 1u);
  EXPECT_FALSE(connection->isConnected());
  auto names = std::vector<std::string>{};
  for (auto& m : server.Received())
    if (m.type == 20) names.push_back(CommandName(m));
  EXPECT_EQ(names, (std::vector<std::string>{"connect", "hold"}));
}

TEST_F(ConnectionTest, CloseReportsLocalClosedOnceBeforeItReturns) {
  ConnectAndWait();
  connection->close(true);
  auto statuses = sink.statuses.All();
  ASSERT_EQ(statuses.size(), 2u);
  EXPECT_EQ(statuses[1].info.code, "NetConnection.Connect.LocalClosed");
  EXPECT_EQ(statuses[1].info.level, "status");
  // On the callback thread, like every other status.
  EXPECT_EQ(statuses[1].thread, statuses[0].thread);
  EXPECT_NE(statuses[1].thread, std::this_thread::get_id());
  EXPECT_FALSE(connection->isConnected());
  connection->close(true);
  EXPECT_EQ(sink.statuses.All().size(), 2u);
  // A closed connection can connect again.
  ASSERT_TRUE(connection->connect(Url(server), nullptr));
  ASSERT_EQ(sink.statuses.WaitForCount(3).size(), 3u);
  EXPECT_EQ(sink.statuses.All()[2].info.code, "NetConnection.Connect.Success");
}

TEST_F(ConnectionTest, WhileConnectingTransportSettingsAreRefused) {
  server.SetHandler([](const RtmpMessage&, ScriptedRtmpServer::Session&) {});
  Connect();
  server.WaitFor([](auto& all) { return !all.empty(); }, 5s);
  EXPECT_FALSE(connection->isConnected());
  EXPECT_FALSE(connection->connect(Url(server), nullptr));
  EXPECT_FALSE(connection->setSendTimeout(1000ms));
  EXPECT_FALSE(connection->setKeepAliveTimeout(1000ms));
  EXPECT_EQ(connection->getOutputBufferSize(kWriteBufferType_SocketSend), 0u);
  EXPECT_TRUE(connection->setNetworkInterface("127.0.0.1", ""));
  EXPECT_EQ(connection->createStream(std::make_shared<RecordingStreamEvents>()), nullptr);
  EXPECT_EQ(connection->createSharedObject("so", INetConnection::kStorageType_NonPersistent,
                                           std::make_shared<RecordingSharedObjectSink>()),
            nullptr);
  connection->close(false);
  EXPECT_EQ(sink.Codes(), (std::vector<std::string>{"NetConnection.Connect.LocalClosed"}));
}

// A server that stops in the handshake or never answers connect: the attempt ends with one
// failed status once its deadline passes, and the connection can connect again.
TEST_F(ConnectionTest, AServerThatGoesSilentWhileConnectingFailsTheConnectOnce) {
  struct Case {
    const char* name;
    bool stopAfterS1;
    const char* log;
  };
  for (const Case& c : {Case{"stops after S1", true, "[NetConnection]: No handshake from the server within 200 ms"},
                        Case{"never answers connect", false,
                             "[NetConnection]: No answer to connect from the server within 200 ms"}}) {
    SCOPED_TRACE(c.name);
    ScopedLogCapture log;
    server.SetHandshake({ScriptedRtmpServer::Handshake{}.version, c.stopAfterS1});
    server.SetHandler([](const RtmpMessage&, ScriptedRtmpServer::Session&) {});
    const std::size_t connectsBefore = server.Commands("connect").size();
    RecordingConnectionSink local;
    auto conn = createNetConnection(&local, kAmfEncodingType_Amf0);
    auto* net = dynamic_cast<NetConnection*>(conn.get());
    ASSERT_NE(net, nullptr);
    net->SetHandshakeTimeout(200ms);
    net->SetConnectAnswerTimeout(200ms);
    ASSERT_TRUE(conn->connect(Url(server), nullptr));
    ASSERT_TRUE(local.WaitForCode("NetConnection.Connect.Failed"));
    EXPECT_EQ(local.CodesWhenQuiet(1), std::vector<std::string>{"NetConnection.Connect.Failed"});
    const StatusInfo status = local.statuses.All()[0].info;
    EXPECT_EQ(status.level, "error");
    EXPECT_EQ(status.description, "Connection failed");
    EXPECT_EQ(status.details, "Host: 127.0.0.1 Port: " + std::to_string(server.Port()));
    EXPECT_TRUE(log->Contains(c.log));
    // Which deadline passed shows in the log line; a server stopped in the handshake cannot
    // have read a connect command.
    if (c.stopAfterS1) EXPECT_EQ(server.Commands("connect").size(), connectsBefore);
    EXPECT_FALSE(conn->isConnected());
    // The attempt is over: a server that answers now is connected to.
    server.SetHandshake({});
    server.SetHandler(ScriptedRtmpServer::DefaultHandler());
    net->SetHandshakeTimeout(NetConnection::kDefaultHandshakeTimeout);
    net->SetConnectAnswerTimeout(NetConnection::kDefaultConnectAnswerTimeout);
    ASSERT_TRUE(conn->connect(Url(server), nullptr));
    ASSERT_TRUE(local.WaitForCode("NetConnection.Connect.Success"));
    EXPECT_TRUE(conn->isConnected());
    conn->close(true);
  }
}

// The version byte of a server's S0 is not checked: the handshake ends and the connect command
// goes out.
TEST_F(ConnectionTest, AServerOfAnotherHandshakeVersionIsTaken) {
  server.SetHandshake({6, false});
  Connect();
  EXPECT_EQ(server.WaitForCommands("connect", 1, 5s).size(), 1u);
  connection->close(true);
}

TEST_F(ConnectionTest, OnceConnectedSettingsReachTheTransport) {
  ConnectAndWait();
  EXPECT_TRUE(connection->setSendTimeout(3000ms));
  EXPECT_TRUE(connection->setKeepAliveTimeout(3000ms));
  connection->setOutputBufferSize(65536, kWriteBufferType_SocketSend);
  EXPECT_GT(connection->getOutputBufferSize(kWriteBufferType_SocketSend), 0u);
  EXPECT_FALSE(connection->setNetworkInterface("127.0.0.1", ""));
}

TEST(ConnectionRefusedTest, ARefusedTransportIsOneFailedStatusWithHostAndPort) {
  RecordingConnectionSink sink;
  auto connection = createNetConnection(&sink, kAmfEncodingType_Amf0);
  const auto port = PickFreeLoopbackPort();
  EXPECT_FALSE(connection->connect("", nullptr));
  EXPECT_FALSE(connection->connect("rtmp://127.0.0.1:" + std::to_string(port) + "/room", nullptr));
  ASSERT_EQ(sink.statuses.WaitForCount(1).size(), 1u);
  auto statuses = sink.statuses.WaitForCount(2, kQuietWindow);
  ASSERT_EQ(statuses.size(), 1u);
  EXPECT_EQ(statuses[0].info.code, "NetConnection.Connect.Failed");
  EXPECT_EQ(statuses[0].info.level, "error");
  EXPECT_EQ(statuses[0].info.description, "Connection failed");
  EXPECT_EQ(statuses[0].info.details, "Host: 127.0.0.1 Port: " + std::to_string(port));
  EXPECT_FALSE(connection->connect("nosuchscheme://127.0.0.1/room", nullptr));
  // Calls without a channel fail at once.
  auto observer = std::make_shared<RecordingResultObserver>();
  connection->call("x", nullptr, observer);
  EXPECT_EQ(observer->results.All().size(), 1u);
}

TEST_F(ConnectionTest, StreamsAreCreatedThroughTheConnectionAndDestroyedWithIt) {
  ConnectAndWait();
  auto events = std::make_shared<RecordingStreamEvents>();
  auto stream = connection->createStream(events);
  ASSERT_TRUE(stream);
  ASSERT_TRUE(events->WaitForCode("Success"));
  EXPECT_TRUE(stream->isValid());
  EXPECT_EQ(stream->GetId(), 1u);
  auto creates = server.Commands("createStream");
  ASSERT_EQ(creates.size(), 1u);
  EXPECT_EQ(creates[0].payload, Str("createStream") + Num(2) + Null());
  ASSERT_TRUE(stream->play("cam", -2, -1, true, false));
  auto plays = server.WaitForCommands("play", 1, 5s);
  ASSERT_EQ(plays.size(), 1u);
  EXPECT_EQ(plays[0].streamId, 1u);

  // Status on the stream's message stream reaches its sink.
  ServerSends(Command("onStatus", 0, {}, Obj({{"code", Str("NetStream.Play.Start")}, {"level", Str("status")}}), 1));
  ASSERT_TRUE(events->WaitForCode("NetStream.Play.Start"));

  std::thread::id statusThread;
  sink.onStatusHook = [&] { statusThread = std::this_thread::get_id(); };
  connection.reset();
  // Reported before the release returns, on the callback thread.
  EXPECT_EQ(statusThread, sink.statuses.All()[0].thread);
  EXPECT_EQ(sink.Codes().back(), "NetConnection.Connect.LocalClosed");
  EXPECT_FALSE(stream->isValid());
  auto all = server.WaitFor([](auto& received) {
    for (auto& m : received)
      if (CommandName(m) == "deleteStream") return true;
    return false;
  }, 5s);
  EXPECT_EQ(server.Commands("deleteStream").size(), 1u);
}

// The server's user control events about a stream (begin, end, recorded, ...) name the stream in
// their payload: that stream hears of them, in order with its messages; events about a stream the
// client does not have, and the connection's own events, reach no stream.
TEST_F(ConnectionTest, UserControlEventsReachTheStreamTheyName) {
  auto nextId = std::make_shared<std::atomic<int>>(1);
  server.SetHandler([nextId](const RtmpMessage& m, ScriptedRtmpServer::Session& s) {
    if (CommandName(m) == "connect") s.Send(ConnectResult("NetConnection.Connect.Success"));
    if (CommandName(m) == "createStream") s.Send(Command("_result", TransactionId(m), {}, Num(nextId->fetch_add(1))));
  });
  ConnectAndWait();
  std::vector<std::shared_ptr<RecordingStreamEvents>> sinks;
  std::vector<std::shared_ptr<INetStream>> streams;
  for (int i = 0; i < 2; ++i) {
    sinks.push_back(std::make_shared<RecordingStreamEvents>());
    streams.push_back(connection->createStream(sinks.back()));
    ASSERT_TRUE(sinks.back()->WaitForCode("Success"));
  }
  auto event = [](std::uint16_t type, std::uint32_t streamId, const std::string& extra = {}) {
    std::string payload{char(type >> 8), char(type & 0xFF), char(streamId >> 24), char(streamId >> 16),
                        char(streamId >> 8), char(streamId)};
    return RtmpMessage{4, 0, 0, payload + extra};
  };
  ASSERT_TRUE(server.WithSession([&](ScriptedRtmpServer::Session& s) {
    s.Send(event(0, 1));
    s.Send({8, 1, 40, "audio"});
    s.Send(event(4, 2));
    s.Send(event(32, 2, "more"));
    s.Send(event(1, 1));
    s.Send(event(0, 9));
    s.Send(event(6, 0, "time"));
    for (std::uint32_t id = 1; id <= 2; ++id) {
      s.Send(Command("onStatus", 0, {}, Obj({{"code", Str("Marker")}, {"level", Str("status")}}), id));
    }
  }));
  for (auto& sink : sinks) ASSERT_TRUE(sink->WaitForCode("Marker"));
  auto order = [](const RecordingStreamEvents& sink) {
    std::vector<std::string> seen;
    for (const auto& e : sink.events.All()) {
      if (e.kind == "usercontrol") seen.push_back("event " + std::to_string(e.type) + " " + e.bytes);
      if (e.kind == "message") seen.push_back("message " + e.bytes);
    }
    return seen;
  };
  EXPECT_EQ(order(*sinks[0]), (std::vector<std::string>{"event 0 ", "message audio", "event 1 "}));
  EXPECT_EQ(order(*sinks[1]), (std::vector<std::string>{"event 4 ", "event 32 more"}));
}

// Media on message stream 0 belongs to no stream: it is ignored, also while a stream plays.
TEST_F(ConnectionTest, MediaOnMessageStreamZeroReachesNoStream) {
  for (const bool plays : {true, false}) {
    SCOPED_TRACE(plays ? "a stream plays" : "no stream plays");
    auto nextId = std::make_shared<std::atomic<int>>(1);
    server.SetHandler([nextId](const RtmpMessage& m, ScriptedRtmpServer::Session& s) {
      if (CommandName(m) == "connect") s.Send(ConnectResult("NetConnection.Connect.Success"));
      if (CommandName(m) == "createStream") s.Send(Command("_result", TransactionId(m), {}, Num(nextId->fetch_add(1))));
    });
    RecordingConnectionSink local;
    auto conn = createNetConnection(&local, kAmfEncodingType_Amf0);
    ASSERT_TRUE(conn->connect(Url(server), nullptr));
    ASSERT_TRUE(local.WaitForCode("NetConnection.Connect.Success"));
    auto sink = std::make_shared<RecordingStreamEvents>();
    auto stream = conn->createStream(sink);
    ASSERT_TRUE(sink->WaitForCode("Success"));
    std::size_t playing = server.Commands("play").size();
    if (plays) {
      ASSERT_TRUE(stream->play("cam", -2, -1, true, false));
      ++playing;
    }
    ASSERT_EQ(server.WaitForCommands("play", playing, 5s).size(), playing);
    ASSERT_TRUE(server.WithSession([&](ScriptedRtmpServer::Session& s) {
      s.Send({8, 0, 40, "audio"});
      s.Send({9, 0, 40, "video"});
      s.Send({18, 0, 40, Str("onMetaData") + Num(1)});
      // On the stream's own id, behind the media: once it is there, the media has been handled.
      s.Send(Command("onStatus", 0, {}, Obj({{"code", Str("Marker")}, {"level", Str("status")}}), 1));
    }));
    ASSERT_TRUE(sink->WaitForCode("Marker"));
    EXPECT_TRUE(sink->Of("message").empty());
    EXPECT_TRUE(sink->Of("data").empty());
    conn->close(true);
  }
}

TEST_F(ConnectionTest, AStreamIdTheServerGivesTwiceBindsOnlyOneStream) {
  ScopedLogCapture log;
  ConnectAndWait();
  auto first = std::make_shared<RecordingStreamEvents>();
  auto second = std::make_shared<RecordingStreamEvents>();
  auto a = connection->createStream(first);
  ASSERT_TRUE(first->WaitForCode("Success"));
  auto b = connection->createStream(second);
  // The connection has refused the id once it says so.
  ASSERT_TRUE(log->WaitFor("[NetStream]: Stream id 1 given by the server is already in use"));
  EXPECT_TRUE(a->isValid());
  EXPECT_FALSE(b->isValid());
  EXPECT_TRUE(second->events.All().empty());
  // Once the first stream is gone its id can be bound again, on the next connection too.
  connection->destroyStream(a);
  connection->close(true);
  ASSERT_TRUE(connection->connect(Url(server), nullptr));
  ASSERT_EQ(sink.statuses.WaitForCount(3).size(), 3u);
  auto third = std::make_shared<RecordingStreamEvents>();
  auto c = connection->createStream(third);
  ASSERT_TRUE(third->WaitForCode("Success"));
  EXPECT_TRUE(c->isValid());
}

// A server command on the stream while destroy() holds the stream's lock: its delivery waits
// for that lock, and destroy() in turn waits for the delivery to end before the stream's sink
// goes. Neither may wait for the other.
TEST_F(ConnectionTest, AServerCommandArrivingWhileAStreamIsDestroyedDoesNotHangIt) {
  server.SetHandler([base = ScriptedRtmpServer::DefaultHandler()](const RtmpMessage& m, ScriptedRtmpServer::Session& s) {
    base(m, s);
    // A play without a name is answered by the stream, which takes its lock.
    if (CommandName(m) == "closeStream") s.Send(Command("play", 0, {}, Str(""), m.streamId));
  });
  ConnectAndWait();
  auto events = std::make_shared<RecordingStreamEvents>();
  auto stream = connection->createStream(events);
  ASSERT_TRUE(events->WaitForCode("Success"));
  ASSERT_TRUE(stream->publish("cam", "live"));
  // destroy() holds the lock through the grace, long enough for the server's play to arrive.
  NetStream::SetUnpublishGrace(300ms);
  auto destroyed = std::make_shared<std::promise<void>>();
  std::thread([stream, destroyed] {
    stream->destroy();
    destroyed->set_value();
  }).detach();
  const bool finished = destroyed->get_future().wait_for(5s) == std::future_status::ready;
  NetStream::SetUnpublishGrace(2000ms);
  if (!finished) {
    ADD_FAILURE() << "destroy() did not return";
    std::_Exit(1);  // the stuck thread holds the stream: tearing down would hang as well
  }
  EXPECT_FALSE(stream->isValid());
  EXPECT_EQ(server.Commands("closeStream").size(), 1u);
  server.WaitFor([](auto& all) {
    for (auto& m : all)
      if (CommandName(m) == "deleteStream") return true;
    return false;
  }, 5s);
  EXPECT_EQ(server.Commands("deleteStream").size(), 1u);
}

TEST_F(ConnectionTest, SharedObjectsFollowTheServerAndSurviveALostConnection) {
  // A server that acknowledges a use of "so1" and echoes each change request as a change.
  server.SetHandler([](const RtmpMessage& m, ScriptedRtmpServer::Session& s) {
    ScriptedRtmpServer::DefaultHandler()(m, s);
    if (m.type != 19) return;
    const std::size_t n = (static_cast<unsigned char>(m.payload[0]) << 8) | static_cast<unsigned char>(m.payload[1]);
    const std::string name = m.payload.substr(2, n);
    const std::uint32_t flags = static_cast<unsigned char>(m.payload[2 + n + 7]);
    const std::size_t events = 2 + n + 12;
    const int type = static_cast<unsigned char>(m.payload[events]);
    const Bytes body = m.payload.substr(events + 5);
    const auto header = [&](std::uint32_t version) { return ShortName(name) + U32(version) + U32(flags) + U32(0); };
    const auto event = [](int t, const Bytes& payload) {
      return Bytes(1, static_cast<char>(t)) + U32(static_cast<std::uint32_t>(payload.size())) + payload;
    };
    if (type == 1) {
      s.Send({19, 0, 0, header(1) + event(11, "") + event(7, ShortName("NetSharedObject.Ready") + ShortName("status")) +
                            event(4, ShortName("server") + Num(1))});
    } else if (type == 3) {
      const std::size_t key = (static_cast<unsigned char>(body[0]) << 8) | static_cast<unsigned char>(body[1]);
      s.Send({19, 0, 0, header(2) + event(5, ShortName(body.substr(2, key)))});
    } else if (type == 6) {
      s.Send({19, 0, 0, header(2) + event(6, body)});
    }
  });
  ConnectAndWait();
  auto soSink = std::make_shared<RecordingSharedObjectSink>();
  auto object = connection->createSharedObject("so1", INetConnection::kStorageType_Persistent, soSink);
  ASSERT_TRUE(object);
  ASSERT_TRUE(object->connect());
  auto events = soSink->events.WaitForCount(2);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].text, "status NetSharedObject.Ready|status");
  EXPECT_EQ(events[1].text, "sync change:server");
  EXPECT_NE(events[0].thread, std::this_thread::get_id());
  EXPECT_NE(events[1].thread, std::this_thread::get_id());
  EXPECT_EQ(Text(object->getProperty("server")), Num(1));

  ASSERT_TRUE(object->setProperty("mine", Buffer(Str("v"))));
  ASSERT_EQ(soSink->events.WaitForCount(3).size(), 3u);
  EXPECT_EQ(soSink->Texts()[2], "sync success:mine");
  ASSERT_TRUE(object->send("hello", Buffer(Num(7))));
  ASSERT_EQ(soSink->events.WaitForCount(4).size(), 4u);
  EXPECT_EQ(soSink->Texts()[3], "data hello|" + Hex(Num(7)));

  // The same name and storage: the same object, with the newer sink. Another storage: another.
  auto newerSink = std::make_shared<RecordingSharedObjectSink>();
  EXPECT_EQ(connection->createSharedObject("so1", INetConnection::kStorageType_Persistent, newerSink), object);
  auto other = connection->createSharedObject("so1", INetConnection::kStorageType_NonPersistent, newerSink);
  EXPECT_NE(other, object);

  // The server goes: the object is detached but kept for the next connection.
  ServerSends(Command("close", 0, {}, ""));
  ASSERT_TRUE(sink.WaitForCode("NetConnection.Connect.Closed"));
  EXPECT_FALSE(object->send("hello", nullptr));
  EXPECT_TRUE(object->setProperty("offline", Buffer(Num(5))));
  ASSERT_TRUE(connection->connect(Url(server), nullptr));
  ASSERT_EQ(sink.statuses.WaitFor([](auto& all) { return all.size() >= 3; }).size(), 3u);
  EXPECT_EQ(connection->createSharedObject("so1", INetConnection::kStorageType_Persistent, newerSink), object);
  ASSERT_TRUE(object->connect());
  // After the use success the persistent object sends the slots the server does not have.
  auto received = server.WaitFor(
      [](auto& all) {
        int requests = 0;
        for (auto& m : all) requests += m.type == 19 && m.payload.find("offline") != std::string::npos;
        return requests >= 1;
      },
      5s);
  int offline = 0;
  for (auto& m : received) offline += m.type == 19 && m.payload.find("offline") != std::string::npos;
  EXPECT_EQ(offline, 1);
  // The reports now go to the newer sink only.
  const std::size_t before = soSink->events.All().size();
  const auto synced = [](const std::vector<SharedObjectEvent>& all) {
    for (auto& e : all)
      if (e.text.rfind("sync", 0) == 0) return true;
    return false;
  };
  EXPECT_TRUE(synced(newerSink->events.WaitFor(synced, 5s)));
  EXPECT_EQ(soSink->events.All().size(), before);

  // A local close removes the objects from the registry.
  connection->close(true);
  EXPECT_FALSE(object->connect());
}

TEST_F(ConnectionTest, SinksThatImplementNothingDoNotEndTheProcess) {
  class Bare : public INetConnectionSink {};
  Bare bare;
  ScopedLogCapture log;
  connection = createNetConnection(&bare, kAmfEncodingType_Amf0);
  ASSERT_TRUE(connection->connect(Url(server), nullptr));
  // Each report the sink does not take is logged and dropped: the success first, then the
  // server's call and the closed status.
  const std::string dropped = "[NetConnection]: Sink did not handle ";
  ASSERT_TRUE(log->WaitFor(dropped + "onStatus", 1));
  ServerSends(Command("custom", 3, {}, ""));
  ServerSends(Command("close", 0, {}, ""));
  ASSERT_TRUE(log->WaitFor(dropped + "onCommand", 1));
  ASSERT_TRUE(log->WaitFor(dropped + "onStatus", 2));
  ASSERT_TRUE(connection->connect(Url(server), nullptr));
  connection->close(false);
  connection.reset();
}

}  // namespace
}  // namespace conntest
