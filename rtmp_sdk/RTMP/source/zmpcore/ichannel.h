#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "zmpcommon/iinterface.h"
#include "zmpcommon/url.h"
#include "zmpcore/imessage.h"
#include "zmpcore/protocolcomponents.h"
#include "zmpnetworkio/inetworkio.h"
#include "zmpnetworkio/protocolid.h"

namespace zmp {

// One message stream's view of a connection: messages it sends are queued under its id, and
// received messages of its id reach its sink once SetId has bound it.
class ISubChannel : public virtual IInterface {
 public:
  virtual void SendMessage(std::unique_ptr<IMessage> message, EMessagePriority priority) = 0;
  virtual void SetMessageSink(IMessageSink* sink) = 0;
  virtual unsigned GetQueueLength() const = 0;
  virtual unsigned GetQueueLength(EMessagePriority priority) const = 0;
  virtual void SetId(unsigned id) = 0;
  virtual unsigned Id() const = 0;
  virtual void Close() = 0;
  virtual EProtocolId ProtocolId() const = 0;
  virtual void IssueProtocolRequest(EUserControlEventType type) = 0;
  // Tells the server how much of this message stream the client buffers.
  virtual void IssueSetBufferLength(unsigned bufferMs) = 0;
  virtual void clearPendingMessages() = 0;
};

// One RTMP connection as the connector sees it. It is also an event source (ChannelConnected,
// ChannelConnectFailed, ConnectionLost).
class IChannel : public virtual IInterface {
 public:
  virtual void ListenConnections(EProtocolId id) = 0;
  virtual void SetOutputBufferSize(unsigned size, EWriteBufferType type) = 0;
  virtual unsigned GetOutputBufferSize(EWriteBufferType type) const = 0;
  virtual bool SetSendTimeout(std::chrono::milliseconds timeout) = 0;
  virtual bool SetKeepAliveTimeout(std::chrono::milliseconds timeout) = 0;
  // True once the transport is connected; the handshake then runs on its threads and ends with
  // ChannelConnected. False when no registered protocol accepts the URL or no attempt connects.
  virtual bool Connect(const Url& url, std::string bindAddress, std::string bindPort, std::string proxyHost,
                       int proxyPort, bool proxyFirst) = 0;
  virtual void SendMessage(std::unique_ptr<IMessage> message, EMessagePriority priority) = 0;
  virtual void Close(bool discardMsgs) = 0;
  virtual void SetMessageSink(IMessageSink* sink) = 0;
  virtual EProtocolId ProtocolId() const = 0;
  virtual std::unique_ptr<ISubChannel> CreateSubChannel() = 0;
  virtual void DestroySubChannel(std::shared_ptr<ISubChannel> subChannel) = 0;
  virtual void IssueProtocolRequest(EUserControlEventType type) = 0;
  // The transport's reason for a failed Connect, and the end of one under way (INetworkIO).
  virtual std::string FailureReason() const { return {}; }
  virtual void AbortConnect() {}
};

std::shared_ptr<IChannel> createChannel();

}  // namespace zmp
