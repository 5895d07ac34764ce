#pragma once

#include <atomic>
#include <memory>

#include "zmpcore/ichannel.h"

namespace zmp {

// A view of a channel's protocol stack bound to one message stream id.
class SubChannel : public ISubChannel, public std::enable_shared_from_this<SubChannel> {
 public:
  explicit SubChannel(std::shared_ptr<IProtocolStack> stack) : m_ProtocolStack(std::move(stack)) {}

  void SendMessage(std::unique_ptr<IMessage> message, EMessagePriority priority) override;
  void SetMessageSink(IMessageSink* sink) override { m_MessageSink = sink; }
  unsigned GetQueueLength() const override;
  unsigned GetQueueLength(EMessagePriority priority) const override;
  void SetId(unsigned id) override;
  unsigned Id() const override { return m_Id.load(); }
  void Close() override;
  EProtocolId ProtocolId() const override;
  void IssueProtocolRequest(EUserControlEventType type) override;
  void IssueSetBufferLength(unsigned bufferMs) override;
  void clearPendingMessages() override;

 private:
  std::shared_ptr<IProtocolStack> m_ProtocolStack;
  IMessageSink* m_MessageSink = nullptr;
  std::atomic<unsigned> m_Id{0};
  // The interpreter holds m_MessageSink under m_Id, registered by SetId. Until then Close has
  // nothing of its own to release.
  std::atomic<bool> m_Bound{false};
};

}  // namespace zmp
