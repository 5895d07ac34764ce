#include "zmpcore/rtmpscheduler.h"

#include <atomic>
#include <limits>

#include "zmpcommon/zmpassert.h"
#include "zmpcommon/logger.h"

namespace zmp {

namespace {
std::atomic<std::uint64_t> g_QueuedPayloadBytes{0};

bool IsMediaMessage(EMessageType type) {
  return type == EMessageType::kMessageType_Audio || type == EMessageType::kMessageType_Video ||
         type == EMessageType::kMessageType_DataAmf0;
}

bool IsAudioOrVideo(EMessageType type) {
  return type == EMessageType::kMessageType_Audio || type == EMessageType::kMessageType_Video;
}

// Some of the message is written, not all of it (a wholly written front is removed first).
bool IsPartlyWritten(const IRtmpMessage& message) {
  return message.getConsumedLength() != IRtmpMessage::kNothingConsumed;
}

bool IsChunkSizeChange(const IRtmpMessage& message) {
  return message.getMessageType() == EMessageType::kMessageType_SetChunkSize && !IsPartlyWritten(message);
}
}  // namespace

RtmpScheduler::CountedBytes::CountedBytes(std::uint64_t bytes) : m_Bytes(bytes) {
  g_QueuedPayloadBytes.fetch_add(bytes, std::memory_order_relaxed);
}

RtmpScheduler::CountedBytes& RtmpScheduler::CountedBytes::operator=(CountedBytes&& other) noexcept {
  if (this != &other) {
    g_QueuedPayloadBytes.fetch_sub(m_Bytes, std::memory_order_relaxed);
    m_Bytes = std::exchange(other.m_Bytes, 0);
  }
  return *this;
}

RtmpScheduler::CountedBytes::~CountedBytes() { g_QueuedPayloadBytes.fetch_sub(m_Bytes, std::memory_order_relaxed); }

std::uint64_t RtmpScheduler::QueuedPayloadBytes() { return g_QueuedPayloadBytes.load(std::memory_order_relaxed); }

void RtmpScheduler::EnqueueMessage(std::unique_ptr<IMessage> message, int streamId, EMessagePriority priority) {
  {
    std::lock_guard<std::recursive_mutex> guard(m_Mutex);
    auto& streamQueues = m_Queues[streamId];
    if (!streamQueues) streamQueues = std::make_shared<PriorityQueueMap>();
    auto queueIt = streamQueues->find(priority);
    if (queueIt == streamQueues->end()) {
      queueIt = streamQueues->emplace(priority, std::make_pair(std::make_shared<MessageQueue>(), 0)).first;
      m_PriorityTotal += static_cast<int>(priority);
    }
    auto* pRtmpMsg = dynamic_cast<IRtmpMessage*>(message.get());
    ZMP_ASSERT(pRtmpMsg != nullptr);
    pRtmpMsg->setMessagePriority(priority);
    const std::uint64_t payload = pRtmpMsg->getBuffer() ? pRtmpMsg->getBuffer()->Size() : 0;
    queueIt->second.first->push_back({std::move(message), pRtmpMsg, CountedBytes(payload)});
    // Raised under the lock (it is recursive): observers only wake the writer.
    FireEvent(EEventId::kEventId_DataReady, nullptr);
  }
}

void RtmpScheduler::Release(int streamId) {
  std::lock_guard<std::recursive_mutex> guard(m_Mutex);
  auto it = m_Queues.find(streamId);
  if (it == m_Queues.end()) return;
  for (const auto& [priority, queue] : *it->second) m_PriorityTotal -= static_cast<int>(priority);
  m_Queues.erase(it);
}

void RtmpScheduler::ClearOutgoingMessages() {
  std::lock_guard<std::recursive_mutex> guard(m_Mutex);
  if (GetMessageQueueLength() != 0) FireEvent(EEventId::kEventId_DataReady, nullptr);
}

void RtmpScheduler::ClearOutgoingMessages(int streamId) {
  std::lock_guard<std::recursive_mutex> guard(m_Mutex);
  auto it = m_Queues.find(streamId);
  if (it == m_Queues.end()) return;
  for (auto& [priority, queue] : *it->second) {
    MessageQueue& messages = *queue.first;
    if (messages.empty()) continue;
    // A message partly on the wire is finished: its chunk stream would otherwise wait for the
    // rest for ever and take the next message's chunks as that rest.
    const bool frontStarted = IsPartlyWritten(*messages.front().rtmp) &&
                              messages.front().rtmp->getConsumedLength() != messages.front().rtmp->getMessageLength();
    messages.erase(frontStarted ? messages.begin() + 1 : messages.begin(), messages.end());
    return;
  }
}

unsigned RtmpScheduler::GetMessageQueueLength(int streamId) const {
  std::lock_guard<std::recursive_mutex> guard(m_Mutex);
  auto it = m_Queues.find(streamId);
  if (it == m_Queues.end()) return 0;
  unsigned total = 0;
  for (const auto& [priority, queue] : *it->second) total += static_cast<unsigned>(queue.first->size());
  return total;
}

unsigned RtmpScheduler::GetMessageQueueLength(int streamId, EMessagePriority priority) const {
  std::lock_guard<std::recursive_mutex> guard(m_Mutex);
  auto it = m_Queues.find(streamId);
  if (it == m_Queues.end()) return 0;
  auto queueIt = it->second->find(priority);
  return queueIt == it->second->end() ? 0 : static_cast<unsigned>(queueIt->second.first->size());
}

unsigned RtmpScheduler::GetMessageQueueLength() const {
  std::lock_guard<std::recursive_mutex> guard(m_Mutex);
  unsigned total = 0;
  for (const auto& [streamId, queues] : m_Queues)
    for (const auto& [priority, queue] : *queues) total += static_cast<unsigned>(queue.first->size());
  return total;
}

void RtmpScheduler::PopConsumedMessage(MessageQueue& queue) {
  IRtmpMessage* pRtmpMsg = queue.front().rtmp;
  ZMP_ASSERT(pRtmpMsg != nullptr);
  if (pRtmpMsg->getConsumedLength() != pRtmpMsg->getMessageLength()) return;
  const EMessageType type = pRtmpMsg->getMessageType();
  ZMP_LOG(IsMediaMessage(type) ? NsCommon::kLogLevel_Detail : NsCommon::kLogLevel_Trace,
          "[NetStream]: Outgoing message details. Timestamp: %u\tType: %d\tLength: %u",
          pRtmpMsg->getMessageTime(), static_cast<int>(type), pRtmpMsg->getMessageLength());
  queue.pop_front();
}

float RtmpScheduler::ComputeScheduleStatus(const QueueId& queueId, int count) const {
  ZMP_ASSERT(m_Queues.count(queueId.first) > 0);
  ZMP_ASSERT(m_Queues.find(queueId.first)->second->count(queueId.second) > 0);
  const int priority = static_cast<int>(queueId.second);
  // A weightless queue ranks behind every weighted one instead of dividing by zero.
  if (priority <= 0 || m_PriorityTotal <= 0) return std::numeric_limits<float>::infinity();
  return static_cast<float>(count) / (static_cast<float>(priority) / static_cast<float>(m_PriorityTotal));
}

void RtmpScheduler::UpdateScheduleCount(const QueueId& queueId, EScheduleCountUpdateType update) {
  auto streamIt = m_Queues.find(queueId.first);
  if (streamIt == m_Queues.end()) return;
  auto queueIt = streamIt->second->find(queueId.second);
  if (queueIt == streamIt->second->end()) return;
  int& count = queueIt->second.second;
  switch (update) {
    case kScheduleCount_Increment: ++count; break;
    case kScheduleCount_Decrement: --count; break;
    case kScheduleCount_Reset: count = 0; break;
  }
}

void RtmpScheduler::RecordChoice(const QueueId& queueId) {
  if (m_History.size() < kHistorySize) {
    m_History.push_back(queueId);
    return;
  }
  const QueueId overwritten = m_History[m_RingPosition];
  m_History[m_RingPosition] = queueId;
  m_RingPosition = (m_RingPosition + 1) % kHistorySize;
  UpdateScheduleCount(overwritten, kScheduleCount_Decrement);
}

bool RtmpScheduler::MayStart(const Candidate& candidate, const std::vector<Candidate>& all, bool chunkSizeWaits,
                            bool somePartlyWritten) {
  const bool started = IsPartlyWritten(*candidate.front);
  if (chunkSizeWaits) return somePartlyWritten ? started : IsChunkSizeChange(*candidate.front);
  if (started || !IsAudioOrVideo(candidate.front->getMessageType())) return true;
  const std::uint32_t time = candidate.front->getMessageTime();
  for (const Candidate& other : all) {
    if (other.id.first != candidate.id.first || &other == &candidate) continue;
    if (!IsAudioOrVideo(other.front->getMessageType())) continue;
    // Message times are 32-bit and may wrap: the lead is their difference as a signed number.
    if (static_cast<std::int32_t>(time - other.front->getMessageTime()) > kMaxMediaLead) return false;
  }
  return true;
}

IMessage* RtmpScheduler::FetchMessage() {
  std::lock_guard<std::recursive_mutex> guard(m_Mutex);
  m_Candidates.clear();
  bool chunkSizeWaits = false;
  bool somePartlyWritten = false;
  for (auto& [streamId, queues] : m_Queues) {
    for (auto& [priority, queue] : *queues) {
      if (queue.first->empty()) continue;
      PopConsumedMessage(*queue.first);
      if (queue.first->empty()) continue;
      IRtmpMessage* front = queue.first->front().rtmp;
      m_Candidates.push_back({QueueId{streamId, priority}, queue.second, front});
      somePartlyWritten = somePartlyWritten || IsPartlyWritten(*front);
      chunkSizeWaits = chunkSizeWaits || IsChunkSizeChange(*front);
    }
  }
  bool haveChoice = false;
  QueueId choice{};
  float choiceStatus = 0.0f;
  for (const Candidate& candidate : m_Candidates) {
    if (!MayStart(candidate, m_Candidates, chunkSizeWaits, somePartlyWritten)) continue;
    const float status = ComputeScheduleStatus(candidate.id, candidate.count);
    if (!haveChoice || status < choiceStatus) {
      haveChoice = true;
      choice = candidate.id;
      choiceStatus = status;
    }
  }
  if (!haveChoice) return nullptr;
  UpdateScheduleCount(choice, kScheduleCount_Increment);
  RecordChoice(choice);
  return m_Queues.at(choice.first)->at(choice.second).first->front().message.get();
}

}  // namespace zmp
