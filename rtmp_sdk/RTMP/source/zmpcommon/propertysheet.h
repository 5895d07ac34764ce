#pragma once

// Property sheets and the event sources that carry them. Events are delivered synchronously,
// on the firing thread, to observers that are held weakly and registered under a name.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "zmpcommon/iinterface.h"
#include "zmpcommon/ipropertysheet.h"
#include "zmpcommon/zmpassert.h"

namespace zmp {

class PropertySheet : public IPropertySheet,
                      private std::map<EPropertyId, PropertySheetValue>,
                      public std::enable_shared_from_this<PropertySheet> {
 public:
  std::optional<PropertySheetValue> GetValue(EPropertyId id) const override;
  void SetValue(EPropertyId id, PropertySheetValue value) override;
};

enum class EEventId : std::uint32_t {
  kEventId_DataReady = 0,
  kEventId_Connected = 1,
  kEventId_ConnectFailed = 2,
  kEventId_ProtocolHandshakeDone = 3,
  kEventId_ChannelConnected = 4,
  kEventId_ChannelConnectFailed = 6,
  kEventId_NewConnection = 7,
  kEventId_ConnectionLost = 8,
  kEventId_ChangeOutChunkSize = 1000,
  kEventId_ChangeInChunkSize = 1001,
  kEventId_SetWindowSize = 1002,
  kEventId_SetPeerWindowSize = 1003,
  kEventId_SetDefaultBandwidth = 1004,
  kEventId_SetDownStreamBandwidth = 1005,
  kEventId_SetPeerDownStreamBandwidth = 1006,
  kEventId_SendWindowAcknowledgement = 1007,
  kEventId_AbortChunkStream = 1008,
  kEventId_SendAbortMessage = 1009,
  kEventId_SendUserControlSetBufferLength = 2004,
  kEventId_SendUserControlPingRequest = 2005,
  kEventId_WindowsAckReceived = 3000,
  kEventId_AckSent = 3001,
  kEventId_ReceivedPingRequest = 3002,
  kEventId_ReceivedPingResponse = 3003,
  kEventId_PingTimeout = 3004,
  kEventId_DiscardStream = 3005,
  kEventId_HttpRequestReceived = 5000,
  kEventId_HttpSessionCreated = 5001,
  kEventId_HttpSessionClosed = 5002,
  kEventId_HttpRequestQueued = 5003,
  // Registration key for every event; never fired.
  kEventId_All = 10000,
};

// The event's name for log lines; "Undefined" for ids without one.
const char* GetEventString(EEventId id);

class IEventObserver : public virtual IInterface {
 public:
  // `name` is the name the observer registered under, so one observer can tell its sources
  // apart. `sheet` may be empty when the event has no payload.
  virtual void NotifyEvent(EEventId id, std::string name, std::shared_ptr<IPropertySheet> sheet) = 0;
};

class IEventSource : public virtual IInterface {
 public:
  virtual void RegisterObserver(std::shared_ptr<IEventObserver> observer, std::string name,
                                EEventId id) = 0;
  virtual void UnregisterObserver(std::shared_ptr<IEventObserver> observer, EEventId id) = 0;
};

class EventSourceImpl : public IEventSource {
 public:
  // Registering never keeps the observer alive. One observer may register several times;
  // each registration is notified on its own.
  void RegisterObserver(std::shared_ptr<IEventObserver> observer, std::string name,
                        EEventId id) override;
  // Removes the first live registration of `observer` for `id`.
  void UnregisterObserver(std::shared_ptr<IEventObserver> observer, EEventId id) override;

  // Notifies the observers of `id`, then those of kEventId_All, in registration order.
  void FireEvent(EEventId id, std::shared_ptr<IPropertySheet> sheet) const;

 private:
  using Entry = std::pair<std::weak_ptr<IEventObserver>, std::string>;
  using EntryList = std::vector<Entry>;

  void Notify(EEventId listId, EEventId id, const std::shared_ptr<IPropertySheet>& sheet) const;

  // The lock guards the lists only; observers are called without it, on a copy, so that they
  // may register or unregister from inside NotifyEvent.
  mutable std::mutex m_Mutex;
  std::map<EEventId, std::unique_ptr<EntryList>> m_Observers;
};

// Registers `observer` with `source` for `id`. Both must convert to their interfaces.
template <typename Source, typename Observer>
void setObserver(const std::shared_ptr<Source>& source, const std::shared_ptr<Observer>& observer,
                 std::string name, EEventId id) {
  auto eventObserver = std::dynamic_pointer_cast<IEventObserver>(observer);
  auto eventSource = std::dynamic_pointer_cast<IEventSource>(source);
  if (!eventObserver || !eventSource) ZMP_ASSERT(!"Don't have either an Observer or a source");
  eventSource->RegisterObserver(std::move(eventObserver), std::move(name), id);
}

// For a component that registers itself or a sibling from its own code: the observer's shared
// pointer comes from IInterface::sharedPtr(). Registers nothing when either side does not
// convert.
template <typename Source, typename Observer>
void setObserver(Source* source, Observer* observer, std::string name, EEventId id) {
  auto* eventSource = dynamic_cast<IEventSource*>(source);
  auto* root = dynamic_cast<IInterface*>(observer);
  if (!eventSource || !root) return;
  auto eventObserver = std::dynamic_pointer_cast<IEventObserver>(root->sharedPtr());
  if (!eventObserver) return;
  eventSource->RegisterObserver(std::move(eventObserver), std::move(name), id);
}

template <typename Source, typename Observer>
void removeObserver(const std::shared_ptr<Source>& source, const std::shared_ptr<Observer>& observer,
                    EEventId id) {
  auto eventObserver = std::dynamic_pointer_cast<IEventObserver>(observer);
  auto eventSource = std::dynamic_pointer_cast<IEventSource>(source);
  if (!eventObserver || !eventSource) ZMP_ASSERT(!"Don't have either an Observer or a source");
  eventSource->UnregisterObserver(std::move(eventObserver), id);
}

}  // namespace zmp
