#pragma once

// The client side of one remote shared object: a local copy of the slots, the requests that
// keep the server informed of local changes, and the application of the server's events with
// their reports to the sink.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "zmpconnector/inetconnection.h"
#include "zmpconnector/interpreter.h"
#include "zmpconnector/isharedobject.h"
#include "zmpconnector/taskdispacher.h"

namespace zmp {

class ClientSharedObject : public IClientSideSharedObject, public std::enable_shared_from_this<ClientSharedObject> {
 public:
  // Header flags word of a persistent object's messages.
  static constexpr std::uint32_t kPersistentFlags = 2;
  // Slot states: idle, and a local change sent and not yet answered.
  static constexpr std::uint32_t kSlotIdle = 4;
  static constexpr std::uint32_t kSlotAwaiting = 1;

  struct Slot {
    Slot(std::string name, std::shared_ptr<IByteBuffer> value, std::uint32_t version)
        : m_Name(std::move(name)), m_Value(std::move(value)), m_Version(version) {}
    std::string m_Name;
    std::shared_ptr<IByteBuffer> m_Value;
    std::uint32_t m_Version;
    std::uint32_t m_State = kSlotIdle;
    // When the request that the slot awaits the answer to was sent.
    std::chrono::steady_clock::time_point m_SentAt;
  };

  // How long a slot waits for the server's answer to its request before a new value of the
  // slot is sent anyway: a reply the server never sends must not hold the slot for ever.
  static void SetAnswerTimeout(std::chrono::milliseconds timeout);

  ClientSharedObject(std::string name, INetConnection::StorageType_t storage, std::weak_ptr<ISharedObjectSink> sink,
                     NsZmpConnector::CTaskDispacher* dispatcher);
  ~ClientSharedObject() override;

  bool connect() override;
  std::shared_ptr<IByteBuffer> getProperty(const std::string& name) override;
  bool setProperty(const std::string& name, std::shared_ptr<IByteBuffer>&& value) override;
  bool send(const std::string& handlerName, std::shared_ptr<IByteBuffer>&& args) override;
  void close() override;
  void clear() override;
  void setSink(std::weak_ptr<ISharedObjectSink> sink) override;
  std::uint32_t slotCount() const override;
  std::string slotName(std::uint32_t position) const override;
  void OnMessage(std::shared_ptr<ContainerCommand>&& command) override;
  void SetChannel(IChannel* channel) override;

  std::shared_ptr<Slot> GetSlot(const std::string& name) const;
  void UpdateServer(std::shared_ptr<Slot> slot);
  void Disconnect();

 private:
  using Report = std::function<void()>;

  // Builds and sends one message of a single event; the caller holds m_Mutex and has checked
  // that a channel is attached.
  void SendEvent(std::uint32_t version, ESharedObjectEvent type, TSoEventDataUnit unit);
  void ApplyChange(const TSoEventDataUnit& unit, TSyncInfoList& list);
  void ApplySuccess(const TSoEventDataUnit& unit, TSyncInfoList& list);
  void ApplyRemove(const TSoEventDataUnit& unit, TSyncInfoList& list);
  void ResendNewerSlots();

  void onStatusHandler(const std::string& code, const std::string& level, const std::string& description,
                       const std::string& details);
  void onDataHandler(const std::string& name, std::shared_ptr<IByteBuffer>&& args);
  void onSyncHandler(std::shared_ptr<TSyncInfoList> list);
  void processSyncInfoList(const std::shared_ptr<TSyncInfoList>& list);
  // Runs `call` with the live sink: at once without a dispatcher, else on the dispatcher thread.
  void Deliver(const char* operation, std::function<void(ISharedObjectSink&)> call);
  std::shared_ptr<ISharedObjectSink> Sink() const;

  NsZmpConnector::CTaskDispacher* const m_Dispatcher;
  // Guards everything below. The connection detaches the object (SetChannel) under it, so a
  // send in progress finishes before the channel goes. Never held while a sink runs.
  mutable std::recursive_mutex m_Mutex;
  IChannel* m_Channel = nullptr;
  std::unique_ptr<Interpreter> m_Interpreter;
  const std::string m_Name;
  const std::uint32_t m_Flags;
  std::weak_ptr<ISharedObjectSink> m_Sink;
  std::map<std::string, std::shared_ptr<Slot>> m_Slots;
  bool m_AwaitingUseSuccess = true;
  std::uint32_t m_Version = 0;
  bool m_Connected = false;
};

}  // namespace zmp
