#pragma once

// The listener of plain RTMP. The library accepts no RTMP connections: Listen refuses, and the
// members are what an accepting listener would keep.

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "zmpcommon/propertysheet.h"
#include "zmpnetworkio/iconnectionlistener.h"
#include "zmpnetworkio/listenerfactory.h"

namespace zmp {

class RtmpConnectionListener : public IConnectionListener,
                               public IEventObserver,
                               public EventSourceImpl,
                               public std::enable_shared_from_this<RtmpConnectionListener> {
 public:
  explicit RtmpConnectionListener(EListenerType type);
  ~RtmpConnectionListener() override;

  std::shared_ptr<IInterface> sharedPtr() override { return shared_from_this(); }
  // Kind 0 throws kExceptionCode_ListenNotSupported: listening for plain RTMP is not supported.
  void Listen(int port) override;
  void NotifyEvent(EEventId id, std::string name, std::shared_ptr<IPropertySheet> sheet) override;

  int State() const { return m_State.load(); }

 private:
  EListenerType m_Type;
  int m_Socket = -1;
  std::thread m_AcceptThread;
  std::atomic<int> m_State{kListenerState_Idle};
};

}  // namespace zmp
