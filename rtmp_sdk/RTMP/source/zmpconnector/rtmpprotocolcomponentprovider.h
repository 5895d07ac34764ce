#pragma once

#include <memory>

#include "zmpcore/protocolcomponents.h"

namespace zmp {

// The component factory of the rtmp scheme; the rtmpt and rtmps factories differ only in the
// URL identifier they make. Stateless: every call makes a new object.
class CRtmpProtocolComponentProvider : public IProtocolComponentProvider {
 public:
  ~CRtmpProtocolComponentProvider() override {}

  std::shared_ptr<IProtocolIdentifier> protocolIdentifier() override;
  std::shared_ptr<IMessageScheduler> messageScheduler() override;
  std::shared_ptr<IProtocolController> protocolController(bool serverRole) override;
  std::shared_ptr<ITransportAdaptor> transportAdaptor() override;
  std::shared_ptr<IChunkifier> chunkifier() override;
  std::shared_ptr<IMessageInterpreter> messageInterpreter(bool serverRole) override;
  std::unique_ptr<IMessage> message(EMessageType type, unsigned streamId, unsigned timestamp,
                                    std::shared_ptr<IByteBuffer>&& payload) override;
};

class CRtmpTProtocolComponentProvider : public CRtmpProtocolComponentProvider {
 public:
  std::shared_ptr<IProtocolIdentifier> protocolIdentifier() override;
};

class CRtmpSProtocolComponentProvider : public CRtmpProtocolComponentProvider {
 public:
  std::shared_ptr<IProtocolIdentifier> protocolIdentifier() override;
};

// Registers the three schemes with the protocol manager when nothing is registered yet; safe to
// call from several threads.
void RegisterRtmpProtocols();

}  // namespace zmp
