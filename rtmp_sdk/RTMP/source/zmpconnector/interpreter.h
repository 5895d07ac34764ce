#pragma once

// Builds the command and shared-object messages of one owner (connection, stream or client
// shared object) and parses the messages that arrive for it. The builders only build: the
// owner sends with a priority of its own. Incoming messages are parsed on the thread that
// delivers them; responses go to the observer registered for their transaction id.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zmpcommon/bytebuffer.h"
#include "zmpcore/imessage.h"
#include "zmpconnector/amfencodingtype.h"
#include "zmpconnector/commandformat.h"
#include "zmpconnector/propertyvalue.h"
#include "zmpnetworkio/protocolid.h"

namespace zmp {

enum ECommandResponse : std::int32_t {
  kCommandResponse_Error = 0,    // "_error"
  kCommandResponse_Result = 1,   // "_result"
  kCommandResponse_Success = 2,  // "_success"
};

// Receives the response to one call.
class IResultObserver : public virtual IInterface {
 public:
  virtual void OnResult(ECommandResponse response, std::shared_ptr<IByteBuffer>&& values) = 0;
};

// The owner of an Interpreter.
class IMessageHandler : public virtual IInterface {
 public:
  // A CommandFormat (server command) or a ContainerCommand (shared-object message).
  virtual void OnCommand(std::shared_ptr<IInterface>&& command) = 0;
  // Audio, video and data messages, unparsed.
  virtual void OnData(std::unique_ptr<IMessage>&& message) = 0;
  // A shared-object message's body as it came (type 16 with its leading byte), before it is
  // parsed; true when the handler took it.
  virtual bool OnContainerBytes(EMessageType /*type*/, const std::shared_ptr<IByteBuffer>& /*body*/) { return false; }
};

class Interpreter : public IMessageSink, public std::enable_shared_from_this<Interpreter> {
 public:
  using TExtraProperties = std::vector<std::pair<std::string, std::shared_ptr<IPropertyValue>>>;

  explicit Interpreter(IMessageHandler* handler);

  std::shared_ptr<IInterface> sharedPtr() override { return weak_from_this().lock(); }

  // Incoming side. Takes the message over.
  void PushMessage(std::unique_ptr<IMessage> message) override;
  // Stores the observer (weakly) under the transaction id recorded in the message, replacing
  // an earlier one; returns the id. Register before sending.
  std::uint32_t RegisterMessageResponseHandler(IMessage* message, std::shared_ptr<IResultObserver> observer);
  // Delivers one response, at most once, to the observer of its id.
  void DispatchTxResponse(ECommandResponse response, std::uint32_t transactionId, std::shared_ptr<IByteBuffer> values);

  // Outgoing side. Each returns an empty pointer when the protocol has no provider.
  std::unique_ptr<IMessage> createConnectCommandMessge(EProtocolId protocol, const std::string& app,
                                                       const std::string& tcUrl, int audioCodecs, int videoCodecs,
                                                       const std::string& dwzUrl, EAmfEncodingType encoding,
                                                       int capabilities, int videoFunction,
                                                       std::shared_ptr<TExtraProperties> extraProperties,
                                                       std::shared_ptr<IByteBuffer> arguments);
  std::unique_ptr<IMessage> createCallCommandMessge(EProtocolId protocol, std::string_view name,
                                                    std::shared_ptr<IByteBuffer> arguments, std::uint32_t streamId,
                                                    bool expectsResponse);
  std::unique_ptr<IMessage> createCallResponseCommandMessge(EProtocolId protocol, ECommandResponse response,
                                                            std::uint32_t transactionId,
                                                            std::shared_ptr<IByteBuffer> result);
  std::unique_ptr<IMessage> createPlayCommandMessge(EProtocolId protocol, std::uint32_t streamId,
                                                    std::shared_ptr<IByteBuffer> arguments);
  std::unique_ptr<IMessage> createPublishCommandMessge(EProtocolId protocol, std::uint32_t streamId,
                                                       std::shared_ptr<IByteBuffer> arguments);
  std::unique_ptr<IMessage> createPauseCommandMessge(EProtocolId protocol, std::uint32_t streamId,
                                                     std::shared_ptr<IByteBuffer> arguments);
  std::unique_ptr<IMessage> createSeekCommandMessge(EProtocolId protocol, std::uint32_t streamId,
                                                    std::shared_ptr<IByteBuffer> arguments);
  std::unique_ptr<IMessage> createCloseStreamCommandMessge(EProtocolId protocol, std::uint32_t streamId);
  std::unique_ptr<IMessage> createDeleteStreamCommandMessge(EProtocolId protocol, std::uint32_t streamId);
  std::unique_ptr<IMessage> createReceiveCommandMessge(EProtocolId protocol, std::uint32_t streamId,
                                                       std::string_view name, std::shared_ptr<IByteBuffer> arguments);
  // No encoding: the body becomes the payload of a message of the given type.
  std::unique_ptr<IMessage> createStreamMessgage(EProtocolId protocol, std::uint32_t streamId, EMessageType type,
                                                 std::uint32_t timestamp, std::shared_ptr<IByteBuffer> body);
  // A type-19 shared-object message on stream 0.
  std::unique_ptr<IMessage> createContainerMessge(EProtocolId protocol, std::shared_ptr<ContainerCommand> command);

  // The body of a command message: name, transaction id, command object or null, arguments.
  static std::shared_ptr<IByteBuffer> serializeMessageBody(const CommandFormat& command);
  // The body of a shared-object message.
  static std::shared_ptr<IByteBuffer> serializeContainerBody(const ContainerCommand& command);

 private:
  std::unique_ptr<IMessage> buildCommand(EProtocolId protocol, const CommandFormat& command, std::uint32_t streamId,
                                         bool recordTransactionId);
  // A command with id 0 and no command object, as streams send them.
  std::unique_ptr<IMessage> buildStreamCommand(EProtocolId protocol, std::uint32_t streamId, std::string_view name,
                                               std::shared_ptr<IByteBuffer> arguments);
  void PushCommandMessage(std::unique_ptr<IMessage> message, std::uint32_t start);
  void PushContainerMessage(EMessageType type, std::unique_ptr<IMessage> message);

  IMessageHandler* m_Handler;
  std::map<std::uint32_t, std::weak_ptr<IResultObserver>> m_ResponseTable;
  // Atomic, though owners serialise their builder calls: a stray concurrent call must not
  // hand out one id twice.
  std::atomic<std::uint32_t> m_TransactionCounter{2};
  std::recursive_mutex m_Mutex;
};

}  // namespace zmp
