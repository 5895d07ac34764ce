#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "zmpcommon/iinterface.h"

namespace zmp {

class INetworkIO;
class IBytesPump;
class IBytesSink;

// One RTMPT tunnel session, client or server. The client session sits between the RTMP stack
// (its sink and pump) and a socket transport (AddNetworkIO); it fires Connected once the
// server has given it a session id.
class IHttpSession : public virtual IInterface {
 public:
  enum EHttpSessionType : std::int32_t {
    kHttpSessionType_Server = 0,
    kHttpSessionType_Client = 1,
  };

  virtual void AddNetworkIO(std::shared_ptr<INetworkIO> io) = 0;
  virtual void SetBytesPump(IBytesPump* pump) = 0;
  virtual void SetBytesSink(IBytesSink* sink) = 0;
  virtual std::string GetSessionID() const = 0;
  virtual void SetSessionID(std::string id) = 0;
  // Client: sends the close request and waits at most two seconds for its answer.
  virtual void Close() = 0;
};

}  // namespace zmp
