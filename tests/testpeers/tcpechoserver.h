#pragma once
// TcpEchoServer: a loopback TCP server in the test process that sends back every byte it
// receives, on each connection, until the client closes. A plain backend for TLS fronts and
// proxies.
//
//   TcpEchoServer echo;
//   QUENTH_START_PEER(echo.Start());
//   echo.Port();

#include "testpeers/loopbacktcpserver.h"

namespace quenth::testpeers {

class TcpEchoServer : public LoopbackTcpServer {
 public:
  TcpEchoServer() = default;
  ~TcpEchoServer() override { Stop(); }

 protected:
  void Serve(LoopbackSocket& connection) override;
};

}  // namespace quenth::testpeers
