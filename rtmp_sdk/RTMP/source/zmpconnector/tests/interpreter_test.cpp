#include "zmpconnector/interpreter.h"

#include <gtest/gtest.h>

#include "interpretertesthelpers.h"
#include "zmpcommon/logger.h"
#include "zmpconnector/amf.h"
#include "zmpconnector/retvalue.h"
#include "zmpconnector/zmpconnectorutilities.h"

using namespace zmp;

namespace {

using namespace amftest;
constexpr EProtocolId kRtmp = EProtocolId::kProtocolId_Rtmp;

class InterpreterTest : public ::testing::Test {
 protected:
  void SetUp() override { registerProtocols(); }

  RecordingHandler m_Handler;
  std::shared_ptr<Interpreter> m_Interpreter = std::make_shared<Interpreter>(&m_Handler);
};

// A command body as "name,txn,object,args..." (a null command object does not show).
std::string describeBody(const Bytes& body) {
  auto list = NsZmpConnector::NsAmf::getDeserializedUserArguments(buffer(body));
  std::string out;
  for (const auto& value : *list) out += (out.empty() ? "" : ",") + describe(value);
  return out;
}

TEST_F(InterpreterTest, CallWithoutResponseHasIdZeroAndLeavesTheCounter) {
  auto message = m_Interpreter->createCallCommandMessge(kRtmp, "abc", nullptr, 0, false);
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(payloadOf(*message), hex("02 00 03 61 62 63 00 00 00 00 00 00 00 00 00 05"));
  EXPECT_EQ(message->getTransactionId(), 0u);
  EXPECT_EQ(message->getMessageType(), EMessageType::kMessageType_CommandAmf0);
  EXPECT_EQ(message->getMessageTime(), 0u);
  EXPECT_EQ(message->getMessageLength(), 16u);

  auto first = m_Interpreter->createCallCommandMessge(kRtmp, "f", nullptr, 0, true);
  auto none = m_Interpreter->createCallCommandMessge(kRtmp, "g", nullptr, 0, false);
  auto second = m_Interpreter->createCallCommandMessge(kRtmp, "h", nullptr, 5, true);
  EXPECT_EQ(first->getTransactionId(), 2u);
  EXPECT_EQ(none->getTransactionId(), 0u);
  EXPECT_EQ(second->getTransactionId(), 3u);
  EXPECT_EQ(dynamic_cast<IRtmpMessage&>(*second).GetStreamId(), 5u);
  EXPECT_EQ(payloadOf(*second), hex("02 00 01 68 00 40 08 00 00 00 00 00 00 05"));
}

TEST_F(InterpreterTest, ConnectCarriesItsObjectAndIdOne) {
  m_Interpreter->createCallCommandMessge(kRtmp, "f", nullptr, 0, true);
  auto arguments = buffer(hex("01 01"));
  auto message = m_Interpreter->createConnectCommandMessge(kRtmp, "live", "rtmp://h/live", 3575, 252, "http://m",
                                                           kAmfEncodingType_Amf3, 239, 1, nullptr, arguments);
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(message->getTransactionId(), 1u);
  EXPECT_EQ(dynamic_cast<IRtmpMessage&>(*message).GetStreamId(), 0u);
  const Bytes body = payloadOf(*message);
  EXPECT_EQ(body.front(), 0x02);
  EXPECT_EQ(describeBody(body),
            "\"connect\",1,{app:\"live\",tcUrl:\"rtmp://h/live\",type:\"nonprivate\",audioCodecs:3575,videoCodecs:252,"
            "dwzUrl:\"http://m\",objectEncoding:3,capabilities:239,videoFunction:1,zorvelVer:\"\"},true");
  // The last key is "zorvelVer" with an empty string, then the end of the object and the
  // arguments.
  EXPECT_EQ(Bytes(body.end() - 19, body.end()), hex("00 09 7A 6F 72 76 65 6C 56 65 72 02 00 00 00 00 09 01 01"));

  auto extras = std::make_shared<Interpreter::TExtraProperties>(
      Interpreter::TExtraProperties{{"zorvelVer", str("5.1")}, {"extra", num(2)}});
  auto amf0 = m_Interpreter->createConnectCommandMessge(kRtmp, "a", "u", 0, 0, "", kAmfEncodingType_Amf0, 239, 1,
                                                        extras, nullptr);
  EXPECT_EQ(describeBody(payloadOf(*amf0)),
            "\"connect\",1,{app:\"a\",tcUrl:\"u\",type:\"nonprivate\",audioCodecs:0,videoCodecs:0,dwzUrl:\"\","
            "objectEncoding:0,capabilities:239,videoFunction:1,zorvelVer:\"5.1\",extra:2}");
  auto emptyExtras = m_Interpreter->createConnectCommandMessge(
      kRtmp, "a", "u", 0, 0, "", kAmfEncodingType_Amf0, 239, 1, std::make_shared<Interpreter::TExtraProperties>(),
      nullptr);
  EXPECT_NE(describeBody(payloadOf(*emptyExtras)).find("zorvelVer:\"\""), std::string::npos);
}

TEST_F(InterpreterTest, StreamAndResponseCommands) {
  auto args = buffer(hex("02 00 01 73"));
  struct Case {
    const char* name;
    std::unique_ptr<IMessage> message;
    const char* body;
    unsigned streamId;
    unsigned transactionId;
  } cases[] = {
      {"play", m_Interpreter->createPlayCommandMessge(kRtmp, 7, args), "02 00 04 70 6C 61 79 00 00000000 00000000 05 02 00 01 73", 7, 0},
      {"publish", m_Interpreter->createPublishCommandMessge(kRtmp, 7, args),
       "02 00 07 70 75 62 6C 69 73 68 00 00000000 00000000 05 02 00 01 73", 7, 0},
      {"pause", m_Interpreter->createPauseCommandMessge(kRtmp, 7, buffer({})),
       "02 00 05 70 61 75 73 65 00 00000000 00000000 05", 7, 0},
      {"seek", m_Interpreter->createSeekCommandMessge(kRtmp, 7, args), "02 00 04 73 65 65 6B 00 00000000 00000000 05 02 00 01 73", 7, 0},
      {"closeStream", m_Interpreter->createCloseStreamCommandMessge(kRtmp, 9),
       "02 00 0B 63 6C 6F 73 65 53 74 72 65 61 6D 00 00000000 00000000 05", 9, 0},
      {"deleteStream", m_Interpreter->createDeleteStreamCommandMessge(kRtmp, 9),
       "02 00 0C 64 65 6C 65 74 65 53 74 72 65 61 6D 00 00000000 00000000 05 00 40220000 00000000", 9, 0},
      {"receiveAudio", m_Interpreter->createReceiveCommandMessge(kRtmp, 4, "receiveAudio", buffer(hex("01 00"))),
       "02 00 0C 72 65 63 65 69 76 65 41 75 64 69 6F 00 00000000 00000000 05 01 00", 4, 0},
      {"_result", m_Interpreter->createCallResponseCommandMessge(kRtmp, kCommandResponse_Result, 12, args),
       "02 00 07 5F 72 65 73 75 6C 74 00 40 28 00 00 00 00 00 00 05 02 00 01 73", 0, 12},
      {"_error", m_Interpreter->createCallResponseCommandMessge(kRtmp, kCommandResponse_Error, 1, nullptr),
       "02 00 06 5F 65 72 72 6F 72 00 3F F0 00 00 00 00 00 00 05", 0, 1},
      {"success becomes _error", m_Interpreter->createCallResponseCommandMessge(kRtmp, kCommandResponse_Success, 1, nullptr),
       "02 00 06 5F 65 72 72 6F 72 00 3F F0 00 00 00 00 00 00 05", 0, 1},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(c.message, nullptr);
    EXPECT_EQ(payloadOf(*c.message), hex(c.body));
    EXPECT_EQ(dynamic_cast<IRtmpMessage&>(*c.message).GetStreamId(), c.streamId);
    EXPECT_EQ(c.message->getTransactionId(), c.transactionId);
    EXPECT_EQ(c.message->getMessageType(), EMessageType::kMessageType_CommandAmf0);
  }
}

TEST_F(InterpreterTest, StreamMessagesAndMissingProviders) {
  auto media = m_Interpreter->createStreamMessgage(kRtmp, 3, EMessageType::kMessageType_Video, 1234, buffer(hex("17 01")));
  ASSERT_NE(media, nullptr);
  EXPECT_EQ(media->getMessageType(), EMessageType::kMessageType_Video);
  EXPECT_EQ(media->getMessageTime(), 1234u);
  EXPECT_EQ(payloadOf(*media), hex("17 01"));

  const EProtocolId none = EProtocolId::kProtocolId_Unknown;
  EXPECT_EQ(m_Interpreter->createCallCommandMessge(none, "f", nullptr, 0, true), nullptr);
  EXPECT_EQ(m_Interpreter->createConnectCommandMessge(none, "", "", 0, 0, "", kAmfEncodingType_Amf0, 0, 0, nullptr,
                                                      nullptr),
            nullptr);
  EXPECT_EQ(m_Interpreter->createStreamMessgage(none, 1, EMessageType::kMessageType_Audio, 0, nullptr), nullptr);
}

TEST_F(InterpreterTest, BuildersLogAtLevelFour) {
  struct Logger : NsCommon::ILogger {
    void logMessage(NsCommon::LogLevel level, const char*, int, const char* text) override {
      lines.push_back(std::to_string(level) + " " + text);
    }
    void logMessage(NsCommon::LogLevel l, const char* f, int n, const std::string& t) override { logMessage(l, f, n, t.c_str()); }
    std::vector<std::string> lines;
  };
  auto logger = std::make_shared<Logger>();
  NsCommon::setLogger(logger);
  const auto savedLevel = NsCommon::LoggerCfg::getLogLevel();
  m_Interpreter->createCloseStreamCommandMessge(kRtmp, 1);  // level 3: not written
  NsCommon::LoggerCfg::setLogLevel(4);
  m_Interpreter->createConnectCommandMessge(kRtmp, "", "", 0, 0, "", kAmfEncodingType_Amf0, 0, 0, nullptr, nullptr);
  m_Interpreter->createCallCommandMessge(kRtmp, "x", nullptr, 0, false);
  m_Interpreter->createDeleteStreamCommandMessge(kRtmp, 1);
  m_Interpreter->PushMessage(incoming(EMessageType::kMessageType_CommandAmf0, hex("02 00 02 6F 6B 00 00000000 00000000")));
  NsCommon::LoggerCfg::setLogLevel(savedLevel);
  NsCommon::setLogger(nullptr);
  EXPECT_EQ(logger->lines, (std::vector<std::string>{
                               "4 [Message Interpreter]: Creating command message 'connect'",
                               "4 [Message Interpreter]: Creating command message 'call'",
                               "4 [Message Interpreter]: Creating command message 'deletestream'",
                               "4 [Message Interpreter]: Received command name: ok",
                           }));
}

// ---------------------------------------------------------------------------------------------
// Incoming

Bytes command(const std::string& nameAndTxnHex, const std::string& rest = "") { return hex(nameAndTxnHex + " " + rest); }

const char* kResultTxn1 = "02 00 07 5F 72 65 73 75 6C 74 00 3F F0 00 00 00 00 00 00";

TEST_F(InterpreterTest, ResponsesReachTheirObserverOnce) {
  auto observer = std::make_shared<RecordingObserver>();
  auto connect = m_Interpreter->createConnectCommandMessge(kRtmp, "", "", 0, 0, "", kAmfEncodingType_Amf0, 0, 0,
                                                           nullptr, nullptr);
  EXPECT_EQ(m_Interpreter->RegisterMessageResponseHandler(connect.get(), observer), 1u);

  const Bytes result = command(kResultTxn1, "05 03 00 04 63 6F 64 65 02 00 01 78 00 00 09");
  m_Interpreter->PushMessage(incoming(EMessageType::kMessageType_CommandAmf0, result));
  m_Interpreter->PushMessage(incoming(EMessageType::kMessageType_CommandAmf0, result));
  ASSERT_EQ(observer->m_Results.size(), 1u);
  EXPECT_EQ(observer->m_Results[0].response, kCommandResponse_Result);
  // The observer gets the command object and the values after it.
  EXPECT_EQ(bytesOf(*observer->m_Results[0].values), hex("05 03 00 04 63 6F 64 65 02 00 01 78 00 00 09"));
  EXPECT_TRUE(m_Handler.m_Commands.empty());
}

TEST_F(InterpreterTest, ResponseKindsAndIds) {
  struct Case {
    const char* name;
    const char* bytes;
    unsigned registeredId;
    bool delivered;
    ECommandResponse response;
    bool values;
    EMessageType type = EMessageType::kMessageType_CommandAmf0;
  } cases[] = {
      {"_error", "02 00 06 5F 65 72 72 6F 72 00 40 00 00 00 00 00 00 00 05", 2, true, kCommandResponse_Error, true},
      {"_success", "02 00 08 5F 73 75 63 63 65 73 73 00 40 00 00 00 00 00 00 00", 2, true, kCommandResponse_Success, false},
      {"id 3.9 is 3", "02 00 07 5F 72 65 73 75 6C 74 00 40 0F 33 33 33 33 33 33", 3, true, kCommandResponse_Result, false},
      {"unknown id", "02 00 07 5F 72 65 73 75 6C 74 00 40 10 00 00 00 00 00 00", 3, false, kCommandResponse_Result, false},
      {"type 17 skips its first byte", "FF 02 00 07 5F 72 65 73 75 6C 74 00 40 00 00 00 00 00 00 00 05", 2, true,
       kCommandResponse_Result, true, EMessageType::kMessageType_CommandAmf3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingHandler handler;
    Interpreter interpreter(&handler);
    auto observer = std::make_shared<RecordingObserver>();
    auto call = IRtmpMessage::Create(nullptr, EMessageType::kMessageType_CommandAmf0, 0, 0);
    call->setTransactionId(c.registeredId);
    interpreter.RegisterMessageResponseHandler(call.get(), observer);
    interpreter.PushMessage(incoming(c.type, hex(c.bytes)));
    ASSERT_EQ(observer->m_Results.size(), c.delivered ? 1u : 0u);
    if (c.delivered) {
      EXPECT_EQ(observer->m_Results[0].response, c.response);
      EXPECT_EQ(observer->m_Results[0].values != nullptr, c.values);
    }
    EXPECT_TRUE(handler.m_Commands.empty());
  }
}

TEST_F(InterpreterTest, ReleasedObserversAreSkippedAndTheirIdsReused) {
  auto call = m_Interpreter->createCallCommandMessge(kRtmp, "f", nullptr, 0, true);  // id 2
  const Bytes response = hex("02 00 07 5F 72 65 73 75 6C 74 00 40 00 00 00 00 00 00 00");
  {
    auto gone = std::make_shared<RecordingObserver>();
    m_Interpreter->RegisterMessageResponseHandler(call.get(), gone);
  }
  m_Interpreter->PushMessage(incoming(EMessageType::kMessageType_CommandAmf0, response));
  auto observer = std::make_shared<RecordingObserver>();
  m_Interpreter->RegisterMessageResponseHandler(call.get(), observer);
  m_Interpreter->PushMessage(incoming(EMessageType::kMessageType_CommandAmf0, response));
  EXPECT_EQ(observer->m_Results.size(), 1u);
}

TEST_F(InterpreterTest, AnObserverMayRegisterTheNextCallWhileAnswered) {
  auto first = m_Interpreter->createCallCommandMessge(kRtmp, "f", nullptr, 0, true);  // id 2
  auto observer = std::make_shared<RecordingObserver>();
  std::unique_ptr<IMessage> next;
  observer->m_Then = [&] {
    if (next) return;
    next = m_Interpreter->createCallCommandMessge(kRtmp, "g", nullptr, 0, true);  // id 3
    m_Interpreter->RegisterMessageResponseHandler(next.get(), observer);
  };
  m_Interpreter->RegisterMessageResponseHandler(first.get(), observer);
  m_Interpreter->PushMessage(incoming(EMessageType::kMessageType_CommandAmf0, hex("02 00 07 5F 72 65 73 75 6C 74 00 40 00 00 00 00 00 00 00")));
  m_Interpreter->PushMessage(incoming(EMessageType::kMessageType_CommandAmf0, hex("02 00 07 5F 72 65 73 75 6C 74 00 40 08 00 00 00 00 00 00")));
  EXPECT_EQ(observer->m_Results.size(), 2u);
}

TEST_F(InterpreterTest, ServerCommandsReachTheHandler) {
  // "onStatus", id 0, null command object, the information object as argument.
  m_Interpreter->PushMessage(incoming(EMessageType::kMessageType_CommandAmf0,
                                      hex("02 00 08 6F 6E 53 74 61 74 75 73 00 00000000 00000000 05 "
                                          "03 00 04 63 6F 64 65 02 00 01 78 00 00 09")));
  // A name that differs from a response only in case is a command; this one has an object.
  m_Interpreter->PushMessage(incoming(EMessageType::kMessageType_CommandAmf0,
                                      hex("02 00 07 5F 52 65 73 75 6C 74 00 C0 00 00 00 00 00 00 00 "
                                          "03 00 01 61 01 01 00 00 09")));
  // Nothing after the id: no command object, no arguments.
  m_Interpreter->PushMessage(incoming(EMessageType::kMessageType_CommandAmf3,
                                      hex("00 02 00 05 63 6C 6F 73 65 00 00000000 00000000")));
  ASSERT_EQ(m_Handler.m_Commands.size(), 3u);
  auto onStatus = m_Handler.command(0);
  ASSERT_NE(onStatus, nullptr);
  EXPECT_EQ(onStatus->m_Name, "onStatus");
  EXPECT_EQ(onStatus->m_TransactionId, 0);
  EXPECT_EQ(onStatus->m_CommandObject, nullptr);
  ASSERT_NE(onStatus->m_Arguments, nullptr);
  EXPECT_EQ(bytesOf(*onStatus->m_Arguments), hex("03 00 04 63 6F 64 65 02 00 01 78 00 00 09"));

  auto upper = m_Handler.command(1);
  EXPECT_EQ(upper->m_Name, "_Result");
  EXPECT_EQ(upper->m_TransactionId, -2);
  ASSERT_NE(upper->m_CommandObject, nullptr);
  EXPECT_EQ(describeMembers(*upper->m_CommandObject), "a:true");
  EXPECT_EQ(upper->m_Arguments, nullptr);

  auto close = m_Handler.command(2);
  EXPECT_EQ(close->m_Name, "close");
  EXPECT_EQ(close->m_CommandObject, nullptr);
  EXPECT_EQ(close->m_Arguments, nullptr);
}

TEST_F(InterpreterTest, DataAndMediaArePassedOnWhole) {
  struct Case {
    EMessageType type;
    const char* payload;
    bool passed;
  } cases[] = {
      {EMessageType::kMessageType_Audio, "AF 01", true},
      {EMessageType::kMessageType_Video, "17 00", true},
      {EMessageType::kMessageType_DataAmf0, "02 00 01 61", true},
      {EMessageType::kMessageType_DataAmf3, "00 02 00 01 61", true},
      {EMessageType::kMessageType_DataAmf3, "01 02 00 01 61", false},
      {EMessageType::kMessageType_DataAmf3, "", false},
      {EMessageType::kMessageType_SetChunkSize, "00 00 10 00", false},
      {static_cast<EMessageType>(22), "00", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    RecordingHandler handler;
    Interpreter interpreter(&handler);
    interpreter.PushMessage(incoming(c.type, hex(c.payload)));
    ASSERT_EQ(handler.m_Data.size(), c.passed ? 1u : 0u);
    if (c.passed) {
      EXPECT_EQ(payloadOf(*handler.m_Data[0]), hex(c.payload));
    }
    EXPECT_TRUE(handler.m_Commands.empty());
  }
  // Without a handler data is dropped and responses still dispatched.
  Interpreter alone(nullptr);
  alone.PushMessage(incoming(EMessageType::kMessageType_Audio, hex("AF")));
  auto observer = std::make_shared<RecordingObserver>();
  auto call = alone.createCallCommandMessge(kRtmp, "f", nullptr, 0, true);
  alone.RegisterMessageResponseHandler(call.get(), observer);
  alone.PushMessage(incoming(EMessageType::kMessageType_CommandAmf0, hex("02 00 07 5F 72 65 73 75 6C 74 00 40 00 00 00 00 00 00 00")));
  alone.PushMessage(incoming(EMessageType::kMessageType_CommandAmf0, hex("02 00 01 66 00 00000000 00000000")));
  EXPECT_EQ(observer->m_Results.size(), 1u);
}

TEST_F(InterpreterTest, UnreadableCommandsAreDroppedWithTheirLogLine) {
  struct Logger : NsCommon::ILogger {
    void logMessage(NsCommon::LogLevel, const char*, int, const char* text) override { lines.emplace_back(text); }
    void logMessage(NsCommon::LogLevel l, const char* f, int n, const std::string& t) override { logMessage(l, f, n, t.c_str()); }
    std::vector<std::string> lines;
  };
  struct Case {
    const char* name;
    const char* bytes;
    const char* line;
  } cases[] = {
      {"empty", "", "[Interpreter]: Encountered amf deserialization error in PushMessage"},
      {"name is a number", "00 3F F0 00 00 00 00 00 00", "[Interpreter]: Encountered amf deserialization error in PushMessage"},
      {"name cut short", "02 00 09 61 62", "[Interpreter]: Encountered amf deserialization error in PushMessage"},
      {"no transaction id", "02 00 01 66", "[Interpreter]: Encountered error in amf deserialization in PushMessage"},
      {"id cut short", "02 00 01 66 00 3F F0", "[Interpreter]: Encountered error in amf deserialization in PushMessage"},
      {"command object is a string", "02 00 01 66 00 00000000 00000000 02 00 00",
       "[Interpreter]: Amf deserialization error encountered in PushMessage"},
      {"command object cut short", "02 00 01 66 00 00000000 00000000 03 00 01 61",
       "[Interpreter]: Amf deserialization error encountered in PushMessage"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto logger = std::make_shared<Logger>();
    NsCommon::setLogger(logger);
    RecordingHandler handler;
    Interpreter interpreter(&handler);
    interpreter.PushMessage(incoming(EMessageType::kMessageType_CommandAmf0, hex(c.bytes)));
    NsCommon::setLogger(nullptr);
    EXPECT_TRUE(handler.m_Commands.empty());
    ASSERT_FALSE(logger->lines.empty());
    EXPECT_EQ(logger->lines.back(), c.line);
  }
}

// Bodies captured from nginx-rtmp (see data/nginx/README.md).
TEST_F(InterpreterTest, ReadsWhatNginxWrites) {
  auto connected = std::make_shared<RecordingObserver>();
  auto connect = m_Interpreter->createConnectCommandMessge(kRtmp, "live", "", 0, 0, "", kAmfEncodingType_Amf0, 239, 1,
                                                           nullptr, nullptr);
  m_Interpreter->RegisterMessageResponseHandler(connect.get(), connected);
  auto created = std::make_shared<RecordingObserver>();
  auto createStream = m_Interpreter->createCallCommandMessge(kRtmp, "createStream", nullptr, 0, true);
  m_Interpreter->RegisterMessageResponseHandler(createStream.get(), created);

  m_Interpreter->PushMessage(incoming(EMessageType::kMessageType_CommandAmf0, testData("nginx/connect-result.bin")));
  m_Interpreter->PushMessage(incoming(EMessageType::kMessageType_CommandAmf0, testData("nginx/createstream-result.bin")));
  m_Interpreter->PushMessage(incoming(EMessageType::kMessageType_CommandAmf0, testData("nginx/publish-onstatus.bin"), 1));

  ASSERT_EQ(connected->m_Results.size(), 1u);
  EXPECT_EQ(describeBody(bytesOf(*connected->m_Results[0].values)),
            "{fmsVer:\"FMS/3,0,1,123\",capabilities:31},{level:\"status\",code:\"NetConnection.Connect.Success\","
            "description:\"Connection succeeded.\",objectEncoding:0}");
  ASSERT_EQ(created->m_Results.size(), 1u);
  EXPECT_EQ(describeBody(bytesOf(*created->m_Results[0].values)), "1");
  ASSERT_EQ(m_Handler.m_Commands.size(), 1u);
  auto onStatus = m_Handler.command(0);
  EXPECT_EQ(onStatus->m_Name, "onStatus");
  EXPECT_EQ(describeBody(bytesOf(*onStatus->m_Arguments)),
            "{level:\"status\",code:\"NetStream.Publish.Start\",description:\"Start publishing\"}");
}

// ---------------------------------------------------------------------------------------------
// Replies to server calls

TEST_F(InterpreterTest, RetValueRepliesOnTheChannel) {
  auto channel = std::make_shared<RecordingChannel>();
  RetValue reply(m_Interpreter, channel, 9);
  reply.setError("NetConnection.Call.Failed", "", "", "");
  auto* data = new std::byte[2]{std::byte{0x01}, std::byte{0x01}};
  reply.setResult(data, 2);
  reply.setResult(new std::byte[1], 0);  // nothing to reply with, and nothing leaks
  ASSERT_EQ(channel->m_Sent.size(), 3u);
  for (auto& [message, priority] : channel->m_Sent) {
    EXPECT_EQ(priority, EMessagePriority::kMessagePriority_Normal);
    EXPECT_EQ(message->getTransactionId(), 9u);
  }
  const Bytes error = payloadOf(*channel->m_Sent[0].first);
  ASSERT_GT(error.size(), 19u);
  EXPECT_EQ(Bytes(error.begin(), error.begin() + 20), hex("02 00 06 5F 65 72 72 6F 72 00 40 22 00 00 00 00 00 00 05 03"));
  EXPECT_EQ(describeBody(payloadOf(*channel->m_Sent[0].first)),
            "\"_error\",9,{code:\"NetConnection.Call.Failed\",level:\"\",description:\"\",details:\"\"}");
  EXPECT_EQ(payloadOf(*channel->m_Sent[1].first),
            hex("02 00 07 5F 72 65 73 75 6C 74 00 40 22 00 00 00 00 00 00 05 01 01"));
  EXPECT_EQ(payloadOf(*channel->m_Sent[2].first), hex("02 00 07 5F 72 65 73 75 6C 74 00 40 22 00 00 00 00 00 00 05"));
}

}  // namespace
