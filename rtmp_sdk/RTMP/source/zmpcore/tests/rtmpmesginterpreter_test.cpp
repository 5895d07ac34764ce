#include "zmpcore/rtmpmesginterpreter.h"

#include <gtest/gtest.h>

#include "zmpcommon/logger.h"
#include "zmpcore/protocolerror.h"
#include "zmpcore/rtmpchunkifier.h"
#include "zmpcore/rtmpprotocolcontroller.h"
#include "zmpcore/rtmpscheduler.h"
#include "zmpcore/testing/controllerdoubles.h"
#include "zmpcore/testing/testutil.h"

using namespace zmp;

namespace {

using namespace coretest;

constexpr auto kUserControl = EMessageType::kMessageType_UserControl;

class CollectingSink : public IMessageSink, public std::enable_shared_from_this<CollectingSink> {
 public:
  void PushMessage(std::unique_ptr<IMessage> message) override { messages.push_back(std::move(message)); }
  std::vector<std::unique_ptr<IMessage>> messages;
};

class InterpreterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureProtocols();
    interpreter->SetScheduler(scheduler);
    setObserver(std::static_pointer_cast<IEventSource>(interpreter), recorder, "", EEventId::kEventId_All);
  }

  // The next message the writer would send, with its payload, written out completely.
  std::unique_ptr<IRtmpMessage> Sent() {
    std::lock_guard<IMessagePump> guard(*scheduler);
    auto* message = dynamic_cast<IRtmpMessage*>(scheduler->FetchMessage());
    if (!message) return nullptr;
    auto copy = message->Clone();
    copy->setMessagePriority(message->getMessagePriority());
    message->setConsumedLength(message->getMessageLength());
    return copy;
  }

  void Receive(EMessageType type, const Bytes& payload, unsigned stream = 0) {
    interpreter->PushMessage(Message(type, stream, 0, payload));
  }

  std::shared_ptr<RtmpInterpreter> interpreter = std::make_shared<RtmpInterpreter>(false);
  std::shared_ptr<RtmpScheduler> scheduler = std::make_shared<RtmpScheduler>();
  std::shared_ptr<EventRecorder> recorder = std::make_shared<EventRecorder>();
};

TEST_F(InterpreterTest, PingRequestIsAnsweredWithItsOwnTimestamp) {
  Receive(kUserControl, {0x00, 0x06, 0x01, 0x02, 0x03, 0x04});
  auto answer = Sent();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->getMessageType(), kUserControl);
  EXPECT_EQ(answer->GetStreamId(), 0u);
  EXPECT_EQ(answer->getMessagePriority(), EMessagePriority::kMessagePriority_Highest);
  EXPECT_EQ(ToBytes(answer->getBuffer()), (Bytes{0x00, 0x07, 0x01, 0x02, 0x03, 0x04}));
}

TEST_F(InterpreterTest, ProtocolMessagesBecomeEvents) {
  Receive(EMessageType::kMessageType_WindowAckSize, {});
  EXPECT_EQ(getPropertyValue<unsigned>(recorder->Last(EEventId::kEventId_SetWindowSize),
                                       EPropertyId::kPropertyId_WindowSize),
            0u);
  Receive(EMessageType::kMessageType_SetPeerBandwidth, {0x00, 0x0F, 0x42, 0x40, 0x02});
  auto bandwidth = recorder->Last(EEventId::kEventId_SetDownStreamBandwidth);
  EXPECT_EQ(getPropertyValue<unsigned>(bandwidth, EPropertyId::kPropertyId_Bandwidth), 1000000u);
  EXPECT_EQ(getPropertyValue<unsigned char>(bandwidth, EPropertyId::kPropertyId_BandwidthLimitType), 2);
  Receive(EMessageType::kMessageType_Abort, {0, 0, 0, 5});
  EXPECT_EQ(getPropertyValue<unsigned>(recorder->Last(EEventId::kEventId_DiscardStream),
                                       EPropertyId::kPropertyId_ChunkStreamId),
            5u);
  Receive(EMessageType::kMessageType_Acknowledgement, {0, 0, 1, 0});
  EXPECT_EQ(recorder->Count(EEventId::kEventId_WindowsAckReceived), 1);
  Receive(kUserControl, {0x00, 0x07, 0, 0, 0, 1});
  EXPECT_EQ(recorder->Count(EEventId::kEventId_ReceivedPingResponse), 1);
  Receive(kUserControl, {0x00, 0x03, 0, 0, 0, 1, 0, 0, 0, 100});
  EXPECT_EQ(recorder->Count(EEventId::kEventId_DataReady), 1);
  // Undefined events, an empty user control (StreamBegin) and empty messages of the types that
  // allow it change nothing.
  const auto before = recorder->events.size();
  Receive(kUserControl, {0x00, 0x09});
  Receive(kUserControl, {});
  Receive(EMessageType::kMessageType_SetChunkSize, {});
  Receive(EMessageType::kMessageType_Abort, {});
  Receive(EMessageType::kMessageType_SetPeerBandwidth, {});
  EXPECT_EQ(recorder->events.size(), before);
  EXPECT_FALSE(Sent());
}

struct RefusedCase {
  EMessageType type;
  Bytes payload;
  std::uint32_t code;
};

void PrintTo(const RefusedCase& c, std::ostream* os) {
  *os << "type " << static_cast<unsigned>(c.type) << " with " << c.payload.size() << " bytes, first "
      << (c.payload.empty() ? -1 : static_cast<int>(c.payload[0]));
}

class InterpreterRefuses : public InterpreterTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(InterpreterRefuses, MalformedProtocolMessage) {
  const RefusedCase& c = GetParam();
  try {
    Receive(c.type, c.payload);
    ADD_FAILURE() << "accepted";
  } catch (const Exception& e) {
    EXPECT_EQ(e.code(), c.code);
  }
  EXPECT_EQ(recorder->Count(EEventId::kEventId_ChangeInChunkSize), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Payloads, InterpreterRefuses,
    ::testing::Values(RefusedCase{EMessageType::kMessageType_SetChunkSize, {0, 0, 0, 0}, kProtocolError_ChunkSize},
                      RefusedCase{EMessageType::kMessageType_SetChunkSize, {0x80, 0, 0, 0}, kProtocolError_ChunkSize},
                      RefusedCase{EMessageType::kMessageType_SetChunkSize, {0, 0x10}, kProtocolError_ShortPayload},
                      RefusedCase{EMessageType::kMessageType_Abort, {1}, kProtocolError_ShortPayload},
                      RefusedCase{EMessageType::kMessageType_Acknowledgement, {1, 2, 3}, kProtocolError_ShortPayload},
                      RefusedCase{EMessageType::kMessageType_WindowAckSize, {1}, kProtocolError_ShortPayload},
                      RefusedCase{EMessageType::kMessageType_SetPeerBandwidth, {0, 0, 0, 1},
                                  kProtocolError_ShortPayload},
                      RefusedCase{kUserControl, {0x00}, kProtocolError_ShortPayload},
                      RefusedCase{kUserControl, {0x00, 0x06, 1, 2}, kProtocolError_ShortPayload}));

TEST_F(InterpreterTest, OtherMessagesGoToTheSinkOfTheirStream) {
  auto sink = std::make_shared<CollectingSink>();
  Receive(EMessageType::kMessageType_Video, {0x17}, 4);
  interpreter->RegisterMessageSink(4, sink.get());
  Receive(EMessageType::kMessageType_Video, {0x17}, 4);
  Receive(EMessageType::kMessageType_Video, {0x17}, 5);
  EXPECT_EQ(sink->messages.size(), 1u);
  interpreter->UnRegisterMessageSink(4);
  Receive(EMessageType::kMessageType_Video, {0x17}, 4);
  EXPECT_EQ(sink->messages.size(), 1u);
}

TEST_F(InterpreterTest, EventsBecomeProtocolMessagesOnStreamZero) {
  struct Case {
    EEventId event;
    std::function<void(const std::shared_ptr<IPropertySheet>&)> fill;
    EMessageType type;
    Bytes payload;
  };
  auto set = [](EPropertyId id, unsigned value) {
    return [id, value](const std::shared_ptr<IPropertySheet>& sheet) { setPropertyValue(sheet, id, value); };
  };
  const Case cases[] = {
      {EEventId::kEventId_ChangeOutChunkSize, set(EPropertyId::kPropertyId_ChunkSize, 1024),
       EMessageType::kMessageType_SetChunkSize, {0, 0, 4, 0}},
      {EEventId::kEventId_SetPeerWindowSize, set(EPropertyId::kPropertyId_WindowSize, 1000000),
       EMessageType::kMessageType_WindowAckSize, {0x00, 0x0F, 0x42, 0x40}},
      {EEventId::kEventId_SendWindowAcknowledgement, set(EPropertyId::kPropertyId_AckSequenceNumber, 125001),
       EMessageType::kMessageType_Acknowledgement, {0x00, 0x01, 0xE8, 0x49}},
      {EEventId::kEventId_SendAbortMessage, set(EPropertyId::kPropertyId_ChunkStreamId, 6),
       EMessageType::kMessageType_Abort, {0, 0, 0, 6}},
      {EEventId::kEventId_SetPeerDownStreamBandwidth,
       [](const std::shared_ptr<IPropertySheet>& sheet) {
         setPropertyValue(sheet, EPropertyId::kPropertyId_PeerBandwidth, 2500000u);
         setPropertyValue(sheet, EPropertyId::kPropertyId_BandwidthLimitType, static_cast<unsigned char>(2));
       },
       EMessageType::kMessageType_SetPeerBandwidth, {0x00, 0x26, 0x25, 0xA0, 0x02}},
      {EEventId::kEventId_SendUserControlSetBufferLength,
       [](const std::shared_ptr<IPropertySheet>& sheet) {
         setPropertyValue(sheet, EPropertyId::kPropertyId_StreamId, 1u);
         setPropertyValue(sheet, EPropertyId::kPropertyId_BufferLength, 3000u);
       },
       kUserControl, {0, 3, 0, 0, 0, 1, 0, 0, 0x0B, 0xB8}},
  };
  for (const Case& c : cases) {
    auto sheet = createPropertySheet();
    c.fill(sheet);
    interpreter->NotifyEvent(c.event, "", sheet);
    auto message = Sent();
    ASSERT_TRUE(message) << GetEventString(c.event);
    EXPECT_EQ(message->getMessageType(), c.type);
    EXPECT_EQ(message->GetStreamId(), 0u);
    EXPECT_EQ(ToBytes(message->getBuffer()), c.payload) << GetEventString(c.event);
  }
  // The client sends no ping requests; a server sends no buffer lengths.
  auto ping = createPropertySheet();
  setPropertyValue(ping, EPropertyId::kPropertyId_PingTimestamp, 9u);
  interpreter->NotifyEvent(EEventId::kEventId_SendUserControlPingRequest, "", ping);
  EXPECT_FALSE(Sent());
  auto server = std::make_shared<RtmpInterpreter>(true);
  server->SetScheduler(scheduler);
  server->NotifyEvent(EEventId::kEventId_SendUserControlPingRequest, "", ping);
  EXPECT_EQ(ToBytes(Sent()->getBuffer()), (Bytes{0, 6, 0, 0, 0, 9}));
  auto buffer = createPropertySheet();
  setPropertyValue(buffer, EPropertyId::kPropertyId_StreamId, 1u);
  setPropertyValue(buffer, EPropertyId::kPropertyId_BufferLength, 1u);
  server->NotifyEvent(EEventId::kEventId_SendUserControlSetBufferLength, "", buffer);
  EXPECT_FALSE(Sent());
}

TEST_F(InterpreterTest, IssueProtocolRequestNamesTheStream) {
  interpreter->IssueProtocolRequest(7, EUserControlEventType::kUserControlEventType_StreamIsRecorded);
  EXPECT_EQ(ToBytes(Sent()->getBuffer()), (Bytes{0, 4, 0, 0, 0, 7}));
}

// Interpreter, chunkifier and controller observing each other as in a protocol stack.
TEST_F(InterpreterTest, ReceivedSetChunkSizeAppliesToTheFollowingChunks) {
  auto chunkifier = RtmpChunkifier::Create();
  auto sink = std::make_shared<CollectingSink>();
  chunkifier->SetMessageSink(interpreter.get());
  setObserver(std::static_pointer_cast<IEventSource>(interpreter), chunkifier, "", EEventId::kEventId_All);
  interpreter->RegisterMessageSink(1, sink.get());
  Bytes wire = {0x02, 0, 0, 0, 0, 0, 4, 1, 0, 0, 0, 0, 0x00, 0x00, 0x10, 0x00};
  const Bytes header = {0x03, 0, 0, 1, 0, 0x10, 0x00, 9, 1, 0, 0, 0};
  wire.insert(wire.end(), header.begin(), header.end());
  wire.resize(wire.size() + 4096, 0x11);
  chunkifier->PushBytes(Buffer(wire));
  EXPECT_EQ(chunkifier->InChunkSize(), 4096u);
  ASSERT_EQ(sink->messages.size(), 1u);
  EXPECT_EQ(sink->messages[0]->getMessageLength(), 4096u);
}

TEST_F(InterpreterTest, PeerBandwidthChangeIsAnsweredWithWindowSize) {
  auto controller = std::make_shared<RtmpProtocolController>(false);
  setObserver(std::static_pointer_cast<IEventSource>(interpreter), controller, "", EEventId::kEventId_All);
  setObserver(std::static_pointer_cast<IEventSource>(controller), interpreter, "", EEventId::kEventId_All);
  Receive(EMessageType::kMessageType_SetPeerBandwidth, {0x00, 0x0F, 0x42, 0x40, 0x02});
  EXPECT_EQ(controller->WriteBandwidth(), 1000000u);
  auto answer = Sent();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->getMessageType(), EMessageType::kMessageType_WindowAckSize);
  EXPECT_EQ(ToBytes(answer->getBuffer()), (Bytes{0x00, 0x0F, 0x42, 0x40}));
}

// Stream ids come from the server: a second sink for one is refused, not fatal.
TEST_F(InterpreterTest, ASecondSinkForAStreamIsRefusedAndTheFirstKeepsIt) {
  struct Lines : NsCommon::ILogger {
    void logMessage(NsCommon::LogLevel level, const char*, int, const char* text) override {
      lines.push_back(std::to_string(level) + " " + text);
    }
    void logMessage(NsCommon::LogLevel level, const char* file, int line, const std::string& text) override {
      logMessage(level, file, line, text.c_str());
    }
    std::vector<std::string> lines;
  };
  auto logger = std::make_shared<Lines>();
  NsCommon::setLogger(logger);
  auto first = std::make_shared<CollectingSink>();
  auto second = std::make_shared<CollectingSink>();
  EXPECT_TRUE(interpreter->RegisterMessageSink(1, first.get()));
  EXPECT_FALSE(interpreter->RegisterMessageSink(1, second.get()));
  EXPECT_FALSE(interpreter->RegisterMessageSink(1, first.get()));
  NsCommon::setLogger(nullptr);
  EXPECT_EQ(logger->lines, (std::vector<std::string>(2, "2 [RTMPMsg Interpreter]: Message sink for stream 1 already registered")));
  Receive(EMessageType::kMessageType_Video, {0x17}, 1);
  EXPECT_EQ(first->messages.size(), 1u);
  EXPECT_TRUE(second->messages.empty());
  // Removing it frees the id for another sink.
  interpreter->UnRegisterMessageSink(1);
  EXPECT_TRUE(interpreter->RegisterMessageSink(1, second.get()));
}

TEST(InterpreterDeathTest, RemovingAnUnknownSinkStops) {
  auto interpreter = std::make_shared<RtmpInterpreter>(false);
  EXPECT_DEATH(interpreter->UnRegisterMessageSink(2), "Does not exist");
}

}  // namespace
