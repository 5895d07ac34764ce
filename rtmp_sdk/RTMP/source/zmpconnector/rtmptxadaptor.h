#pragma once

#include <atomic>
#include <memory>

#include "zmpcore/protocolcomponents.h"

namespace zmp {

// Joins a protocol stack to its transport: received bytes go to the sink (the protocol
// controller), bytes to send come from the pump (the same controller). It only relays.
class RtmpTxAdaptor : public ITransportAdaptor,
                      public IBytesSink,
                      public IBytesPump,
                      public std::enable_shared_from_this<RtmpTxAdaptor> {
 public:
  std::shared_ptr<IInterface> sharedPtr() override { return shared_from_this(); }

  void SetBytesPump(IBytesPump* pump) override { m_BytesPump.store(pump); }
  void SetBytesSink(IBytesSink* sink) override { m_BytesSink.store(sink); }
  void PushBytes(std::shared_ptr<IByteBuffer> bytes) override;
  std::shared_ptr<IByteBuffer> FetchBytes() override;

 private:
  // Set by the stack before the transport starts and cleared when it is torn down; atomic so
  // that clearing them races with no transport thread.
  std::atomic<IBytesPump*> m_BytesPump{nullptr};
  std::atomic<IBytesSink*> m_BytesSink{nullptr};
};

}  // namespace zmp
