#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "zmpcommon/propertysheet.h"
#include "zmpcore/protocolcomponents.h"

namespace zmp {

// Outgoing messages of one connection, one queue per (message stream, priority). Each fetch picks
// the queue with the fewest recent selections per unit of weight over the last 100 choices, so a
// large video frame is interleaved with audio and commands chunk by chunk.
//
// Two rules narrow the queues a fetch may pick from:
// - A Set Chunk Size message at the front of its queue waits until no message is partly written,
//   and no other message starts meanwhile: the chunk size changes only between messages. The
//   wire would be valid either way, but servers have been seen to garble a message that is on
//   its way on another chunk stream when the size changes under it.
// - Within a message stream, an audio or video message does not start while it is more than
//   kMaxMediaLead ahead of the front of the stream's other media queue, so a backlog drains in
//   time order: the weights still let audio pass a large video frame, but not run seconds ahead
//   of the picture.
class RtmpScheduler : public IMessageScheduler,
                      public IMessagePump,
                      public EventSourceImpl,
                      public std::enable_shared_from_this<RtmpScheduler> {
 public:
  enum EScheduleCountUpdateType { kScheduleCount_Increment = 0, kScheduleCount_Decrement = 1, kScheduleCount_Reset = 2 };

  // Payload bytes of one queued message, counted in the process-wide total while it is queued.
  class CountedBytes {
   public:
    explicit CountedBytes(std::uint64_t bytes);
    CountedBytes(CountedBytes&& other) noexcept : m_Bytes(std::exchange(other.m_Bytes, 0)) {}
    CountedBytes& operator=(CountedBytes&& other) noexcept;
    ~CountedBytes();

   private:
    std::uint64_t m_Bytes;
  };

  // A queued message with its RTMP view, cast once when it is queued.
  struct QueuedMessage {
    std::unique_ptr<IMessage> message;
    IRtmpMessage* rtmp;
    CountedBytes bytes;
  };
  using MessageQueue = std::deque<QueuedMessage>;
  using PriorityQueueMap = std::map<EMessagePriority, std::pair<std::shared_ptr<MessageQueue>, int>>;
  using QueueId = std::pair<int, EMessagePriority>;

  static constexpr unsigned kHistorySize = 100;
  // Milliseconds of message time an audio or video message may start ahead of the other kind.
  static constexpr std::int32_t kMaxMediaLead = 1000;

  RtmpScheduler() = default;
  ~RtmpScheduler() override = default;

  std::shared_ptr<IInterface> sharedPtr() override { return shared_from_this(); }

  void EnqueueMessage(std::unique_ptr<IMessage> message, int streamId, EMessagePriority priority) override;
  void Release(int streamId) override;
  void ClearOutgoingMessages() override;
  void ClearOutgoingMessages(int streamId) override;
  unsigned GetMessageQueueLength(int streamId) const override;
  unsigned GetMessageQueueLength(int streamId, EMessagePriority priority) const override;
  unsigned GetMessageQueueLength() const override;

  IMessage* FetchMessage() override;
  // Payload bytes of the messages every scheduler of the process holds to send.
  static std::uint64_t QueuedPayloadBytes();
  operator std::recursive_mutex&() override { return m_Mutex; }
  void lock() override { m_Mutex.lock(); }
  void unlock() override { m_Mutex.unlock(); }

 private:
  void PopConsumedMessage(MessageQueue& queue);
  float ComputeScheduleStatus(const QueueId& queueId, int count) const;
  void UpdateScheduleCount(const QueueId& queueId, EScheduleCountUpdateType update);
  void RecordChoice(const QueueId& queueId);

  // A queue with a message to write, found by one fetch.
  struct Candidate {
    QueueId id;
    int count;
    IRtmpMessage* front;
  };
  // Whether the fetch may pick `candidate` among `all`.
  static bool MayStart(const Candidate& candidate, const std::vector<Candidate>& all, bool chunkSizeWaits,
                       bool somePartlyWritten);

  std::map<int, std::shared_ptr<PriorityQueueMap>> m_Queues;
  std::vector<QueueId> m_History;
  unsigned m_RingPosition = 0;
  int m_PriorityTotal = 0;
  // Reused by every fetch, so that a fetch allocates nothing.
  std::vector<Candidate> m_Candidates;
  mutable std::recursive_mutex m_Mutex;
};

}  // namespace zmp
