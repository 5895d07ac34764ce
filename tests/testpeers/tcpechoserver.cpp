#include "testpeers/tcpechoserver.h"

#include <chrono>
#include <string>

namespace quenth::testpeers {

void TcpEchoServer::Serve(LoopbackSocket& connection) {
  using namespace std::chrono_literals;
  std::string bytes;
  while (!Stopping()) {
    bytes.clear();
    const auto status = connection.Read(bytes, 50ms);
    if (status == LoopbackSocket::ReadStatus::kClosed) return;
    if (status == LoopbackSocket::ReadStatus::kData && !connection.SendAll(bytes, 5s)) return;
  }
}

}  // namespace quenth::testpeers
