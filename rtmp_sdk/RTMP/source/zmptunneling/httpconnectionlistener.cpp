#include "zmptunneling/httpconnectionlistener.h"

#include <unistd.h>

#include "zmpcommon/exception.h"

namespace zmp {

HttpConnectionListener::HttpConnectionListener(EListenerType type)
    : m_Type(type), m_SessionManager(createSessionManager()) {}

HttpConnectionListener::~HttpConnectionListener() {
  m_State.store(kListenerState_Closed);
  if (m_Socket >= 0) ::close(m_Socket);
  for (std::thread* thread : {&m_AcceptThread, &m_ServeThread}) {
    if (thread->joinable()) thread->join();
  }
  m_State.store(kListenerState_Disconnected);
}

void HttpConnectionListener::Listen(int /*port*/) {
  if (m_Type == EListenerType::kListenerType_Default) throw Exception(kExceptionCode_ListenNotSupported);
}

std::size_t HttpConnectionListener::ConnectionSessions() const {
  std::lock_guard lock(m_Lock);
  return m_ConnectionSessions.size();
}

void HttpConnectionListener::NotifyEvent(EEventId id, std::string /*name*/, std::shared_ptr<IPropertySheet> sheet) {
  switch (id) {
    case EEventId::kEventId_HttpSessionCreated: {
      if (!hasPropertyValue(sheet, EPropertyId::kPropertyId_HttpSession)) return;
      auto session = getPropertyValue<std::shared_ptr<IHttpSession>>(sheet, EPropertyId::kPropertyId_HttpSession);
      if (!session) return;
      auto announcement = createPropertySheet();
      setPropertyValue(announcement, EPropertyId::kPropertyId_HttpSession, session);
      FireEvent(EEventId::kEventId_NewConnection, announcement);
      setObserver(session, shared_from_this(), "", EEventId::kEventId_HttpSessionClosed);
      break;
    }
    case EEventId::kEventId_HttpSessionClosed: {
      if (!hasPropertyValue(sheet, EPropertyId::kPropertyId_HttpSession)) return;
      auto session = getPropertyValue<std::shared_ptr<IHttpSession>>(sheet, EPropertyId::kPropertyId_HttpSession);
      if (session) m_SessionManager->RemoveHttpSession(session->GetSessionID());
      break;
    }
    case EEventId::kEventId_HttpRequestQueued: {
      if (!hasPropertyValue(sheet, EPropertyId::kPropertyId_ConnectionSession)) return;
      auto connection =
          getPropertyValue<std::shared_ptr<IHttpSession>>(sheet, EPropertyId::kPropertyId_ConnectionSession);
      if (!connection) return;
      std::lock_guard lock(m_Lock);
      m_ConnectionSessions.push_back(std::move(connection));
      break;
    }
    default:
      break;
  }
}

}  // namespace zmp
