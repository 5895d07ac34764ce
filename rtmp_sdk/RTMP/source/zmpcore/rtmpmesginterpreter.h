#pragma once

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "zmpcommon/propertysheet.h"
#include "zmpcore/protocolcomponents.h"

namespace zmp {

// Top of the protocol core: routes received messages to the sink of their message stream,
// handles the six protocol-control message types itself (as events for the protocol controller
// and the chunk stream, and ping answers), and queues the protocol-control and user-control
// messages that those components ask for.
class RtmpInterpreter : public IMessageInterpreter,
                        public IMessageSink,
                        public EventSourceImpl,
                        public IEventObserver,
                        public std::enable_shared_from_this<RtmpInterpreter> {
 public:
  static constexpr std::uint32_t kMaxChunkSize = 0x7FFFFFFF;

  explicit RtmpInterpreter(bool serverRole) : m_ServerRole(serverRole) {}
  ~RtmpInterpreter() override = default;

  std::shared_ptr<IInterface> sharedPtr() override { return shared_from_this(); }

  bool RegisterMessageSink(int streamId, IMessageSink* sink) override;
  // Once this returns, no delivery to the sink runs any more, except one on the calling thread's
  // own stack (a sink that removes itself from inside PushMessage): those are not waited for.
  void UnRegisterMessageSink(int streamId) override;
  void SetScheduler(std::shared_ptr<IMessageScheduler> scheduler) override;
  void IssueProtocolRequest(int streamId, EUserControlEventType type) override;
  void IssueSetBufferLength(int streamId, unsigned bufferMs) override;
  void NotifyEvent(EEventId id, std::string name, std::shared_ptr<IPropertySheet> sheet) override;
  void PushMessage(std::unique_ptr<IMessage> message) override;

 private:
  void HandleProtocolMessage(std::unique_ptr<IMessage> message);
  void HandleUserControlMessage(std::unique_ptr<IMessage> message);
  // Hands a message to the sink of one message stream (logged when there is none).
  void DeliverToStream(int streamId, std::unique_ptr<IMessage> message);
  void ComposeAndQueueProtocolMessage(EMessageType type, unsigned streamId, unsigned timestamp,
                                      std::shared_ptr<IByteBuffer> payload);
  std::shared_ptr<IMessageScheduler> Scheduler() const;

  // A registered sink and the threads that are inside its PushMessage right now.
  struct SinkEntry {
    IMessageSink* sink = nullptr;
    std::vector<std::thread::id> deliveringThreads;
  };

  void EndDelivery(SinkEntry& entry);

  const bool m_ServerRole;
  std::map<int, std::shared_ptr<SinkEntry>> m_Sinks;
  // Guards the map and the entries' thread lists. Never held while a sink or the scheduler is
  // called, so the wait for deliveries below can release it.
  mutable std::recursive_mutex m_Mutex;
  std::condition_variable_any m_DeliveryEnded;
  std::shared_ptr<IMessageScheduler> m_Scheduler;
};

}  // namespace zmp
