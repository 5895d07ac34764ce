#include "zmpcore/rtmpoutchunkifier.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "zmpcommon/exception.h"
#include "zmpcommon/zmpassert.h"

namespace zmp {

std::shared_ptr<RtmpOutChunkifier> RtmpOutChunkifier::Create(std::shared_ptr<IEventObserver> observer) {
  std::shared_ptr<RtmpOutChunkifier> out(new (std::nothrow) RtmpOutChunkifier(std::move(observer)));
  if (out && (!out->m_ProtocolContext || !out->m_State)) return nullptr;
  return out;
}

RtmpOutChunkifier::RtmpOutChunkifier(std::shared_ptr<IEventObserver> observer)
    : m_ProtocolContext(RtmpChunkContext::Create(kProtocolChunkStream)),
      m_State(RtmpChunkState::Create()),
      m_Observer(std::move(observer)) {}

RtmpOutChunkifier::~RtmpOutChunkifier() {
  m_ProtocolContext.reset();
  m_Observer.reset();
}

std::shared_ptr<IByteBuffer> RtmpOutChunkifier::ChunkifyMessage(IMessage* message, bool& protocolMessageDone,
                                                                 unsigned& newChunkSize) {
  auto* pRtmpMessage = dynamic_cast<IRtmpMessage*>(message);
  ZMP_ASSERT(pRtmpMessage != nullptr);

  const EMessageType type = pRtmpMessage->getMessageType();
  const unsigned streamId = pRtmpMessage->GetStreamId();
  // The map holds the context for the whole call; most chunks continue the chunk stream of the
  // one before, whose context is kept at hand.
  RtmpChunkContext* context = m_ProtocolContext.get();
  if (!IsProtocolControlMessage(type)) {
    const ContextKey key{streamId, pRtmpMessage->getMessagePriority()};
    if (!m_LastContext || m_LastKey != key) {
      m_LastContext = GetChunkContext(key.first, key.second).get();
      m_LastKey = key;
    }
    context = m_LastContext;
  }

  const unsigned basicSize = m_State->UpdateChunkControlData(context->ChunkStreamId());

  unsigned consumed = pRtmpMessage->getConsumedLength();
  if (consumed == IRtmpMessage::kNothingConsumed) {
    consumed = 0;
    pRtmpMessage->setConsumedLength(0);
  }
  const unsigned length = pRtmpMessage->getMessageLength();

  unsigned chunkType = kChunkType_3;
  if (consumed == 0) {
    const std::uint32_t t = pRtmpMessage->getMessageTime();
    context->m_MessageTime = t;
    const std::uint32_t p = context->m_RunningTimestamp;
    if (streamId != context->GetSavedMessageStreamIdentifier() || p == 0 || t < p) {
      chunkType = kChunkType_0;
      context->SetMessageType(static_cast<unsigned>(type));
      context->SetMessageStreamIdentifier(streamId);
      context->SetMessageLength(length);
      context->SetMessageDelta(t);
      context->m_DeltaSent = false;
    } else if (context->GetSavedMessageLength() == length && context->GetSavedMessageType() == static_cast<unsigned>(type)) {
      if (!context->m_DeltaSent || context->GetSavedMessageDelta() != t - p) {
        chunkType = kChunkType_2;
        context->SetMessageDelta(t - p);
        context->m_DeltaSent = true;
      }
    } else {
      chunkType = kChunkType_1;
      context->SetMessageType(static_cast<unsigned>(type));
      context->SetMessageLength(length);
      context->SetMessageDelta(t - p);
      context->m_DeltaSent = true;
    }
  }
  m_State->BasicHeader()[0] = static_cast<std::uint8_t>(m_State->BasicHeader()[0] | chunkType);

  const unsigned headerSize = GetHeaderSize(chunkType);
  const bool extended = context->GetSavedMessageDelta() >= kExtendedTimestampMarker;
  const unsigned payloadSize = std::min(m_State->m_ChunkSize, length - consumed);
  const unsigned total = basicSize + headerSize + (extended ? kExtendedTimestampSize : 0) + payloadSize;

  // A large payload is not copied: the chunk is its header block followed by the payload's own
  // bytes, which the transport gathers into the same write.
  const bool sharePayload = payloadSize >= kMinSharedPayload;
  const unsigned blockSize = sharePayload ? total - payloadSize : total;
  std::byte* data = new (std::nothrow) std::byte[blockSize];
  if (!data) throw Exception(kExceptionCode_OutOfMemory);
  auto chunk = std::make_shared<ByteBuffer>();
  chunk->ReserveBlocks(sharePayload ? kMaxSharedChunkBlocks : 1);
  chunk->Append(data, blockSize);
  std::byte* out = data;
  std::memcpy(out, m_State->BasicHeader(), basicSize);
  out += basicSize;
  std::memcpy(out, context->SavedHeader(), headerSize);
  out += headerSize;
  if (extended) {
    std::memcpy(out, context->ExtendedTimeStamp(), kExtendedTimestampSize);
    out += kExtendedTimestampSize;
  }
  if (sharePayload) {
    chunk->AppendShared(pRtmpMessage->getBuffer(), consumed, payloadSize);
  } else if (payloadSize != 0) {
    CopyBufferBytes(*pRtmpMessage->getBuffer(), consumed, out, payloadSize);
  }

  pRtmpMessage->setConsumedLength(consumed + payloadSize);
  if (consumed + payloadSize == length) {
    context->m_RunningTimestamp = context->m_MessageTime;
    if (context->ChunkStreamId() == kProtocolChunkStream) protocolMessageDone = true;
  } else if (type == EMessageType::kMessageType_Audio) {
    const unsigned wanted = std::min(length, kAudioChunkSizeCap);
    // Asked once: the change may wait in the queue for messages on their way to end.
    if (m_State->m_ChunkSize < wanted && m_RequestedChunkSize < wanted) {
      newChunkSize = wanted;
      m_RequestedChunkSize = wanted;
    }
  }
  return chunk;
}

std::shared_ptr<RtmpChunkContext> RtmpOutChunkifier::GetChunkContext(unsigned streamId, EMessagePriority priority) {
  const ContextKey key{streamId, priority};
  auto it = m_Contexts.find(key);
  if (it != m_Contexts.end()) return it->second;
  auto context = RtmpChunkContext::Create(RtmpChunkContext::kNoChunkStream);
  if (!context) throw Exception(kExceptionCode_OutOfMemory);
  const std::uint32_t id = CreateChunkStreamIdentifier();
  if (id == RtmpChunkContext::kNoChunkStream) throw Exception(kExceptionCode_NoFreeChunkStream);
  context->SetChunkStreamId(id);
  m_Contexts.emplace(key, context);
  return context;
}

std::uint32_t RtmpOutChunkifier::CreateChunkStreamIdentifier() const {
  std::vector<std::uint32_t> used;
  used.reserve(m_Contexts.size());
  for (const auto& [key, context] : m_Contexts) used.push_back(context->ChunkStreamId());
  std::sort(used.begin(), used.end());
  std::uint32_t candidate = kFirstChunkStream;
  for (std::uint32_t id : used) {
    if (id < candidate) continue;
    if (id > candidate) break;
    ++candidate;
  }
  return candidate >= kChunkStreamLimit ? RtmpChunkContext::kNoChunkStream : candidate;
}

void RtmpOutChunkifier::EnqueDiscardStream(unsigned streamId) {
  std::lock_guard<std::recursive_mutex> guard(m_Mutex);
  m_DiscardList.push_back(streamId);
}

void RtmpOutChunkifier::RemoveStaleContexts() {
  std::lock_guard<std::recursive_mutex> guard(m_Mutex);
  for (unsigned streamId : m_DiscardList) {
    for (EMessagePriority priority : {EMessagePriority::kMessagePriority_Low, EMessagePriority::kMessagePriority_Normal,
                                      EMessagePriority::kMessagePriority_High}) {
      AbortChunkContext({streamId, priority});
    }
  }
}

void RtmpOutChunkifier::AbortChunkContext(ContextKey key) {
  auto it = m_Contexts.find(key);
  if (it == m_Contexts.end()) return;
  const std::uint32_t chunkStreamId = it->second->ChunkStreamId();
  if (m_LastContext == it->second.get()) m_LastContext = nullptr;
  m_Contexts.erase(it);
  if (auto observer = m_Observer.lock()) {
    auto sheet = createPropertySheet();
    setPropertyValue(sheet, EPropertyId::kPropertyId_ChunkStreamId, chunkStreamId);
    observer->NotifyEvent(EEventId::kEventId_AbortChunkStream, std::string(), sheet);
  }
}

}  // namespace zmp
