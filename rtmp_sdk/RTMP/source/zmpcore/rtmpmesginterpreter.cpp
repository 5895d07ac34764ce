#include "zmpcore/rtmpmesginterpreter.h"

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <utility>

#include "zmpcommon/exception.h"
#include "zmpcommon/logger.h"
#include "zmpcommon/zmpassert.h"
#include "zmpcore/protocolmanager.h"

namespace zmp {

namespace {

// Field widths of the protocol-control and user-control payloads.
constexpr unsigned kWordSize = 4;       // chunk size, window, sequence number, stream id, time
constexpr unsigned kLimitTypeSize = 1;  // the limit type after a peer bandwidth
constexpr unsigned kEventTypeSize = 2;  // a user-control message's event type

unsigned ByteAt(const IByteBuffer& buffer, unsigned index) { return std::to_integer<unsigned>(buffer[index]); }

unsigned ReadBigEndian32(const IByteBuffer& buffer, unsigned offset) {
  return (ByteAt(buffer, offset) << 24) | (ByteAt(buffer, offset + 1) << 16) | (ByteAt(buffer, offset + 2) << 8) |
         ByteAt(buffer, offset + 3);
}

void WriteBigEndian(IByteBuffer& buffer, unsigned offset, unsigned value, unsigned width) {
  for (unsigned i = 0; i < width; ++i)
    buffer[offset + i] = static_cast<std::byte>((value >> (8 * (width - 1 - i))) & 0xFF);
}

// A payload of the given big-endian fields, each a (value, width in bytes) pair.
std::shared_ptr<IByteBuffer> Payload(std::initializer_list<std::pair<unsigned, unsigned>> fields) {
  unsigned size = 0;
  for (const auto& field : fields) size += field.second;
  auto payload = IByteBuffer::Create(size, nullptr);
  unsigned offset = 0;
  for (const auto& [value, width] : fields) {
    WriteBigEndian(*payload, offset, value, width);
    offset += width;
  }
  return payload;
}

unsigned PayloadSize(const IMessage& message) {
  const auto buffer = message.getBuffer();
  return buffer ? buffer->Size() : 0;
}

// A protocol-control payload that carries some bytes but fewer than its fields need.
void RequireFields(const IMessage& message, unsigned needed) {
  const unsigned size = PayloadSize(message);
  if (size != 0 && size < needed) {
    ZMP_LOG(NsCommon::kLogLevel_Error,
            "[RTMPMsg Interpreter]: Protocol message of type %u with %u payload bytes refused",
            static_cast<unsigned>(message.getMessageType()), size);
    throw Exception(kExceptionCode_ShortPayload);
  }
}

}  // namespace

const char* GetUserControlEventString(unsigned eventType) {
  using enum EUserControlEventType;
  static constexpr std::pair<EUserControlEventType, const char*> kNames[] = {
      {kUserControlEventType_StreamBegin, "StreamBegin"},
      {kUserControlEventType_StreamEnd, "StreamEnd"},
      {kUserControlEventType_StreamDry, "StreamDry"},
      {kUserControlEventType_SetBufferLen, "SetBufferLen"},
      {kUserControlEventType_StreamIsRecorded, "StreamIsRecorded"},
      {kUserControlEventType_StreamIsLive, "StreamIsLive"},
      {kUserControlEventType_PingRequest, "PingRequest"},
      {kUserControlEventType_PingResponse, "PingResponse"},
  };
  for (const auto& [type, name] : kNames) {
    if (eventType == static_cast<unsigned>(type)) return name;
  }
  return "Undefined";
}

bool RtmpInterpreter::RegisterMessageSink(int streamId, IMessageSink* sink) {
  std::lock_guard<std::recursive_mutex> guard(m_Mutex);
  auto entry = std::make_shared<SinkEntry>();
  entry->sink = sink;
  if (!m_Sinks.emplace(streamId, std::move(entry)).second) {
    ZMP_LOG(NsCommon::kLogLevel_Error,
            "[RTMPMsg Interpreter]: Message sink for stream %d already registered", streamId);
    return false;
  }
  return true;
}

void RtmpInterpreter::UnRegisterMessageSink(int streamId) {
  std::unique_lock<std::recursive_mutex> lock(m_Mutex);
  auto it = m_Sinks.find(streamId);
  ZMP_ASSERT(it != m_Sinks.end() && "Does not exist");
  const std::shared_ptr<SinkEntry> entry = std::move(it->second);
  m_Sinks.erase(it);
  // No new delivery can start now; the owner may free the sink once those under way are done.
  const std::thread::id self = std::this_thread::get_id();
  m_DeliveryEnded.wait(lock, [&] {
    for (const std::thread::id& thread : entry->deliveringThreads)
      if (thread != self) return false;
    return true;
  });
}

void RtmpInterpreter::EndDelivery(SinkEntry& entry) {
  {
    std::lock_guard<std::recursive_mutex> guard(m_Mutex);
    auto& threads = entry.deliveringThreads;
    threads.erase(std::find(threads.begin(), threads.end(), std::this_thread::get_id()));
  }
  m_DeliveryEnded.notify_all();
}

void RtmpInterpreter::SetScheduler(std::shared_ptr<IMessageScheduler> scheduler) {
  std::lock_guard<std::recursive_mutex> guard(m_Mutex);
  m_Scheduler = std::move(scheduler);
}

std::shared_ptr<IMessageScheduler> RtmpInterpreter::Scheduler() const {
  std::lock_guard<std::recursive_mutex> guard(m_Mutex);
  return m_Scheduler;
}

void RtmpInterpreter::ComposeAndQueueProtocolMessage(EMessageType type, unsigned streamId, unsigned timestamp,
                                                     std::shared_ptr<IByteBuffer> payload) {
  auto scheduler = Scheduler();
  if (!scheduler) {
    ZMP_LOG(NsCommon::kLogLevel_Error,
            "[RTMPMsg Interpreter]: No scheduler for protocol message of type %u", static_cast<unsigned>(type));
    return;
  }
  auto message = ProtocolManager::CreateProtocolMessage(EProtocolId::kProtocolId_Rtmp, type, streamId, timestamp,
                                                        std::move(payload));
  if (!message) return;
  scheduler->EnqueueMessage(std::move(message), 0, EMessagePriority::kMessagePriority_Highest);
}

void RtmpInterpreter::IssueProtocolRequest(int streamId, EUserControlEventType type) {
  ComposeAndQueueProtocolMessage(EMessageType::kMessageType_UserControl, 0, 0,
                                 Payload({{static_cast<unsigned>(type), kEventTypeSize},
                                          {static_cast<unsigned>(streamId), kWordSize}}));
}

void RtmpInterpreter::IssueSetBufferLength(int streamId, unsigned bufferMs) {
  if (m_ServerRole) return;
  ComposeAndQueueProtocolMessage(
      EMessageType::kMessageType_UserControl, 0, 0,
      Payload({{static_cast<unsigned>(EUserControlEventType::kUserControlEventType_SetBufferLen), kEventTypeSize},
               {static_cast<unsigned>(streamId), kWordSize},
               {bufferMs, kWordSize}}));
}

void RtmpInterpreter::PushMessage(std::unique_ptr<IMessage> message) {
  auto* pRtmpMsg = dynamic_cast<IRtmpMessage*>(message.get());
  ZMP_ASSERT(pRtmpMsg != nullptr);
  if (IsProtocolControlMessage(pRtmpMsg->getMessageType())) {
    HandleProtocolMessage(std::move(message));
    return;
  }
  DeliverToStream(static_cast<int>(pRtmpMsg->GetStreamId()), std::move(message));
}

void RtmpInterpreter::DeliverToStream(int streamId, std::unique_ptr<IMessage> message) {
  std::shared_ptr<SinkEntry> entry;
  {
    std::lock_guard<std::recursive_mutex> guard(m_Mutex);
    auto it = m_Sinks.find(streamId);
    if (it != m_Sinks.end() && it->second->sink) {
      entry = it->second;
      entry->deliveringThreads.push_back(std::this_thread::get_id());
    }
  }
  if (!entry) {
    ZMP_LOG(NsCommon::kLogLevel_Error, "[RTMPMsg Interpreter]: Message sink not found");
    return;
  }
  // The delivery ends also when the sink throws.
  struct DeliveryScope {
    RtmpInterpreter& self;
    SinkEntry& entry;
    ~DeliveryScope() { self.EndDelivery(entry); }
  } scope{*this, *entry};
  entry->sink->PushMessage(std::move(message));
}

void RtmpInterpreter::HandleProtocolMessage(std::unique_ptr<IMessage> message) {
  const auto payload = message->getBuffer();
  const unsigned size = PayloadSize(*message);
  switch (message->getMessageType()) {
    case EMessageType::kMessageType_SetChunkSize: {
      if (size == 0) return;
      RequireFields(*message, kWordSize);
      const unsigned chunkSize = ReadBigEndian32(*payload, 0);
      if (chunkSize == 0 || chunkSize > kMaxChunkSize) {
        ZMP_LOG(NsCommon::kLogLevel_Error, "[RTMPMsg Interpreter]: Chunk size %u refused", chunkSize);
        throw Exception(kExceptionCode_BadChunkSize);
      }
      auto sheet = createPropertySheet();
      setPropertyValue(sheet, EPropertyId::kPropertyId_ChunkSize, chunkSize);
      FireEvent(EEventId::kEventId_ChangeInChunkSize, sheet);
      ZMP_LOG(NsCommon::kLogLevel_Trace,
              "[RTMPMsg Interpreter]: Received Protocol Message SetChunkSize(chunk size %u)", chunkSize);
      break;
    }
    case EMessageType::kMessageType_Abort: {
      if (size == 0) return;
      RequireFields(*message, kWordSize);
      auto sheet = createPropertySheet();
      setPropertyValue(sheet, EPropertyId::kPropertyId_ChunkStreamId, ReadBigEndian32(*payload, 0));
      FireEvent(EEventId::kEventId_DiscardStream, sheet);
      ZMP_LOG(NsCommon::kLogLevel_Trace, "[RTMPMsg Interpreter]: Received Protocol Message Abort");
      break;
    }
    case EMessageType::kMessageType_Acknowledgement: {
      RequireFields(*message, kWordSize);
      auto sheet = createPropertySheet();
      if (payload) setPropertyValue(sheet, EPropertyId::kPropertyId_Data, payload);
      FireEvent(EEventId::kEventId_WindowsAckReceived, sheet);
      ZMP_LOG(NsCommon::kLogLevel_Trace, "[RTMPMsg Interpreter]: Received Protocol Message AckChunk");
      break;
    }
    case EMessageType::kMessageType_UserControl:
      HandleUserControlMessage(std::move(message));
      break;
    case EMessageType::kMessageType_WindowAckSize: {
      RequireFields(*message, kWordSize);
      auto sheet = createPropertySheet();
      setPropertyValue(sheet, EPropertyId::kPropertyId_WindowSize, size == 0 ? 0u : ReadBigEndian32(*payload, 0));
      FireEvent(EEventId::kEventId_SetWindowSize, sheet);
      ZMP_LOG(NsCommon::kLogLevel_Trace, "[RTMPMsg Interpreter]: Received Protocol Message WindowAckSize");
      break;
    }
    case EMessageType::kMessageType_SetPeerBandwidth: {
      if (size == 0) return;
      RequireFields(*message, kWordSize + kLimitTypeSize);
      auto sheet = createPropertySheet();
      setPropertyValue(sheet, EPropertyId::kPropertyId_Bandwidth, ReadBigEndian32(*payload, 0));
      setPropertyValue(sheet, EPropertyId::kPropertyId_BandwidthLimitType,
                       static_cast<unsigned char>(ByteAt(*payload, kWordSize)));
      FireEvent(EEventId::kEventId_SetDownStreamBandwidth, sheet);
      ZMP_LOG(NsCommon::kLogLevel_Trace, "[RTMPMsg Interpreter]: Received Protocol Message PeerBandwidth");
      break;
    }
    default:
      break;
  }
}

void RtmpInterpreter::HandleUserControlMessage(std::unique_ptr<IMessage> message) {
  const auto payload = message->getBuffer();
  const unsigned size = PayloadSize(*message);
  RequireFields(*message, kEventTypeSize);
  const unsigned eventType = size == 0 ? 0u : (ByteAt(*payload, 0) << 8) | ByteAt(*payload, 1);
  ZMP_LOG(NsCommon::kLogLevel_Trace, "[RTMPMsg Interpreter]: Received Protocol Message UserControl(Event %s)",
          GetUserControlEventString(eventType));
  switch (static_cast<EUserControlEventType>(eventType)) {
    case EUserControlEventType::kUserControlEventType_SetBufferLen:
      FireEvent(EEventId::kEventId_DataReady, createPropertySheet());
      break;
    case EUserControlEventType::kUserControlEventType_PingRequest: {
      // The answer is the request itself with the event type changed: it echoes the time stamp.
      RequireFields(*message, kEventTypeSize + kWordSize);
      WriteBigEndian(*payload, 0, static_cast<unsigned>(EUserControlEventType::kUserControlEventType_PingResponse),
                     kEventTypeSize);
      auto scheduler = Scheduler();
      if (scheduler) scheduler->EnqueueMessage(std::move(message), 0, EMessagePriority::kMessagePriority_Highest);
      break;
    }
    case EUserControlEventType::kUserControlEventType_PingResponse:
      FireEvent(EEventId::kEventId_ReceivedPingResponse, createPropertySheet());
      break;
    default: {
      // The other events (stream begin, end, dry, recorded, live, the buffer events) name the
      // message stream they are about: that stream hears of them, in order with its messages.
      // Events for a stream nobody receives are dropped quietly.
      if (size < kEventTypeSize + kWordSize) break;
      const int streamId = static_cast<int>(ReadBigEndian32(*payload, kEventTypeSize));
      bool known = false;
      {
        std::lock_guard<std::recursive_mutex> guard(m_Mutex);
        auto it = m_Sinks.find(streamId);
        known = streamId != 0 && it != m_Sinks.end() && it->second->sink;
      }
      if (known) DeliverToStream(streamId, std::move(message));
      break;
    }
  }
}

void RtmpInterpreter::NotifyEvent(EEventId id, std::string name, std::shared_ptr<IPropertySheet> sheet) {
  (void)name;
  ZMP_LOG(NsCommon::kLogLevel_Trace, "[RTMPMsg Interpreter]: Received event %s", GetEventString(id));
  auto get = [&sheet](EPropertyId property) { return getPropertyValue<unsigned>(sheet, property); };
  switch (id) {
    case EEventId::kEventId_ChangeOutChunkSize:
      ComposeAndQueueProtocolMessage(EMessageType::kMessageType_SetChunkSize, 0, 0,
                                     Payload({{get(EPropertyId::kPropertyId_ChunkSize), kWordSize}}));
      break;
    case EEventId::kEventId_SetPeerWindowSize:
      ComposeAndQueueProtocolMessage(EMessageType::kMessageType_WindowAckSize, 0, 0,
                                     Payload({{get(EPropertyId::kPropertyId_WindowSize), kWordSize}}));
      break;
    case EEventId::kEventId_SetPeerDownStreamBandwidth:
      ComposeAndQueueProtocolMessage(
          EMessageType::kMessageType_SetPeerBandwidth, 0, 0,
          Payload({{get(EPropertyId::kPropertyId_PeerBandwidth), kWordSize},
                   {getPropertyValue<unsigned char>(sheet, EPropertyId::kPropertyId_BandwidthLimitType),
                    kLimitTypeSize}}));
      break;
    case EEventId::kEventId_SendWindowAcknowledgement:
      ComposeAndQueueProtocolMessage(EMessageType::kMessageType_Acknowledgement, 0, 0,
                                     Payload({{get(EPropertyId::kPropertyId_AckSequenceNumber), kWordSize}}));
      break;
    case EEventId::kEventId_SendAbortMessage:
      ComposeAndQueueProtocolMessage(EMessageType::kMessageType_Abort, 0, 0,
                                     Payload({{get(EPropertyId::kPropertyId_ChunkStreamId), kWordSize}}));
      break;
    case EEventId::kEventId_SendUserControlSetBufferLength:
      IssueSetBufferLength(static_cast<int>(get(EPropertyId::kPropertyId_StreamId)),
                           get(EPropertyId::kPropertyId_BufferLength));
      break;
    case EEventId::kEventId_SendUserControlPingRequest:
      if (!m_ServerRole) break;
      ComposeAndQueueProtocolMessage(
          EMessageType::kMessageType_UserControl, 0, 0,
          Payload({{static_cast<unsigned>(EUserControlEventType::kUserControlEventType_PingRequest),
                    kEventTypeSize},
                   {get(EPropertyId::kPropertyId_PingTimestamp), kWordSize}}));
      break;
    default:
      break;
  }
}

}  // namespace zmp
