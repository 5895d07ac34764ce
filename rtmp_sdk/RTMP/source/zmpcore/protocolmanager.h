#pragma once

#include <list>
#include <map>
#include <memory>

#include "zmpcore/protocolcomponents.h"

namespace zmp {

// The process-wide registry of protocols: one component provider per protocol id. Written by
// the connector before its first connection, read from any thread afterwards.
class ProtocolManager {
 public:
  using ProtocolInfo = std::map<EProtocolId, std::unique_ptr<IProtocolComponentProvider>>;

  // Replaces (and destroys) an earlier provider of the same id; `provider` is left empty.
  static void RegisterProtocol(EProtocolId id, std::unique_ptr<IProtocolComponentProvider>&& provider);
  static std::list<EProtocolId> GetSupportedProtocols();
  static std::shared_ptr<IProtocolIdentifier> GetProtocolIdentifier(EProtocolId id);
  static std::shared_ptr<IProtocolStack> CreateProtocolStack(EProtocolId id, bool serverRole);
  // An empty pointer when `id` has no provider.
  static std::unique_ptr<IMessage> CreateProtocolMessage(EProtocolId id, EMessageType type, unsigned streamId,
                                                         unsigned timestamp, std::shared_ptr<IByteBuffer>&& payload);
  static ProtocolInfo& ProtocolInfoMap();
};

// The five components of one connection's protocol stack, wired to each other: transport
// adaptor <-> protocol controller <-> chunkifier <-> interpreter (in) and scheduler (out).
class ProtocolStack : public IProtocolStack, public std::enable_shared_from_this<ProtocolStack> {
 public:
  ProtocolStack(std::shared_ptr<IMessageInterpreter> interpreter, std::shared_ptr<IMessageScheduler> scheduler,
                std::shared_ptr<IChunkifier> chunkifier, std::shared_ptr<IProtocolController> controller,
                std::shared_ptr<ITransportAdaptor> adaptor, EProtocolId id);
  ~ProtocolStack() override;

  std::shared_ptr<IInterface> sharedPtr() override { return shared_from_this(); }

  EProtocolId Id() const override { return m_Id; }
  std::shared_ptr<IInterface> GetProtocolComponent(EProtocolComponent component) override;
  IProtocolIdentifier* getIdentifier() override { return nullptr; }
  IMessageScheduler* getScheduler() override { return m_Scheduler.get(); }
  IProtocolController* getProtocolController() override { return m_Controller.get(); }
  ITransportAdaptor* getTxAdaptor() override { return m_Adaptor.get(); }
  IChunkifier* getChunkifier() override { return m_Chunkifier.get(); }
  IMessageInterpreter* getInterpreter() override { return m_Interpreter.get(); }

 private:
  std::shared_ptr<IMessageInterpreter> m_Interpreter;
  std::shared_ptr<IMessageScheduler> m_Scheduler;
  std::shared_ptr<IChunkifier> m_Chunkifier;
  std::shared_ptr<IProtocolController> m_Controller;
  std::shared_ptr<ITransportAdaptor> m_Adaptor;
  EProtocolId m_Id;
};

}  // namespace zmp
