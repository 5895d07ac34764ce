#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "zmpcommon/iinterface.h"
#include "zmpnetworkio/ibytes.h"

namespace zmp {

// The output buffer addressed by the buffer-size operations. The connector's
// INetConnection::WriteBufferType_t carries the same values and is an alias of this type.
enum EWriteBufferType : std::int32_t {
  kWriteBufferType_Gather = 0,      // bytes the writer gathers into one socket write
  kWriteBufferType_SocketSend = 1,  // the socket's send buffer (SO_SNDBUF)
};

// A byte transport to one peer: connects, then moves bytes on threads of its own, pulling
// outgoing buffers from its pump and pushing received ones into its sink. Connection events
// (Connected, ConnectFailed, ConnectionLost) are fired through the object's event source.
class INetworkIO : public virtual IInterface {
 public:
  virtual void SetBytesPump(IBytesPump* pump) = 0;
  virtual void SetBytesSink(IBytesSink* sink) = 0;

  // bindAddress empty means no binding; a proxy is used when proxyPort != 0 and proxyHost is
  // not empty. True once connected; the reader, writer and writer-assist threads then run.
  virtual bool Connect(const std::string& host, int port, const std::string& bindAddress,
                       const std::string& bindPort, std::string proxyHost, int proxyPort,
                       bool proxyFirst) = 0;

  // Stops the threads; must not be called from one of the transport's own threads.
  virtual void Disconnect(bool closeSocket) = 0;

  virtual bool SetOutputBufferSize(unsigned size, EWriteBufferType type) = 0;
  virtual unsigned GetOutputBufferSize(EWriteBufferType type) const = 0;
  virtual bool SetSendTimeout(std::chrono::milliseconds timeout) = 0;
  virtual bool SetKeepAliveTimeout(std::chrono::milliseconds timeout) = 0;

  // Why the last Connect failed, in a few words for a person ("connection refused"); empty
  // when it did not fail or the transport cannot tell.
  virtual std::string FailureReason() const { return {}; }
  // Ends a Connect under way on another thread soon: it fails with the reason "cancelled".
  // Callable from any thread; a transport that cannot do so ignores it.
  virtual void AbortConnect() {}
};

}  // namespace zmp
