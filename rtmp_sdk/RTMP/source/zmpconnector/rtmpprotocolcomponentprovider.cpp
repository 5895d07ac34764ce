#include "zmpconnector/rtmpprotocolcomponentprovider.h"

#include "zmpcommon/logger.h"
#include "zmpconnector/rtmptxadaptor.h"
#include "zmpcore/protocolmanager.h"
#include "zmpcore/rtmpchunkifier.h"
#include "zmpcore/rtmpidentifier.h"
#include "zmpcore/rtmpmesginterpreter.h"
#include "zmpcore/rtmpmessage.h"
#include "zmpcore/rtmpprotocolcontroller.h"
#include "zmpcore/rtmpscheduler.h"
#include "zmpcore/rtmpsidentifier.h"
#include "zmpcore/rtmptidentifier.h"

#include <mutex>

namespace zmp {

std::shared_ptr<IProtocolIdentifier> CRtmpProtocolComponentProvider::protocolIdentifier() {
  return std::make_shared<RtmpIdentifier>();
}

std::shared_ptr<IMessageScheduler> CRtmpProtocolComponentProvider::messageScheduler() {
  return std::make_shared<RtmpScheduler>();
}

std::shared_ptr<IProtocolController> CRtmpProtocolComponentProvider::protocolController(bool serverRole) {
  return std::make_shared<RtmpProtocolController>(serverRole);
}

std::shared_ptr<ITransportAdaptor> CRtmpProtocolComponentProvider::transportAdaptor() {
  return std::make_shared<RtmpTxAdaptor>();
}

std::shared_ptr<IChunkifier> CRtmpProtocolComponentProvider::chunkifier() { return RtmpChunkifier::Create(); }

std::shared_ptr<IMessageInterpreter> CRtmpProtocolComponentProvider::messageInterpreter(bool serverRole) {
  return std::make_shared<RtmpInterpreter>(serverRole);
}

std::unique_ptr<IMessage> CRtmpProtocolComponentProvider::message(EMessageType type, unsigned streamId,
                                                                  unsigned timestamp,
                                                                  std::shared_ptr<IByteBuffer>&& payload) {
  return IRtmpMessage::Create(std::move(payload), type, streamId, timestamp);
}

std::shared_ptr<IProtocolIdentifier> CRtmpTProtocolComponentProvider::protocolIdentifier() {
  return std::make_shared<RtmptIdentifier>();
}

std::shared_ptr<IProtocolIdentifier> CRtmpSProtocolComponentProvider::protocolIdentifier() {
  return std::make_shared<RtmpsIdentifier>();
}

void RegisterRtmpProtocols() {
  // Connections may be created on several threads at once; only one of them registers.
  static std::mutex registration;
  std::lock_guard<std::mutex> guard(registration);
  if (!ProtocolManager::GetSupportedProtocols().empty()) return;
  ProtocolManager::RegisterProtocol(EProtocolId::kProtocolId_Rtmp, std::make_unique<CRtmpProtocolComponentProvider>());
  ProtocolManager::RegisterProtocol(EProtocolId::kProtocolId_Rtmpt, std::make_unique<CRtmpTProtocolComponentProvider>());
  ProtocolManager::RegisterProtocol(EProtocolId::kProtocolId_Rtmps, std::make_unique<CRtmpSProtocolComponentProvider>());
}

}  // namespace zmp
