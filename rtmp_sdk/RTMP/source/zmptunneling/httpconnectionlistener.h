#pragma once

// The listener of RTMPT: owns the registry of server sessions and relays their events. This
// library puts no RTMPT server on the network: Listen refuses the one supported kind.

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "zmpcommon/propertysheet.h"
#include "zmpnetworkio/iconnectionlistener.h"
#include "zmpnetworkio/listenerfactory.h"
#include "zmptunneling/ihttpsession.h"
#include "zmptunneling/sessionmanager.h"

namespace zmp {

class HttpConnectionListener : public IConnectionListener,
                               public EventSourceImpl,
                               public IEventObserver,
                               public std::enable_shared_from_this<HttpConnectionListener> {
 public:
  explicit HttpConnectionListener(EListenerType type);
  ~HttpConnectionListener() override;

  std::shared_ptr<IInterface> sharedPtr() override { return shared_from_this(); }
  // Kind 0 throws kExceptionCode_ListenNotSupported.
  void Listen(int port) override;
  // HttpSessionCreated: announces NewConnection and follows the session's close;
  // HttpSessionClosed: forgets the session; HttpRequestQueued: keeps the connection session.
  void NotifyEvent(EEventId id, std::string name, std::shared_ptr<IPropertySheet> sheet) override;

  const std::shared_ptr<ISessionManager>& SessionManager() const { return m_SessionManager; }
  std::size_t ConnectionSessions() const;
  int State() const { return m_State.load(); }

 private:
  EListenerType m_Type;
  int m_Socket = -1;
  std::atomic<int> m_State{kListenerState_Idle};
  std::thread m_AcceptThread;
  std::thread m_ServeThread;
  std::shared_ptr<ISessionManager> m_SessionManager;
  std::list<std::shared_ptr<IHttpSession>> m_ConnectionSessions;
  std::list<std::shared_ptr<IHttpSession>> m_ClosedSessions;
  mutable std::recursive_mutex m_Lock;
};

}  // namespace zmp
