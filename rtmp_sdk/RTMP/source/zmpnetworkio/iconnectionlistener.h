#pragma once

#include "zmpcommon/iinterface.h"

namespace zmp {

// States of a listener, with the values of the transport's states of the same names.
enum EListenerState : int {
  kListenerState_Idle = 1,
  kListenerState_Closed = 2,
  kListenerState_Disconnected = 4,
};

// Accepts connections of one protocol and announces them with NewConnection.
class IConnectionListener : public virtual IInterface {
 public:
  virtual void Listen(int port) = 0;
};

}  // namespace zmp
