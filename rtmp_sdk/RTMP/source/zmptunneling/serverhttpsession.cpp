#include "zmptunneling/serverhttpsession.h"

#include <pthread.h>

#include <algorithm>
#include <exception>

#include "zmpcommon/logger.h"
#include "zmpcommon/platform.h"
#include "zmpcommon/zmpassert.h"

namespace zmp {

namespace {

unsigned CommandOf(const std::shared_ptr<IPropertySheet>& request) {
  if (!hasPropertyValue(request, EPropertyId::kPropertyId_HttpCommand)) return kHttpCommand_None;
  return getPropertyValue<unsigned>(request, EPropertyId::kPropertyId_HttpCommand);
}

std::int32_t SequenceOf(const std::shared_ptr<IPropertySheet>& request) {
  if (!hasPropertyValue(request, EPropertyId::kPropertyId_SequenceNumber)) return 0;
  return static_cast<std::int32_t>(getPropertyValue<unsigned>(request, EPropertyId::kPropertyId_SequenceNumber));
}

}  // namespace

ServerHttpSession::~ServerHttpSession() {
  m_Stop.store(true);
  if (m_TimeoutThread.joinable()) {
    if (m_TimeoutThread.get_id() == std::this_thread::get_id()) {
      m_TimeoutThread.detach();
    } else {
      m_TimeoutThread.join();
    }
  }
}

void ServerHttpSession::Start() {
  // Held weakly, and only while it looks at the session, so the session can go at any time.
  m_TimeoutThread = std::thread([weak = weak_from_this()] {
    ::pthread_setname_np(::pthread_self(), "timeout");
    for (;;) {
      {
        auto self = weak.lock();
        if (!self || self->m_Stop.load()) return;
        try {
          self->AnswerTimedOut();
        } catch (const std::exception& error) {
          ZMP_LOG(NsCommon::kLogLevel_Error,
                  "[Server HTTP Session]: Answering waiting requests failed: %s", error.what());
        }
      }
      std::this_thread::sleep_for(kTimeoutTick);
    }
  });
}

void ServerHttpSession::AddNetworkIO(std::shared_ptr<INetworkIO> /*io*/) { ZMP_ASSERT(!"Not Supported"); }

std::string ServerHttpSession::GetSessionID() const {
  std::lock_guard lock(m_IdLock);
  return m_SessionId;
}

void ServerHttpSession::SetSessionID(std::string id) {
  std::lock_guard lock(m_IdLock);
  m_SessionId = std::move(id);
}

std::size_t ServerHttpSession::PendingRequests() const {
  std::lock_guard lock(m_Lock);
  return m_Pending.size();
}

unsigned ServerHttpSession::IdleBackoff(int n) {
  // The interval doubles with every idle response from the second on, up to the longest; from
  // the 22nd on the doubling would only be cut back to it (and soon overflow).
  constexpr unsigned kLongestIntervalMs = 512;
  constexpr int kCappedFrom = 22;
  if (n <= 1) return 0;
  const unsigned intervalMs = n >= kCappedFrom ? kLongestIntervalMs : std::min(1u << (n - 1), kLongestIntervalMs);
  return (intervalMs / kPollingIntervalUnitMs) << kPollingIntervalShift;
}

void ServerHttpSession::NotifyEvent(EEventId id, std::string /*name*/, std::shared_ptr<IPropertySheet> sheet) {
  if (id == EEventId::kEventId_HttpRequestReceived) {
    HandleRequest(sheet);
  } else if (id == EEventId::kEventId_DataReady) {
    SetObserverAndFire();
  }
}

void ServerHttpSession::Store(const std::shared_ptr<IPropertySheet>& request) {
  std::lock_guard lock(m_Lock);
  m_Pending[SequenceOf(request)] = request;
  m_PendingCount.store(m_Pending.size());
}

void ServerHttpSession::HandleRequest(const std::shared_ptr<IPropertySheet>& request) {
  switch (CommandOf(request)) {
    case kHttpCommand_Idle:
    case kHttpCommand_Close:
      Store(request);
      SetObserverAndFire();
      break;
    case kHttpCommand_Send: {
      std::size_t earlier;
      {
        std::lock_guard lock(m_Lock);
        earlier = m_Pending.size();
      }
      for (std::size_t i = 0; i < earlier; ++i) SetObserverAndFire();
      // Answers keep the order of the requests: this one waits until every earlier one has
      // been answered (bounded, so that a connection that never fetches cannot hang us).
      {
        std::unique_lock removed(m_RemovedLock);
        m_Removed.wait_for(removed, kOrderWait, [this] { return m_PendingCount.load() == 0; });
      }
      Store(request);
      if (hasPropertyValue(request, EPropertyId::kPropertyId_Data)) {
        PushBytes(getPropertyValue<std::shared_ptr<IByteBuffer>>(request, EPropertyId::kPropertyId_Data));
      }
      break;
    }
    default:
      break;
  }
}

void ServerHttpSession::SetObserverAndFire() {
  std::lock_guard lock(m_Lock);
  if (m_Pending.empty()) return;
  const auto& oldest = m_Pending.begin()->second;
  if (!hasPropertyValue(oldest, EPropertyId::kPropertyId_ConnectionSession)) return;
  auto connection = getPropertyValue<std::shared_ptr<IHttpSession>>(oldest, EPropertyId::kPropertyId_ConnectionSession);
  auto observer = std::dynamic_pointer_cast<IEventObserver>(connection);
  if (!observer) return;
  auto self = shared_from_this();
  setObserver(self, observer, "", EEventId::kEventId_DataReady);
  auto sheet = createPropertySheet();
  setPropertyValue(sheet, EPropertyId::kPropertyId_HttpSession, std::static_pointer_cast<IHttpSession>(self));
  FireEvent(EEventId::kEventId_DataReady, sheet);
  removeObserver(self, observer, EEventId::kEventId_DataReady);
}

bool ServerHttpSession::AnswerTimedOut() {
  std::lock_guard lock(m_Lock);
  while (!m_Pending.empty()) {
    const auto& [sequence, oldest] = *m_Pending.begin();
    if (hasPropertyValue(oldest, EPropertyId::kPropertyId_ReceiveTime)) {
      const auto received = getPropertyValue<unsigned>(oldest, EPropertyId::kPropertyId_ReceiveTime);
      const auto age = static_cast<std::int32_t>(Platform::GetTime() - received);
      if (age < static_cast<std::int32_t>(kAnswerAfterMs)) break;
    }
    const auto before = sequence;
    SetObserverAndFire();
    // Nobody fetched the answer: leave it for the next tick rather than spin.
    if (!m_Pending.empty() && m_Pending.begin()->first == before) break;
  }
  return true;
}

std::shared_ptr<IByteBuffer> ServerHttpSession::FetchBytes() {
  std::shared_ptr<IPropertySheet> request;
  {
    std::lock_guard lock(m_Lock);
    if (m_Pending.empty()) return {};
    request = std::move(m_Pending.begin()->second);
    m_Pending.erase(m_Pending.begin());
    m_PendingCount.store(m_Pending.size());
  }
  {
    std::lock_guard removed(m_RemovedLock);
  }
  m_Removed.notify_all();
  if (!request) return {};

  switch (CommandOf(request)) {
    case kHttpCommand_Idle: {
      IBytesPump* pump = m_Pump.load();
      if (!pump) {
        ZMP_LOG(NsCommon::kLogLevel_Error, "[Connection in/out]: Bytes pump is not alive during fetch");
        return {};
      }
      if (m_Sending.load()) {
        std::shared_ptr<IByteBuffer> gathered;
        while (auto next = pump->FetchBytes()) {
          if (next->Size() == 0) break;
          auto raw = next->IsRawByteBuffer() ? next : next->clone();
          if (gathered) {
            gathered->Append(raw);
          } else {
            gathered = raw;
          }
        }
        if (gathered && gathered->Size() != 0) return Respond(request, kHttpCommand_Send, gathered);
      }
      return Respond(request, kHttpCommand_Idle);
    }
    case kHttpCommand_Send: {
      m_Sending.store(true);
      IBytesPump* pump = m_Pump.load();
      if (!pump) {
        ZMP_LOG(NsCommon::kLogLevel_Error, "[Connection in/out]: Bytes pump is not alive during fetch");
        return {};
      }
      auto buffer = pump->FetchBytes();
      if (buffer && buffer->Size() != 0) return Respond(request, kHttpCommand_Send, buffer);
      return Respond(request, kHttpCommand_Idle);
    }
    case kHttpCommand_Close: {
      FireEvent(EEventId::kEventId_ConnectionLost, createPropertySheet());
      auto sheet = createPropertySheet();
      setPropertyValue(sheet, EPropertyId::kPropertyId_HttpSession,
                       std::static_pointer_cast<IHttpSession>(shared_from_this()));
      FireEvent(EEventId::kEventId_HttpSessionClosed, sheet);
      return Respond(request, kHttpCommand_Close);
    }
    default:
      return {};
  }
}

std::shared_ptr<IByteBuffer> ServerHttpSession::Respond(const std::shared_ptr<IPropertySheet>& request,
                                                        HttpCommand command, std::shared_ptr<IByteBuffer> data) {
  unsigned statusByte = kPollingByte_Closed;
  if (command == kHttpCommand_Idle) {
    statusByte = kPollingByte_Open | IdleBackoff(++m_IdleCount);
  } else if (command == kHttpCommand_Send) {
    m_IdleCount.store(0);
    statusByte = kPollingByte_Open;
  }
  setPropertyValue(request, EPropertyId::kPropertyId_HttpVersion, kHttpVer_1_1);
  setPropertyValue(request, EPropertyId::kPropertyId_StatusCode, std::string(NsZmpTunneling::NsHttp::kStatusOk));
  setPropertyValue(request, EPropertyId::kPropertyId_Server, std::string(kServerName));
  setPropertyValue(request, EPropertyId::kPropertyId_HttpCommand, command);
  setPropertyValue(request, EPropertyId::kPropertyId_StatusByte, std::string(1, static_cast<char>(statusByte)));
  if (data) setPropertyValue(request, EPropertyId::kPropertyId_Data, std::move(data));
  return NsZmpTunneling::NsHttp::CreateResponse(request);
}

void ServerHttpSession::PushBytes(std::shared_ptr<IByteBuffer> bytes) {
  IBytesSink* sink = m_Sink.load();
  if (!sink) {
    ZMP_LOG(NsCommon::kLogLevel_Error, "[Server HTTP Session]: Bytes sink is not alive");
    return;
  }
  sink->PushBytes(std::move(bytes));
}

}  // namespace zmp
