#include "zmpconnector/netconnection.h"

#include <exception>
#include <future>
#include <map>
#include <variant>

#include "zmpcommon/logger.h"
#include "zmpcommon/zmpassert.h"
#include "zmpconnector/amf.h"
#include "zmpconnector/commandvalues.h"
#include "zmpconnector/clientsharedobject.h"
#include "zmpconnector/netstream.h"
#include "zmpconnector/retvalue.h"
#include "zmpconnector/rtmpprotocolcomponentprovider.h"
#include "zmpconnector/sinkinvoke.h"
#include "zmpconnector/zmpconnectorutilities.h"
#include "zmpcore/protocolmanager.h"

namespace zmp {

std::atomic<EApiVersion> gApiVersion{kApiVersion_2};

namespace {

namespace amf = NsZmpConnector::NsAmf;
using NsZmpConnector::detail::readObjectValue;
using NsZmpConnector::detail::valuesAfter;

const char kComponent[] = "[NetConnection]";
const char kChannelTag[] = "CONNECTING_CHANNEL";
// The connect command's fixed "capabilities" and "videoFunction".
constexpr int kConnectCapabilities = 239;
// The transport's reason for an attempt ended by AbortConnect.
constexpr const char* kCancelledReason = "cancelled";
constexpr int kConnectVideoFunction = 1;

// A status field of another kind than expected leaves the field as it was.
void takeText(std::string& field, const std::shared_ptr<IPropertyValue>& value) {
  if (value && value->Type() == kPropertyType_String) field = property_cast<std::string>(value);
}

void takeNumber(std::int32_t& field, const std::shared_ptr<IPropertyValue>& value) {
  if (value && value->Type() == kPropertyType_Double) field = property_cast<int>(value);
}

// The entries of the server's information object that a status carries.
void takeInfo(StatusInfo& info, const std::shared_ptr<TNamedValueList>& object, bool readEx) {
  if (!object) return;
  for (const auto& [name, value] : *object) {
    if (name == "code") {
      takeText(info.code, value);
    } else if (name == "level") {
      takeText(info.level, value);
    } else if (name == "description") {
      takeText(info.description, value);
    } else if (name == "objectEncoding") {
      takeNumber(info.objectEncoding, value);
    } else if (name == "application" && value && value->Type() == kPropertyType_UserDefined) {
      for (const auto& [key, entry] : *property_cast<std::shared_ptr<TNamedValueList>>(value)) {
        if (key == "error") takeText(info.appError, entry);
        if (key == "message") takeText(info.appMessage, entry);
      }
    } else if (readEx && name == "ex" && value && value->Type() == kPropertyType_UserDefined) {
      for (const auto& [key, entry] : *property_cast<std::shared_ptr<TNamedValueList>>(value)) {
        if (key == "code") takeNumber(info.exCode, entry);
        if (key == "redirect") takeText(info.redirect, entry);
      }
    }
  }
}

StatusInfo makeStatus(const char* code, const char* level) {
  StatusInfo info;
  info.code = code;
  info.level = level;
  return info;
}

StatusInfo connectFailed(const std::shared_ptr<IPropertySheet>& properties, std::string reason) {
  StatusInfo info = makeStatus("NetConnection.Connect.Failed", "error");
  info.description = "Connection failed";
  info.reason = std::move(reason);
  if (hasPropertyValue(properties, EPropertyId::kPropertyId_HostName) &&
      hasPropertyValue(properties, EPropertyId::kPropertyId_Port)) {
    try {
      info.details = "Host: " + getPropertyValue<std::string>(properties, EPropertyId::kPropertyId_HostName) +
                     " Port: " + std::to_string(getPropertyValue<int>(properties, EPropertyId::kPropertyId_Port));
    } catch (const std::exception&) {
      info.details.clear();
    }
  }
  return info;
}

// The response values of a call that can not reach the server: a null command object and the
// status object, as a server's "_error" carries them.
std::shared_ptr<IByteBuffer> callFailedValues() {
  auto status = std::make_shared<TNamedValueList>();
  status->emplace_back("level", PropertyValue<std::string>::Create("error"));
  status->emplace_back("code", PropertyValue<std::string>::Create("NetConnection.Call.Failed"));
  status->emplace_back("description", PropertyValue<std::string>::Create("Connection closed"));
  auto values = std::make_shared<TValueList>();
  values->push_back(nullptr);
  values->push_back(PropertyValue<std::shared_ptr<TNamedValueList>>::Create(status));
  return amf::getSerializedUserArguments(values);
}

}  // namespace

// A call waiting for its response. The response table holds it weakly and the connection
// strongly, so that the connection can answer it when the channel goes; the application's
// observer is held weakly, as the response table would hold it.
class PendingCall : public IResultObserver {
 public:
  PendingCall(std::weak_ptr<NetConnection> connection, std::weak_ptr<IResultObserver> target)
      : m_Connection(std::move(connection)), m_Target(std::move(target)) {}

  void OnResult(ECommandResponse response, std::shared_ptr<IByteBuffer>&& values) override {
    if (auto connection = m_Connection.lock()) connection->ForgetCall(m_Id);
    if (auto target = m_Target.lock()) target->OnResult(response, std::move(values));
  }

  std::uint32_t m_Id = 0;

 private:
  std::weak_ptr<NetConnection> m_Connection;
  std::weak_ptr<IResultObserver> m_Target;
};

// ---------------------------------------------------------------------------------------------
// Default sink bodies: an operation the application did not implement.

void INetConnectionSink::onStatus(const INetConnection*, std::string_view, std::string_view, std::string_view,
                                  std::string_view, std::string_view) {
  throw Exception(kExceptionCode_SinkNotImplemented);
}
void INetConnectionSink::onStatus(const INetConnection*, StatusInfo) {
  throw Exception(kExceptionCode_SinkNotImplemented);
}
void INetConnectionSink::onCommand(const INetConnection*, std::string_view, std::shared_ptr<IByteBuffer>&&,
                                   std::shared_ptr<IResultObserver>) {
  throw Exception(kExceptionCode_SinkNotImplemented);
}
void INetConnectionSink::onCommand(const INetConnection*, std::string_view, std::shared_ptr<IByteBuffer>&&,
                                   IRetValue*) {
  throw Exception(kExceptionCode_SinkNotImplemented);
}
void INetConnectionSink::OnNewStream(const INetConnection*, std::shared_ptr<INetStream>) {
  throw Exception(kExceptionCode_SinkNotImplemented);
}

// ---------------------------------------------------------------------------------------------

namespace NsZmpConnector {

void getApplicationFromUrl(const Url& url, std::string& app, std::string& instance) {
  const std::string& s = url.Text();
  if (s.empty()) return;
  std::size_t p = std::string::npos;
  const std::size_t full = s.size() > 2 ? s.find("://") : std::string::npos;
  if (full != std::string::npos) {
    const std::size_t slash = s.find('/');
    const std::size_t start = (slash != std::string::npos && slash < full) ? 0 : full + 3;
    p = s.find('/', start);
    if (p == std::string::npos) return;
  } else {
    if (s.size() <= 1) return;
    const std::size_t short_ = s.find(":/");
    if (short_ == std::string::npos) return;
    p = short_ + 1;
  }
  app = s.substr(p + 1);
  const std::size_t inner = app.find('/');
  if (inner != std::string::npos) {
    instance = app.substr(inner + 1);
    app.resize(inner);
  }
}

}  // namespace NsZmpConnector

std::shared_ptr<INetConnection> createNetConnection(INetConnectionSink* sink, EAmfEncodingType encoding) {
  try {
    ZMP_LOG(NsCommon::kLogLevel_Trace, "Registering supported protocols");
    RegisterRtmpProtocols();
    auto connection = std::make_shared<NetConnection>(sink, encoding);
    connection->Init();
    // The application's handle. The transport's threads hold the connection for a moment now
    // and then; were one of them to drop the last reference, the connection would end its own
    // transport from that transport's thread. So the application's last release shuts the
    // connection down on the releasing thread, and what is left is only freed later.
    return std::shared_ptr<INetConnection>(connection.get(), [keep = connection](INetConnection*) mutable {
      keep->Shutdown();
      keep.reset();
    });
  } catch (...) {
    return nullptr;
  }
}

NetConnection::NetConnection(INetConnectionSink* sink, EAmfEncodingType encoding)
    : m_Sink(sink), m_Headers(std::make_shared<TNamedValueList>()) {
  NetConnection::setObjectEncoding(encoding);
}

void NetConnection::Init() {
  if (m_Interpreter) return;
  m_Interpreter = std::make_shared<Interpreter>(this);
  m_SharedObjectHost = createSharedObjectHost(Url(""));
  auto dispatcher = std::make_unique<NsZmpConnector::CTaskDispacher>();
  dispatcher->start();
  m_Dispatcher = std::move(dispatcher);
}

NetConnection::~NetConnection() { Shutdown(); }

void NetConnection::Shutdown() {
  if (m_ShutDown.exchange(true)) return;
  std::list<std::shared_ptr<INetStream>> streams;
  {
    std::lock_guard<std::recursive_mutex> guard(m_Mutex);
    std::lock_guard<std::mutex> list(m_StreamsMutex);
    streams.swap(m_Streams);
  }
  for (auto& stream : streams) stream->destroy();
  m_ConnectDeadline.Stop();
  if (Channel()) close(false);
  // No callback runs after this: the transport is closed and the callback thread ends.
  if (m_Dispatcher) m_Dispatcher->stop();
}

std::shared_ptr<IChannel> NetConnection::Channel() const {
  std::lock_guard<std::mutex> guard(m_ChannelMutex);
  return m_Channel;
}

std::shared_ptr<IChannel> NetConnection::TakeChannel() {
  std::lock_guard<std::mutex> guard(m_ChannelMutex);
  if (m_ChannelConnecting) return nullptr;
  return std::move(m_Channel);
}

// ---------------------------------------------------------------------------------------------
// Connecting and closing

bool NetConnection::connect(std::string_view url, std::shared_ptr<IByteBuffer>&& arguments, std::string proxyHost,
                            int proxyPort, bool proxyFirst) {
  if (url.empty()) {
    ZMP_LOG(NsCommon::kLogLevel_Error, "[NetConnection]: No url specified in connect() ");
    return false;
  }
  std::lock_guard<std::recursive_mutex> guard(m_Mutex);
  if (Channel()) return false;
  std::shared_ptr<IChannel> channel;
  try {
    Url target;
    std::string bindIp;
    std::string bindPort;
    {
      std::lock_guard<std::mutex> settings(m_SettingsMutex);
      m_Uri = Url(std::string(url));
      if (arguments) m_ConnectArgs = std::move(arguments);
      target = m_Uri;
      bindIp = m_BindIp;
      bindPort = m_BindPort;
    }
    channel = createChannel();
    // Stream ids are the new channel's own; streams of an earlier channel keep theirs.
    m_StreamIds = std::make_shared<StreamIds>();
    setObserver(channel, shared_from_this(), kChannelTag, EEventId::kEventId_All);
    channel->SetMessageSink(m_Interpreter.get());
    {
      // Published before the transport connects: the handshake may end before Connect returns.
      std::lock_guard<std::mutex> published(m_ChannelMutex);
      m_Channel = channel;
      m_ChannelConnecting = true;
      m_ConnectCommandSent = false;
      m_HeldCalls.clear();
    }
    m_ConnectFailures.store(0);
    m_ConnectAttempt.store(kConnectAttempt_Waiting);
    const bool connected = channel->Connect(target, bindIp, bindPort, std::move(proxyHost), proxyPort, proxyFirst);
    {
      std::lock_guard<std::mutex> published(m_ChannelMutex);
      m_ChannelConnecting = false;
      if (!connected) m_Channel.reset();
      // The transport is up; a server that stops in the handshake must not keep it for ever.
      // When the handshake has ended already, the connect command's deadline is armed instead.
      if (connected && !m_ConnectCommandSent) {
        const auto timeout = m_HandshakeTimeout.load();
        ArmConnectDeadline(timeout, "No handshake from the server within " + std::to_string(timeout.count()) + " ms");
      }
    }
    if (!connected) {
      m_ConnectAttempt.store(kConnectAttempt_None);
      ReportSilentConnectFailure(*channel, target);
      channel->SetMessageSink(nullptr);
      return false;
    }
    return true;
  } catch (const Exception& error) {
    ZMP_LOG(NsCommon::kLogLevel_Error,
            "[NetConnection]: Exception encountered in connect() %d", static_cast<int>(error.code()));
  } catch (const std::exception& error) {
    ZMP_LOG(NsCommon::kLogLevel_Error, "[NetConnection]: Exception encountered in connect() %s", error.what());
  }
  {
    std::lock_guard<std::mutex> published(m_ChannelMutex);
    m_ChannelConnecting = false;
    m_Channel.reset();
  }
  m_ConnectAttempt.store(kConnectAttempt_None);
  m_ConnectDeadline.Disarm();
  return false;
}

void NetConnection::close(bool discardMsgs) {
  // From here an attempt under way is the caller's to end: what its transport reports while it
  // gives up (a failed or lost connect) is no failure of the attempt.
  m_ConnectAttempt.store(kConnectAttempt_None);
  {
    // A connect() under way on another thread holds the mutex until its transport gives up:
    // it is told to give up now.
    std::shared_ptr<IChannel> connecting;
    {
      std::lock_guard<std::mutex> published(m_ChannelMutex);
      if (m_ChannelConnecting) connecting = m_Channel;
    }
    if (connecting) connecting->AbortConnect();
  }
  std::shared_ptr<IChannel> channel;
  // The sink hears of it after the lock is released: its callback may call into the connection
  // from another thread.
  {
    std::lock_guard<std::recursive_mutex> guard(m_Mutex);
    ZMP_LOG(NsCommon::kLogLevel_Trace, "[NetConnection]: Inside close with discardMsgs set to %d", discardMsgs ? 1 : 0);
    for (auto& object : m_SharedObjectHost->GetSharedObjects()) {
      if (auto client = std::dynamic_pointer_cast<IClientSideSharedObject>(object)) client->SetChannel(nullptr);
      m_SharedObjectHost->DestroySharedObject(object);
    }
    channel = TakeChannel();
    if (channel) {
      m_ConnectAttempt.store(kConnectAttempt_None);
      m_ConnectDeadline.Disarm();
      resetChannelsOnSos();
      channel->Close(discardMsgs);
      channel->SetMessageSink(nullptr);
      m_IsConnected.store(false);
    }
    ZMP_LOG(NsCommon::kLogLevel_Trace, "[NetConnection]: Outside close");
  }
  if (!channel) return;
  if (m_Sink) ReportLocalClose(makeStatus("NetConnection.Connect.LocalClosed", "status"));
  FailPendingCalls();
}

void NetConnection::ReportLocalClose(StatusInfo info) {
  std::weak_ptr<NetConnection> weak = weak_from_this();
  if (weak.expired() || !m_Dispatcher || m_Dispatcher->onWorkerThread()) {
    // Being destroyed, without a callback thread, or called from a callback: this thread
    // may call the sink, and does so before the calls still waiting are failed.
    DeliverSinkStatus(std::move(info));
    return;
  }
  auto delivered = std::make_shared<std::promise<void>>();
  std::future<void> done = delivered->get_future();
  m_Dispatcher->enqueue([weak, delivered, info = std::move(info)]() mutable {
    if (auto self = weak.lock(); self && self->m_Sink) self->DeliverSinkStatus(std::move(info));
    delivered->set_value();
  });
  // A task dropped unrun breaks the promise, which ends the wait as well.
  done.wait();
}

void NetConnection::Listen() { ZMP_ASSERT(!"Listen is not supported by the client connection"); }

void NetConnection::SendConnectCommand() {
  auto self = weak_from_this().lock();
  auto channel = Channel();
  if (!self || !channel) return;
  Url uri;
  std::string dwzUrl;
  std::shared_ptr<IByteBuffer> arguments;
  auto headers = std::make_shared<Interpreter::TExtraProperties>();
  {
    std::lock_guard<std::mutex> settings(m_SettingsMutex);
    uri = m_Uri;
    dwzUrl = m_DwzUrl;
    arguments = m_ConnectArgs;
    *headers = *m_Headers;
  }
  std::string app;
  std::string instance;
  NsZmpConnector::getApplicationFromUrl(uri, app, instance);
  if (!instance.empty()) app += "/" + instance;
  auto message = m_Interpreter->createConnectCommandMessge(channel->ProtocolId(), app, uri.Text(), m_AudioCodecs.load(),
                                                           m_VideoCodecs.load(), dwzUrl, getObjectEncoding(),
                                                           kConnectCapabilities, kConnectVideoFunction,
                                                           headers, arguments);
  if (!message) return;
  m_Interpreter->RegisterMessageResponseHandler(message.get(), std::static_pointer_cast<IResultObserver>(self));
  std::lock_guard<std::mutex> published(m_ChannelMutex);
  channel->SendMessage(std::move(message), EMessagePriority::kMessagePriority_Normal);
  m_ConnectCommandSent = true;
  const auto timeout = m_ConnectAnswerTimeout.load();
  ArmConnectDeadline(timeout, "No answer to connect from the server within " + std::to_string(timeout.count()) + " ms");
  // In the connect command's own queue, so that they cannot overtake it.
  for (auto& held : m_HeldCalls) channel->SendMessage(std::move(held), EMessagePriority::kMessagePriority_Normal);
  m_HeldCalls.clear();
}

void NetConnection::ReportSilentConnectFailure(IChannel& channel, const Url& url) {
  // A transport that failed inside Connect without saying so still owes the application its
  // status; a URL that no protocol accepts has none.
  if (m_ConnectFailures.load() != 0 || channel.ProtocolId() == EProtocolId::kProtocolId_Unknown) return;
  const std::string reason = channel.FailureReason();
  // A close() during the attempt cancelled it: the caller hears nothing more of it.
  if (reason == kCancelledReason) return;
  OnStatusHandler(connectFailed(HostAndPort(channel, url), reason));
}

std::shared_ptr<IPropertySheet> NetConnection::HostAndPort(IChannel& channel, const Url& url) {
  auto properties = createPropertySheet();
  std::string host;
  int port = 0;
  auto identifier = ProtocolManager::GetProtocolIdentifier(channel.ProtocolId());
  if (identifier && identifier->ParseUrl(url, host, port)) {
    setPropertyValue(properties, EPropertyId::kPropertyId_HostName, host);
    setPropertyValue(properties, EPropertyId::kPropertyId_Port, port);
  }
  return properties;
}

void NetConnection::ArmConnectDeadline(std::chrono::milliseconds after, std::string reason) {
  if (m_ConnectAttempt.load() != kConnectAttempt_Waiting) return;
  m_ConnectDeadline.Arm(after, [weak = weak_from_this(), reason = std::move(reason)] {
    if (auto self = weak.lock()) self->FailConnectAttempt(reason);
  });
}

void NetConnection::FailConnectAttempt(const std::string& reason) {
  auto waiting = kConnectAttempt_Waiting;
  if (!m_ConnectAttempt.compare_exchange_strong(waiting, kConnectAttempt_Failed)) return;
  if (!reason.empty()) ZMP_LOG(NsCommon::kLogLevel_Error, "[NetConnection]: %s", reason.c_str());
  std::shared_ptr<IPropertySheet> where;
  if (auto channel = TakeChannel()) {
    Url url;
    {
      std::lock_guard<std::mutex> settings(m_SettingsMutex);
      url = m_Uri;
    }
    where = HostAndPort(*channel, url);
    resetChannelsOnSos();
    channel->Close(true);
    channel->SetMessageSink(nullptr);
  }
  FailPendingCalls();
  OnStatusHandler(connectFailed(where, reason));
}

bool NetConnection::addHeader(const std::string& key, const std::string& value) {
  try {
    if (key.empty()) throw Exception(kExceptionCode_EmptyHeaderKey);
    std::string stored = value;
    if (NsZmpConnector::caseCompare(key, std::string("zorvelVer")) == 0) {
      stored = (value.empty() ? std::string("QXR/1.0") : value) + " (compatible; QXR/1.0)";
    }
    std::lock_guard<std::mutex> settings(m_SettingsMutex);
    m_Headers->emplace_back(key, PropertyValue<std::string>::Create(stored));
    return true;
  } catch (const Exception& error) {
    ZMP_LOG(NsCommon::kLogLevel_Error,
            "[NetConnection]: Exception encountered in addHeader() %d", static_cast<int>(error.code()));
    return false;
  }
}

std::string NetConnection::getURI() {
  std::lock_guard<std::mutex> settings(m_SettingsMutex);
  return m_Uri.Text();
}

void NetConnection::SetDwzUrl(std::string_view url) {
  std::lock_guard<std::mutex> settings(m_SettingsMutex);
  m_DwzUrl = std::string(url);
}

bool NetConnection::setObjectEncoding(EAmfEncodingType encoding) {
  if (m_IsConnected.load()) return false;
  m_ObjectEncoding.store(encoding);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Transport settings

void NetConnection::setOutputBufferSize(unsigned size, WriteBufferType_t type) {
  std::lock_guard<std::recursive_mutex> guard(m_Mutex);
  auto channel = Channel();
  if (!m_IsConnected.load() || !channel) {
    ZMP_LOG(NsCommon::kLogLevel_Error,
            "[NetConnection]: Buffer Size cannot be set before establishing the connection with the server.");
    return;
  }
  channel->SetOutputBufferSize(size, type);
}

unsigned NetConnection::getOutputBufferSize(WriteBufferType_t type) {
  std::lock_guard<std::recursive_mutex> guard(m_Mutex);
  auto channel = Channel();
  if (!m_IsConnected.load() || !channel) {
    ZMP_LOG(NsCommon::kLogLevel_Error,
            "[NetConnection]: Buffer Size cannot be retrieved before establishing the connection with the server.");
    return 0;
  }
  return channel->GetOutputBufferSize(type);
}

bool NetConnection::setSendTimeout(std::chrono::milliseconds timeout) {
  std::lock_guard<std::recursive_mutex> guard(m_Mutex);
  auto channel = Channel();
  if (!m_IsConnected.load() || !channel) {
    ZMP_LOG(NsCommon::kLogLevel_Error,
            "[NetConnection]: Send timeout cannot be set before establishing the connection with the server.");
    return false;
  }
  return channel->SetSendTimeout(timeout);
}

bool NetConnection::setKeepAliveTimeout(std::chrono::milliseconds timeout) {
  std::lock_guard<std::recursive_mutex> guard(m_Mutex);
  auto channel = Channel();
  if (!m_IsConnected.load() || !channel) {
    ZMP_LOG(NsCommon::kLogLevel_Error,
            "[NetConnection]: KeepAlive timeout cannot be set before establishing the connection with the server.");
    return false;
  }
  return channel->SetKeepAliveTimeout(timeout);
}

bool NetConnection::setNetworkInterface(const char* ip, const char* port) {
  if (m_IsConnected.load()) {
    ZMP_LOG(NsCommon::kLogLevel_Error,
            "[NetConnection]: Network interface cannot be set after establishing the connection with the server.");
    return false;
  }
  std::lock_guard<std::mutex> settings(m_SettingsMutex);
  m_BindIp = ip ? ip : "";
  m_BindPort = port ? port : "";
  return true;
}

// ---------------------------------------------------------------------------------------------
// Calls

void NetConnection::call(std::string_view name, std::shared_ptr<IByteBuffer>&& arguments,
                         std::shared_ptr<IResultObserver> observer) {
  std::shared_ptr<IResultObserver> refused;
  {
    std::lock_guard<std::recursive_mutex> guard(m_Mutex);
    auto channel = Channel();
    if (!channel) {
      refused = std::move(observer);
    } else {
      auto message = m_Interpreter->createCallCommandMessge(channel->ProtocolId(), name, std::move(arguments), 0,
                                                            observer != nullptr);
      if (!message) return;
      if (observer) {
        auto pending = std::make_shared<PendingCall>(weak_from_this(), observer);
        pending->m_Id = m_Interpreter->RegisterMessageResponseHandler(message.get(), pending);
        std::lock_guard<std::mutex> calls(m_PendingMutex);
        m_PendingCalls[pending->m_Id] = pending;
      }
      std::lock_guard<std::mutex> published(m_ChannelMutex);
      if (!m_ConnectCommandSent) {
        m_HeldCalls.push_back(std::move(message));
        return;
      }
      channel->SendMessage(std::move(message), EMessagePriority::kMessagePriority_Highest);
    }
  }
  // Nothing can answer a call without a channel; the caller hears so at once.
  if (refused) refused->OnResult(kCommandResponse_Error, callFailedValues());
}

void NetConnection::ForgetCall(std::uint32_t id) {
  std::lock_guard<std::mutex> calls(m_PendingMutex);
  m_PendingCalls.erase(id);
}

void NetConnection::FailPendingCalls() {
  std::map<std::uint32_t, std::shared_ptr<PendingCall>> pending;
  {
    std::lock_guard<std::mutex> calls(m_PendingMutex);
    pending.swap(m_PendingCalls);
  }
  // Through the response table, so that a response racing in is still delivered only once.
  for (auto& entry : pending) m_Interpreter->DispatchTxResponse(kCommandResponse_Error, entry.first, callFailedValues());
}

// ---------------------------------------------------------------------------------------------
// Streams and shared objects

std::shared_ptr<INetStream> NetConnection::createStream(std::shared_ptr<INetStreamSink> sink) {
  std::lock_guard<std::recursive_mutex> guard(m_Mutex);
  auto channel = Channel();
  if (!m_IsConnected.load() || !channel) {
    ZMP_LOG(NsCommon::kLogLevel_Error,
            "[NetConnection]: Stream creation failed since connection to the server is not yet established.");
    return nullptr;
  }
  auto stream = NetStream::Create(channel->CreateSubChannel(), sink, m_DisablePriorityQueues.load(),
                                  m_Dispatcher.get(), m_StreamIds);
  if (!stream) return nullptr;
  call("createStream", nullptr, stream);
  std::lock_guard<std::mutex> list(m_StreamsMutex);
  m_Streams.push_back(stream);
  return stream;
}

void NetConnection::destroyStream(std::shared_ptr<INetStream> stream) {
  if (!stream || !m_IsConnected.load()) return;
  stream->destroy();
  std::lock_guard<std::recursive_mutex> guard(m_Mutex);
  std::lock_guard<std::mutex> list(m_StreamsMutex);
  m_Streams.remove(stream);
}

std::shared_ptr<ISharedObject> NetConnection::createSharedObject(const std::string& name, StorageType_t storage,
                                                                 std::shared_ptr<ISharedObjectSink> sink) {
  std::lock_guard<std::recursive_mutex> guard(m_Mutex);
  auto channel = Channel();
  if (!m_IsConnected.load() || !channel) {
    ZMP_LOG(NsCommon::kLogLevel_Error,
            "[NetConnection]: Shared object creation failed since connection to the server is not yet established.");
    return nullptr;
  }
  auto object = m_SharedObjectHost->CreateSharedObject(name, storage, sink, false, m_Dispatcher.get());
  if (!object) {
    object = m_SharedObjectHost->GetSharedObject(name, storage);
    if (!object) return nullptr;
    object->setSink(sink);
  }
  if (auto client = std::dynamic_pointer_cast<IClientSideSharedObject>(object)) client->SetChannel(channel.get());
  return object;
}

bool NetConnection::destroySharedObject(std::shared_ptr<ISharedObject> object) {
  return m_SharedObjectHost->DestroySharedObject(std::move(object));
}

bool NetConnection::sendSharedObjectMessage(std::uint8_t type, std::shared_ptr<IByteBuffer> body) {
  const auto kind = static_cast<EMessageType>(type);
  if (kind != EMessageType::kMessageType_SharedObjectAmf0 && kind != EMessageType::kMessageType_SharedObjectAmf3) {
    return false;
  }
  auto channel = Channel();
  if (!channel || !body) return false;
  auto message = ProtocolManager::CreateProtocolMessage(channel->ProtocolId(), kind, 0, 0, std::move(body));
  if (!message) return false;
  channel->SendMessage(std::move(message), EMessagePriority::kMessagePriority_Normal);
  return true;
}

bool NetConnection::OnContainerBytes(EMessageType type, const std::shared_ptr<IByteBuffer>& body) {
  return m_Sink && m_Sink->onSharedObjectMessage(this, static_cast<std::uint8_t>(type), body);
}

void NetConnection::resetChannelsOnSos() {
  for (auto& object : m_SharedObjectHost->GetSharedObjects()) {
    if (auto client = std::dynamic_pointer_cast<IClientSideSharedObject>(object)) client->SetChannel(nullptr);
  }
}

// ---------------------------------------------------------------------------------------------
// Events, commands and the connect response

void NetConnection::DeliverSinkStatus(StatusInfo info) {
  NsZmpConnector::invokeSink(kComponent, "onStatus", [&] { m_Sink->onStatus(this, std::move(info)); });
}

void NetConnection::OnStatusHandler(StatusInfo info) {
  // The task holds the connection weakly: the application's last release destroys the
  // connection on its own thread, and a report still queued then is dropped, so the sink is
  // never called after the application has let the connection go.
  std::weak_ptr<NetConnection> weak = weak_from_this();
  // A connection that is being destroyed reports nothing more from the transport's threads.
  if (weak.expired()) return;
  auto run = [weak, info = std::move(info)]() mutable {
    auto self = weak.lock();
    if (self && self->m_Sink) self->DeliverSinkStatus(std::move(info));
  };
  if (m_Dispatcher) {
    m_Dispatcher->enqueue(std::move(run));
  } else {
    run();
  }
}

void NetConnection::NotifyEvent(EEventId id, std::string name, std::shared_ptr<IPropertySheet> properties) {
  if (name != kChannelTag) return;
  switch (id) {
    case EEventId::kEventId_ChannelConnected:
      SendConnectCommand();
      break;
    case EEventId::kEventId_ChannelConnectFailed: {
      m_ConnectFailures.fetch_add(1);
      const bool closedHere = m_ConnectAttempt.exchange(kConnectAttempt_Failed) == kConnectAttempt_None;
      m_ConnectDeadline.Disarm();
      // While connect() is still inside the channel's Connect, it drops the channel itself.
      if (auto channel = TakeChannel()) {
        resetChannelsOnSos();
        channel->Close(false);
        channel->SetMessageSink(nullptr);
      }
      if (!closedHere) OnStatusHandler(connectFailed(properties, "the connection failed"));
      break;
    }
    case EEventId::kEventId_ConnectionLost:
      if (m_IsConnected.load()) {
        HandleCommand("close", nullptr, Reply(std::shared_ptr<IResultObserver>()));
      } else {
        // An attempt that its deadline has failed has been reported already, and one that a
        // local close ended (it leaves no attempt) was not lost: the caller ended it.
        auto attempt = m_ConnectAttempt.load();
        bool ours = false;
        while (attempt != kConnectAttempt_Failed && attempt != kConnectAttempt_None) {
          if (m_ConnectAttempt.compare_exchange_weak(attempt, kConnectAttempt_Failed)) {
            ours = true;
            break;
          }
        }
        if (!ours) break;
        m_ConnectDeadline.Disarm();
        OnStatusHandler(connectFailed(properties, "the connection ended before the server accepted it"));
        // Calls made while connecting will not be answered now.
        FailPendingCalls();
      }
      break;
    default:
      break;
  }
}

void NetConnection::OnResult(ECommandResponse response, std::shared_ptr<IByteBuffer>&& values) {
  if (response != kCommandResponse_Result && response != kCommandResponse_Error) return;
  std::shared_ptr<TNamedValueList> properties;
  std::shared_ptr<TNamedValueList> information;
  const std::uint32_t used = readObjectValue(values, properties);
  const char* unreadable = nullptr;
  if (used == amf::kAmfError) {
    unreadable = "[NetConnection]: Encountered amf deserialization error in onResult while parsing response buffer";
  } else if (readObjectValue(valuesAfter(values, used), information) == amf::kAmfError) {
    unreadable = "[NetConnection]: Encountered amf deserialization error in onResult while parsing onStatus arguments";
  }
  if (unreadable) {
    ZMP_LOG(NsCommon::kLogLevel_Error, "%s", unreadable);
    // Neither accepted nor refused: the attempt fails, off the reader thread, since failing
    // closes the transport.
    ArmConnectDeadline(std::chrono::milliseconds(0), std::string());
    return;
  }
  // An answer after the attempt has failed comes from a channel that is gone.
  auto attempt = m_ConnectAttempt.load();
  do {
    if (attempt == kConnectAttempt_Failed) return;
  } while (!m_ConnectAttempt.compare_exchange_weak(attempt, kConnectAttempt_Answered));
  m_ConnectDeadline.Disarm();
  if (response == kCommandResponse_Result) m_IsConnected.store(true);
  StatusInfo info;
  if (properties) {
    for (const auto& [name, value] : *properties) {
      if (name == "zmsVer") {
        takeText(info.details, value);
        break;
      }
    }
  }
  takeInfo(info, information, true);
  OnStatusHandler(std::move(info));
}

void NetConnection::OnCommand(std::shared_ptr<IInterface>&& command) {
  if (auto format = std::dynamic_pointer_cast<CommandFormat>(command)) {
    if (format->m_Name == "close") {
      HandleCommand("close", std::shared_ptr<IByteBuffer>(format->m_Arguments),
                    Reply(std::shared_ptr<IResultObserver>()));
      return;
    }
    if (!m_Sink) return;
    if (format->m_Name == "onStatus") {
      std::shared_ptr<TNamedValueList> information;
      if (readObjectValue(format->m_Arguments, information) == amf::kAmfError) {
        ZMP_LOG(NsCommon::kLogLevel_Error,
                "[NetConnection]: Encountered amf deserialization error in onCommand while parsing onStatus buffer");
        return;
      }
      StatusInfo info;
      takeInfo(info, information, false);
      if (info.code == "NetConnection.Connect.Success") {
        m_ObjectEncoding.store(info.objectEncoding != 0 ? kAmfEncodingType_Amf3 : kAmfEncodingType_Amf0);
      }
      OnStatusHandler(std::move(info));
      return;
    }
    const auto transactionId = static_cast<std::uint32_t>(format->m_TransactionId);
    if (gApiVersion.load() == kApiVersion_1) {
      // The older sink form answers through a reply handle that lives as long as the task.
      IRetValue* retValue = transactionId != 0 ? new RetValue(m_Interpreter, Channel(), transactionId) : nullptr;
      HandleCommand(format->m_Name, std::shared_ptr<IByteBuffer>(format->m_Arguments), Reply(retValue));
      return;
    }
    std::shared_ptr<IResultObserver> reply;
    if (transactionId != 0) {
      reply = std::make_shared<CustomCmdResultObserver<std::shared_ptr<IChannel>>>(m_Interpreter, Channel(),
                                                                                    transactionId);
    }
    HandleCommand(format->m_Name, std::shared_ptr<IByteBuffer>(format->m_Arguments), Reply(reply));
    return;
  }
  if (auto container = std::dynamic_pointer_cast<ContainerCommand>(command)) {
    const auto storage = (container->m_Flags & ContainerCommand::kPersistentFlag) != 0 ? kStorageType_Persistent
                                                                                        : kStorageType_NonPersistent;
    auto object = std::dynamic_pointer_cast<IClientSideSharedObject>(
        m_SharedObjectHost->GetSharedObject(container->m_Name, storage));
    if (object) object->OnMessage(std::move(container));
  }
}

void NetConnection::OnData(std::unique_ptr<IMessage>&& /*message*/) {
  // The connection takes no audio, video or data messages of its own: streams get theirs on
  // their own message stream ids.
}

void NetConnection::HandleCommand(std::string name, std::shared_ptr<IByteBuffer>&& arguments, Reply reply) {
  // A reply handle is the task's: it goes when the sink's handler has returned, or with a task
  // that never runs.
  std::shared_ptr<IRetValue> retValue;
  if (IRetValue** handle = std::get_if<IRetValue*>(&reply)) retValue.reset(*handle);
  std::weak_ptr<NetConnection> weak = weak_from_this();
  if (weak.expired()) return;
  if (m_Dispatcher) {
    try {
      // Held weakly, as the status tasks are.
      m_Dispatcher->enqueue([weak, name, arguments, reply, retValue]() mutable {
        if (auto self = weak.lock()) self->RunCommand(name, std::move(arguments), std::move(reply));
      });
      return;
    } catch (const std::exception&) {
      // Could not queue it: handled here instead.
    }
  }
  RunCommand(name, std::move(arguments), std::move(reply));
}

void NetConnection::RunCommand(const std::string& name, std::shared_ptr<IByteBuffer>&& arguments, Reply reply) {
  if (name == "close") {
    std::shared_ptr<IChannel> channel;
    {
      std::lock_guard<std::recursive_mutex> guard(m_Mutex);
      channel = TakeChannel();
      if (channel) {
        m_ConnectAttempt.store(kConnectAttempt_None);
        m_ConnectDeadline.Disarm();
        resetChannelsOnSos();
        channel->Close(false);
        channel->SetMessageSink(nullptr);
        m_IsConnected.store(false);
      }
    }
    // On the callback thread behind the lock, and before the calls still waiting are failed.
    if (m_Sink) DeliverSinkStatus(makeStatus("NetConnection.Connect.Closed", "status"));
    FailPendingCalls();
    return;
  }
  if (!m_Sink) return;
  if (IRetValue** retValue = std::get_if<IRetValue*>(&reply)) {
    NsZmpConnector::invokeSink(kComponent, "onCommand",
                               [&] { m_Sink->onCommand(this, name, std::move(arguments), *retValue); });
    return;
  }
  auto* observer = std::get_if<std::shared_ptr<IResultObserver>>(&reply);
  NsZmpConnector::invokeSink(kComponent, "onCommand", [&] {
    m_Sink->onCommand(this, name, std::move(arguments), observer ? *observer : nullptr);
  });
}

}  // namespace zmp
