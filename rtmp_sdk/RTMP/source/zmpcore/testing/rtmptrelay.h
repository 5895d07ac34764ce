#pragma once

// A small RTMPT server for the channel tests: it answers the tunnel's HTTP requests itself and
// relays the RTMP bytes of each session to a plain RTMP server (nginx) over TCP, so that an
// rtmpt URL reaches a real media server.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "testpeers/loopbacktcpserver.h"

namespace coreit {

class RtmptRelay : public quenth::testpeers::LoopbackTcpServer {
 public:
  explicit RtmptRelay(std::uint16_t backendPort) : m_BackendPort(backendPort) {}
  ~RtmptRelay() override { Stop(); }

  // The request lines received, in order ("POST /open/1 HTTP/1.1").
  std::vector<std::string> RequestLines() const;

 protected:
  void Serve(quenth::testpeers::LoopbackSocket& connection) override;

 private:
  std::string Answer(const std::string& command, const std::string& sessionId, const std::string& body);
  static std::string Response(const std::string& body);

  std::uint16_t m_BackendPort;
  mutable std::mutex m_Mutex;
  std::vector<std::string> m_RequestLines;
  std::map<std::string, std::shared_ptr<quenth::testpeers::LoopbackSocket>> m_Backends;
  int m_NextSession = 1;
};

}  // namespace coreit
