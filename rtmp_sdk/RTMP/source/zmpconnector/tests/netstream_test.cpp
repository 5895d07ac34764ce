// The stream over a recording sub-channel: the bytes of its commands and media, its validity and
// queue queries, and what incoming messages and a peer's commands reach its sink.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "zmpconnector/testing/amf0test.h"
#include "conndoubles.h"
#include "zmpconnector/netstream.h"

using namespace zmp;

namespace conntest {
namespace {

using namespace std::chrono_literals;

class RecordingStreamSink : public INetStreamSink {
 public:
  void onStatus(INetStream*, std::string_view code, std::string_view level, std::string_view description,
                std::string_view details) override {
    events.push_back("status " + std::string(code) + "|" + std::string(level) + "|" + std::string(description) + "|" +
                     std::string(details));
  }
  void onPlayStatus(INetStream*, std::string code, std::string level) override {
    events.push_back("playstatus " + code + "|" + level);
  }
  void onData(INetStream*, std::string_view name, std::shared_ptr<IByteBuffer> values) override {
    events.push_back("data " + std::string(name) + "|" + (values ? Hex(Text(values)) : std::string("null")));
  }
  void onMessage(INetStream*, TStreamTime timestamp, EMessageType type, std::shared_ptr<IByteBuffer> payload) override {
    events.push_back("message " + std::to_string(timestamp.count()) + "|" + std::to_string(static_cast<int>(type)) +
                     "|" + Text(payload));
  }
  void onPublish(INetStream*, std::string name, std::string type) override { events.push_back("publish " + name + "|" + type); }
  void onUnpublish(INetStream*) override { events.push_back("unpublish"); }
  void onPlay(INetStream*, std::string name, double start, double length, bool reset, bool ignore) override {
    events.push_back("play " + name + "|" + std::to_string(static_cast<int>(start)) + "|" +
                     std::to_string(static_cast<int>(length)) + "|" + (reset ? "reset" : "-") + "|" +
                     (ignore ? "ignore" : "-"));
  }
  void onSeek(INetStream*, double offset) override { events.push_back("seek " + std::to_string(offset)); }
  void onPause(INetStream*, bool pause, bool raw) override {
    events.push_back(std::string("pause ") + (pause ? "1" : "0") + (raw ? "1" : "0"));
  }
  void onReceive(INetStream*, EMessageType type, bool enable) override {
    events.push_back("receive " + std::to_string(static_cast<int>(type)) + (enable ? "1" : "0"));
  }
  void onClose(INetStream*) override { events.push_back("close"); }
  void onStop(INetStream*) override { events.push_back("stop"); }

  std::vector<std::string> events;
};

// Implements only what a stream sink must.
class MinimalStreamSink : public INetStreamSink {
 public:
  void onStatus(INetStream*, std::string_view code, std::string_view, std::string_view, std::string_view) override {
    codes.emplace_back(code);
  }
  void onData(INetStream*, std::string_view, std::shared_ptr<IByteBuffer>) override {}
  void onMessage(INetStream*, TStreamTime, EMessageType, std::shared_ptr<IByteBuffer>) override {}
  std::vector<std::string> codes;
};

class NetStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterProtocols();
    log = std::make_shared<SubChannelLog>();
    sink = std::make_shared<RecordingStreamSink>();
    stream = NetStream::Create(std::make_unique<FakeSubChannel>(log), sink, false, nullptr);
  }

  // The createStream result that gives the stream its id.
  void Open(double id = 1) { stream->OnResult(kCommandResponse_Result, Buffer(Null() + Num(id))); }

  // A message from the server on the stream, through the stream's interpreter.
  void Push(EMessageType type, const std::string& payload, std::uint32_t time = 0) {
    ASSERT_NE(log->sink, nullptr);
    log->sink->PushMessage(IRtmpMessage::Create(Buffer(payload), type, log->id, time));
  }
  void PushCommand(const std::string& name, const std::string& args) {
    Push(EMessageType::kMessageType_CommandAmf0, Str(name) + Num(0) + Null() + args);
  }

  std::shared_ptr<SubChannelLog> log;
  std::shared_ptr<RecordingStreamSink> sink;
  std::shared_ptr<NetStream> stream;
};

TEST_F(NetStreamTest, BeforeItsIdArrivesTheStreamSendsNothing) {
  EXPECT_FALSE(stream->isValid());
  EXPECT_EQ(stream->GetId(), 0u);
  EXPECT_EQ(stream->getQueueLength(), 2147483647);
  EXPECT_EQ(stream->getQueueLength(EMessageType::kMessageType_Audio), 2147483647);
  EXPECT_FALSE(stream->close());
  EXPECT_FALSE(stream->publish("cam1", "live"));
  EXPECT_FALSE(stream->play("cam1", 0, -1, true, false));
  EXPECT_FALSE(stream->sendMessage(0ms, EMessageType::kMessageType_Audio, Buffer("a")));
  stream->destroy();
  EXPECT_TRUE(log->Sent().empty());
  EXPECT_EQ(log->closes, 0);
}

// Destroyed before the server named it, the stream hears nothing of the createStream answer
// that comes later, nor of the call failing when the connection ends.
TEST_F(NetStreamTest, AStreamDestroyedBeforeItsIdHearsNothingMore) {
  stream->destroy();
  stream->OnResult(kCommandResponse_Error, Buffer(Null() + Obj({{"code", Str("NetConnection.Call.Failed")}})));
  stream->OnResult(kCommandResponse_Result, Buffer(Null() + Num(3)));
  EXPECT_TRUE(sink->events.empty());
  EXPECT_FALSE(stream->isValid());
  EXPECT_EQ(stream->GetId(), 0u);
  EXPECT_TRUE(log->Sent().empty());
}

TEST_F(NetStreamTest, CreateStreamResultGivesTheIdAndReportsSuccess) {
  Open(7.9);
  EXPECT_TRUE(stream->isValid());
  EXPECT_EQ(stream->GetId(), 7u);
  EXPECT_EQ(log->id, 7u);
  ASSERT_EQ(sink->events.size(), 1u);
  EXPECT_EQ(sink->events[0], "status Success|status|StreamCreated|");
}

TEST_F(NetStreamTest, CreateStreamResultsThatGiveNoStream) {
  // Id 0 is the connection's own stream: the stream stays not valid, although success is reported.
  stream->OnResult(kCommandResponse_Result, Buffer(Null() + Num(0)));
  EXPECT_FALSE(stream->isValid());
  EXPECT_EQ(log->id, 0u);
  // "_success" is not a createStream answer.
  stream->OnResult(kCommandResponse_Success, Buffer(Null() + Num(4)));
  // An error carries the server's status.
  stream->OnResult(kCommandResponse_Error,
                   Buffer(Null() + Obj({{"code", Str("NetStream.Failed")}, {"level", Str("error")},
                                        {"description", Str("no")}})));
  // Unreadable answers report nothing.
  stream->OnResult(kCommandResponse_Result, Buffer(Null()));
  stream->OnResult(kCommandResponse_Result, nullptr);
  EXPECT_EQ(sink->events, (std::vector<std::string>{"status Success|status|StreamCreated|",
                                                    "status NetStream.Failed|error|no|"}));
  EXPECT_FALSE(stream->isValid());
}

TEST_F(NetStreamTest, AResultAfterDestroyDoesNotReviveTheStream) {
  Open(3);
  stream->destroy();
  sink->events.clear();
  stream->OnResult(kCommandResponse_Result, Buffer(Null() + Num(9)));
  EXPECT_FALSE(stream->isValid());
  EXPECT_TRUE(sink->events.empty());
}

TEST_F(NetStreamTest, CommandBodiesOnTheWire) {
  Open(1);
  struct Case {
    const char* what;
    std::function<bool()> call;
    std::string body;
    EMessagePriority priority;
  };
  const std::vector<Case> cases = {
      {"play", [&] { return stream->play("cam1", -2, -1, true, false); },
       Str("play") + Num(0) + Null() + Str("cam1") + Num(-2000) + Num(-1000) + Num(1),
       EMessagePriority::kMessagePriority_Highest},
      {"play ignore", [&] { return stream->play("a", 0, 0, false, true); },
       Str("play") + Num(0) + Null() + Str("a") + Num(0) + Num(0) + Num(2), EMessagePriority::kMessagePriority_Highest},
      {"play both", [&] { return stream->play("a", 0, 0, true, true); },
       Str("play") + Num(0) + Null() + Str("a") + Num(0) + Num(0) + Num(3), EMessagePriority::kMessagePriority_Highest},
      {"publish", [&] { return stream->publish("cam1", "live"); },
       Str("publish") + Num(0) + Null() + Str("cam1") + Str("live"), EMessagePriority::kMessagePriority_Highest},
      {"unpublish", [&] { return stream->unpublish(); }, Str("publish") + Num(0) + Null() + Bool(false),
       EMessagePriority::kMessagePriority_Highest},
      {"seek", [&] { return stream->seek(12.7); }, Str("seek") + Num(0) + Null() + Num(12.7),
       EMessagePriority::kMessagePriority_Highest},
      {"pause after seek", [&] { return stream->pause(true); }, Str("pause") + Num(0) + Null() + Bool(true) + Num(12),
       EMessagePriority::kMessagePriority_Highest},
      {"receiveAudio", [&] { stream->receive(EMessageType::kMessageType_Audio, false); return true; },
       Str("receiveAudio") + Num(0) + Null() + Bool(false), EMessagePriority::kMessagePriority_Highest},
      {"sendCommand", [&] { return stream->sendCommand("hello", Buffer(Num(5))); },
       Str("hello") + Num(0) + Null() + Num(5), EMessagePriority::kMessagePriority_Normal},
      {"sendCommand without arguments", [&] { return stream->sendCommand("bye", nullptr); },
       Str("bye") + Num(0) + Null(), EMessagePriority::kMessagePriority_Normal},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t before = log->Sent().size();
    ASSERT_TRUE(c.call());
    auto sent = log->Sent();
    ASSERT_EQ(sent.size(), before + 1);
    EXPECT_EQ(Hex(sent.back().payload), Hex(c.body));
    EXPECT_EQ(sent.back().type, EMessageType::kMessageType_CommandAmf0);
    EXPECT_EQ(sent.back().streamId, 1u);
    EXPECT_EQ(sent.back().priority, c.priority);
    EXPECT_EQ(sent.back().transactionId, 0u);
  }
  EXPECT_EQ(log->Sent()[0].payload.size(), 51u);
}

TEST_F(NetStreamTest, NamedCommandsWithoutANameAreRefused) {
  Open(1);
  EXPECT_FALSE(stream->publish("", "live"));
  EXPECT_FALSE(stream->play("", 0, 0, true, false));
  EXPECT_FALSE(stream->sendCommand("", nullptr));
  EXPECT_FALSE(stream->send("", nullptr, 0ms));
  stream->receive(EMessageType::kMessageType_DataAmf0, false);  // no command exists for data
  EXPECT_TRUE(log->Sent().empty());
}

// What a caller of a stream's call hears of its answers.
class RecordingAnswers : public IResultObserver {
 public:
  void OnResult(ECommandResponse response, std::shared_ptr<IByteBuffer>&& values) override {
    answers.push_back(std::string(response == kCommandResponse_Result ? "result " : "error ") +
                      (values ? Hex(Text(values)) : std::string("none")));
  }
  std::vector<std::string> answers;
};

// Each call with a reply goes on a transaction of its own; the server's answers on the stream
// reach only the call they name, once; a call without a reply asks for none.
TEST_F(NetStreamTest, CallsWithRepliesHearTheirOwnAnswersOnce) {
  Open(1);
  auto first = std::make_shared<RecordingAnswers>();
  auto second = std::make_shared<RecordingAnswers>();
  ASSERT_TRUE(stream->call("ask", Buffer(Num(5)), first));
  ASSERT_TRUE(stream->call("ask", nullptr, second));
  ASSERT_TRUE(stream->call("tell", Buffer(Num(1)), nullptr));
  auto sent = log->Sent();
  ASSERT_EQ(sent.size(), 3u);
  const std::uint32_t one = sent[0].transactionId;
  const std::uint32_t two = sent[1].transactionId;
  EXPECT_NE(one, 0u);
  EXPECT_GT(two, one);
  EXPECT_EQ(sent[2].transactionId, 0u);
  EXPECT_EQ(Hex(sent[0].payload), Hex(Str("ask") + Num(one) + Null() + Num(5)));
  EXPECT_EQ(Hex(sent[2].payload), Hex(Str("tell") + Num(0) + Null() + Num(1)));
  EXPECT_EQ(sent[0].streamId, 1u);

  Push(EMessageType::kMessageType_CommandAmf0, Str("_error") + Num(two) + Null() + Str("no"));
  Push(EMessageType::kMessageType_CommandAmf0, Str("_result") + Num(one) + Null() + Num(6));
  Push(EMessageType::kMessageType_CommandAmf0, Str("_result") + Num(one) + Null() + Num(7));  // answered already
  Push(EMessageType::kMessageType_CommandAmf0, Str("_result") + Num(0) + Null() + Num(8));    // asked for none
  EXPECT_EQ(first->answers, (std::vector<std::string>{"result " + Hex(Null() + Num(6))}));
  EXPECT_EQ(second->answers, (std::vector<std::string>{"error " + Hex(Null() + Str("no"))}));
  EXPECT_FALSE(stream->call("", nullptr, first));
  EXPECT_EQ(log->Sent().size(), 3u);
}

TEST_F(NetStreamTest, MediaGoesOutAtTheTypesPriorityAndStopsAfterClose) {
  Open(1);
  auto payload = Buffer("frame");
  IByteBuffer* original = payload.get();
  ASSERT_TRUE(stream->sendMessage(TStreamTime(0x100000005LL), EMessageType::kMessageType_Video, std::move(payload)));
  ASSERT_TRUE(stream->sendMessage(40ms, EMessageType::kMessageType_Audio, Buffer("aa")));
  ASSERT_TRUE(stream->sendMessage(41ms, EMessageType::kMessageType_DataAmf0, Buffer("dd")));
  auto sent = log->Sent();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].priority, EMessagePriority::kMessagePriority_Low);
  EXPECT_EQ(sent[0].timestamp, 5u);  // the low 32 bits
  EXPECT_EQ(sent[0].payload, "frame");
  EXPECT_EQ(sent[1].priority, EMessagePriority::kMessagePriority_High);
  EXPECT_EQ(sent[2].priority, EMessagePriority::kMessagePriority_Normal);
  (void)original;

  LogCapture* capture = new LogCapture;
  std::shared_ptr<NsCommon::ILogger> logger(capture);
  NsCommon::setLogger(logger);
  EXPECT_FALSE(stream->sendMessage(0ms, EMessageType::kMessageType_CommandAmf0, Buffer("x")));
  EXPECT_TRUE(capture->Contains("[NetStream]: Got msg to send before being created"));
  NsCommon::setLogger(nullptr);

  ASSERT_TRUE(stream->close());
  EXPECT_EQ(log->clears, 1);
  EXPECT_EQ(CommandName({20, 1, 0, log->Sent().back().payload}), "closeStream");
  const std::size_t afterClose = log->Sent().size();
  EXPECT_TRUE(stream->sendMessage(50ms, EMessageType::kMessageType_Audio, Buffer("late")));
  EXPECT_EQ(log->Sent().size(), afterClose);
  // Commands and named data still go out after close.
  EXPECT_TRUE(stream->send("meta", nullptr, 0ms));
  EXPECT_TRUE(stream->close());
  EXPECT_EQ(log->Sent().size(), afterClose + 2);
  EXPECT_TRUE(stream->isValid());
}

TEST(NetStreamPriorityTest, WithPriorityQueuesDisabledEverythingIsNormalAndCloseDoesNotStopMedia) {
  RegisterProtocols();
  auto log = std::make_shared<SubChannelLog>();
  auto sink = std::make_shared<MinimalStreamSink>();
  auto stream = NetStream::Create(std::make_unique<FakeSubChannel>(log), sink, true, nullptr);
  stream->OnResult(kCommandResponse_Result, Buffer(Null() + Num(2)));
  ASSERT_TRUE(stream->close());
  ASSERT_TRUE(stream->sendMessage(1ms, EMessageType::kMessageType_Audio, Buffer("a")));
  ASSERT_TRUE(stream->sendMessage(1ms, EMessageType::kMessageType_Video, Buffer("v")));
  auto sent = log->Sent();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[1].priority, EMessagePriority::kMessagePriority_Normal);
  EXPECT_EQ(sent[2].priority, EMessagePriority::kMessagePriority_Normal);
  EXPECT_EQ(stream->getQueueLength(EMessageType::kMessageType_Audio), 1010);
  EXPECT_EQ(stream->getQueueLength(EMessageType::kMessageType_Video), 1010);
}

TEST_F(NetStreamTest, QueueLengthsAndStates) {
  Open(1);
  log->queued = 42;
  EXPECT_EQ(stream->getQueueLength(), 42);
  EXPECT_EQ(stream->getQueueLength(EMessageType::kMessageType_Audio), 1100);
  EXPECT_EQ(stream->getQueueLength(EMessageType::kMessageType_Video), 1001);
  EXPECT_EQ(stream->getQueueLength(EMessageType::kMessageType_DataAmf0), 1010);
  EXPECT_EQ(stream->getQueueLength(EMessageType::kMessageType_CommandAmf0), 2147483647);
  stream->updateState(INetStream::kState_StreamIsLive);
  stream->updateState(static_cast<INetStream::EState>(2));
  stream->updateState(static_cast<INetStream::EState>(3));
  stream->updateState(INetStream::kState_StreamBegin);
  EXPECT_EQ(log->requests, (std::vector<EUserControlEventType>{EUserControlEventType::kUserControlEventType_StreamIsLive,
                                                               EUserControlEventType::kUserControlEventType_StreamBegin}));
}

TEST_F(NetStreamTest, ABufferLengthGoesOutOnlyOnceTheServerGaveTheStreamItsId) {
  EXPECT_FALSE(stream->setBufferLength(2000));
  EXPECT_TRUE(log->bufferLengths.empty());
  Open(1);
  EXPECT_TRUE(stream->setBufferLength(2000));
  EXPECT_TRUE(stream->setBufferLength(0));
  EXPECT_EQ(log->bufferLengths, (std::vector<unsigned>{2000, 0}));
}

TEST_F(NetStreamTest, DestroyEndsTheStreamOnceAndWaitsOnlyAfterPublishing) {
  // A stream that never published does not wait the grace: with a grace far beyond the
  // test's patience, destroy() returns all the same.
  NetStream::SetUnpublishGrace(60s);
  Open(1);
  auto destroying = std::async(std::launch::async, [&] { stream->destroy(); });
  EXPECT_EQ(destroying.wait_for(10s), std::future_status::ready);
  destroying.get();
  NetStream::SetUnpublishGrace(300ms);
  auto sent = log->Sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(CommandName({20, 1, 0, sent[0].payload}), "closeStream");
  // The stream's id goes with deleteStream, as servers read it.
  EXPECT_EQ(sent[1].payload, Str("deleteStream") + Num(0) + Null() + Num(1));
  EXPECT_EQ(log->closes, 1);
  EXPECT_EQ(log->sink, nullptr);
  EXPECT_FALSE(stream->isValid());
  stream->destroy();
  EXPECT_FALSE(stream->close());
  EXPECT_EQ(log->Sent().size(), 2u);

  auto log2 = std::make_shared<SubChannelLog>();
  auto published = NetStream::Create(std::make_unique<FakeSubChannel>(log2), sink, false, nullptr);
  published->OnResult(kCommandResponse_Result, Buffer(Null() + Num(1)));
  ASSERT_TRUE(published->publish("x", "live"));
  ASSERT_TRUE(published->unpublish());
  const auto start = std::chrono::steady_clock::now();
  published->destroy();
  EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
  NetStream::SetUnpublishGrace(2000ms);
}

TEST_F(NetStreamTest, SendWritesTheNameThenTheCallersBytes) {
  Open(1);
  ASSERT_TRUE(stream->send("onCuePt", nullptr, 9ms));
  ASSERT_TRUE(stream->send("abcdefgh", nullptr, 0ms));
  ASSERT_TRUE(stream->send("x", Buffer(""), 0ms));
  ASSERT_TRUE(stream->send("x", Buffer(Num(1) + Bool(true)), 0ms));
  auto sent = log->Sent();
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[0].type, EMessageType::kMessageType_DataAmf0);
  EXPECT_EQ(sent[0].timestamp, 9u);
  EXPECT_EQ(sent[1].payload.size(), 11u);
  EXPECT_EQ(sent[1].payload, Str("abcdefgh"));
  EXPECT_EQ(sent[2].payload, Str("x"));
  EXPECT_EQ(sent[3].payload, Str("x") + Num(1) + Bool(true));
  EXPECT_EQ(sent[3].priority, EMessagePriority::kMessagePriority_Normal);
}

TEST_F(NetStreamTest, IncomingMediaAndDataReachTheSink) {
  Open(1);
  Push(EMessageType::kMessageType_Audio, "A1", 10);
  stream->receive(EMessageType::kMessageType_Video, false);
  Push(EMessageType::kMessageType_Video, "V1", 20);  // dropped: the gate is closed
  // m_Position now holds the audio time: pause sends it.
  ASSERT_TRUE(stream->pause(true));
  EXPECT_EQ(Hex(log->Sent().back().payload), Hex(Str("pause") + Num(0) + Null() + Bool(true) + Num(10)));
  Push(EMessageType::kMessageType_DataAmf0, Num(1) + Str("x"));  // not a named message: dropped
  Push(EMessageType::kMessageType_DataAmf0,
       Str("onStatus") + Obj({{"code", Str("NetStream.Play.Start")}, {"level", Str("status")},
                              {"description", Str("go")}}));
  Push(EMessageType::kMessageType_DataAmf0, Str("onMetaData") + Ecma({{"width", Num(320)}}));
  Push(EMessageType::kMessageType_DataAmf0, Str("onlyName"));
  Push(EMessageType::kMessageType_DataAmf3, std::string(1, '\0') + Str("onPlayStatus") +
                                                Obj({{"code", Str("NetStream.Play.Complete")}, {"level", Str("status")}}));
  Push(EMessageType::kMessageType_DataAmf0, Str("_error") + Str("not an object"));  // unreadable: dropped
  stream->receive(EMessageType::kMessageType_DataAmf0, false);
  Push(EMessageType::kMessageType_DataAmf0, Str("onMetaData"));
  EXPECT_EQ(sink->events,
            (std::vector<std::string>{"status Success|status|StreamCreated|", "message 10|8|A1",
                                      "status NetStream.Play.Start|status|go|",
                                      "data onMetaData|" + Hex(Ecma({{"width", Num(320)}})), "data onlyName|null",
                                      "playstatus NetStream.Play.Complete|status"}));
}

TEST_F(NetStreamTest, PeerStreamCommandsReachTheSinkOperations) {
  Open(3);
  sink->events.clear();
  struct Case {
    std::string name;
    std::string args;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"publish", Str("x") + Str("LIVE"), {"publish x|LIVE"}},
      {"publish", Str("x") + Str("record"), {"publish x|record"}},
      {"publish", Bool(false), {"unpublish"}},
      {"publish", Bool(true), {}},
      {"publish", "", {}},
      {"play", Bool(false), {"stop"}},
      {"play", Str("s"), {"play s|-2|-1000|reset|-"}},
      {"play", Str("s") + Num(10) + Num(20) + Num(3), {"play s|10|20|reset|ignore"}},
      {"play", Str("s") + Num(10) + Num(20) + Num(0), {"play s|10|20|-|-"}},
      {"play", Str("s") + Num(10) + Num(20) + Num(5), {"play s|10|20|-|-"}},
      {"play", Str("s") + Num(0) + Num(-1) + Str("FALSE"), {"play s|0|-1|-|-"}},
      {"play", Str("s") + Num(0) + Num(-1) + Str("no"), {"play s|0|-1|reset|-"}},
      {"play", Str("s") + Num(0) + Num(-1) + Obj({{"reset", Bool(false)}, {"ignoretimestamp", Bool(true)}}),
       {"play s|0|-1|-|ignore"}},
      {"play", Str("s") + Num(0) + Num(-1) + Obj({}), {"play s|0|-1|reset|-"}},
      {"play", Str("s") + Num(0) + Num(-1) + Obj({{"Reset", Bool(false)}, {"reset", Num(0)}}),
       {"play s|0|-1|reset|-"}},
      {"play", Str("s") + Str("not a number"), {}},
      {"closeStream", "", {"stop"}},
      {"deleteStream", "", {"close"}},
      {"pauseRaw", Bool(true) + Num(5), {}},
      {"pause", Bool(false) + Num(5), {"pause 01"}},
      {"pause", Bool(false), {"pause 00"}},
      {"seek", Num(4.5), {"seek 4.500000"}},
      {"seekRaw", Num(5.5), {}},
      {"receiveVideo", Bool(false), {"receive 90"}},
      {"receiveAudio", Bool(true), {"receive 81"}},
      {"onstatus", Num(1), {"data onstatus|" + Hex(Num(1))}},
      {"custom", "", {"data custom|null"}},
      {"onStatus", Obj({{"code", Str("a")}, {"code", Str("b")}, {"level", Str("warning")}}), {"status b|warning||"}},
      {"onStatus", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + " " + Hex(c.args));
    sink->events.clear();
    PushCommand(c.name, c.args);
    EXPECT_EQ(sink->events, c.expected);
  }
}

TEST_F(NetStreamTest, PlayWithoutANameIsAnsweredWithAFailedStatus) {
  Open(3);
  PushCommand("play", Str(""));
  auto sent = log->Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].priority, EMessagePriority::kMessagePriority_Normal);
  EXPECT_EQ(Hex(sent[0].payload),
            Hex(Str("onStatus") + Num(0) + Null() +
                Obj({{"level", Str("error")}, {"code", Str("NetStream.Play.Failed")},
                     {"description", Str("Invalid varlex object name (stream ID: 3)")}})));
}

TEST(NetStreamSinkTest, EventsASinkDidNotImplementDoNotEndTheProcess) {
  RegisterProtocols();
  auto log = std::make_shared<SubChannelLog>();
  auto sink = std::make_shared<MinimalStreamSink>();
  auto stream = NetStream::Create(std::make_unique<FakeSubChannel>(log), sink, false, nullptr);
  stream->OnResult(kCommandResponse_Result, Buffer(Null() + Num(1)));
  auto push = [&](EMessageType type, const std::string& payload) {
    log->sink->PushMessage(IRtmpMessage::Create(Buffer(payload), type, 1, 0));
  };
  push(EMessageType::kMessageType_DataAmf0,
       Str("onPlayStatus") + Obj({{"code", Str("NetStream.Play.Complete")}, {"level", Str("status")}}));
  push(EMessageType::kMessageType_CommandAmf0, Str("closeStream") + Num(0) + Null());
  push(EMessageType::kMessageType_CommandAmf0, Str("publish") + Num(0) + Null() + Str("a") + Str("live"));
  push(EMessageType::kMessageType_CommandAmf0,
       Str("onStatus") + Num(0) + Null() + Obj({{"code", Str("NetStream.Play.Stop")}}));
  EXPECT_EQ(sink->codes, (std::vector<std::string>{"Success", "NetStream.Play.Stop"}));
}

// Thread-safe: records the callbacks that reach it on the dispatcher thread.
class ThreadRecordingSink : public MinimalStreamSink {
 public:
  void onStatus(INetStream*, std::string_view code, std::string_view, std::string_view, std::string_view) override {
    Add(std::string(code));
  }
  void onMessage(INetStream*, TStreamTime t, EMessageType, std::shared_ptr<IByteBuffer>) override {
    Add("media " + std::to_string(t.count()));
  }
  void Add(std::string event) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      events.push_back(std::move(event));
      threads.push_back(std::this_thread::get_id());
    }
    changed.notify_all();
  }
  void WaitForCount(std::size_t count) {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait_for(lock, std::chrono::seconds(10), [&] { return events.size() >= count; });
  }
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> events;
  std::vector<std::thread::id> threads;
};

// Waits until every task handed to `dispatcher` so far has run.
void Drain(NsZmpConnector::CTaskDispacher& dispatcher) {
  std::promise<void> done;
  auto future = done.get_future();
  dispatcher.enqueue([&done] { done.set_value(); });
  ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

TEST(NetStreamDispatchTest, CallbacksRunOnTheDispatcherInArrivalOrderAndNotForAReleasedStream) {
  using namespace std::chrono_literals;
  RegisterProtocols();
  NsZmpConnector::CTaskDispacher dispatcher;
  dispatcher.start();
  auto log = std::make_shared<SubChannelLog>();
  auto sink = std::make_shared<ThreadRecordingSink>();
  auto stream = NetStream::Create(std::make_unique<FakeSubChannel>(log), sink, false, &dispatcher);
  stream->OnResult(kCommandResponse_Result, Buffer(Null() + Num(1)));
  auto push = [&](EMessageType type, const std::string& payload, std::uint32_t time) {
    log->sink->PushMessage(IRtmpMessage::Create(Buffer(payload), type, 1, time));
  };
  push(EMessageType::kMessageType_Audio, "a", 10);
  push(EMessageType::kMessageType_CommandAmf0,
       Str("onStatus") + Num(0) + Null() + Obj({{"code", Str("NetStream.Play.Start")}}), 0);
  push(EMessageType::kMessageType_Video, "v", 20);
  sink->WaitForCount(4);
  {
    std::lock_guard<std::mutex> lock(sink->mutex);
    EXPECT_EQ(sink->events, (std::vector<std::string>{"Success", "media 10", "NetStream.Play.Start", "media 20"}));
    for (auto id : sink->threads) EXPECT_NE(id, std::this_thread::get_id());
  }

  // A report queued for a stream that is released before it runs does nothing.
  std::mutex gate;
  gate.lock();
  dispatcher.enqueue([&gate] { std::lock_guard<std::mutex> wait(gate); });
  push(EMessageType::kMessageType_Audio, "late", 30);
  stream.reset();
  gate.unlock();
  Drain(dispatcher);
  std::lock_guard<std::mutex> lock(sink->mutex);
  EXPECT_EQ(sink->events.size(), 4u);
}

TEST(CaseCompareTest, ComparesWithoutRegardToCase) {
  using NsZmpConnector::caseCompare;
  EXPECT_EQ(caseCompare(std::string("Live"), std::string("live")), 0);
  EXPECT_LT(caseCompare(std::string("liv"), std::string("live")), 0);
  EXPECT_GT(caseCompare(std::string("RECORD"), std::string("live")), 0);
}

}  // namespace
}  // namespace conntest
