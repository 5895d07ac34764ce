#include "zmpcore/rtmpchunkifier.h"

#include <mutex>

#include "zmpcommon/logger.h"
#include "zmpcommon/zmpassert.h"

namespace zmp {

std::shared_ptr<RtmpChunkifier> RtmpChunkifier::Create() {
  std::shared_ptr<RtmpChunkifier> chunkifier(new RtmpChunkifier());
  chunkifier->m_OutChunkifier = RtmpOutChunkifier::Create(chunkifier);
  chunkifier->m_InChunkifier = RtmpInChunkifier::Create();
  ZMP_ASSERT(chunkifier->m_OutChunkifier && chunkifier->m_InChunkifier && "Out of memory");
  return chunkifier;
}

std::shared_ptr<IByteBuffer> RtmpChunkifier::FetchBytes() {
  m_OutChunkifier->RemoveStaleContexts();
  IMessagePump* pump = m_MessagePump.load();
  if (!pump) return nullptr;
  std::lock_guard<IMessagePump> guard(*pump);
  IMessage* message = pump->FetchMessage();
  if (!message) return nullptr;
  bool protocolMessageDone = false;
  unsigned newChunkSize = 0;
  auto chunk = m_OutChunkifier->ChunkifyMessage(message, protocolMessageDone, newChunkSize);
  if (newChunkSize != 0) {
    auto sheet = createPropertySheet();
    setPropertyValue(sheet, EPropertyId::kPropertyId_ChunkSize, newChunkSize);
    FireEvent(EEventId::kEventId_ChangeOutChunkSize, sheet);
  }
  if (protocolMessageDone) ApplyProtocolMessage(message);
  return chunk;
}

void RtmpChunkifier::ApplyProtocolMessage(IMessage* message) {
  auto* pRtmpMsg = dynamic_cast<IRtmpMessage*>(message);
  ZMP_ASSERT(pRtmpMsg != nullptr);
  switch (pRtmpMsg->getMessageType()) {
    case EMessageType::kMessageType_Acknowledgement:
      FireEvent(EEventId::kEventId_AckSent, createPropertySheet());
      break;
    case EMessageType::kMessageType_SetChunkSize:
      m_OutChunkifier->SetChunkSize(pRtmpMsg->getChunkSize());
      break;
    default:
      break;
  }
}

void RtmpChunkifier::PushBytes(std::shared_ptr<IByteBuffer> bytes) {
  if (!bytes || bytes->Size() == 0) return;
  unsigned offset = 0;
  do {
    std::unique_ptr<IMessage> message = m_InChunkifier->ProcessChunk(bytes, offset);
    if (!message) continue;
    IMessageSink* sink = m_MessageSink.load();
    if (!sink) {
      ZMP_LOG(NsCommon::kLogLevel_Error, "[Protocol Chunkifier]: Message sink is not alive");
      return;
    }
    sink->PushMessage(std::move(message));
  } while (offset < bytes->Size());
}

void RtmpChunkifier::NotifyEvent(EEventId id, std::string name, std::shared_ptr<IPropertySheet> sheet) {
  (void)name;
  ZMP_LOG(NsCommon::kLogLevel_Trace, "[RTMP Chunkifier]: Received event %s", GetEventString(id));
  switch (id) {
    case EEventId::kEventId_DiscardStream:
      // An Abort message names a chunk stream of ours to read: its partly received message is
      // dropped. What we send is not affected.
      m_InChunkifier->AbortMessage(getPropertyValue<unsigned>(sheet, EPropertyId::kPropertyId_ChunkStreamId));
      break;
    case EEventId::kEventId_AbortChunkStream:
      FireEvent(EEventId::kEventId_SendAbortMessage, sheet);
      break;
    case EEventId::kEventId_ChangeInChunkSize:
      m_InChunkifier->SetChunkSize(getPropertyValue<unsigned>(sheet, EPropertyId::kPropertyId_ChunkSize));
      break;
    default:
      break;
  }
}

}  // namespace zmp
