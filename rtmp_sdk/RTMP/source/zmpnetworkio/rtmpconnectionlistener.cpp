#include "zmpnetworkio/rtmpconnectionlistener.h"

#include <unistd.h>

#include "zmpcommon/exception.h"

namespace zmp {

RtmpConnectionListener::RtmpConnectionListener(EListenerType type) : m_Type(type) {}

RtmpConnectionListener::~RtmpConnectionListener() {
  m_State.store(kListenerState_Closed);
  if (m_Socket >= 0) ::close(m_Socket);
  if (m_AcceptThread.joinable()) m_AcceptThread.join();
  m_State.store(kListenerState_Disconnected);
}

void RtmpConnectionListener::Listen(int /*port*/) {
  if (m_Type == EListenerType::kListenerType_Default) throw Exception(kExceptionCode_ListenNotSupported);
}

void RtmpConnectionListener::NotifyEvent(EEventId /*id*/, std::string /*name*/,
                                         std::shared_ptr<IPropertySheet> /*sheet*/) {}

}  // namespace zmp
