// Command messages built by the library, sent to nginx-rtmp, and nginx's answers read back by
// the library: nginx must accept our connect object and publish arguments, and we must read
// its "_result" and "onStatus" values.
//
// With QUENTH_CAPTURE_AMF_DIR set, the bodies of nginx's commands are also written there
// (that is how the unit tests' data/nginx files were made).

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>

#include "rtmptestclient.h"
#include "testpeers/nginxrtmpserver.h"
#include "testpeers/peerstatus.h"
#include "zmpconnector/amf.h"
#include "zmpconnector/interpreter.h"
#include "zmpconnector/rtmpprotocolcomponentprovider.h"
#include "zmpconnector/zmpconnectorutilities.h"
#include "zmpcore/protocolmanager.h"

using namespace zmp;

namespace {

using namespace std::chrono_literals;
using amfintegration::RtmpTestClient;
using amfintegration::RtmpTestMessage;
using quenth::testpeers::NginxRtmpServer;

constexpr EProtocolId kRtmp = EProtocolId::kProtocolId_Rtmp;
constexpr auto kTimeout = 10s;

class Handler : public IMessageHandler {
 public:
  void OnCommand(std::shared_ptr<IInterface>&& command) override {
    if (auto format = std::dynamic_pointer_cast<CommandFormat>(command)) m_Commands.push_back(format);
  }
  void OnData(std::unique_ptr<IMessage>&&) override {}
  std::vector<std::shared_ptr<CommandFormat>> m_Commands;
};

class Observer : public IResultObserver {
 public:
  void OnResult(ECommandResponse response, std::shared_ptr<IByteBuffer>&& values) override {
    m_Response = response;
    m_Values = std::move(values);
    m_Answered = true;
  }
  bool m_Answered = false;
  ECommandResponse m_Response = kCommandResponse_Error;
  std::shared_ptr<IByteBuffer> m_Values;
};

std::string bytesOf(const IByteBuffer& buffer) {
  std::string out(buffer.Size(), '\0');
  if (!out.empty()) buffer.CopyTo(reinterpret_cast<std::byte*>(out.data()), buffer.Size());
  return out;
}

std::shared_ptr<IByteBuffer> bufferOf(const std::string& bytes) {
  auto buffer = IByteBuffer::Create(static_cast<unsigned>(bytes.size()), nullptr);
  if (!bytes.empty()) buffer->CopyFrom(reinterpret_cast<const std::byte*>(bytes.data()), static_cast<unsigned>(bytes.size()));
  return buffer;
}

// The string members of an object by name (the last one of a name wins).
std::map<std::string, std::string> textsOf(const std::shared_ptr<IPropertyValue>& value) {
  std::map<std::string, std::string> texts;
  if (!value || value->Type() != kPropertyType_UserDefined) return texts;
  for (const auto& [name, member] : *property_cast<std::shared_ptr<TNamedValueList>>(value)) {
    if (member && member->Type() == kPropertyType_String) texts[name] = property_cast<std::string>(member);
    if (member && member->Type() == kPropertyType_Double) texts[name] = std::to_string(property_cast<int>(member));
  }
  return texts;
}

class NginxAmfTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QUENTH_START_PEER(m_Server.Start());
    if (ProtocolManager::GetSupportedProtocols().empty()) RegisterRtmpProtocols();
    ASSERT_TRUE(m_Client.Connect(m_Server.Port(), kTimeout));
    m_Interpreters[0] = m_Connection;
  }

  void Send(std::unique_ptr<IMessage> message) {
    ASSERT_NE(message, nullptr);
    RtmpTestMessage out;
    out.type = static_cast<std::uint8_t>(message->getMessageType());
    out.streamId = dynamic_cast<IRtmpMessage&>(*message).GetStreamId();
    out.body = bytesOf(*message->getBuffer());
    ASSERT_TRUE(m_Client.Send(out, kTimeout));
  }

  // Hands the server's messages to the Interpreter of their stream until `done` holds.
  bool PumpUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + kTimeout;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      auto message = m_Client.Receive(kTimeout);
      if (!message) return false;
      if (message->type < 8) continue;  // protocol and user control
      Capture(*message);
      auto interpreter = m_Interpreters.find(message->streamId);
      if (interpreter == m_Interpreters.end()) continue;
      interpreter->second->PushMessage(IRtmpMessage::Create(bufferOf(message->body),
                                                            static_cast<EMessageType>(message->type),
                                                            message->streamId, message->timestamp));
    }
    return true;
  }

  void Capture(const RtmpTestMessage& message) {
    const char* folder = std::getenv("QUENTH_CAPTURE_AMF_DIR");
    if (!folder || message.type != 20) return;
    std::string name;
    std::uint32_t used = 0;
    auto body = bufferOf(message.body);
    used = NsZmpConnector::NsAmf::amfDeserialize(body.get(), name, true);
    if (used == NsZmpConnector::NsAmf::kAmfError) name = "unreadable";
    std::ofstream(std::string(folder) + "/nginx-" + name + "-" + std::to_string(m_Captured++) + ".bin",
                  std::ios::binary)
        << message.body;
  }

  std::shared_ptr<TValueList> ConnectWith(EAmfEncodingType encoding) {
    auto observer = std::make_shared<Observer>();
    auto connect = m_Connection->createConnectCommandMessge(kRtmp, "live", m_Server.Url("live"), 3575, 252, "",
                                                            encoding, 239, 1, nullptr, nullptr);
    m_Connection->RegisterMessageResponseHandler(connect.get(), observer);
    Send(std::move(connect));
    EXPECT_TRUE(PumpUntil([&] { return observer->m_Answered; }));
    EXPECT_EQ(observer->m_Response, kCommandResponse_Result);
    return NsZmpConnector::NsAmf::getDeserializedUserArguments(observer->m_Values);
  }

  NginxRtmpServer m_Server;
  RtmpTestClient m_Client;
  Handler m_ConnectionHandler;
  std::shared_ptr<Interpreter> m_Connection = std::make_shared<Interpreter>(&m_ConnectionHandler);
  std::map<std::uint32_t, std::shared_ptr<Interpreter>> m_Interpreters;
  int m_Captured = 0;
};

TEST_F(NginxAmfTest, ConnectIsAcceptedAndItsResultRead) {
  for (EAmfEncodingType encoding : {kAmfEncodingType_Amf0}) {
    auto values = ConnectWith(encoding);
    ASSERT_NE(values, nullptr);
    // The properties object, then the information object.
    ASSERT_EQ(values->size(), 2u);
    auto properties = textsOf((*values)[0]);
    EXPECT_FALSE(properties["fmsVer"].empty());
    EXPECT_EQ(properties["capabilities"], "31");
    auto info = textsOf((*values)[1]);
    EXPECT_EQ(info["level"], "status");
    EXPECT_EQ(info["code"], "NetConnection.Connect.Success");
    EXPECT_EQ(info["description"], "Connection succeeded.");
    // nginx read our object: it answers with the encoding we asked for.
    EXPECT_EQ(info["objectEncoding"], "0");
  }
}

TEST_F(NginxAmfTest, ConnectWithAmf3EncodingIsEchoed) {
  auto values = ConnectWith(kAmfEncodingType_Amf3);
  ASSERT_NE(values, nullptr);
  ASSERT_EQ(values->size(), 2u);
  EXPECT_EQ(textsOf((*values)[1])["objectEncoding"], "3");
}

TEST_F(NginxAmfTest, CreateStreamAndPublishGetTheirAnswers) {
  ASSERT_NE(ConnectWith(kAmfEncodingType_Amf0), nullptr);

  auto created = std::make_shared<Observer>();
  auto createStream = m_Connection->createCallCommandMessge(kRtmp, "createStream", nullptr, 0, true);
  EXPECT_EQ(createStream->getTransactionId(), 2u);
  m_Connection->RegisterMessageResponseHandler(createStream.get(), created);
  Send(std::move(createStream));
  ASSERT_TRUE(PumpUntil([&] { return created->m_Answered; }));
  ASSERT_EQ(created->m_Response, kCommandResponse_Result);
  auto result = NsZmpConnector::NsAmf::getDeserializedUserArguments(created->m_Values);
  ASSERT_NE(result, nullptr);
  ASSERT_EQ(result->size(), 1u);  // the null command object is dropped, the stream id stays
  const int streamId = property_cast<int>((*result)[0]);
  ASSERT_GT(streamId, 0);

  Handler streamHandler;
  auto stream = std::make_shared<Interpreter>(&streamHandler);
  m_Interpreters[static_cast<std::uint32_t>(streamId)] = stream;
  auto arguments = NsZmpConnector::NsAmf::getSerializedUserArguments(std::make_shared<TValueList>(
      TValueList{PropertyValue<std::string>::Create("cam1"), PropertyValue<std::string>::Create("live")}));
  Send(stream->createPublishCommandMessge(kRtmp, static_cast<std::uint32_t>(streamId), arguments));
  ASSERT_TRUE(PumpUntil([&] { return !streamHandler.m_Commands.empty(); }));

  const auto& onStatus = streamHandler.m_Commands.front();
  EXPECT_EQ(onStatus->m_Name, "onStatus");
  EXPECT_EQ(onStatus->m_TransactionId, 0);
  auto info = NsZmpConnector::NsAmf::getDeserializedUserArguments(onStatus->m_Arguments);
  ASSERT_NE(info, nullptr);
  ASSERT_EQ(info->size(), 1u);
  auto texts = textsOf((*info)[0]);
  EXPECT_EQ(texts["level"], "status");
  EXPECT_EQ(texts["code"], "NetStream.Publish.Start");

  Send(stream->createCloseStreamCommandMessge(kRtmp, static_cast<std::uint32_t>(streamId)));
  Send(stream->createDeleteStreamCommandMessge(kRtmp, static_cast<std::uint32_t>(streamId)));
}

}  // namespace
