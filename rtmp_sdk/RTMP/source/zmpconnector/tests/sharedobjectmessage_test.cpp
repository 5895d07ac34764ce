#include <gtest/gtest.h>

#include "interpretertesthelpers.h"
#include "zmpcommon/logger.h"
#include "zmpconnector/interpreter.h"

using namespace zmp;

namespace {

using namespace amftest;
constexpr EProtocolId kRtmp = EProtocolId::kProtocolId_Rtmp;

std::shared_ptr<TSoProperties> props(std::initializer_list<std::pair<const std::string, std::shared_ptr<IByteBuffer>>> entries) {
  return std::make_shared<TSoProperties>(entries);
}

TSoEventDataUnit withProperties(std::shared_ptr<TSoProperties> properties) {
  return TSoEventDataUnit(std::move(properties), std::nullopt, std::nullopt);
}

class SharedObjectMessageTest : public ::testing::Test {
 protected:
  void SetUp() override { registerProtocols(); }

  Bytes encode(const ContainerCommand& command) {
    auto message = m_Interpreter->createContainerMessge(kRtmp, std::make_shared<ContainerCommand>(command));
    EXPECT_NE(message, nullptr);
    if (!message) return {};
    EXPECT_EQ(message->getMessageType(), EMessageType::kMessageType_SharedObjectAmf0);
    EXPECT_EQ(dynamic_cast<IRtmpMessage&>(*message).GetStreamId(), 0u);
    return payloadOf(*message);
  }

  std::shared_ptr<ContainerCommand> decode(const Bytes& body, EMessageType type = EMessageType::kMessageType_SharedObjectAmf0) {
    m_Handler.m_Commands.clear();
    m_Interpreter->PushMessage(incoming(type, body));
    return m_Handler.m_Commands.empty() ? nullptr : m_Handler.container(0);
  }

  RecordingHandler m_Handler;
  std::shared_ptr<Interpreter> m_Interpreter = std::make_shared<Interpreter>(&m_Handler);
};

TEST_F(SharedObjectMessageTest, EncodesEachSentEventKind) {
  const Bytes header = hex("00 03 73 6F 31 00 00 00 00 00 00 00 02 00 00 00 00");
  struct Case {
    const char* name;
    ESharedObjectEvent type;
    TSoEventDataUnit data;
    const char* event;
  } cases[] = {
      {"use", kSharedObjectEvent_Use, {}, "01 00 00 00 00"},
      {"use ignores data", kSharedObjectEvent_Use, withProperties(props({{"a", buffer(hex("05"))}})), "01 00 00 00 00"},
      {"release", kSharedObjectEvent_Release, {}, "02 00 00 00 00"},
      {"request change in name order", kSharedObjectEvent_RequestChange,
       withProperties(props({{"b", buffer(hex("01 01"))}, {"a", buffer(hex("00 3F F0 00 00 00 00 00 00"))}})),
       "03 00 00 00 11 00 01 61 00 3F F0 00 00 00 00 00 00 00 01 62 01 01"},
      {"request change of nothing", kSharedObjectEvent_RequestChange, withProperties(props({})), "03 00 00 00 00"},
      {"request remove", kSharedObjectEvent_RequestRemove, withProperties(props({{"x", nullptr}})),
       "0A 00 00 00 03 00 01 78"},
      {"request remove without properties", kSharedObjectEvent_RequestRemove, {}, "0A 00 00 00 00"},
      {"send without arguments", kSharedObjectEvent_SendMsg, withProperties(props({{"m", nullptr}})),
       "06 00 00 00 04 02 00 01 6D"},
      {"send with arguments", kSharedObjectEvent_SendMsg, withProperties(props({{"m", buffer(hex("02 00 01 61 05"))}})),
       "06 00 00 00 09 02 00 01 6D 02 00 01 61 05"},
      {"success", kSharedObjectEvent_Success, TSoEventDataUnit(std::nullopt, std::string("p"), std::nullopt),
       "05 00 00 00 03 00 01 70"},
      {"success without a code", kSharedObjectEvent_Success, {}, "05 00 00 00 02 00 00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ContainerCommand command("so1", 0, 2, 0);
    command.m_Events.emplace_back(c.type, c.data);
    Bytes expected = header;
    const Bytes event = hex(c.event);
    expected.insert(expected.end(), event.begin(), event.end());
    EXPECT_EQ(encode(command), expected);
  }
  // The use of "so1" with version 0 and flags 2 is 22 bytes in all.
  ContainerCommand use("so1", 0, 2, 0);
  use.m_Events.emplace_back(kSharedObjectEvent_Use, TSoEventDataUnit{});
  EXPECT_EQ(encode(use).size(), 22u);
  // Several events back to back, header words as given.
  ContainerCommand many("", 7, 0, 0xABCDEF01);
  many.m_Events.emplace_back(kSharedObjectEvent_Use, TSoEventDataUnit{});
  many.m_Events.emplace_back(kSharedObjectEvent_Clear, TSoEventDataUnit{});
  EXPECT_EQ(encode(many), hex("00 00 00 00 00 07 00 00 00 00 AB CD EF 01 01 00 00 00 00 08 00 00 00 00"));
}

TEST_F(SharedObjectMessageTest, DecodesWhatItEncodes) {
  ContainerCommand command("room/chat", 12, ContainerCommand::kPersistentFlag, 0);
  command.m_Events.emplace_back(kSharedObjectEvent_RequestChange,
                                withProperties(props({{"x", buffer(hex("02 00 02 68 69"))}, {"y", buffer(hex("05"))}})));
  command.m_Events.emplace_back(kSharedObjectEvent_SendMsg, withProperties(props({{"ping", buffer(hex("00 40 00 00 00 00 00 00 00"))}})));
  command.m_Events.emplace_back(kSharedObjectEvent_RequestRemove, withProperties(props({{"z", nullptr}})));
  const Bytes body = encode(command);

  for (EMessageType type : {EMessageType::kMessageType_SharedObjectAmf0, EMessageType::kMessageType_SharedObjectAmf3}) {
    SCOPED_TRACE(static_cast<int>(type));
    Bytes input = body;
    if (type == EMessageType::kMessageType_SharedObjectAmf3) input.insert(input.begin(), 0x00);
    auto back = decode(input, type);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->m_Name, "room/chat");
    EXPECT_EQ(back->m_Version, 12u);
    EXPECT_EQ(back->m_Flags, 2u);
    ASSERT_EQ(back->m_Events.size(), 3u);
    const auto& change = *back->m_Events[0].second.m_Properties.value();
    EXPECT_EQ(back->m_Events[0].first, kSharedObjectEvent_RequestChange);
    EXPECT_EQ(bytesOf(*change.at("x")), hex("02 00 02 68 69"));
    EXPECT_EQ(bytesOf(*change.at("y")), hex("05"));
    const auto& send = *back->m_Events[1].second.m_Properties.value();
    EXPECT_EQ(bytesOf(*send.at("ping")), hex("00 40 00 00 00 00 00 00 00"));
    const auto& removed = *back->m_Events[2].second.m_Properties.value();
    ASSERT_EQ(removed.count("z"), 1u);
    EXPECT_EQ(removed.at("z"), nullptr);
  }
  // A type-16 body whose first byte is not 0 is dropped.
  Bytes bad = body;
  bad.insert(bad.begin(), 0x01);
  EXPECT_EQ(decode(bad, EMessageType::kMessageType_SharedObjectAmf3), nullptr);
}

TEST_F(SharedObjectMessageTest, DecodesReceivedEvents) {
  const std::string header = "00 01 73 00 00 00 01 00 00 00 00 00 00 00 00 ";
  // Status: code and level; rest of the payload ignored.
  auto status = decode(hex(header + "07 00 00 00 0A 00 02 63 31 00 02 6C 31 FF FF"));
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->m_Events[0].second.getStatusCode(), "c1");
  EXPECT_EQ(status->m_Events[0].second.getStatusLevel(), "l1");
  // Success: the property name as code; no level.
  auto success = decode(hex(header + "05 00 00 00 03 00 01 70"));
  ASSERT_NE(success, nullptr);
  EXPECT_EQ(success->m_Events[0].second.getStatusCode(), "p");
  EXPECT_EQ(success->m_Events[0].second.getStatusLevel(), "");
  // Payload length 0: no data, whatever the type.
  auto empty = decode(hex(header + "04 00 00 00 00 07 00 00 00 00 0B 00 00 00 00"));
  ASSERT_NE(empty, nullptr);
  ASSERT_EQ(empty->m_Events.size(), 3u);
  for (const auto& [type, data] : empty->m_Events) {
    EXPECT_FALSE(data.m_Properties.has_value());
    EXPECT_FALSE(data.m_Code.has_value());
    EXPECT_FALSE(data.m_Level.has_value());
  }
  // Change: the last name has no value bytes; a repeated name keeps the later value.
  auto change = decode(hex(header + "04 00 00 00 14 00 01 61 01 00 00 01 61 01 01 00 01 62 03 00 00 09 00 01 63"));
  ASSERT_NE(change, nullptr);
  const auto& properties = *change->m_Events[0].second.m_Properties.value();
  ASSERT_EQ(properties.size(), 3u);
  EXPECT_EQ(bytesOf(*properties.at("a")), hex("01 01"));
  EXPECT_EQ(bytesOf(*properties.at("b")), hex("03 00 00 09"));
  EXPECT_EQ(properties.at("c"), nullptr);
  // A type code outside the table is read as a property list.
  auto unknown = decode(hex(header + "2A 00 00 00 03 00 01 71"));
  ASSERT_NE(unknown, nullptr);
  EXPECT_EQ(unknown->m_Events[0].first, 42);
  // A message with no events at all.
  auto bare = decode(hex(header));
  ASSERT_NE(bare, nullptr);
  EXPECT_TRUE(bare->m_Events.empty());
}

TEST_F(SharedObjectMessageTest, UnreadableMessagesAreDroppedWhole) {
  struct Logger : NsCommon::ILogger {
    void logMessage(NsCommon::LogLevel, const char*, int, const char* text) override { lines.emplace_back(text); }
    void logMessage(NsCommon::LogLevel l, const char* f, int n, const std::string& t) override { logMessage(l, f, n, t.c_str()); }
    std::vector<std::string> lines;
  };
  const std::string header = "00 01 73 00 00 00 01 00 00 00 00 00 00 00 00 ";
  const std::string use = "01 00 00 00 00 ";
  struct Case {
    const char* name;
    std::string bytes;
    const char* line;
  } cases[] = {
      {"name cut short", "00 05 73", "[Interpreter]: Encountered amf deserialization error in PushMessage while reading slot name"},
      {"header cut short", "00 01 73 00 00 00 01 00",
       "[Interpreter]: Encountered amf deserialization error in PushMessage while reading the header"},
      {"second payload too long", header + use + "04 00 00 00 09 00 01 61 05",
       "[Interpreter]: Encountered amf deserialization error in PushMessage while reading an event"},
      {"event header cut short", header + use + "04 00 00",
       "[Interpreter]: Encountered amf deserialization error in PushMessage while reading an event"},
      {"success name past its payload", header + "05 00 00 00 02 00 05",
       "[Interpreter]: Encountered amf deserialization error in PushMessage while parsing propName in "
       "ESharedObjectEvent::kSharedObjectEvent_Success"},
      {"send without a method string", header + "06 00 00 00 03 00 01 6D",
       "[Interpreter]: Encountered amf deserialization error in PushMessage while parsing methodName in "
       "ESharedObjectEvent::kSharedObjectEvent_SendMsg"},
      {"status without a code", header + "07 00 00 00 01 00",
       "[Interpreter]: Encountered amf deserialization error in PushMessage while parsing code in "
       "ESharedObjectEvent::kSharedObjectEvent_Status"},
      {"status without a level", header + "07 00 00 00 04 00 01 63 00",
       "[Interpreter]: Encountered amf deserialization error in PushMessage while parsing level in "
       "ESharedObjectEvent::kSharedObjectEvent_Status"},
      {"property name past its payload", header + "04 00 00 00 03 00 04 61",
       "[Interpreter]: Encountered amf deserialization error in PushMessage while parsing propName in the default case"},
      {"property value unsupported", header + "04 00 00 00 04 00 01 61 0D",
       "[Interpreter]: Encountered amf deserialization error in PushMessage while parsing propValue in the default case"},
      {"property value past its payload", header + "04 00 00 00 05 00 01 61 02 00 " + "01 61",
       "[Interpreter]: Encountered amf deserialization error in PushMessage while parsing propValue in the default case"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto logger = std::make_shared<Logger>();
    NsCommon::setLogger(logger);
    EXPECT_EQ(decode(hex(c.bytes)), nullptr);
    NsCommon::setLogger(nullptr);
    ASSERT_FALSE(logger->lines.empty());
    EXPECT_EQ(logger->lines.back(), c.line);
  }
}

TEST_F(SharedObjectMessageTest, NoHandlerNoDelivery) {
  Interpreter alone(nullptr);
  alone.PushMessage(incoming(EMessageType::kMessageType_SharedObjectAmf0, hex("00 01 73 00 00 00 01 00 00 00 00 00 00 00 00")));
  SUCCEED();
}

TEST(SharedObjectMessageDeathTest, StatusEventsCanNotBeSent) {
  registerProtocols();
  Interpreter interpreter(nullptr);
  auto command = std::make_shared<ContainerCommand>("so", 0, 0, 0);
  command->m_Events.emplace_back(kSharedObjectEvent_Status, TSoEventDataUnit{});
  EXPECT_DEATH(interpreter.createContainerMessge(kRtmp, command), "Shared-object event is not encodable");
}

}  // namespace
