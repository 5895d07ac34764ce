#pragma once

// The connection to one media server: connecting and the connect command, calls and the
// server's commands, status events, and the streams and shared objects made through it.

#include <atomic>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "zmpcommon/propertysheet.h"
#include "zmpcommon/url.h"
#include "zmpconnector/connectdeadline.h"
#include "zmpconnector/inetconnection.h"
#include "zmpconnector/interpreter.h"
#include "zmpconnector/sharedobjecthost.h"
#include "zmpconnector/streamids.h"
#include "zmpconnector/taskdispacher.h"
#include "zmpcore/ichannel.h"

namespace zmp {

namespace NsZmpConnector {

// Splits the application and the instance out of a URL: rtmp://host/room/inst/x gives room and
// inst/x. Changes `app` and `instance` only where it finds them.
void getApplicationFromUrl(const Url& url, std::string& app, std::string& instance);

}  // namespace NsZmpConnector

// The reply handle of one server call: each OnResult sends one "_result" or "_error".
template <typename ChannelPtr>
class CustomCmdResultObserver : public IResultObserver {
 public:
  CustomCmdResultObserver(std::shared_ptr<Interpreter> interpreter, ChannelPtr channel, std::uint32_t transactionId)
      : m_Interpreter(std::move(interpreter)), m_Channel(std::move(channel)), m_TransactionId(transactionId) {}

  void OnResult(ECommandResponse response, std::shared_ptr<IByteBuffer>&& values) override {
    if (!m_Channel) return;
    auto message = m_Interpreter->createCallResponseCommandMessge(m_Channel->ProtocolId(), response, m_TransactionId,
                                                                  std::move(values));
    if (message) m_Channel->SendMessage(std::move(message), EMessagePriority::kMessagePriority_Normal);
  }

 private:
  std::shared_ptr<Interpreter> m_Interpreter;
  ChannelPtr m_Channel;
  std::uint32_t m_TransactionId;
};

class PendingCall;

class NetConnection : public INetConnection,
                      public IEventObserver,
                      public IMessageHandler,
                      public IResultObserver,
                      public EventSourceImpl,
                      public std::enable_shared_from_this<NetConnection> {
 public:
  NetConnection(INetConnectionSink* sink, EAmfEncodingType encoding);
  ~NetConnection() override;

  void Init();
  // Destroys the streams, closes the connection and ends its callback thread; the
  // application's last release of the connection runs it. Idempotent.
  void Shutdown();

  std::shared_ptr<IInterface> sharedPtr() override { return shared_from_this(); }

  // How long a connect waits for the server's handshake once the transport is up, and then for
  // the answer to the connect command; either ends in "NetConnection.Connect.Failed". Taken by
  // the next connect.
  static constexpr std::chrono::milliseconds kDefaultHandshakeTimeout{20000};
  static constexpr std::chrono::milliseconds kDefaultConnectAnswerTimeout{20000};
  void SetHandshakeTimeout(std::chrono::milliseconds timeout) { m_HandshakeTimeout.store(timeout); }
  void SetConnectAnswerTimeout(std::chrono::milliseconds timeout) { m_ConnectAnswerTimeout.store(timeout); }

  void call(std::string_view name, std::shared_ptr<IByteBuffer>&& arguments,
            std::shared_ptr<IResultObserver> observer) override;
  void close(bool discardMsgs) override;
  bool connect(std::string_view url, std::shared_ptr<IByteBuffer>&& arguments, std::string proxyHost, int proxyPort,
               bool proxyFirst) override;
  void Listen() override;
  bool addHeader(const std::string& key, const std::string& value) override;
  std::string getURI() override;
  void SetAudioProps(int codecs) override { m_AudioCodecs.store(codecs); }
  void SetVideoProps(int codecs) override { m_VideoCodecs.store(codecs); }
  void SetDwzUrl(std::string_view url) override;
  bool isConnected() override { return m_IsConnected.load(); }
  std::shared_ptr<INetStream> createStream(std::shared_ptr<INetStreamSink> sink) override;
  void destroyStream(std::shared_ptr<INetStream> stream) override;
  std::shared_ptr<ISharedObject> createSharedObject(const std::string& name, StorageType_t storage,
                                                    std::shared_ptr<ISharedObjectSink> sink) override;
  bool destroySharedObject(std::shared_ptr<ISharedObject> object) override;
  bool sendSharedObjectMessage(std::uint8_t type, std::shared_ptr<IByteBuffer> body) override;
  bool setObjectEncoding(EAmfEncodingType encoding) override;
  void setOutputBufferSize(unsigned size, WriteBufferType_t type) override;
  unsigned getOutputBufferSize(WriteBufferType_t type) override;
  void disablePriorityQueues() override { m_DisablePriorityQueues.store(true); }
  bool setSendTimeout(std::chrono::milliseconds timeout) override;
  bool setKeepAliveTimeout(std::chrono::milliseconds timeout) override;
  bool setNetworkInterface(const char* ip, const char* port) override;

  void NotifyEvent(EEventId id, std::string name, std::shared_ptr<IPropertySheet> properties) override;
  void OnCommand(std::shared_ptr<IInterface>&& command) override;
  void OnData(std::unique_ptr<IMessage>&& message) override;
  bool OnContainerBytes(EMessageType type, const std::shared_ptr<IByteBuffer>& body) override;
  void OnResult(ECommandResponse response, std::shared_ptr<IByteBuffer>&& values) override;

 private:
  using Reply = std::variant<std::shared_ptr<IResultObserver>, IRetValue*>;

  void SendConnectCommand();
  void ReportSilentConnectFailure(IChannel& channel, const Url& url);
  // The host and port of the channel's URL, as a failed transport reports them.
  static std::shared_ptr<IPropertySheet> HostAndPort(IChannel& channel, const Url& url);
  // The server did not finish the handshake or answer the connect command in time, or its
  // answer was unreadable: the attempt ends with one "NetConnection.Connect.Failed" and the
  // channel goes. Runs on the deadline's thread, since it closes the transport; logs `reason`
  // when there is one.
  void FailConnectAttempt(const std::string& reason);
  // Arms the deadline of the waiting attempt; runs FailConnectAttempt(reason) when it passes.
  void ArmConnectDeadline(std::chrono::milliseconds after, std::string reason);
  void OnStatusHandler(StatusInfo info);
  void HandleCommand(std::string name, std::shared_ptr<IByteBuffer>&& arguments, Reply reply);
  void RunCommand(const std::string& name, std::shared_ptr<IByteBuffer>&& arguments, Reply reply);
  void resetChannelsOnSos();
  // Takes the channel out of the published slot: from then on no thread starts using it.
  std::shared_ptr<IChannel> TakeChannel();
  std::shared_ptr<IChannel> Channel() const;
  // Answers every call still waiting for its response with "NetConnection.Call.Failed".
  void FailPendingCalls();
  friend class PendingCall;
  void ForgetCall(std::uint32_t id);
  void DeliverSinkStatus(StatusInfo info);
  // Posts the status of a local close to the callback thread and waits until the sink has had
  // it, so that close() still returns after its report; called from a callback, reports at once.
  void ReportLocalClose(StatusInfo info);

  std::unique_ptr<NsZmpConnector::CTaskDispacher> m_Dispatcher;
  std::shared_ptr<Interpreter> m_Interpreter;
  INetConnectionSink* const m_Sink;
  // The channel is read on the transport's threads; m_ChannelMutex publishes it and orders the
  // first messages. It is held for nothing longer than queueing a message.
  mutable std::mutex m_ChannelMutex;
  std::shared_ptr<IChannel> m_Channel;
  bool m_ChannelConnecting = false;
  // Calls made before the connect command went out wait here, so that the server reads the
  // connect command first.
  bool m_ConnectCommandSent = false;
  std::vector<std::unique_ptr<IMessage>> m_HeldCalls;
  // Where the current connect attempt stands; only the one that moves it out of kWaiting
  // reports its outcome.
  enum EConnectAttempt { kConnectAttempt_None, kConnectAttempt_Waiting, kConnectAttempt_Answered,
                         kConnectAttempt_Failed };
  std::atomic<EConnectAttempt> m_ConnectAttempt{kConnectAttempt_None};
  NsZmpConnector::ConnectDeadline m_ConnectDeadline;
  std::atomic<std::chrono::milliseconds> m_HandshakeTimeout{kDefaultHandshakeTimeout};
  std::atomic<std::chrono::milliseconds> m_ConnectAnswerTimeout{kDefaultConnectAnswerTimeout};
  // Channel events "could not connect" seen during the current connect().
  std::atomic<int> m_ConnectFailures{0};
  // The settings below are written by the application and read when the connect command is
  // built on the reader thread.
  mutable std::mutex m_SettingsMutex;
  Url m_Uri;
  std::atomic<int> m_AudioCodecs{261631};
  std::atomic<int> m_VideoCodecs{1023};
  std::string m_DwzUrl;
  std::shared_ptr<IByteBuffer> m_ConnectArgs;
  std::atomic<bool> m_IsConnected{false};
  std::recursive_mutex m_Mutex;
  std::shared_ptr<TNamedValueList> m_Headers;
  std::string m_BindIp;
  std::string m_BindPort;
  std::shared_ptr<ISharedObjectHost> m_SharedObjectHost;
  // Guards m_Streams for the reader thread, which must not wait for m_Mutex (close holds it
  // while the transport stops). Lock order: m_Mutex before m_StreamsMutex.
  std::mutex m_StreamsMutex;
  std::list<std::shared_ptr<INetStream>> m_Streams;
  std::atomic<bool> m_DisablePriorityQueues{false};
  std::atomic<bool> m_ShutDown{false};
  // The stream ids bound on the current channel; replaced by each connect (under m_Mutex).
  std::shared_ptr<StreamIds> m_StreamIds = std::make_shared<StreamIds>();
  // The calls that wait for their response, by transaction id.
  std::mutex m_PendingMutex;
  std::map<std::uint32_t, std::shared_ptr<PendingCall>> m_PendingCalls;
};

}  // namespace zmp
