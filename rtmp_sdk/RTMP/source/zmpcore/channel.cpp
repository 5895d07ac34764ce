#include "zmpcore/channel.h"

#include <thread>

#include "zmpcommon/logger.h"
#include "zmpcommon/platform.h"
#include "zmpcommon/zmpassert.h"
#include "zmpcore/protocolmanager.h"
#include "zmpcore/subchannel.h"
#include "zmpnetworkio/listenerfactory.h"
#include "zmpnetworkio/networkiofactory.h"
#include "zmptunneling/httpsessionfactory.h"

namespace zmp {

namespace {
const char kNetworkIOName[] = "NETWORK_IO";
const char kHttpSessionName[] = "HTTP_SESSION";
const char kControllerName[] = "PROTOCOL_CONTROLLER";
const char kListenerName[] = "CONNECTION_LISTENER";
const char kHttpListenerName[] = "HTTPCONNECTION_LISTENER";
const char kIncubatingName[] = "INCUBATING_CHANNEL";

// An orderly close stops waiting for the writer once this many looks in a row saw no message
// leave the queues: the connection is alive but nothing drains (the peer stopped reading).
constexpr int kDrainRoundsWithoutProgress = 3;

// Listener events without a name: no component of the library raises them, and the channel
// passes them on to its own observers unchanged.
constexpr std::uint32_t kFirstPassedOnListenerEvent = 9;
constexpr std::uint32_t kLastPassedOnListenerEvent = 10;

bool IsMediaMessage(EMessageType type) {
  return type == EMessageType::kMessageType_Audio || type == EMessageType::kMessageType_Video ||
         type == EMessageType::kMessageType_DataAmf0;
}
}  // namespace

std::shared_ptr<IChannel> createChannel() { return std::make_shared<Channel>(); }

// Members go in reverse order: the session and the transport (whose destructor stops threads
// still running) before the stack whose adaptor they feed.
Channel::~Channel() = default;

std::shared_ptr<INetworkIO> Channel::NetworkIO() const {
  std::lock_guard<std::mutex> guard(m_TransportMutex);
  return m_NetworkIO;
}

std::string Channel::FailureReason() const {
  auto io = NetworkIO();
  return io ? io->FailureReason() : std::string();
}

void Channel::AbortConnect() {
  if (auto io = NetworkIO()) io->AbortConnect();
}

bool Channel::Connect(const Url& url, std::string bindAddress, std::string bindPort, std::string proxyHost,
                      int proxyPort, bool proxyFirst) {
  EProtocolId chosen = EProtocolId::kProtocolId_Unknown;
  std::string host;
  int port = 0;
  for (EProtocolId id : ProtocolManager::GetSupportedProtocols()) {
    auto identifier = ProtocolManager::GetProtocolIdentifier(id);
    if (identifier && identifier->ParseUrl(url, host, port)) {
      chosen = id;
      break;
    }
  }
  if (chosen == EProtocolId::kProtocolId_Unknown) {
    ZMP_LOG(NsCommon::kLogLevel_Error, "[Channel]: No registered protocol accepts the url");
    return false;
  }

  auto io = createNetworkIO(chosen, ENetworkIOType::kNetworkIOType_Default, port);
  {
    std::lock_guard<std::mutex> guard(m_TransportMutex);
    m_NetworkIO = io;
  }
  if (chosen == EProtocolId::kProtocolId_Rtmpt) {
    m_HttpSession = createHttpSession(IHttpSession::kHttpSessionType_Client);
    m_HttpSession->AddNetworkIO(io);
  }
  SetupProtocolStack(chosen, false);
  return io->Connect(host, port, bindAddress, bindPort, std::move(proxyHost), proxyPort, proxyFirst);
}

void Channel::SetupProtocolStack(EProtocolId protoId, bool serverRole) {
  ZMP_ASSERT(protoId != EProtocolId::kProtocolId_Unknown);
  m_ProtocolStack = ProtocolManager::CreateProtocolStack(protoId, serverRole);
  ZMP_ASSERT(m_ProtocolStack);

  std::shared_ptr<IInterface> conn;
  std::string connName;
  if (protoId == EProtocolId::kProtocolId_Rtmpt) {
    conn = m_HttpSession;
    connName = kHttpSessionName;
  } else {
    conn = NetworkIO();
    connName = kNetworkIOName;
  }
  ZMP_ASSERT(conn);

  auto self = shared_from_this();
  auto scheduler = m_ProtocolStack->GetProtocolComponent(EProtocolComponent::kProtocolComponent_Scheduler);
  auto controller = m_ProtocolStack->GetProtocolComponent(EProtocolComponent::kProtocolComponent_ProtocolController);
  auto chunkifier = m_ProtocolStack->GetProtocolComponent(EProtocolComponent::kProtocolComponent_Chunkifier);
  auto interpreter = m_ProtocolStack->GetProtocolComponent(EProtocolComponent::kProtocolComponent_Interpreter);
  auto adaptor = m_ProtocolStack->GetProtocolComponent(EProtocolComponent::kProtocolComponent_TransportAdaptor);

  setObserver(conn, self, connName, EEventId::kEventId_All);
  setObserver(scheduler, conn, std::string(), EEventId::kEventId_DataReady);
  setObserver(controller, conn, std::string(), EEventId::kEventId_DataReady);
  setObserver(controller, self, kControllerName, EEventId::kEventId_ProtocolHandshakeDone);
  // The controller reports bytes it cannot process as a lost connection.
  setObserver(controller, self, kControllerName, EEventId::kEventId_ConnectionLost);

  auto* sink = dynamic_cast<IBytesSink*>(adaptor.get());
  auto* pump = dynamic_cast<IBytesPump*>(adaptor.get());
  if (auto session = std::dynamic_pointer_cast<IHttpSession>(conn)) {
    session->SetBytesSink(sink);
    session->SetBytesPump(pump);
  } else if (auto io = std::dynamic_pointer_cast<INetworkIO>(conn)) {
    io->SetBytesSink(sink);
    io->SetBytesPump(pump);
  }

  setObserver(interpreter, chunkifier, std::string(), EEventId::kEventId_All);
  setObserver(chunkifier, interpreter, std::string(), EEventId::kEventId_All);
  setObserver(interpreter, controller, std::string(), EEventId::kEventId_All);
  setObserver(controller, interpreter, std::string(), EEventId::kEventId_All);

  BindMessageSink();
  m_ProtocolStack->getInterpreter()->SetScheduler(std::dynamic_pointer_cast<IMessageScheduler>(scheduler));
  if (serverRole) m_Alive.store(true);
}

void Channel::SendMessage(std::unique_ptr<IMessage> message, EMessagePriority priority) {
  ZMP_ASSERT(m_ProtocolStack);
  const EMessageType type = message->getMessageType();
  ZMP_LOG(IsMediaMessage(type) ? NsCommon::kLogLevel_Detail : NsCommon::kLogLevel_Trace,
          "[NetStream]: Incoming message details. Timestamp: %u\tType: %d\tLength: %u",
          message->getMessageTime(), static_cast<int>(type), message->getMessageLength());
  m_ProtocolStack->getScheduler()->EnqueueMessage(std::move(message), 0, priority);
}

void Channel::Close(bool discardMsgs) {
  ZMP_LOG(NsCommon::kLogLevel_Trace, "[Channel]: Inside close with discardMsgs set to %d", discardMsgs ? 1 : 0);
  if (m_ProtocolStack) {
    IMessageScheduler* scheduler = m_ProtocolStack->getScheduler();
    if (discardMsgs) {
      scheduler->Release(0);
      ZMP_LOG(NsCommon::kLogLevel_Trace, "[Channel]: Outgoing messages discarded");
    } else {
      ZMP_LOG(NsCommon::kLogLevel_Trace,
              "[Channel]: Total Message queue length %d", static_cast<int>(scheduler->GetMessageQueueLength()));
      unsigned previous = scheduler->GetMessageQueueLength();
      int roundsWithoutProgress = 0;
      while (m_Alive.load() && scheduler->GetMessageQueueLength() != 0 &&
             roundsWithoutProgress < kDrainRoundsWithoutProgress) {
        ZMP_LOG(NsCommon::kLogLevel_Trace, "[Channel]: Clearing outgoing messages. Messages Pending: %d",
                static_cast<int>(scheduler->GetMessageQueueLength()));
        scheduler->ClearOutgoingMessages();
        std::this_thread::sleep_for(m_DrainInterval);
        const unsigned now = scheduler->GetMessageQueueLength();
        roundsWithoutProgress = now < previous ? 0 : roundsWithoutProgress + 1;
        previous = now;
      }
      ZMP_LOG(NsCommon::kLogLevel_Trace, "[Channel]: Outgoing messages cleared or connection no longer alive");
    }
  }
  if (m_HttpSession) {
    ZMP_LOG(NsCommon::kLogLevel_Trace, "[Channel]: Closing the session");
    m_HttpSession->Close();
    m_HttpSession->SetBytesSink(nullptr);
    m_HttpSession->SetBytesPump(nullptr);
  }
  std::shared_ptr<INetworkIO> io;
  {
    std::lock_guard<std::mutex> guard(m_TransportMutex);
    io = std::move(m_NetworkIO);
  }
  if (io) {
    ZMP_LOG(NsCommon::kLogLevel_Trace, "[Channel]: Disconnecting the socket");
    io->Disconnect(discardMsgs);
    io->SetBytesSink(nullptr);
    io->SetBytesPump(nullptr);
  }
  ZMP_LOG(NsCommon::kLogLevel_Trace, "[Channel]: Closed successful");
  m_Alive.store(false);
}

void Channel::SetMessageSink(IMessageSink* sink) {
  m_MessageSink = sink;
  if (m_ProtocolStack) BindMessageSink();
}

void Channel::BindMessageSink() {
  IMessageInterpreter* interpreter = m_ProtocolStack->getInterpreter();
  if (m_MessageSinkBound) {
    interpreter->UnRegisterMessageSink(0);
    m_MessageSinkBound = false;
  }
  if (m_MessageSink) m_MessageSinkBound = interpreter->RegisterMessageSink(0, m_MessageSink);
}

EProtocolId Channel::ProtocolId() const {
  return m_ProtocolStack ? m_ProtocolStack->Id() : EProtocolId::kProtocolId_Unknown;
}

std::unique_ptr<ISubChannel> Channel::CreateSubChannel() { return std::make_unique<SubChannel>(m_ProtocolStack); }

void Channel::DestroySubChannel(std::shared_ptr<ISubChannel> subChannel) { (void)subChannel; }

void Channel::IssueProtocolRequest(EUserControlEventType type) {
  ZMP_ASSERT(m_ProtocolStack);
  m_ProtocolStack->getInterpreter()->IssueProtocolRequest(0, type);
}

void Channel::SetOutputBufferSize(unsigned size, EWriteBufferType type) {
  if (auto io = NetworkIO()) io->SetOutputBufferSize(size, type);
  if (type == kWriteBufferType_SocketSend) m_SocketBufferSize = size;
  if (type == kWriteBufferType_Gather) m_GatherSize = size;
}

unsigned Channel::GetOutputBufferSize(EWriteBufferType type) const {
  if (auto io = NetworkIO()) return io->GetOutputBufferSize(type);
  // Without a transport, what was last asked for (0 when never set).
  if (type == kWriteBufferType_SocketSend) return m_SocketBufferSize;
  if (type == kWriteBufferType_Gather) return m_GatherSize;
  return 0;
}

bool Channel::SetSendTimeout(std::chrono::milliseconds timeout) {
  auto io = NetworkIO();
  return io && io->SetSendTimeout(timeout);
}

bool Channel::SetKeepAliveTimeout(std::chrono::milliseconds timeout) {
  auto io = NetworkIO();
  return io && io->SetKeepAliveTimeout(timeout);
}

void Channel::ListenConnections(EProtocolId id) {
  auto identifier = ProtocolManager::GetProtocolIdentifier(id);
  const std::vector<int> ports = identifier->ListeningPorts();
  std::shared_ptr<IConnectionListener> listener;
  if (id == EProtocolId::kProtocolId_Rtmpt) {
    m_HttpConnectionListener = createListener(id, EListenerType::kListenerType_Default);
    listener = m_HttpConnectionListener;
    if (listener) setObserver(listener, shared_from_this(), kHttpListenerName, EEventId::kEventId_All);
  } else if (id == EProtocolId::kProtocolId_Rtmp) {
    m_ConnectionListener = createListener(id, EListenerType::kListenerType_Default);
    listener = m_ConnectionListener;
    if (listener) setObserver(listener, shared_from_this(), kListenerName, EEventId::kEventId_All);
  } else {
    return;
  }
  if (listener && !ports.empty()) listener->Listen(ports.front());
}

void Channel::OnConnectionEvent(EEventId id, const std::shared_ptr<IPropertySheet>& sheet) {
  switch (id) {
    case EEventId::kEventId_Connected: {
      m_Alive.store(true);
      if (m_ProtocolStack) m_ProtocolStack->getProtocolController()->InitiateConnection();
      break;
    }
    case EEventId::kEventId_ConnectFailed:
      FireEvent(EEventId::kEventId_ChannelConnectFailed, sheet);
      break;
    case EEventId::kEventId_ConnectionLost:
      if (m_Alive.exchange(false)) FireEvent(EEventId::kEventId_ConnectionLost, sheet);
      break;
    default:
      break;
  }
}

void Channel::OnListenerEvent(EEventId id, const std::string& name, const std::shared_ptr<IPropertySheet>& sheet) {
  const auto value = static_cast<std::uint32_t>(id);
  if (value >= kFirstPassedOnListenerEvent && value <= kLastPassedOnListenerEvent) {
    FireEvent(id, sheet);
    return;
  }
  if (id != EEventId::kEventId_NewConnection) return;
  std::lock_guard<std::recursive_mutex> guard(m_IncubationMutex);
  auto newChannel = std::make_shared<Channel>();
  if (name == kHttpListenerName) {
    newChannel->m_HttpSession =
        getPropertyValue<std::shared_ptr<IHttpSession>>(sheet, EPropertyId::kPropertyId_HttpSession);
    newChannel->SetupProtocolStack(EProtocolId::kProtocolId_Rtmpt, true);
  } else {
    newChannel->m_NetworkIO = getPropertyValue<std::shared_ptr<INetworkIO>>(sheet, EPropertyId::kPropertyId_NetworkIO);
    ZMP_ASSERT(newChannel->m_NetworkIO);
    newChannel->SetupProtocolStack(EProtocolId::kProtocolId_Rtmp, true);
  }
  if (m_SocketBufferSize != 0) newChannel->SetOutputBufferSize(m_SocketBufferSize, kWriteBufferType_SocketSend);
  if (m_GatherSize != 0) newChannel->SetOutputBufferSize(m_GatherSize, kWriteBufferType_Gather);
  std::string channelName;
  do {
    channelName = kIncubatingName + std::to_string(Platform::GetTime());
  } while (m_IncubatingChannels.count(channelName) > 0);
  setObserver(std::static_pointer_cast<IEventSource>(newChannel), shared_from_this(), channelName,
              EEventId::kEventId_ChannelConnected);
  m_IncubatingChannels.emplace(channelName, newChannel);
}

void Channel::NotifyEvent(EEventId id, std::string name, std::shared_ptr<IPropertySheet> sheet) {
  if (name == kNetworkIOName || name == kHttpSessionName) {
    OnConnectionEvent(id, sheet);
  } else if (name == kControllerName) {
    if (id == EEventId::kEventId_ProtocolHandshakeDone) {
      FireEvent(EEventId::kEventId_ChannelConnected, nullptr);
    } else if (id == EEventId::kEventId_ConnectionLost) {
      OnConnectionEvent(id, sheet);
    }
  } else if (name == kListenerName || name == kHttpListenerName) {
    OnListenerEvent(id, name, sheet);
  } else if (name.rfind(kIncubatingName, 0) == 0 && id == EEventId::kEventId_ChannelConnected) {
    std::shared_ptr<Channel> accepted;
    {
      std::lock_guard<std::recursive_mutex> guard(m_IncubationMutex);
      const std::string& usd = name;
      ZMP_ASSERT(m_IncubatingChannels.count(usd) > 0);
      auto it = m_IncubatingChannels.find(usd);
      accepted = it->second;
      m_IncubatingChannels.erase(it);
    }
    auto out = createPropertySheet();
    setPropertyValue(out, EPropertyId::kPropertyId_Channel, std::static_pointer_cast<IInterface>(std::static_pointer_cast<IChannel>(accepted)));
    FireEvent(EEventId::kEventId_ChannelConnected, out);
  }
}

}  // namespace zmp
