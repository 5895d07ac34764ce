#pragma once

// The component interfaces of one protocol stack and the factory that makes them per protocol.

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "zmpcommon/bytebuffer.h"
#include "zmpcommon/url.h"
#include "zmpcore/imessage.h"
#include "zmpnetworkio/inetworkio.h"
#include "zmpnetworkio/protocolid.h"

namespace zmp {

// User-control event types (the 2-byte event field of a User Control message).
enum class EUserControlEventType : std::uint16_t {
  kUserControlEventType_StreamBegin = 0,
  kUserControlEventType_StreamEnd = 1,
  kUserControlEventType_StreamDry = 2,
  kUserControlEventType_SetBufferLen = 3,
  kUserControlEventType_StreamIsRecorded = 4,
  kUserControlEventType_StreamIsLive = 5,
  kUserControlEventType_PingRequest = 6,
  kUserControlEventType_PingResponse = 7,
};

const char* GetUserControlEventString(unsigned eventType);

class IMessageScheduler : public virtual IInterface {
 public:
  virtual void EnqueueMessage(std::unique_ptr<IMessage> message, int streamId, EMessagePriority priority) = 0;
  virtual void Release(int streamId) = 0;
  virtual void ClearOutgoingMessages() = 0;
  virtual void ClearOutgoingMessages(int streamId) = 0;
  virtual unsigned GetMessageQueueLength(int streamId) const = 0;
  virtual unsigned GetMessageQueueLength(int streamId, EMessagePriority priority) const = 0;
  virtual unsigned GetMessageQueueLength() const = 0;
};

// How the chunk writer pulls: lock(), FetchMessage(), write one chunk of it, unlock().
class IMessagePump : public virtual IInterface {
 public:
  virtual IMessage* FetchMessage() = 0;
  virtual operator std::recursive_mutex&() = 0;
  virtual void lock() = 0;
  virtual void unlock() = 0;
};

class IProtocolController : public virtual IInterface {
 public:
  virtual void InitiateConnection() = 0;
  virtual void SetBytesPump(IBytesPump* pump) = 0;
  virtual void SetBytesSink(IBytesSink* sink) = 0;
};

class IChunkifier : public virtual IInterface {
 public:
  virtual void SetMessageSink(IMessageSink* sink) = 0;
  virtual void SetMessagePump(IMessagePump* pump) = 0;
};

class IMessageInterpreter : public virtual IInterface {
 public:
  // False, with nothing changed, when `streamId` already has a sink: the ids come from the
  // server, which must not be able to take one stream's messages away to another.
  virtual bool RegisterMessageSink(int streamId, IMessageSink* sink) = 0;
  // Waits for deliveries to the sink that run on other threads, so that the sink may be freed
  // afterwards: do not call it while holding a lock that the sink takes.
  virtual void UnRegisterMessageSink(int streamId) = 0;
  virtual void SetScheduler(std::shared_ptr<IMessageScheduler> scheduler) = 0;
  virtual void IssueProtocolRequest(int streamId, EUserControlEventType type) = 0;
  // The client's Set Buffer Length event for a message stream (a server sends none).
  virtual void IssueSetBufferLength(int streamId, unsigned bufferMs) = 0;
};

class ITransportAdaptor : public virtual IInterface {
 public:
  virtual void SetBytesPump(IBytesPump* pump) = 0;
  virtual void SetBytesSink(IBytesSink* sink) = 0;
};

class IProtocolIdentifier : public virtual IInterface {
 public:
  virtual bool ParseUrl(const Url& url, std::string& host, int& port) const = 0;
  virtual const std::vector<int>& ListeningPorts() const = 0;
  virtual bool RequiresConnection() const = 0;
  virtual bool SupportsReconnection() const = 0;
  virtual bool IdentifyNewConnectionData(std::shared_ptr<IByteBuffer> data) const = 0;
  virtual void SetListeningPorts(const std::vector<int>& ports) = 0;
};

enum class EProtocolComponent : std::int32_t {
  kProtocolComponent_Scheduler = 1,
  kProtocolComponent_ProtocolController = 2,
  kProtocolComponent_TransportAdaptor = 3,
  kProtocolComponent_Chunkifier = 4,
  kProtocolComponent_Interpreter = 5,
};

class IProtocolStack : public virtual IInterface {
 public:
  virtual EProtocolId Id() const = 0;
  virtual std::shared_ptr<IInterface> GetProtocolComponent(EProtocolComponent component) = 0;
  virtual IProtocolIdentifier* getIdentifier() = 0;
  virtual IMessageScheduler* getScheduler() = 0;
  virtual IProtocolController* getProtocolController() = 0;
  virtual ITransportAdaptor* getTxAdaptor() = 0;
  virtual IChunkifier* getChunkifier() = 0;
  virtual IMessageInterpreter* getInterpreter() = 0;
};

// Makes the components of one protocol; every call returns a new object.
class IProtocolComponentProvider {
 public:
  virtual ~IProtocolComponentProvider() = default;
  virtual std::shared_ptr<IProtocolIdentifier> protocolIdentifier() = 0;
  virtual std::shared_ptr<IMessageScheduler> messageScheduler() = 0;
  virtual std::shared_ptr<IProtocolController> protocolController(bool serverRole) = 0;
  virtual std::shared_ptr<ITransportAdaptor> transportAdaptor() = 0;
  virtual std::shared_ptr<IChunkifier> chunkifier() = 0;
  virtual std::shared_ptr<IMessageInterpreter> messageInterpreter(bool serverRole) = 0;
  virtual std::unique_ptr<IMessage> message(EMessageType type, unsigned streamId, unsigned timestamp,
                                            std::shared_ptr<IByteBuffer>&& payload) = 0;
};

}  // namespace zmp
