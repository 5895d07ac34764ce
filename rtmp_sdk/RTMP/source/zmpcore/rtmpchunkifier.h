#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "zmpcommon/propertysheet.h"
#include "zmpcore/protocolcomponents.h"
#include "zmpcore/rtmpinchunkifier.h"
#include "zmpcore/rtmpoutchunkifier.h"

namespace zmp {

// The chunk stream of a protocol stack: after the handshake it is the protocol controller's
// bytes sink and pump; it pulls outgoing messages from the scheduler one chunk at a time and
// hands reassembled incoming messages to the interpreter.
class RtmpChunkifier : public IChunkifier,
                       public IBytesSink,
                       public IBytesPump,
                       public IEventObserver,
                       public EventSourceImpl,
                       public std::enable_shared_from_this<RtmpChunkifier> {
 public:
  static std::shared_ptr<RtmpChunkifier> Create();
  ~RtmpChunkifier() override = default;

  std::shared_ptr<IInterface> sharedPtr() override { return shared_from_this(); }

  void SetMessageSink(IMessageSink* sink) override { m_MessageSink.store(sink); }
  void SetMessagePump(IMessagePump* pump) override { m_MessagePump.store(pump); }
  void NotifyEvent(EEventId id, std::string name, std::shared_ptr<IPropertySheet> sheet) override;
  void PushBytes(std::shared_ptr<IByteBuffer> bytes) override;
  std::shared_ptr<IByteBuffer> FetchBytes() override;

  std::uint32_t InChunkSize() const { return m_InChunkifier->ChunkSize(); }
  std::uint32_t OutChunkSize() const { return m_OutChunkifier->ChunkSize(); }

 private:
  RtmpChunkifier() = default;
  void ApplyProtocolMessage(IMessage* message);

  std::atomic<IMessageSink*> m_MessageSink{nullptr};
  std::atomic<IMessagePump*> m_MessagePump{nullptr};
  std::shared_ptr<RtmpOutChunkifier> m_OutChunkifier;
  std::shared_ptr<RtmpInChunkifier> m_InChunkifier;
};

}  // namespace zmp
