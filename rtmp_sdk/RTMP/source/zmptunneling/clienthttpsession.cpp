#include "zmptunneling/clienthttpsession.h"

#include <pthread.h>

#include <exception>
#include <string_view>

#include "zmpcommon/exception.h"
#include "zmpcommon/logger.h"
#include "zmptunneling/httpwrapper.h"

namespace zmp {

namespace {

// Moves `from` to the end of `to`; views are copied, as only raw buffers give up their blocks.
void AppendBytes(std::shared_ptr<IByteBuffer>& to, const std::shared_ptr<IByteBuffer>& from) {
  if (!to) {
    to = from->IsRawByteBuffer() ? from : from->clone();
    return;
  }
  to->Append(from->IsRawByteBuffer() ? from : from->clone());
}

// A session id goes into every request line: it must be plain visible text without a slash.
bool UsableSessionId(std::string_view id) {
  if (id.empty() || id.size() > ClientHttpSession::kMaxSessionIdLength) return false;
  for (const char c : id) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F || c == '/') return false;
  }
  return true;
}

}  // namespace

ClientHttpSession::ClientHttpSession()
    : m_WakeEvent(Platform::Event::CreateEvt()),
      m_CloseEvent(Platform::Event::CreateEvt()),
      m_Builder(createHttpPacketBuilder()) {}

ClientHttpSession::~ClientHttpSession() {
  m_Stop.store(true);
  if (m_IdleThread.joinable()) {
    if (m_IdleThread.get_id() == std::this_thread::get_id()) {
      m_IdleThread.detach();
    } else {
      m_IdleThread.join();
    }
  }
  if (m_NetworkIO) {
    m_NetworkIO->SetBytesSink(nullptr);
    m_NetworkIO->SetBytesPump(nullptr);
  }
}

void ClientHttpSession::AddNetworkIO(std::shared_ptr<INetworkIO> io) {
  m_NetworkIO = std::move(io);
  m_NetworkIO->SetBytesSink(this);
  m_NetworkIO->SetBytesPump(this);
  setObserver(m_NetworkIO, shared_from_this(), "", EEventId::kEventId_All);
  setObserver(shared_from_this(), m_NetworkIO, "", EEventId::kEventId_DataReady);
}

std::string ClientHttpSession::GetSessionID() const {
  std::lock_guard lock(m_IdLock);
  return m_SessionId;
}

void ClientHttpSession::SetSessionID(std::string id) {
  std::lock_guard lock(m_IdLock);
  m_SessionId = std::move(id);
}

int ClientHttpSession::PollingInterval(std::uint8_t pollingByte) {
  return (static_cast<std::int8_t>(pollingByte) >> kPollingIntervalShift) * kPollingIntervalUnitMs;
}

std::shared_ptr<IByteBuffer> ClientHttpSession::MakeRequest(HttpCommand command, std::shared_ptr<IByteBuffer> data) {
  auto sheet = createPropertySheet();
  setPropertyValue(sheet, EPropertyId::kPropertyId_HttpMethod, kHttpMethod_Post);
  setPropertyValue(sheet, EPropertyId::kPropertyId_HttpVersion, kHttpVer_1_1);
  setPropertyValue(sheet, EPropertyId::kPropertyId_HttpCommand, command);
  if (command == kHttpCommand_Close) {
    setPropertyValue(sheet, EPropertyId::kPropertyId_ContentType, std::string("application/x-zcs"));
    setPropertyValue(sheet, EPropertyId::kPropertyId_HostName, Platform::GetHostName());
  }
  if (command != kHttpCommand_Open) {
    setPropertyValue(sheet, EPropertyId::kPropertyId_SessionId, GetSessionID());
    setPropertyValue(sheet, EPropertyId::kPropertyId_SequenceNumber, std::to_string(m_Sequence++));
  }
  if (data) setPropertyValue(sheet, EPropertyId::kPropertyId_Data, std::move(data));
  AddHeaderDetails(sheet);
  return NsZmpTunneling::NsHttp::CreateRequest(sheet);
}

void ClientHttpSession::AddHeaderDetails(const std::shared_ptr<IPropertySheet>& sheet) {
  setPropertyValue(sheet, EPropertyId::kPropertyId_CacheControl, std::string("no-cache"));
  setPropertyValue(sheet, EPropertyId::kPropertyId_Connection, std::string("Keep-Alive"));
  setPropertyValue(sheet, EPropertyId::kPropertyId_UserAgent, std::string(kUserAgent));
}

std::shared_ptr<IByteBuffer> ClientHttpSession::GatherOutput(IBytesPump& pump) {
  auto first = pump.FetchBytes();
  if (!first || first->Size() == 0) return {};
  std::shared_ptr<IByteBuffer> batch;
  AppendBytes(batch, first);
  while (batch->Size() < kMaxBatchSize) {
    auto next = pump.FetchBytes();
    if (!next || next->Size() == 0) break;
    AppendBytes(batch, next);
  }
  return batch;
}

std::shared_ptr<IByteBuffer> ClientHttpSession::FetchBytes() {
  int state = m_State.load();
  switch (state) {
    case kNotOpened:
      if (!m_State.compare_exchange_strong(state, kOpenSent)) return {};
      return MakeRequest(kHttpCommand_Open);
    case kOpen: {
      IBytesPump* pump = m_Pump.load();
      if (!pump) {
        ZMP_LOG(NsCommon::kLogLevel_Error, "[HTTP Session]: Bytes pump is not alive during fetch");
        return {};
      }
      if (auto batch = GatherOutput(*pump)) return MakeRequest(kHttpCommand_Send, std::move(batch));
      if (m_IdleDue.exchange(false)) return MakeRequest(kHttpCommand_Idle);
      return {};
    }
    case kCloseRequested:
      if (!m_State.compare_exchange_strong(state, kCloseSent)) return {};
      return MakeRequest(kHttpCommand_Close);
    default:
      return {};
  }
}

void ClientHttpSession::PushBytes(std::shared_ptr<IByteBuffer> bytes) {
  if (!bytes || bytes->Size() == 0) return;
  m_Builder->Construct(std::move(bytes), kHttpPacketType_Response);
  while (m_Builder->IsPacketAvailable()) HandleResponse(m_Builder->GetHttpPacket());
}

void ClientHttpSession::HandleResponse(const std::shared_ptr<IPropertySheet>& response) {
  const int state = m_State.load();
  if (state == kNotOpened) return;
  const std::string status = hasPropertyValue(response, EPropertyId::kPropertyId_StatusCode)
                                 ? getPropertyValue<std::string>(response, EPropertyId::kPropertyId_StatusCode)
                                 : std::string();
  if (status != NsZmpTunneling::NsHttp::kStatusOk) {
    // An error page is no tunnel data: it must not reach the RTMP stack.
    ZMP_LOG(NsCommon::kLogLevel_Error, "[HTTP Session]: Server answered with status %s", status.c_str());
    if (state == kCloseRequested || state == kCloseSent) {
      m_Stop.store(true);
      m_CloseEvent.SetEvent();
      return;
    }
    throw Exception(kExceptionCode_InvalidHttpMessage);
  }
  auto body = getPropertyValue<std::shared_ptr<IByteBuffer>>(response, EPropertyId::kPropertyId_Data);
  if (state == kOpenSent) {
    OpenResponse(body);
    return;
  }
  if (!body || body->Size() == 0) return;
  const auto pollingByte = std::to_integer<std::uint8_t>((*body)[0]);
  if (state == kOpen) {
    if (!m_WakeSet.exchange(true)) m_WakeEvent.SetEvent();
    UpdatePolling(pollingByte);
    Deliver(body);
    return;
  }
  // Closing: odd polling bytes still carry data; the close response's even byte ends it.
  if (pollingByte & kPollingByte_Open) {
    UpdatePolling(pollingByte);
    Deliver(body);
  } else {
    m_Stop.store(true);
    m_CloseEvent.SetEvent();
  }
}

void ClientHttpSession::OpenResponse(const std::shared_ptr<IByteBuffer>& body) {
  std::string id(body ? body->Size() : 0, '\0');
  if (body) body->CopyTo(reinterpret_cast<std::byte*>(id.data()), body->Size());
  id.resize(std::min(id.size(), id.find('\0')));
  if (!id.empty() && id.back() == '\n') id.pop_back();
  if (!UsableSessionId(id)) {
    ZMP_LOG(NsCommon::kLogLevel_Error, "[HTTP Session]: Invalid session id received");
    throw Exception(kExceptionCode_InvalidHttpMessage);
  }
  SetSessionID(std::move(id));
  int expected = kOpenSent;
  if (!m_State.compare_exchange_strong(expected, kOpen)) return;
  StartIdleThread();
  FireEvent(EEventId::kEventId_Connected, createPropertySheet());
}

void ClientHttpSession::UpdatePolling(std::uint8_t pollingByte) {
  m_PollingInterval.store(PollingInterval(pollingByte));
  m_LastResponseTime.store(Platform::GetTime());
}

void ClientHttpSession::Deliver(const std::shared_ptr<IByteBuffer>& body) {
  if (body->Size() <= 1) return;
  IBytesSink* sink = m_Sink.load();
  if (!sink) {
    ZMP_LOG(NsCommon::kLogLevel_Error, "[HTTP Session]: Bytes sink is not alive");
    return;
  }
  body->Drop(1);
  sink->PushBytes(body);
}

void ClientHttpSession::StartIdleThread() {
  if (!m_WakeEvent) ZMP_LOG(NsCommon::kLogLevel_Error, "Data ready- notification object creation failed");
  // The thread holds the session weakly: a session dropped by its owner ends its thread.
  m_IdleThread = std::thread([weak = weak_from_this()] {
    ::pthread_setname_np(::pthread_self(), "idle");
    // The thread holds the session only while it looks at it, so a session its owner drops
    // ends its thread; it touches nothing of the session between two looks.
    bool opened = false;
    for (;;) {
      {
        auto self = weak.lock();
        if (!self || self->m_Stop.load()) return;
        // Polling starts with the first response of the open session.
        if (!opened) opened = self->m_WakeEvent.WaitForEvent(0) || !self->m_WakeEvent;
        try {
          if (opened) self->IdleTick();
        } catch (const std::exception& error) {
          // An observer failed; polling ends rather than the process.
          ZMP_LOG(NsCommon::kLogLevel_Error, "[HTTP Session]: Idle polling stopped: %s", error.what());
          return;
        }
      }
      std::this_thread::sleep_for(opened ? kTick : std::chrono::milliseconds(10));
    }
  });
}

void ClientHttpSession::IdleTick() {
  const std::uint32_t since = Platform::GetTime() - m_LastResponseTime.load();
  const int interval = m_PollingInterval.load();
  if (interval <= 0 || since >= static_cast<std::uint32_t>(interval)) {
    m_IdleDue.store(true);
    FireEvent(EEventId::kEventId_DataReady, createPropertySheet());
  }
}

void ClientHttpSession::Close() {
  if (m_State.load() == kNotOpened) return;
  if (!m_CloseEvent) throw Exception(kExceptionCode_EventNotCreated);
  m_State.store(kCloseRequested);
  FireEvent(EEventId::kEventId_DataReady, createPropertySheet());
  const auto deadline = std::chrono::steady_clock::now() + kCloseWait;
  while (!m_CloseEvent.WaitForEvent(0) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  m_Stop.store(true);
}

void ClientHttpSession::NotifyEvent(EEventId id, std::string /*name*/, std::shared_ptr<IPropertySheet> sheet) {
  switch (id) {
    case EEventId::kEventId_DataReady:
    case EEventId::kEventId_Connected:
      // Connected of the transport makes the writer fetch the open request.
      FireEvent(EEventId::kEventId_DataReady, std::move(sheet));
      break;
    case EEventId::kEventId_ConnectFailed:
      FireEvent(EEventId::kEventId_ConnectFailed, std::move(sheet));
      break;
    case EEventId::kEventId_ConnectionLost:
      // No close response can come any more.
      m_Stop.store(true);
      m_CloseEvent.SetEvent();
      FireEvent(EEventId::kEventId_ConnectionLost, std::move(sheet));
      break;
    default:
      break;
  }
}

}  // namespace zmp
