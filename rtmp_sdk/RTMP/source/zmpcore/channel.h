#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "zmpcommon/propertysheet.h"
#include "zmpcore/ichannel.h"
#include "zmpnetworkio/iconnectionlistener.h"
#include "zmptunneling/ihttpsession.h"

namespace zmp {

// One RTMP connection: picks the protocol by URL, creates the transport (and for rtmpt the
// tunnel session) and the protocol stack, turns transport and handshake events into channel
// events, queues the messages of stream 0 and closes the connection.
class Channel : public IChannel,
                public EventSourceImpl,
                public IEventObserver,
                public std::enable_shared_from_this<Channel> {
 public:
  Channel() = default;
  ~Channel() override;

  std::shared_ptr<IInterface> sharedPtr() override { return shared_from_this(); }

  void ListenConnections(EProtocolId id) override;
  void SetOutputBufferSize(unsigned size, EWriteBufferType type) override;
  unsigned GetOutputBufferSize(EWriteBufferType type) const override;
  bool SetSendTimeout(std::chrono::milliseconds timeout) override;
  bool SetKeepAliveTimeout(std::chrono::milliseconds timeout) override;
  bool Connect(const Url& url, std::string bindAddress, std::string bindPort, std::string proxyHost,
               int proxyPort, bool proxyFirst) override;
  void SendMessage(std::unique_ptr<IMessage> message, EMessagePriority priority) override;
  void Close(bool discardMsgs) override;
  void SetMessageSink(IMessageSink* sink) override;
  EProtocolId ProtocolId() const override;
  std::unique_ptr<ISubChannel> CreateSubChannel() override;
  void DestroySubChannel(std::shared_ptr<ISubChannel> subChannel) override;
  void IssueProtocolRequest(EUserControlEventType type) override;
  std::string FailureReason() const override;
  void AbortConnect() override;
  void NotifyEvent(EEventId id, std::string name, std::shared_ptr<IPropertySheet> sheet) override;

  bool IsAlive() const { return m_Alive.load(); }
  // The protocol stack, for diagnostics; empty before Connect.
  std::shared_ptr<IProtocolStack> Stack() const { return m_ProtocolStack; }
  // How long an orderly close waits between looks at the queues.
  void SetDrainInterval(std::chrono::milliseconds interval) { m_DrainInterval = interval; }

 private:
  void SetupProtocolStack(EProtocolId protoId, bool serverRole);
  // Registers m_MessageSink for message stream 0 in place of what this channel registered before.
  void BindMessageSink();
  std::shared_ptr<INetworkIO> NetworkIO() const;
  void OnConnectionEvent(EEventId id, const std::shared_ptr<IPropertySheet>& sheet);
  void OnListenerEvent(EEventId id, const std::string& name, const std::shared_ptr<IPropertySheet>& sheet);

  std::shared_ptr<IProtocolStack> m_ProtocolStack;
  IMessageSink* m_MessageSink = nullptr;
  // Stream 0 of the interpreter holds m_MessageSink: registered by this channel and not refused.
  bool m_MessageSinkBound = false;
  std::shared_ptr<IConnectionListener> m_ConnectionListener;
  std::shared_ptr<IConnectionListener> m_HttpConnectionListener;
  std::shared_ptr<INetworkIO> m_NetworkIO;
  std::shared_ptr<IHttpSession> m_HttpSession;
  unsigned m_SocketBufferSize = 0;
  unsigned m_GatherSize = 0;
  std::map<std::string, std::shared_ptr<Channel>> m_IncubatingChannels;
  std::atomic<bool> m_Alive{false};
  std::recursive_mutex m_IncubationMutex;
  // Guards m_NetworkIO against the connector's settings calls while Close releases it.
  mutable std::mutex m_TransportMutex;
  std::chrono::milliseconds m_DrainInterval{2000};
};

}  // namespace zmp
