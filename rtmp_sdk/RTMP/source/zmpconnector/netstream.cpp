#include "zmpconnector/netstream.h"

#include <chrono>
#include <cmath>
#include <thread>

#include "zmpcommon/logger.h"
#include "zmpconnector/amf.h"
#include "zmpconnector/commandvalues.h"
#include "zmpconnector/inetconnection.h"
#include "zmpconnector/sinkinvoke.h"
#include "zmpconnector/zmpconnectorutilities.h"

namespace zmp {

namespace {

namespace amf = NsZmpConnector::NsAmf;

// A stream's user control event: the event type (2 bytes) and the stream id (4 bytes).
constexpr unsigned kUserControlHeaderSize = 6;
using NsZmpConnector::detail::readObjectValue;
using NsZmpConnector::detail::valuesAfter;

const char kComponent[] = "[NetStream]";

std::atomic<std::int64_t> gUnpublishGraceMs{2000};

// The reset number of "play": the sum of the two flags.
constexpr double kPlayResetFlag = 1.0;
constexpr double kPlayIgnoreTimestampsFlag = 2.0;
// Start and length of an incoming "play" that does not give them.
constexpr double kIncomingPlayDefaultStart = -2;
constexpr double kIncomingPlayDefaultLength = -1000;
// The "play" command carries milliseconds; play() takes seconds.
constexpr double kMsPerSecond = 1000.0;

// Truncation toward zero, low 32 bits of the 64-bit result; no integer reading gives 0.
std::uint32_t low32OfTruncated(double number) {
  if (std::isnan(number) || number >= 0x1p63 || number < -0x1p63) return 0;
  return static_cast<std::uint32_t>(static_cast<std::int64_t>(number));
}

template <typename T>
std::shared_ptr<IPropertyValue> value(T v) {
  return PropertyValue<T>::Create(std::move(v));
}

std::shared_ptr<IByteBuffer> arguments(TValueList values) {
  return amf::getSerializedUserArguments(std::make_shared<TValueList>(std::move(values)));
}

bool isKind(const std::shared_ptr<IPropertyValue>& v, EPropertyType type) { return v && v->Type() == type; }

struct InfoTexts {
  std::string code;
  std::string level;
  std::string description;
};

// The String values of "code", "level" and "description"; later pairs replace earlier ones.
InfoTexts infoTexts(const std::shared_ptr<TNamedValueList>& object) {
  InfoTexts out;
  if (!object) return out;
  for (const auto& [name, v] : *object) {
    if (!isKind(v, kPropertyType_String)) continue;
    const std::string& text = property_cast<std::string>(v);
    if (name == "code") {
      out.code = text;
    } else if (name == "level") {
      out.level = text;
    } else if (name == "description") {
      out.description = text;
    }
  }
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Default sink bodies: an operation the application did not implement.

void INetStreamSink::onPlayStatus(INetStream*, std::string, std::string) {
  throw Exception(kExceptionCode_SinkNotImplemented);
}
void INetStreamSink::onPublish(INetStream*, std::string, std::string) {
  throw Exception(kExceptionCode_SinkNotImplemented);
}
void INetStreamSink::onUnpublish(INetStream*) { throw Exception(kExceptionCode_SinkNotImplemented); }
void INetStreamSink::onPlay(INetStream*, std::string, double, double, bool, bool) {
  throw Exception(kExceptionCode_SinkNotImplemented);
}
void INetStreamSink::onSeek(INetStream*, double) { throw Exception(kExceptionCode_SinkNotImplemented); }
void INetStreamSink::onPause(INetStream*, bool, bool) { throw Exception(kExceptionCode_SinkNotImplemented); }
void INetStreamSink::onReceive(INetStream*, EMessageType, bool) { throw Exception(kExceptionCode_SinkNotImplemented); }
void INetStreamSink::onClose(INetStream*) { throw Exception(kExceptionCode_SinkNotImplemented); }
void INetStreamSink::onStop(INetStream*) { throw Exception(kExceptionCode_SinkNotImplemented); }
// Applications that do not follow the server's stream events need not hear of them.
void INetStreamSink::onUserControl(INetStream*, std::uint16_t, std::shared_ptr<IByteBuffer>) {}

// ---------------------------------------------------------------------------------------------
// Creation, validity and end

std::shared_ptr<NetStream> NetStream::Create(std::unique_ptr<ISubChannel> subChannel,
                                             std::weak_ptr<INetStreamSink> sink, bool disablePriorityQueues,
                                             NsZmpConnector::CTaskDispacher* dispatcher,
                                             std::shared_ptr<StreamIds> ids) {
  if (!subChannel) return nullptr;
  auto stream = std::make_shared<NetStream>(PrivateKey{}, std::move(subChannel), std::move(sink),
                                            disablePriorityQueues, dispatcher, std::move(ids));
  stream->Construct();
  return stream;
}

NetStream::NetStream(PrivateKey, std::unique_ptr<ISubChannel> subChannel, std::weak_ptr<INetStreamSink> sink,
                     bool disablePriorityQueues, NsZmpConnector::CTaskDispacher* dispatcher,
                     std::shared_ptr<StreamIds> ids)
    : m_Dispatcher(dispatcher),
      m_Sink(std::move(sink)),
      m_SubChannel(std::move(subChannel)),
      m_DisablePriorityQueues(disablePriorityQueues),
      m_HasSubChannel(m_SubChannel != nullptr),
      m_Ids(std::move(ids)) {}

void NetStream::Construct() {
  m_Interpreter = std::make_shared<Interpreter>(this);
  m_SubChannel->SetMessageSink(m_Interpreter.get());
}

NetStream::~NetStream() {
  // Nothing is sent, but the stack must stop routing to an interpreter that is going away.
  if (m_SubChannel && m_SubChannel->Id() != 0) {
    m_SubChannel->Close();
    if (m_Ids) m_Ids->Release(m_SubChannel->Id());
  }
  if (m_SubChannel) m_SubChannel->SetMessageSink(nullptr);
}

void NetStream::SetUnpublishGrace(std::chrono::milliseconds grace) { gUnpublishGraceMs.store(grace.count()); }

bool NetStream::ValidLocked() const { return m_SubChannel && m_SubChannel->Id() != 0; }

bool NetStream::isValid() const { return m_HasSubChannel.load() && m_StreamId.load() != 0; }

void NetStream::Queue(std::unique_ptr<IMessage> message, EMessagePriority priority) {
  if (message) m_SubChannel->SendMessage(std::move(message), priority);
}

bool NetStream::close() {
  std::lock_guard<std::recursive_mutex> guard(m_Mutex);
  if (!ValidLocked()) return false;
  m_Closed = true;
  m_Playing.store(false);
  m_SubChannel->clearPendingMessages();
  Queue(m_Interpreter->createCloseStreamCommandMessge(m_SubChannel->ProtocolId(), m_StreamId.load()),
        EMessagePriority::kMessagePriority_Highest);
  return true;
}

void NetStream::destroy() {
  std::unique_ptr<ISubChannel> subChannel;
  {
    std::lock_guard<std::recursive_mutex> guard(m_Mutex);
    if (!m_SubChannel) return;
    m_Destroyed.store(true);
    // A stream the server has not named yet has nothing to delete on the wire.
    if (ValidLocked()) {
      close();
      Queue(m_Interpreter->createDeleteStreamCommandMessge(m_SubChannel->ProtocolId(), m_StreamId.load()),
            EMessagePriority::kMessagePriority_Highest);
      // Let the server see the last media of a published stream before the stream ends.
      if (m_Published) std::this_thread::sleep_for(std::chrono::milliseconds(gUnpublishGraceMs.load()));
      DrainQueue();
    }
    m_HasSubChannel.store(false);
    subChannel = std::move(m_SubChannel);
  }
  // Closing waits for a delivery into this stream that is under way on the reader thread; that
  // delivery may need the lock, and finds the stream without its sub-channel.
  if (subChannel->Id() != 0) {
    subChannel->Close();
    if (m_Ids) m_Ids->Release(subChannel->Id());
  }
  subChannel->SetMessageSink(nullptr);
  // The connection, and with it the dispatcher, may go before the application lets the
  // stream go.
  m_Dispatcher.store(nullptr);
}

void NetStream::DrainQueue() {
  // Closing the sub-channel drops what is still queued, "deleteStream" included. Wait while
  // the writer makes progress; a dead transport makes none, and is not waited for long.
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::seconds(2);
  unsigned left = m_SubChannel->GetQueueLength();
  auto progressed = Clock::now();
  while (left != 0 && Clock::now() < deadline && Clock::now() - progressed < std::chrono::milliseconds(200)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const unsigned now = m_SubChannel->GetQueueLength();
    if (now < left) progressed = Clock::now();
    left = now;
  }
}

std::int32_t NetStream::getQueueLength() const {
  std::lock_guard<std::recursive_mutex> guard(m_Mutex);
  if (!ValidLocked()) return kInvalidQueueLength;
  return static_cast<std::int32_t>(m_SubChannel->GetQueueLength());
}

std::int32_t NetStream::getQueueLength(EMessageType type) const {
  std::lock_guard<std::recursive_mutex> guard(m_Mutex);
  if (!ValidLocked()) return kInvalidQueueLength;
  EMessagePriority priority;
  if (m_DisablePriorityQueues) {
    priority = EMessagePriority::kMessagePriority_Normal;
  } else if (type == EMessageType::kMessageType_Audio) {
    priority = EMessagePriority::kMessagePriority_High;
  } else if (type == EMessageType::kMessageType_DataAmf0) {
    priority = EMessagePriority::kMessagePriority_Normal;
  } else if (type == EMessageType::kMessageType_Video) {
    priority = EMessagePriority::kMessagePriority_Low;
  } else {
    return kInvalidQueueLength;
  }
  return static_cast<std::int32_t>(m_SubChannel->GetQueueLength(priority));
}

void NetStream::updateState(EState state) {
  std::lock_guard<std::recursive_mutex> guard(m_Mutex);
  if (!ValidLocked()) return;
  if (state != kState_StreamBegin && state != kState_StreamEnd && state != kState_StreamIsRecorded &&
      state != kState_StreamIsLive) {
    return;
  }
  m_SubChannel->IssueProtocolRequest(static_cast<EUserControlEventType>(state));
}

bool INetStream::setBufferLength(std::uint32_t) { return false; }

bool NetStream::setBufferLength(std::uint32_t bufferMs) {
  std::lock_guard<std::recursive_mutex> guard(m_Mutex);
  if (!ValidLocked()) return false;
  m_SubChannel->IssueSetBufferLength(bufferMs);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Commands

bool NetStream::publish(std::string_view name, std::string_view type) {
  std::lock_guard<std::recursive_mutex> guard(m_Mutex);
  if (!ValidLocked() || name.empty()) return false;
  m_Published = true;
  m_Playing.store(false);
  auto args = arguments({value(std::string(name)), value(std::string(type))});
  Queue(m_Interpreter->createPublishCommandMessge(m_SubChannel->ProtocolId(), m_StreamId.load(), args),
        EMessagePriority::kMessagePriority_Highest);
  return true;
}

bool NetStream::unpublish() {
  std::lock_guard<std::recursive_mutex> guard(m_Mutex);
  if (!ValidLocked()) return false;
  auto args = arguments({value(false)});
  Queue(m_Interpreter->createPublishCommandMessge(m_SubChannel->ProtocolId(), m_StreamId.load(), args),
        EMessagePriority::kMessagePriority_Highest);
  return true;
}

bool NetStream::play(std::string_view name, double start, double length, bool reset, bool ignoreTimestamps) {
  std::lock_guard<std::recursive_mutex> guard(m_Mutex);
  if (!ValidLocked() || name.empty()) return false;
  const double resetNumber = (reset ? kPlayResetFlag : 0.0) + (ignoreTimestamps ? kPlayIgnoreTimestampsFlag : 0.0);
  auto args = arguments({value(std::string(name)), value(start * kMsPerSecond), value(length * kMsPerSecond),
                         value(resetNumber)});
  Queue(m_Interpreter->createPlayCommandMessge(m_SubChannel->ProtocolId(), m_StreamId.load(), args),
        EMessagePriority::kMessagePriority_Highest);
  m_Playing.store(true);
  return true;
}

bool NetStream::seek(double offset) {
  std::lock_guard<std::recursive_mutex> guard(m_Mutex);
  if (!ValidLocked()) return false;
  m_Position.store(static_cast<std::int32_t>(low32OfTruncated(offset)));
  auto args = arguments({value(offset)});
  Queue(m_Interpreter->createSeekCommandMessge(m_SubChannel->ProtocolId(), m_StreamId.load(), args),
        EMessagePriority::kMessagePriority_Highest);
  return true;
}

bool NetStream::pause(bool pause) {
  std::lock_guard<std::recursive_mutex> guard(m_Mutex);
  if (!ValidLocked()) return false;
  auto args = arguments({value(pause), value(static_cast<int>(m_Position.load()))});
  Queue(m_Interpreter->createPauseCommandMessge(m_SubChannel->ProtocolId(), m_StreamId.load(), args),
        EMessagePriority::kMessagePriority_Highest);
  return true;
}

void NetStream::receive(EMessageType type, bool enable) {
  std::lock_guard<std::recursive_mutex> guard(m_Mutex);
  if (!ValidLocked()) return;
  const char* name = nullptr;
  if (type == EMessageType::kMessageType_Audio) {
    m_ReceiveAudio.store(enable);
    name = "receiveAudio";
  } else if (type == EMessageType::kMessageType_Video) {
    m_ReceiveVideo.store(enable);
    name = "receiveVideo";
  } else if (type == EMessageType::kMessageType_DataAmf0) {
    m_ReceiveData.store(enable);
    return;
  } else {
    // No command exists for other types.
    return;
  }
  auto args = arguments({value(enable)});
  Queue(m_Interpreter->createReceiveCommandMessge(m_SubChannel->ProtocolId(), m_StreamId.load(), name, args),
        EMessagePriority::kMessagePriority_Highest);
}

bool NetStream::sendCommand(std::string_view name, std::shared_ptr<IByteBuffer>&& args) {
  std::lock_guard<std::recursive_mutex> guard(m_Mutex);
  if (!ValidLocked() || name.empty()) return false;
  Queue(m_Interpreter->createCallCommandMessge(m_SubChannel->ProtocolId(), name, std::move(args), m_StreamId.load(),
                                               false),
        EMessagePriority::kMessagePriority_Normal);
  return true;
}

bool INetStream::call(std::string_view name, std::shared_ptr<IByteBuffer>&& arguments,
                      std::shared_ptr<IResultObserver>) {
  return sendCommand(name, std::move(arguments));
}

// The answer comes on the stream's own message stream, so the stream's interpreter keeps the
// transaction.
bool NetStream::call(std::string_view name, std::shared_ptr<IByteBuffer>&& args, std::shared_ptr<IResultObserver> reply) {
  if (!reply) return sendCommand(name, std::move(args));
  std::lock_guard<std::recursive_mutex> guard(m_Mutex);
  if (!ValidLocked() || name.empty()) return false;
  auto message = m_Interpreter->createCallCommandMessge(m_SubChannel->ProtocolId(), name, std::move(args),
                                                        m_StreamId.load(), true);
  if (!message) return false;
  m_Interpreter->RegisterMessageResponseHandler(message.get(), std::move(reply));
  Queue(std::move(message), EMessagePriority::kMessagePriority_Normal);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Media and data out

bool NetStream::sendMessage(TStreamTime timestamp, EMessageType type, std::shared_ptr<IByteBuffer>&& payload) {
  std::lock_guard<std::recursive_mutex> guard(m_Mutex);
  const bool knownType = type == EMessageType::kMessageType_Audio || type == EMessageType::kMessageType_Video ||
                         type == EMessageType::kMessageType_DataAmf0;
  if (!ValidLocked() || !knownType) {
    ZMP_LOG(NsCommon::kLogLevel_Error, "[NetStream]: Got msg to send before being created");
    return false;
  }
  auto message = m_Interpreter->createStreamMessgage(m_SubChannel->ProtocolId(), m_StreamId.load(), type,
                                                     static_cast<std::uint32_t>(timestamp.count()), std::move(payload));
  if (m_DisablePriorityQueues) {
    Queue(std::move(message), EMessagePriority::kMessagePriority_Normal);
  } else if (!m_Closed) {
    EMessagePriority priority = EMessagePriority::kMessagePriority_Normal;
    if (type == EMessageType::kMessageType_Audio) priority = EMessagePriority::kMessagePriority_High;
    if (type == EMessageType::kMessageType_Video) priority = EMessagePriority::kMessagePriority_Low;
    Queue(std::move(message), priority);
  }
  return true;
}

bool NetStream::send(std::string_view name, std::shared_ptr<IByteBuffer>&& values, TStreamTime timestamp) {
  std::lock_guard<std::recursive_mutex> guard(m_Mutex);
  if (!ValidLocked() || name.empty()) return false;
  const std::string text(name);
  const std::uint32_t nameSize = amf::amfSerialize(text, nullptr, true);
  const std::uint32_t valuesSize = values ? values->Size() : 0;
  auto body = IByteBuffer::Create(nameSize + valuesSize, nullptr);
  amf::amfSerialize(text, body->CreateView(0, nameSize).get(), true);
  if (valuesSize != 0) body->CreateView(nameSize, IByteBuffer::kToEnd)->CopyFrom(values, valuesSize);
  Queue(m_Interpreter->createStreamMessgage(m_SubChannel->ProtocolId(), m_StreamId.load(),
                                            EMessageType::kMessageType_DataAmf0,
                                            static_cast<std::uint32_t>(timestamp.count()), std::move(body)),
        EMessagePriority::kMessagePriority_Normal);
  return true;
}

// ---------------------------------------------------------------------------------------------
// The createStream result

void NetStream::OnResult(ECommandResponse response, std::shared_ptr<IByteBuffer>&& values) {
  if (m_Destroyed.load()) return;
  if (response == kCommandResponse_Result) {
    std::shared_ptr<TNamedValueList> object;
    const std::uint32_t used = readObjectValue(values, object);
    if (used == amf::kAmfError) {
      ZMP_LOG(NsCommon::kLogLevel_Error,
              "[NetStream]: Encountered amf deserialization error in onResult while parsing result buffer");
      return;
    }
    auto rest = valuesAfter(values, used);
    double number = 0;
    if (!rest || amf::amfDeserialize(rest.get(), number, true) == amf::kAmfError) {
      ZMP_LOG(NsCommon::kLogLevel_Error,
              "[NetStream]: Encountered amf deserialization error in onResult while parsing result Id");
      return;
    }
    const std::uint32_t id = low32OfTruncated(number);
    {
      std::lock_guard<std::recursive_mutex> guard(m_Mutex);
      // A result that comes after destroy() must not revive the stream.
      if (!m_SubChannel) return;
      // Stream id 0 is the connection's own message stream: binding to it would take the
      // connection's messages away. The stream simply stays not valid.
      if (id != 0 && m_SubChannel->Id() == 0) {
        if (m_Ids && !m_Ids->Claim(id)) {
          ZMP_LOG(NsCommon::kLogLevel_Error, "[NetStream]: Stream id %u given by the server is already in use", id);
          return;
        }
        m_SubChannel->SetId(id);
      }
      m_StreamId.store(m_SubChannel->Id());
    }
    OnStatusHandler("Success", "status", "StreamCreated", "");
  } else if (response == kCommandResponse_Error) {
    std::shared_ptr<TNamedValueList> object;
    const std::uint32_t used = readObjectValue(values, object);
    if (used == amf::kAmfError) {
      ZMP_LOG(NsCommon::kLogLevel_Error,
              "[NetStream]: Encountered amf deserialization error in onResult while parsing error response buffer");
      return;
    }
    std::shared_ptr<TNamedValueList> info;
    if (readObjectValue(valuesAfter(values, used), info) == amf::kAmfError) {
      ZMP_LOG(NsCommon::kLogLevel_Error,
              "[NetStream]: Encountered amf deserialization error in onResult while parsing error response arguments");
      return;
    }
    {
      std::lock_guard<std::recursive_mutex> guard(m_Mutex);
      if (!m_SubChannel) return;
    }
    InfoTexts texts = infoTexts(info);
    OnStatusHandler(std::move(texts.code), std::move(texts.level), std::move(texts.description), "");
  }
}

// ---------------------------------------------------------------------------------------------
// Sink delivery

template <typename F>
void NetStream::Post(const char* operation, F&& call) {
  NsZmpConnector::CTaskDispacher* dispatcher = m_Dispatcher.load();
  if (m_Destroyed.load()) return;
  if (dispatcher == nullptr) {
    if (auto sink = m_Sink.lock()) NsZmpConnector::invokeSink(kComponent, operation, [&] { call(*this, *sink); });
    return;
  }
  std::weak_ptr<NetStream> weak = weak_from_this();
  if (weak.expired()) return;
  dispatcher->enqueue([weak, operation, call = std::forward<F>(call)]() mutable {
    auto self = weak.lock();
    if (!self || self->m_Destroyed.load()) return;
    auto sink = self->m_Sink.lock();
    if (!sink) return;
    NsZmpConnector::invokeSink(kComponent, operation, [&] { call(*self, *sink); });
  });
}

template <typename F>
void NetStream::CallNow(const char* operation, F&& call) {
  if (m_Destroyed.load()) return;
  if (auto sink = m_Sink.lock()) NsZmpConnector::invokeSink(kComponent, operation, [&] { call(*sink); });
}

void NetStream::OnStatusHandler(std::string code, std::string level, std::string description, std::string details) {
  Post("onStatus", [code = std::move(code), level = std::move(level), description = std::move(description),
                    details = std::move(details)](NetStream& self, INetStreamSink& sink) {
    sink.onStatus(&self, code, level, description, details);
  });
}

void NetStream::OnPlayStatusHandler(std::string code, std::string level) {
  Post("onPlayStatus", [code = std::move(code), level = std::move(level)](NetStream& self, INetStreamSink& sink) {
    if (gApiVersion.load() == kApiVersion_2) sink.onPlayStatus(&self, code, level);
  });
}

void NetStream::OnCommandHandler(std::string name, std::shared_ptr<IByteBuffer>&& values) {
  Post("onData", [name = std::move(name), values = std::move(values)](NetStream& self, INetStreamSink& sink) {
    sink.onData(&self, name, values);
  });
}

void NetStream::OnMessageHandler(std::uint32_t timestamp, EMessageType type, std::shared_ptr<IByteBuffer>&& payload) {
  Post("onMessage", [timestamp, type, payload = std::move(payload)](NetStream& self, INetStreamSink& sink) {
    sink.onMessage(&self, TStreamTime(static_cast<std::int64_t>(timestamp)), type, payload);
  });
}

// ---------------------------------------------------------------------------------------------
// Media and data in

void NetStream::OnData(std::unique_ptr<IMessage>&& message) {
  if (!message || m_Sink.expired() || m_Destroyed.load()) return;
  const EMessageType type = message->getMessageType();
  if (type == EMessageType::kMessageType_DataAmf3 || type == EMessageType::kMessageType_DataAmf0) {
    HandleDataMessage(std::move(message));
    return;
  }
  if (type == EMessageType::kMessageType_UserControl) {
    std::shared_ptr<IByteBuffer> payload = message->getBuffer();
    if (!payload || payload->Size() < kUserControlHeaderSize) return;
    const auto event = static_cast<std::uint16_t>(std::to_integer<unsigned>((*payload)[0]) << 8 |
                                                  std::to_integer<unsigned>((*payload)[1]));
    auto rest = payload->CreateView(kUserControlHeaderSize, IByteBuffer::kToEnd);
    Post("onUserControl", [event, rest = std::move(rest)](NetStream& self, INetStreamSink& sink) {
      sink.onUserControl(&self, event, rest);
    });
    return;
  }
  if (type == EMessageType::kMessageType_Audio && !m_ReceiveAudio.load()) return;
  if (type == EMessageType::kMessageType_Video && !m_ReceiveVideo.load()) return;
  m_Position.store(static_cast<std::int32_t>(message->getMessageTime()));
  OnMessageHandler(message->getMessageTime(), type, message->getBuffer());
}

void NetStream::HandleDataMessage(std::unique_ptr<IMessage> message) {
  if (!m_ReceiveData.load()) return;
  std::shared_ptr<IByteBuffer> payload = message->getBuffer();
  if (!payload) return;
  if (message->getMessageType() == EMessageType::kMessageType_DataAmf3) {
    // AMF0 values behind one leading 0 byte.
    if (payload->Size() <= amf::kAmf3MessagePrefixSize) return;
    payload = payload->CreateView(amf::kAmf3MessagePrefixSize, IByteBuffer::kToEnd);
  }
  if (!amf::IsAmfString(payload.get())) return;
  std::string name;
  const std::uint32_t used = amf::amfDeserialize(payload.get(), name, true);
  if (used == amf::kAmfError) {
    ZMP_LOG(NsCommon::kLogLevel_Error,
            "[NetStream]: Encountered amf deserialization error in onData while parsing command name");
    return;
  }
  auto rest = valuesAfter(payload, used);
  if (name == "onStatus" || name == "_error" || name == "onPlayStatus") {
    std::shared_ptr<TNamedValueList> info;
    if (readObjectValue(rest, info) == amf::kAmfError) {
      ZMP_LOG(NsCommon::kLogLevel_Error,
              "[NetStream]: Encountered amf deserialization error in onData while parsing "
              "onStatus/_error/onPlayStatus arguments");
      return;
    }
    InfoTexts texts = infoTexts(info);
    if (name == "onPlayStatus") {
      OnPlayStatusHandler(std::move(texts.code), std::move(texts.level));
    } else {
      OnStatusHandler(std::move(texts.code), std::move(texts.level), std::move(texts.description), "");
    }
    return;
  }
  OnCommandHandler(std::move(name), std::move(rest));
}

// ---------------------------------------------------------------------------------------------
// Status and a peer's stream commands

void NetStream::OnCommand(std::shared_ptr<IInterface>&& command) {
  auto format = std::dynamic_pointer_cast<CommandFormat>(command);
  if (!format) return;
  const std::string& name = format->m_Name;
  if (name == "onStatus") {
    std::shared_ptr<TNamedValueList> info;
    if (readObjectValue(format->m_Arguments, info) == amf::kAmfError) {
      ZMP_LOG(NsCommon::kLogLevel_Error,
              "[NetStream]: Encountered amf deserialization error in onCommand while parsing onStatus arguments");
      return;
    }
    InfoTexts texts = infoTexts(info);
    OnStatusHandler(std::move(texts.code), std::move(texts.level), std::move(texts.description), "");
    return;
  }
  static const char* const kHandled[] = {"publish", "play",     "closeStream", "deleteStream", "pause",
                                         "pauseRaw", "seek",    "seekRaw",     "receiveVideo", "receiveAudio"};
  bool handled = false;
  for (const char* known : kHandled) handled = handled || name == known;
  if (!handled) {
    OnCommandHandler(name, std::shared_ptr<IByteBuffer>(format->m_Arguments));
    return;
  }
  auto args = amf::getDeserializedUserArguments(format->m_Arguments);
  if (name == "closeStream") {
    CallNow("onStop", [this](INetStreamSink& sink) { sink.onStop(this); });
    return;
  }
  if (name == "deleteStream") {
    CallNow("onClose", [this](INetStreamSink& sink) { sink.onClose(this); });
    return;
  }
  if (!args || args->empty()) return;
  const auto& first = args->front();
  if (name == "publish") {
    HandlePublishCommand(args);
  } else if (name == "play") {
    HandlePlayCommand(args);
  } else if (name == "pause") {
    if (!isKind(first, kPropertyType_Boolean)) return;
    const bool paused = property_cast<bool>(first);
    const bool rawPaused = m_RawPaused.load();
    CallNow("onPause", [this, paused, rawPaused](INetStreamSink& sink) { sink.onPause(this, paused, rawPaused); });
    if (!paused) m_RawPaused.store(false);
  } else if (name == "pauseRaw") {
    if (!isKind(first, kPropertyType_Boolean)) return;
    int time = 0;
    if (args->size() >= 2 && isKind((*args)[1], kPropertyType_Double)) time = property_cast<int>((*args)[1]);
    if (property_cast<bool>(first)) {
      ZMP_LOG(NsCommon::kLogLevel_Detail, "[NetStream]: Received client-pause command with pause time as %d", time);
      m_RawPaused.store(true);
    } else {
      ZMP_LOG(NsCommon::kLogLevel_Detail, "[NetStream]: Received client-unpause command with unpause time as %d", time);
      m_RawPaused.store(false);
    }
  } else if (name == "seek") {
    if (!isKind(first, kPropertyType_Double)) return;
    const double offset = property_cast<double>(first);
    CallNow("onSeek", [this, offset](INetStreamSink& sink) { sink.onSeek(this, offset); });
  } else if (name == "seekRaw") {
    if (!isKind(first, kPropertyType_Double)) return;
    ZMP_LOG(NsCommon::kLogLevel_Detail,
            "[NetStream]: Received client-seek command with seek time as %f", property_cast<double>(first));
  } else if (name == "receiveVideo" || name == "receiveAudio") {
    if (!isKind(first, kPropertyType_Boolean)) return;
    const bool enable = property_cast<bool>(first);
    const EMessageType type = name == "receiveVideo" ? EMessageType::kMessageType_Video : EMessageType::kMessageType_Audio;
    CallNow("onReceive", [this, type, enable](INetStreamSink& sink) { sink.onReceive(this, type, enable); });
  }
}

void NetStream::HandlePublishCommand(const std::shared_ptr<TValueList>& args) {
  const auto& first = args->front();
  if (isKind(first, kPropertyType_Boolean)) {
    if (!property_cast<bool>(first)) CallNow("onUnpublish", [this](INetStreamSink& sink) { sink.onUnpublish(this); });
    return;
  }
  if (!isKind(first, kPropertyType_String)) return;
  std::string type = "live";
  if (args->size() >= 2) {
    if (!isKind((*args)[1], kPropertyType_String)) return;
    type = property_cast<std::string>((*args)[1]);
  }
  if (NsZmpConnector::caseCompare(type, std::string("live")) != 0) {
    ZMP_LOG(NsCommon::kLogLevel_Progress,
            "[NetStream]: publish command received with the unsupported stream type <%s>. Switching to <live> type.",
            type.c_str());
  }
  std::string streamName = property_cast<std::string>(first);
  CallNow("onPublish", [this, &streamName, &type](INetStreamSink& sink) { sink.onPublish(this, streamName, type); });
}

void NetStream::HandlePlayCommand(const std::shared_ptr<TValueList>& args) {
  const auto& first = args->front();
  if (isKind(first, kPropertyType_Boolean)) {
    if (!property_cast<bool>(first)) CallNow("onStop", [this](INetStreamSink& sink) { sink.onStop(this); });
    return;
  }
  if (!isKind(first, kPropertyType_String)) return;
  std::string streamName = property_cast<std::string>(first);
  if (streamName.empty()) {
    auto reply = std::make_shared<TNamedValueList>();
    reply->emplace_back("level", value(std::string("error")));
    reply->emplace_back("code", value(std::string("NetStream.Play.Failed")));
    reply->emplace_back("description", value("Invalid varlex object name (stream ID: " +
                                              std::to_string(m_StreamId.load()) + ")"));
    sendCommand("onStatus", arguments({value(reply)}));
    return;
  }
  // A start or length of another kind is not guessed at: the command is ignored.
  double start = kIncomingPlayDefaultStart;
  double length = kIncomingPlayDefaultLength;
  if (args->size() >= 2) {
    if (!isKind((*args)[1], kPropertyType_Double)) return;
    start = property_cast<double>((*args)[1]);
  }
  if (args->size() >= 3) {
    if (!isKind((*args)[2], kPropertyType_Double)) return;
    length = property_cast<double>((*args)[2]);
  }
  bool reset = true;
  bool ignoreTimestamps = false;
  if (args->size() >= 4 && (*args)[3]) {
    const auto& fourth = (*args)[3];
    switch (fourth->Type()) {
      case kPropertyType_Boolean:
        reset = property_cast<bool>(fourth);
        break;
      case kPropertyType_String:
        reset = NsZmpConnector::caseCompare(property_cast<std::string>(fourth), std::string("false")) != 0;
        break;
      case kPropertyType_Double: {
        const double d = property_cast<double>(fourth);
        constexpr double kBoth = kPlayResetFlag + kPlayIgnoreTimestampsFlag;
        reset = d == kPlayResetFlag || d == kBoth;
        ignoreTimestamps = d == kPlayIgnoreTimestampsFlag || d == kBoth;
        break;
      }
      case kPropertyType_UserDefined: {
        const auto& object = property_cast<std::shared_ptr<TNamedValueList>>(fourth);
        for (const auto& [key, v] : object ? *object : TNamedValueList{}) {
          if (!isKind(v, kPropertyType_Boolean)) continue;
          if (key == "reset") reset = property_cast<bool>(v);
          if (key == "ignoretimestamp") ignoreTimestamps = property_cast<bool>(v);
        }
        break;
      }
      default:
        break;
    }
  }
  CallNow("onPlay", [&](INetStreamSink& sink) { sink.onPlay(this, streamName, start, length, reset, ignoreTimestamps); });
}

}  // namespace zmp
