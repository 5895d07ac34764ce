#pragma once

// Doubles for the owner of an Interpreter, a result observer and a channel, and a message
// maker for incoming messages.

#include <map>
#include <mutex>
#include <vector>

#include "amftesthelpers.h"
#include "zmpcore/ichannel.h"
#include "zmpcore/protocolmanager.h"
#include "zmpconnector/interpreter.h"
#include "zmpconnector/rtmpprotocolcomponentprovider.h"

using namespace zmp;

namespace amftest {

inline void registerProtocols() {
  if (ProtocolManager::GetSupportedProtocols().empty()) RegisterRtmpProtocols();
}

inline std::unique_ptr<IMessage> incoming(EMessageType type, const Bytes& payload, unsigned streamId = 0) {
  return IRtmpMessage::Create(buffer(payload), type, streamId, 0);
}

class RecordingHandler : public IMessageHandler {
 public:
  void OnCommand(std::shared_ptr<IInterface>&& command) override { m_Commands.push_back(std::move(command)); }
  void OnData(std::unique_ptr<IMessage>&& message) override { m_Data.push_back(std::move(message)); }

  std::shared_ptr<CommandFormat> command(std::size_t i) const {
    return std::dynamic_pointer_cast<CommandFormat>(m_Commands.at(i));
  }
  std::shared_ptr<ContainerCommand> container(std::size_t i) const {
    return std::dynamic_pointer_cast<ContainerCommand>(m_Commands.at(i));
  }

  std::vector<std::shared_ptr<IInterface>> m_Commands;
  std::vector<std::unique_ptr<IMessage>> m_Data;
};

class RecordingObserver : public IResultObserver {
 public:
  struct Result {
    ECommandResponse response;
    std::shared_ptr<IByteBuffer> values;
  };
  void OnResult(ECommandResponse response, std::shared_ptr<IByteBuffer>&& values) override {
    m_Results.push_back({response, std::move(values)});
    if (m_Then) m_Then();
  }
  std::vector<Result> m_Results;
  std::function<void()> m_Then;
};

class RecordingChannel : public IChannel {
 public:
  void ListenConnections(EProtocolId) override {}
  void SetOutputBufferSize(unsigned, EWriteBufferType) override {}
  unsigned GetOutputBufferSize(EWriteBufferType) const override { return 0; }
  bool SetSendTimeout(std::chrono::milliseconds) override { return false; }
  bool SetKeepAliveTimeout(std::chrono::milliseconds) override { return false; }
  bool Connect(const Url&, std::string, std::string, std::string, int, bool) override { return false; }
  void SendMessage(std::unique_ptr<IMessage> message, EMessagePriority priority) override {
    m_Sent.emplace_back(std::move(message), priority);
  }
  void Close(bool) override {}
  void SetMessageSink(IMessageSink*) override {}
  EProtocolId ProtocolId() const override { return m_Protocol; }
  std::unique_ptr<ISubChannel> CreateSubChannel() override { return nullptr; }
  void DestroySubChannel(std::shared_ptr<ISubChannel>) override {}
  void IssueProtocolRequest(EUserControlEventType) override {}

  EProtocolId m_Protocol = EProtocolId::kProtocolId_Rtmp;
  std::vector<std::pair<std::unique_ptr<IMessage>, EMessagePriority>> m_Sent;
};

inline Bytes payloadOf(const IMessage& message) {
  auto body = message.getBuffer();
  return body ? bytesOf(*body) : Bytes{};
}

}  // namespace amftest
