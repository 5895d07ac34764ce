#include "zmpcore/rtmpinchunkifier.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "zmpcommon/bytecopy.h"
#include "zmpcommon/exception.h"
#include "zmpcommon/logger.h"
#include "zmpcore/protocolmanager.h"

namespace zmp {

std::shared_ptr<RtmpInChunkifier> RtmpInChunkifier::Create() {
  std::shared_ptr<RtmpInChunkifier> in(new (std::nothrow) RtmpInChunkifier());
  if (in && !in->m_State) return nullptr;
  return in;
}

std::shared_ptr<RtmpChunkContext> RtmpInChunkifier::GetContextFromChunkIdentifier(unsigned chunkStreamId) {
  const ContextKey key{chunkStreamId, EMessagePriority::kMessagePriority_Highest};
  auto it = m_Contexts.find(key);
  if (it != m_Contexts.end()) return it->second;
  auto context = RtmpChunkContext::Create(chunkStreamId);
  if (!context) throw Exception(kExceptionCode_OutOfMemory);
  m_Contexts.emplace(key, context);
  return context;
}

void RtmpInChunkifier::AbortMessage(unsigned chunkStreamId) {
  auto it = m_Contexts.find({chunkStreamId, EMessagePriority::kMessagePriority_Highest});
  if (it == m_Contexts.end() || !it->second->m_MessageInProgress) return;
  RtmpChunkContext& context = *it->second;
  m_PendingBytes -= context.MessageLength();
  // The Abort message itself has just been read whole, so the reader is between chunks.
  context.AbortMessage();
}

void RtmpInChunkifier::StartMessage() {
  RtmpChunkContext& context = *m_CurrentContext;
  context.m_RunningTimestamp += context.GetSavedMessageDelta();
  const std::uint32_t length = context.GetSavedMessageLength();
  if (length > kMaxMessageLength) {
    ZMP_LOG(NsCommon::kLogLevel_Error, "[Protocol Chunkifier]: Refusing a message of %u bytes", length);
    throw Exception(kExceptionCode_MessageTooLong);
  }
  if (m_PendingBytes + length > kMaxPendingBytes) {
    ZMP_LOG(NsCommon::kLogLevel_Error,
            "[Protocol Chunkifier]: Refusing a message of %u bytes while %llu bytes are unfinished", length,
            static_cast<unsigned long long>(m_PendingBytes));
    throw Exception(kExceptionCode_PendingBytes);
  }
  context.RecreateMessageBuffer(length);
  m_PendingBytes += length;
  context.m_MessageInProgress = true;
  context.m_BytesReceived = 0;
}

std::unique_ptr<IMessage> RtmpInChunkifier::FinishMessage() {
  RtmpChunkContext& context = *m_CurrentContext;
  const auto [type, streamId, timestamp] = context.getMessageDetails();
  m_PendingBytes -= context.MessageLength();
  // The assembled buffer is handed over as it is; the next message gets a new one.
  std::shared_ptr<IByteBuffer> payload = context.TakeMessageBuffer();
  context.m_BytesReceived = 0;
  context.m_MessageInProgress = false;
  return ProtocolManager::CreateProtocolMessage(EProtocolId::kProtocolId_Rtmp, static_cast<EMessageType>(type),
                                                streamId, timestamp, std::move(payload));
}

bool RtmpInChunkifier::FillPart(const std::uint8_t* data, unsigned size, unsigned& position, std::uint8_t* part) {
  RtmpChunkState& state = *m_State;
  if (state.m_BytesRemaining == 0) return true;
  if (position >= size) return false;
  const unsigned n = std::min(state.m_BytesRemaining, size - position);
  NsCommon::CopyBytes(part + state.m_BytesDone, data + position, n);
  position += n;
  state.m_BytesDone += n;
  state.m_BytesRemaining -= n;
  return state.m_BytesRemaining == 0;
}

void RtmpInChunkifier::EnterChunkStream(unsigned chunkStreamId) {
  // Most chunks continue the chunk stream of the chunk before: its context is kept at hand.
  // Contexts of the reader are never removed, so the one kept stays valid.
  if (m_CurrentContext && m_CurrentChunkStreamId == chunkStreamId) return;
  m_CurrentContext = GetContextFromChunkIdentifier(chunkStreamId);
  m_CurrentChunkStreamId = chunkStreamId;
}

std::unique_ptr<IMessage> RtmpInChunkifier::ProcessChunk(const std::shared_ptr<IByteBuffer>& buffer,
                                                          unsigned& offset) {
  // Parses each received block in place; a chunk may continue from one block into the next.
  const unsigned total = buffer->Size();
  const unsigned blocks = total == 0 ? 0 : buffer->NumContiguousBuffers();
  bool parsed = false;
  unsigned blockStart = 0;
  for (unsigned i = 0; i < blocks && blockStart < total; ++i) {
    const auto [data, length] = buffer->GetContiguousBuffer(i);
    const unsigned size = std::min(length, total - blockStart);
    if (offset >= blockStart + size) {
      blockStart += size;
      continue;
    }
    unsigned position = offset - blockStart;
    std::unique_ptr<IMessage> message = ProcessBlock(reinterpret_cast<const std::uint8_t*>(data), size, position);
    offset = blockStart + position;
    if (message) return message;
    parsed = true;
    blockStart += size;
  }
  if (parsed) return nullptr;
  // Nothing left to read: what needs no bytes (a message of length 0) still completes.
  unsigned position = 0;
  return ProcessBlock(nullptr, 0, position);
}

std::unique_ptr<IMessage> RtmpInChunkifier::ProcessBlock(const std::uint8_t* data, unsigned size, unsigned& position) {
  RtmpChunkState& state = *m_State;
  while (true) {
    switch (state.m_ReaderState) {
      case kStart:
      case kAfterChunk: {
        if (position >= size) return nullptr;
        std::uint8_t* basic = state.BasicHeader();
        basic[0] = data[position++];
        basic[1] = basic[2] = 0;
        const std::uint8_t idBits = basic[0] & kChunkStreamIdMask;
        state.m_BytesDone = 1;
        state.m_BytesRemaining = idBits == kChunkStreamIdMarker_OneByte    ? 1
                                 : idBits == kChunkStreamIdMarker_TwoBytes ? 2
                                                                           : 0;
        state.m_ReaderState = kBasicHeader;
        break;
      }
      case kBasicHeader: {
        if (!FillPart(data, size, position, state.BasicHeader())) return nullptr;
        const std::uint8_t* basic = state.BasicHeader();
        const std::uint8_t idBits = basic[0] & kChunkStreamIdMask;
        unsigned id = idBits;
        if (idBits == kChunkStreamIdMarker_OneByte) id = basic[1] + kChunkStreamIdBias;
        if (idBits == kChunkStreamIdMarker_TwoBytes) id = basic[2] * 256u + basic[1] + kChunkStreamIdBias;
        m_ChunkType = basic[0] & kChunkTypeMask;
        EnterChunkStream(id);
        if (m_ChunkType == kChunkType_0) m_CurrentContext->m_RunningTimestamp = 0;
        state.m_BytesDone = 0;
        state.m_BytesRemaining = GetHeaderSize(m_ChunkType);
        state.m_ReaderState = kMessageHeader;
        break;
      }
      case kMessageHeader: {
        if (!FillPart(data, size, position, m_CurrentContext->SavedHeader())) return nullptr;
        state.m_BytesDone = 0;
        state.m_BytesRemaining = m_CurrentContext->IsExtendedTimeStamp() ? kExtendedTimestampSize : 0;
        state.m_ReaderState = kExtendedTimestamp;
        break;
      }
      case kExtendedTimestamp: {
        if (!FillPart(data, size, position, m_CurrentContext->ExtendedTimeStamp())) return nullptr;
        if (!m_CurrentContext->m_MessageInProgress) StartMessage();
        RtmpChunkContext& context = *m_CurrentContext;
        state.m_BytesDone = 0;
        state.m_BytesRemaining = std::min(state.m_ChunkSize, context.MessageLength() - context.m_BytesReceived);
        state.m_ReaderState = kPayload;
        break;
      }
      case kPayload: {
        RtmpChunkContext& context = *m_CurrentContext;
        const unsigned before = state.m_BytesDone;
        const bool complete = FillPart(data, size, position,
                                       reinterpret_cast<std::uint8_t*>(context.MessageData()) + context.m_BytesReceived - before);
        context.m_BytesReceived += state.m_BytesDone - before;
        if (!complete) return nullptr;
        state.m_ReaderState = kAfterChunk;
        if (context.m_BytesReceived == context.MessageLength()) return FinishMessage();
        break;
      }
      default:
        state.m_ReaderState = kStart;
        break;
    }
  }
}

}  // namespace zmp
