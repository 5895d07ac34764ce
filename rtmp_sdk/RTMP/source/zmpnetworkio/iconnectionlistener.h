#pragma once

#include "zmpcommon/iinterface.h"

// Accepts connections of one protocol and announces them with NewConnection.
class IConnectionListener : public virtual IInterface {
 public:
  virtual void Listen(int port) = 0;
};
