// Input: records of [target byte][type byte][2-byte big-endian length][payload]. The target
// chooses the receiver: 0 a stream (message of the given type through its interpreter), 1 the
// stream's createStream answer (type 0 error, 1 result, 2 success), 2 the connection's connect
// answer, 3 the connection's commands and shared-object messages (through an interpreter),
// 4 a client shared object's messages (type 16 or 19, through an interpreter).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "zmpconnector/clientsharedobject.h"
#include "zmpconnector/inetconnection.h"
#include "zmpconnector/interpreter.h"
#include "zmpconnector/netconnection.h"
#include "zmpconnector/netstream.h"

using namespace zmp;

namespace {

class NullSubChannel : public ISubChannel {
 public:
  void SendMessage(std::unique_ptr<IMessage>, EMessagePriority) override {}
  void SetMessageSink(IMessageSink* sink) override { m_Sink = sink; }
  unsigned GetQueueLength() const override { return 0; }
  unsigned GetQueueLength(EMessagePriority) const override { return 0; }
  void SetId(unsigned id) override { m_Id = id; }
  unsigned Id() const override { return m_Id; }
  void Close() override {}
  EProtocolId ProtocolId() const override { return EProtocolId::kProtocolId_Rtmp; }
  void IssueProtocolRequest(EUserControlEventType) override {}
  void IssueSetBufferLength(unsigned) override {}
  void clearPendingMessages() override {}
  IMessageSink* m_Sink = nullptr;
  unsigned m_Id = 0;
};

class QuietStreamSink : public INetStreamSink {
 public:
  void onStatus(INetStream*, std::string_view, std::string_view, std::string_view, std::string_view) override {}
  void onData(INetStream*, std::string_view, std::shared_ptr<IByteBuffer>) override {}
  void onMessage(INetStream*, TStreamTime, EMessageType, std::shared_ptr<IByteBuffer>) override {}
  // The rest keep their default bodies, which throw: the stream must survive that too.
};

class QuietConnectionSink : public INetConnectionSink {};
class QuietObjectSink : public ISharedObjectSink {
 public:
  using ISharedObjectSink::onSync;
  void onSync(std::shared_ptr<TSyncInfoList>) override {}
};

// Hands shared-object messages to one client object, as the connection does.
class ObjectRouter : public IMessageHandler {
 public:
  explicit ObjectRouter(std::shared_ptr<ClientSharedObject> object) : m_Object(std::move(object)) {}
  void OnCommand(std::shared_ptr<IInterface>&& command) override {
    if (auto container = std::dynamic_pointer_cast<ContainerCommand>(command)) m_Object->OnMessage(std::move(container));
  }
  void OnData(std::unique_ptr<IMessage>&&) override {}

 private:
  std::shared_ptr<ClientSharedObject> m_Object;
};

std::shared_ptr<IByteBuffer> Bytes(const std::uint8_t* data, std::size_t size) {
  auto buffer = IByteBuffer::Create(static_cast<unsigned>(size), nullptr);
  if (size != 0) buffer->CopyFrom(reinterpret_cast<const std::byte*>(data), static_cast<unsigned>(size));
  return buffer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static QuietConnectionSink connectionSink;
  static auto keep = createNetConnection(nullptr, kAmfEncodingType_Amf0);  // registers the protocols

  auto streamSink = std::make_shared<QuietStreamSink>();
  auto subChannel = std::make_unique<NullSubChannel>();
  NullSubChannel* raw = subChannel.get();
  auto stream = NetStream::Create(std::move(subChannel), streamSink, false, nullptr);
  auto handle = createNetConnection(&connectionSink, kAmfEncodingType_Amf3);
  auto* connection = dynamic_cast<NetConnection*>(handle.get());
  if (!connection) return 0;
  Interpreter connectionInterpreter(connection);
  auto object = std::make_shared<ClientSharedObject>("so", INetConnection::kStorageType_Persistent,
                                                     std::make_shared<QuietObjectSink>(), nullptr);
  ObjectRouter router(object);
  Interpreter objectInterpreter(&router);

  std::size_t at = 0;
  while (at + 4 <= size) {
    const std::uint8_t target = data[at] % 5;
    const std::uint8_t type = data[at + 1];
    std::size_t length = (static_cast<std::size_t>(data[at + 2]) << 8) | data[at + 3];
    at += 4;
    if (length > size - at) length = size - at;
    auto payload = Bytes(data + at, length);
    at += length;
    switch (target) {
      case 0:
        if (raw->m_Sink) raw->m_Sink->PushMessage(IRtmpMessage::Create(std::move(payload), static_cast<EMessageType>(type), 1, 0));
        break;
      case 1:
        stream->OnResult(static_cast<ECommandResponse>(type % 3), std::move(payload));
        break;
      case 2:
        connection->OnResult(static_cast<ECommandResponse>(type % 3), std::move(payload));
        break;
      case 3:
        connectionInterpreter.PushMessage(IRtmpMessage::Create(std::move(payload), static_cast<EMessageType>(type), 0, 0));
        break;
      case 4:
        objectInterpreter.PushMessage(IRtmpMessage::Create(
            std::move(payload), type % 2 ? EMessageType::kMessageType_SharedObjectAmf0 : EMessageType::kMessageType_SharedObjectAmf3,
            0, 0));
        break;
    }
  }
  // Local operations on whatever state the messages left.
  object->setProperty("k", Bytes(data, size < 16 ? size : 16));
  stream->pause(true);
  return 0;
}
