#include "zmpcore/protocolmanager.h"

#include "zmpcommon/zmpassert.h"

namespace zmp {

ProtocolManager::ProtocolInfo& ProtocolManager::ProtocolInfoMap() {
  static ProtocolInfo registry;
  return registry;
}

void ProtocolManager::RegisterProtocol(EProtocolId id, std::unique_ptr<IProtocolComponentProvider>&& provider) {
  ProtocolInfoMap()[id] = std::move(provider);
}

std::list<EProtocolId> ProtocolManager::GetSupportedProtocols() {
  std::list<EProtocolId> ids;
  for (const auto& [id, provider] : ProtocolInfoMap()) ids.push_back(id);
  return ids;
}

std::shared_ptr<IProtocolIdentifier> ProtocolManager::GetProtocolIdentifier(EProtocolId id) {
  auto it = ProtocolInfoMap().find(id);
  if (it == ProtocolInfoMap().end() || !it->second) ZMP_ASSERT(!"Protocol not supported");
  return it->second->protocolIdentifier();
}

std::shared_ptr<IProtocolStack> ProtocolManager::CreateProtocolStack(EProtocolId id, bool serverRole) {
  auto it = ProtocolInfoMap().find(id);
  if (it == ProtocolInfoMap().end() || !it->second) ZMP_ASSERT(!"Protocol not supported");
  IProtocolComponentProvider& provider = *it->second;
  auto interpreter = provider.messageInterpreter(serverRole);
  auto scheduler = provider.messageScheduler();
  auto chunkifier = provider.chunkifier();
  auto controller = provider.protocolController(serverRole);
  auto adaptor = provider.transportAdaptor();
  return std::make_shared<ProtocolStack>(std::move(interpreter), std::move(scheduler), std::move(chunkifier),
                                         std::move(controller), std::move(adaptor), id);
}

std::unique_ptr<IMessage> ProtocolManager::CreateProtocolMessage(EProtocolId id, EMessageType type, unsigned streamId,
                                                                 unsigned timestamp,
                                                                 std::shared_ptr<IByteBuffer>&& payload) {
  auto it = ProtocolInfoMap().find(id);
  if (it == ProtocolInfoMap().end() || !it->second) return nullptr;
  return it->second->message(type, streamId, timestamp, std::move(payload));
}

ProtocolStack::ProtocolStack(std::shared_ptr<IMessageInterpreter> interpreter,
                             std::shared_ptr<IMessageScheduler> scheduler, std::shared_ptr<IChunkifier> chunkifier,
                             std::shared_ptr<IProtocolController> controller, std::shared_ptr<ITransportAdaptor> adaptor,
                             EProtocolId id)
    : m_Interpreter(std::move(interpreter)),
      m_Scheduler(std::move(scheduler)),
      m_Chunkifier(std::move(chunkifier)),
      m_Controller(std::move(controller)),
      m_Adaptor(std::move(adaptor)),
      m_Id(id) {
  if (m_Chunkifier) {
    m_Chunkifier->SetMessageSink(dynamic_cast<IMessageSink*>(m_Interpreter.get()));
    m_Chunkifier->SetMessagePump(dynamic_cast<IMessagePump*>(m_Scheduler.get()));
  }
  if (m_Controller) {
    m_Controller->SetBytesSink(dynamic_cast<IBytesSink*>(m_Chunkifier.get()));
    m_Controller->SetBytesPump(dynamic_cast<IBytesPump*>(m_Chunkifier.get()));
  }
  if (m_Adaptor) {
    m_Adaptor->SetBytesSink(dynamic_cast<IBytesSink*>(m_Controller.get()));
    m_Adaptor->SetBytesPump(dynamic_cast<IBytesPump*>(m_Controller.get()));
  }
}

ProtocolStack::~ProtocolStack() {
  if (m_Adaptor) {
    m_Adaptor->SetBytesSink(nullptr);
    m_Adaptor->SetBytesPump(nullptr);
  }
  if (m_Controller) {
    m_Controller->SetBytesSink(nullptr);
    m_Controller->SetBytesPump(nullptr);
  }
  if (m_Chunkifier) {
    m_Chunkifier->SetMessageSink(nullptr);
    m_Chunkifier->SetMessagePump(nullptr);
  }
  m_Adaptor.reset();
  m_Controller.reset();
  m_Chunkifier.reset();
  m_Scheduler.reset();
  m_Interpreter.reset();
}

std::shared_ptr<IInterface> ProtocolStack::GetProtocolComponent(EProtocolComponent component) {
  switch (component) {
    case EProtocolComponent::kProtocolComponent_Scheduler: return m_Scheduler;
    case EProtocolComponent::kProtocolComponent_ProtocolController: return m_Controller;
    case EProtocolComponent::kProtocolComponent_TransportAdaptor: return m_Adaptor;
    case EProtocolComponent::kProtocolComponent_Chunkifier: return m_Chunkifier;
    case EProtocolComponent::kProtocolComponent_Interpreter: return m_Interpreter;
    default: return nullptr;
  }
}

}  // namespace zmp
