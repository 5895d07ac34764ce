#include "zmpcommon/propertysheet.h"

namespace zmp {

// PropertySheet ---------------------------------------------------------------------------------

std::optional<PropertySheetValue> PropertySheet::GetValue(EPropertyId id) const {
  const auto it = find(id);
  if (it == end()) return std::nullopt;
  return it->second;
}

void PropertySheet::SetValue(EPropertyId id, PropertySheetValue value) {
  insert_or_assign(id, std::move(value));
}

std::shared_ptr<IPropertySheet> createPropertySheet() { return std::make_shared<PropertySheet>(); }

// EventSourceImpl -------------------------------------------------------------------------------

void EventSourceImpl::RegisterObserver(std::shared_ptr<IEventObserver> observer, std::string name,
                                       EEventId id) {
  std::lock_guard lock(m_Mutex);
  auto& list = m_Observers[id];
  if (!list) list = std::make_unique<EntryList>();
  list->emplace_back(std::move(observer), std::move(name));
}

void EventSourceImpl::UnregisterObserver(std::shared_ptr<IEventObserver> observer, EEventId id) {
  std::lock_guard lock(m_Mutex);
  const auto found = m_Observers.find(id);
  if (found == m_Observers.end()) return;
  EntryList& list = *found->second;
  for (auto it = list.begin(); it != list.end(); ++it) {
    // Entries of observers that are gone stay where they are.
    const auto live = it->first.lock();
    if (live && live == observer) {
      list.erase(it);
      return;
    }
  }
}

void EventSourceImpl::FireEvent(EEventId eventId, std::shared_ptr<IPropertySheet> sheet) const {
  ZMP_ASSERT(eventId != EEventId::kEventId_All);
  Notify(eventId, eventId, sheet);
  Notify(EEventId::kEventId_All, eventId, sheet);
}

void EventSourceImpl::Notify(EEventId listId, EEventId id,
                             const std::shared_ptr<IPropertySheet>& sheet) const {
  EntryList entries;
  {
    std::lock_guard lock(m_Mutex);
    const auto found = m_Observers.find(listId);
    if (found == m_Observers.end()) return;
    entries = *found->second;
  }
  for (auto& [weakObserver, name] : entries) {
    if (const auto observer = weakObserver.lock()) observer->NotifyEvent(id, std::move(name), sheet);
  }
}

// Event names -----------------------------------------------------------------------------------

const char* GetEventString(EEventId id) {
  switch (id) {
    case EEventId::kEventId_DataReady: return "DataReady";
    case EEventId::kEventId_ProtocolHandshakeDone: return "ProtocolHandshakeDone";
    case EEventId::kEventId_ChangeOutChunkSize: return "ChangeOutChunkSize";
    case EEventId::kEventId_ChangeInChunkSize: return "ChangeInChunkSize";
    case EEventId::kEventId_SetWindowSize: return "SetWindowSize";
    case EEventId::kEventId_SetPeerWindowSize: return "SetPeerWindowSize";
    case EEventId::kEventId_SetDefaultBandwidth: return "SetDefaultBandwidth";
    case EEventId::kEventId_SetDownStreamBandwidth: return "SetDownStreamBandwidth";
    case EEventId::kEventId_SetPeerDownStreamBandwidth: return "SetPeerDownStreamBandwidth";
    case EEventId::kEventId_SendWindowAcknowledgement: return "SendWindowAcknowledgement";
    case EEventId::kEventId_AbortChunkStream: return "AbortChunkStream";
    case EEventId::kEventId_SendAbortMessage: return "SendAbortMessage";
    case EEventId::kEventId_SendUserControlSetBufferLength: return "SendUserControlSetBufferLength";
    case EEventId::kEventId_SendUserControlPingRequest: return "SendUserControlPingRequest";
    case EEventId::kEventId_WindowsAckReceived: return "WindowsAckReceived";
    case EEventId::kEventId_AckSent: return "AckSent";
    case EEventId::kEventId_ReceivedPingRequest: return "ReceivedPingRequest";
    case EEventId::kEventId_ReceivedPingResponse: return "ReceivedPingResponse";
    case EEventId::kEventId_DiscardStream: return "DiscardStream";
    default: return "Undefined";
  }
}

}  // namespace zmp
