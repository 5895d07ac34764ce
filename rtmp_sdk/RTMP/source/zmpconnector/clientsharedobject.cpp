#include "zmpconnector/clientsharedobject.h"

#include <atomic>
#include <vector>

#include "zmpcommon/logger.h"
#include "zmpconnector/amf.h"
#include "zmpconnector/sinkinvoke.h"
#include "zmpcore/ichannel.h"

namespace zmp {

namespace {

const char kComponent[] = "[ClientSharedObject]";

// The decoding failure of UpdateServer is reported with this fixed source position, which log
// readers match on, rather than with the position of this file.
const char kUpdateServerLogFile[] = "rtmp_sdk/RTMP/source/zmpconnector/source/clientsharedobject";
constexpr int kUpdateServerLogLine = 385;

std::atomic<std::int64_t> gAnswerTimeoutMs{10000};

// True when the buffer holds no value for the server: no buffer, no bytes, or an AMF0 null or
// undefined. A buffer that does not decode is not "no value".
bool holdsNoValue(const std::shared_ptr<IByteBuffer>& value) {
  if (!value || value->Size() == 0) return true;
  std::shared_ptr<IPropertyValue> decoded;
  const std::uint32_t used = NsZmpConnector::NsAmf::amfDeserialize(value.get(), decoded, true);
  return used != NsZmpConnector::NsAmf::kAmfError && !decoded;
}

bool sameBytes(const std::shared_ptr<IByteBuffer>& a, const std::shared_ptr<IByteBuffer>& b) {
  return a && b && a->EqualTo(b);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Default sink bodies: an operation the application did not implement.

void ISharedObjectSink::onStatus(std::string_view, std::string_view, std::string_view, std::string_view) {
  throw Exception(kExceptionCode_SinkNotImplemented);
}
void ISharedObjectSink::onData(std::string_view, std::shared_ptr<IByteBuffer>&&) {
  throw Exception(kExceptionCode_SinkNotImplemented);
}
void ISharedObjectSink::onSync(std::shared_ptr<TSyncInfoList>) { throw Exception(kExceptionCode_SinkNotImplemented); }
void ISharedObjectSink::onSync(const tagZCSyncInfo*) { throw Exception(kExceptionCode_SinkNotImplemented); }

// ---------------------------------------------------------------------------------------------

ClientSharedObject::ClientSharedObject(std::string name, INetConnection::StorageType_t storage,
                                       std::weak_ptr<ISharedObjectSink> sink,
                                       NsZmpConnector::CTaskDispacher* dispatcher)
    : m_Dispatcher(dispatcher),
      m_Interpreter(std::make_unique<Interpreter>(nullptr)),
      m_Name(std::move(name)),
      m_Flags(storage == INetConnection::kStorageType_Persistent ? kPersistentFlags : 0),
      m_Sink(std::move(sink)) {}

ClientSharedObject::~ClientSharedObject() { Disconnect(); }

void ClientSharedObject::SendEvent(std::uint32_t version, ESharedObjectEvent type, TSoEventDataUnit unit) {
  auto command = std::make_shared<ContainerCommand>(m_Name, version, m_Flags, 0);
  command->m_Events.emplace_back(type, std::move(unit));
  auto message = m_Interpreter->createContainerMessge(m_Channel->ProtocolId(), command);
  if (message) m_Channel->SendMessage(std::move(message), EMessagePriority::kMessagePriority_Normal);
}

bool ClientSharedObject::connect() {
  std::lock_guard<std::recursive_mutex> guard(m_Mutex);
  if (!m_Channel) return false;
  m_Connected = true;
  try {
    SendEvent(0, kSharedObjectEvent_Use, TSoEventDataUnit());
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

std::shared_ptr<IByteBuffer> ClientSharedObject::getProperty(const std::string& name) {
  auto slot = GetSlot(name);
  if (!slot) return nullptr;
  std::lock_guard<std::recursive_mutex> guard(m_Mutex);
  return slot->m_Value;
}

bool ClientSharedObject::setProperty(const std::string& name, std::shared_ptr<IByteBuffer>&& value) {
  std::lock_guard<std::recursive_mutex> guard(m_Mutex);
  auto found = m_Slots.find(name);
  std::shared_ptr<Slot> slot = found == m_Slots.end() ? nullptr : found->second;
  if (slot && sameBytes(slot->m_Value, value)) return true;
  if (!slot) {
    slot = std::make_shared<Slot>(name, value, m_Version);
    m_Slots.emplace(name, slot);
  }
  slot->m_Value = std::move(value);
  ++slot->m_Version;
  UpdateServer(slot);
  return true;
}

void ClientSharedObject::SetAnswerTimeout(std::chrono::milliseconds timeout) { gAnswerTimeoutMs.store(timeout.count()); }

void ClientSharedObject::UpdateServer(std::shared_ptr<Slot> slot) {
  std::lock_guard<std::recursive_mutex> guard(m_Mutex);
  if (!m_Connected || !m_Channel) return;
  if ((slot->m_State & kSlotAwaiting) != 0 &&
      std::chrono::steady_clock::now() - slot->m_SentAt < std::chrono::milliseconds(gAnswerTimeoutMs.load())) {
    return;
  }
  const std::uint32_t version = slot->m_Version;
  ESharedObjectEvent type = kSharedObjectEvent_RequestRemove;
  if (slot->m_Value && slot->m_Value->Size() != 0) {
    std::shared_ptr<IPropertyValue> decoded;
    if (NsZmpConnector::NsAmf::amfDeserialize(slot->m_Value.get(), decoded, true) == NsZmpConnector::NsAmf::kAmfError) {
      if (NsCommon::LoggerCfg::getLogLevel() >= NsCommon::kLogLevel_Error) {
        NsCommon::WriteLogLine(NsCommon::kLogLevel_Error, kUpdateServerLogFile, kUpdateServerLogLine,
                               "[ClientSharedObject]: Encountered amf deserialization error in UpdateServer");
      }
      // Nothing was sent, so no answer will come: the slot must not wait for one.
      return;
    }
    if (decoded) type = kSharedObjectEvent_RequestChange;
  }
  slot->m_State |= kSlotAwaiting;
  slot->m_SentAt = std::chrono::steady_clock::now();
  auto properties = std::make_shared<TSoProperties>();
  (*properties)[slot->m_Name] = slot->m_Value;
  SendEvent(version, type, TSoEventDataUnit(properties, std::nullopt, std::nullopt));
}

bool ClientSharedObject::send(const std::string& handlerName, std::shared_ptr<IByteBuffer>&& args) {
  std::lock_guard<std::recursive_mutex> guard(m_Mutex);
  if (!m_Channel || !m_Connected) return false;
  try {
    auto properties = std::make_shared<TSoProperties>();
    (*properties)[handlerName] = std::move(args);
    SendEvent(0, kSharedObjectEvent_SendMsg, TSoEventDataUnit(properties, std::nullopt, std::nullopt));
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

void ClientSharedObject::Disconnect() {
  std::lock_guard<std::recursive_mutex> guard(m_Mutex);
  if (!m_Channel) return;
  try {
    SendEvent(0, kSharedObjectEvent_Release, TSoEventDataUnit());
  } catch (const std::exception&) {
    // The release is best effort; the object is let go either way.
  }
  m_Connected = false;
}

void ClientSharedObject::close() { Disconnect(); }

void ClientSharedObject::clear() {
  std::lock_guard<std::recursive_mutex> guard(m_Mutex);
  Disconnect();
  m_Slots.clear();
}

void ClientSharedObject::setSink(std::weak_ptr<ISharedObjectSink> sink) {
  std::lock_guard<std::recursive_mutex> guard(m_Mutex);
  m_Sink = std::move(sink);
}

std::shared_ptr<ISharedObjectSink> ClientSharedObject::Sink() const {
  std::lock_guard<std::recursive_mutex> guard(m_Mutex);
  return m_Sink.lock();
}

std::uint32_t ClientSharedObject::slotCount() const {
  std::lock_guard<std::recursive_mutex> guard(m_Mutex);
  return static_cast<std::uint32_t>(m_Slots.size());
}

std::string ClientSharedObject::slotName(std::uint32_t position) const {
  std::lock_guard<std::recursive_mutex> guard(m_Mutex);
  if (position >= m_Slots.size()) return {};
  auto it = m_Slots.begin();
  std::advance(it, position);
  return it->first;
}

std::shared_ptr<ClientSharedObject::Slot> ClientSharedObject::GetSlot(const std::string& name) const {
  std::lock_guard<std::recursive_mutex> guard(m_Mutex);
  auto found = m_Slots.find(name);
  return found == m_Slots.end() ? nullptr : found->second;
}

void ClientSharedObject::SetChannel(IChannel* channel) {
  std::lock_guard<std::recursive_mutex> guard(m_Mutex);
  if (channel == m_Channel) return;
  m_Channel = channel;
  // A request sent on the old channel will never be answered; a slot left waiting for it would
  // never be sent again.
  for (auto& entry : m_Slots) entry.second->m_State &= ~kSlotAwaiting;
}

// ---------------------------------------------------------------------------------------------
// Incoming messages

void ClientSharedObject::ApplyChange(const TSoEventDataUnit& unit, TSyncInfoList& list) {
  if (!unit.m_Properties || !*unit.m_Properties) return;
  for (const auto& [name, value] : **unit.m_Properties) {
    auto found = m_Slots.find(name);
    std::shared_ptr<Slot> slot = found == m_Slots.end() ? nullptr : found->second;
    if (slot && sameBytes(slot->m_Value, value)) {
      slot->m_State = kSlotIdle;
      continue;
    }
    if (!slot) {
      slot = std::make_shared<Slot>(name, value, m_Version);
      m_Slots.emplace(name, slot);
    }
    slot->m_Value = value;
    ++slot->m_Version;
    const char* code = slot->m_State == kSlotIdle ? "change" : "reject";
    slot->m_State = kSlotIdle;
    list.push_back(std::make_shared<SyncInfo>(code, name, value));
  }
}

void ClientSharedObject::ApplySuccess(const TSoEventDataUnit& unit, TSyncInfoList& list) {
  const std::string& name = unit.getStatusCode();
  if (name.empty()) return;
  auto found = m_Slots.find(name);
  if (found == m_Slots.end() || (found->second->m_State & kSlotAwaiting) == 0) return;
  list.push_back(std::make_shared<SyncInfo>("success", name, nullptr));
  found->second->m_State &= ~kSlotAwaiting;
  // The acknowledged request was a remove.
  if (holdsNoValue(found->second->m_Value)) m_Slots.erase(found);
}

void ClientSharedObject::ApplyRemove(const TSoEventDataUnit& unit, TSyncInfoList& list) {
  if (!unit.m_Properties || !*unit.m_Properties) return;
  for (const auto& entry : **unit.m_Properties) {
    auto found = m_Slots.find(entry.first);
    if (found == m_Slots.end()) continue;
    list.push_back(std::make_shared<SyncInfo>("delete", entry.first, nullptr));
    m_Slots.erase(found);
  }
}

void ClientSharedObject::ResendNewerSlots() {
  if ((m_Flags & kPersistentFlags) == 0) return;
  std::vector<std::shared_ptr<Slot>> newer;
  for (const auto& entry : m_Slots) {
    if (entry.second->m_Version > m_Version) newer.push_back(entry.second);
  }
  for (auto& slot : newer) UpdateServer(slot);
}

void ClientSharedObject::OnMessage(std::shared_ptr<ContainerCommand>&& command) {
  if (!command) return;
  std::vector<Report> reports;
  auto list = std::make_shared<TSyncInfoList>();
  bool useSuccessSeen = false;
  std::string statusCode;
  std::string statusLevel;
  {
    std::lock_guard<std::recursive_mutex> guard(m_Mutex);
    m_Version = command->m_Version;
    for (const auto& [type, unit] : command->m_Events) {
      if (m_AwaitingUseSuccess && type != kSharedObjectEvent_UseSuccess) continue;
      switch (type) {
        case kSharedObjectEvent_Change:
          ApplyChange(unit, *list);
          break;
        case kSharedObjectEvent_Success:
          ApplySuccess(unit, *list);
          break;
        case kSharedObjectEvent_SendMsg:
          // Exactly one entry: the handler name and its argument bytes.
          if (unit.m_Properties && *unit.m_Properties && (*unit.m_Properties)->size() == 1) {
            auto entry = *(*unit.m_Properties)->begin();
            reports.emplace_back([this, entry]() mutable { onDataHandler(entry.first, std::move(entry.second)); });
          }
          break;
        case kSharedObjectEvent_Status:
          statusCode = unit.getStatusCode();
          statusLevel = unit.getStatusLevel();
          break;
        case kSharedObjectEvent_Clear:
          m_Slots.clear();
          list->push_back(std::make_shared<SyncInfo>("clear", "", nullptr));
          break;
        case kSharedObjectEvent_Remove:
          ApplyRemove(unit, *list);
          break;
        case kSharedObjectEvent_UseSuccess:
          m_AwaitingUseSuccess = false;
          useSuccessSeen = true;
          ResendNewerSlots();
          break;
        default:
          // Use, release and the request events are never sent by a server; unknown types
          // are skipped.
          break;
      }
    }
  }
  for (auto& report : reports) report();
  if (!statusCode.empty()) onStatusHandler(statusCode, statusLevel, "", "");
  if (useSuccessSeen || !list->empty()) {
    const EApiVersion version = gApiVersion.load();
    if (version == kApiVersion_2) {
      onSyncHandler(list);
    } else if (version == kApiVersion_1) {
      processSyncInfoList(list);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Sink delivery

void ClientSharedObject::Deliver(const char* operation, std::function<void(ISharedObjectSink&)> call) {
  if (m_Dispatcher == nullptr) {
    if (auto sink = Sink()) NsZmpConnector::invokeSink(kComponent, operation, [&] { call(*sink); });
    return;
  }
  std::weak_ptr<ClientSharedObject> weak = weak_from_this();
  m_Dispatcher->enqueue([weak, operation, call = std::move(call)]() {
    auto self = weak.lock();
    if (!self) return;
    auto sink = self->Sink();
    if (!sink) return;
    NsZmpConnector::invokeSink(kComponent, operation, [&] { call(*sink); });
  });
}

void ClientSharedObject::onStatusHandler(const std::string& code, const std::string& level,
                                         const std::string& description, const std::string& details) {
  Deliver("onStatus", [code, level, description, details](ISharedObjectSink& sink) {
    sink.onStatus(code, level, description, details);
  });
}

void ClientSharedObject::onDataHandler(const std::string& name, std::shared_ptr<IByteBuffer>&& args) {
  Deliver("onData", [name, args = std::move(args)](ISharedObjectSink& sink) mutable {
    sink.onData(name, std::move(args));
  });
}

void ClientSharedObject::onSyncHandler(std::shared_ptr<TSyncInfoList> list) {
  Deliver("onSync", [list = std::move(list)](ISharedObjectSink& sink) { sink.onSync(list); });
}

void ClientSharedObject::processSyncInfoList(const std::shared_ptr<TSyncInfoList>& list) {
  for (const auto& entry : *list) {
    // The task owns what the record points to until the sink has returned.
    Deliver("onSync", [entry](ISharedObjectSink& sink) {
      tagZCSyncInfo record{entry->m_Code.c_str(), entry->m_Name.c_str(), nullptr, 0};
      std::vector<std::byte> copy;
      if (entry->m_Value && entry->m_Value->Size() != 0) {
        if (entry->m_Value->NumContiguousBuffers() == 1) {
          const auto block = entry->m_Value->GetContiguousBuffer(0);
          record.value = block.first;
          record.valueLength = block.second;
        } else {
          copy.resize(entry->m_Value->Size());
          entry->m_Value->CopyTo(copy.data(), static_cast<unsigned>(copy.size()));
          record.value = copy.data();
          record.valueLength = static_cast<std::uint32_t>(copy.size());
        }
      }
      sink.onSync(&record);
    });
  }
}

}  // namespace zmp
