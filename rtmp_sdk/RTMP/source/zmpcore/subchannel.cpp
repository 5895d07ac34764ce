#include "zmpcore/subchannel.h"

#include "zmpcommon/zmpassert.h"

namespace zmp {

void SubChannel::SendMessage(std::unique_ptr<IMessage> message, EMessagePriority priority) {
  ZMP_ASSERT(m_ProtocolStack);
  m_ProtocolStack->getScheduler()->EnqueueMessage(std::move(message), static_cast<int>(Id()), priority);
}

unsigned SubChannel::GetQueueLength() const {
  ZMP_ASSERT(m_ProtocolStack);
  return m_ProtocolStack->getScheduler()->GetMessageQueueLength(static_cast<int>(Id()));
}

unsigned SubChannel::GetQueueLength(EMessagePriority priority) const {
  ZMP_ASSERT(m_ProtocolStack);
  return m_ProtocolStack->getScheduler()->GetMessageQueueLength(static_cast<int>(Id()), priority);
}

void SubChannel::SetId(unsigned id) {
  ZMP_ASSERT(m_ProtocolStack);
  IMessageInterpreter* interpreter = m_ProtocolStack->getInterpreter();
  if (m_Bound.exchange(false)) interpreter->UnRegisterMessageSink(static_cast<int>(Id()));
  // An id that another stream holds is not taken: this sub-channel stays unbound, and neither
  // its messages nor its Close reach that stream.
  if (!interpreter->RegisterMessageSink(static_cast<int>(id), m_MessageSink)) {
    m_Id.store(0);
    return;
  }
  m_Id.store(id);
  m_Bound.store(true);
}

void SubChannel::Close() {
  ZMP_ASSERT(m_ProtocolStack);
  if (!m_Bound.exchange(false)) return;
  m_ProtocolStack->getInterpreter()->UnRegisterMessageSink(static_cast<int>(Id()));
  m_ProtocolStack->getScheduler()->Release(static_cast<int>(Id()));
}

EProtocolId SubChannel::ProtocolId() const {
  return m_ProtocolStack ? m_ProtocolStack->Id() : EProtocolId::kProtocolId_Unknown;
}

void SubChannel::IssueProtocolRequest(EUserControlEventType type) {
  ZMP_ASSERT(m_ProtocolStack);
  m_ProtocolStack->getInterpreter()->IssueProtocolRequest(static_cast<int>(Id()), type);
}

void SubChannel::IssueSetBufferLength(unsigned bufferMs) {
  ZMP_ASSERT(m_ProtocolStack);
  m_ProtocolStack->getInterpreter()->IssueSetBufferLength(static_cast<int>(Id()), bufferMs);
}

void SubChannel::clearPendingMessages() {
  ZMP_ASSERT(m_ProtocolStack);
  m_ProtocolStack->getScheduler()->ClearOutgoingMessages(static_cast<int>(Id()));
}

}  // namespace zmp
