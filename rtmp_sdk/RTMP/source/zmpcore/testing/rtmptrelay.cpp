#include "zmpcore/testing/rtmptrelay.h"

#include <chrono>

namespace coreit {

using namespace std::chrono_literals;
using quenth::testpeers::LoopbackSocket;

std::vector<std::string> RtmptRelay::RequestLines() const {
  std::lock_guard<std::mutex> lock(m_Mutex);
  return m_RequestLines;
}

std::string RtmptRelay::Response(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Type: application/x-fcs\r\nConnection: Keep-Alive\r\nCache-Control: no-cache\r\n"
         "Content-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

void RtmptRelay::Serve(LoopbackSocket& connection) {
  std::string pending;
  while (!Stopping()) {
    const auto headEnd = pending.find("\r\n\r\n");
    if (headEnd == std::string::npos) {
      LoopbackSocket::ReadStatus status = connection.Read(pending, 100ms);
      if (status == LoopbackSocket::ReadStatus::kClosed) return;
      continue;
    }
    const std::string head = pending.substr(0, headEnd);
    std::size_t length = 0;
    const auto lengthAt = head.find("Content-Length: ");
    if (lengthAt != std::string::npos) length = std::stoul(head.substr(lengthAt + 16));
    while (pending.size() < headEnd + 4 + length && !Stopping()) {
      LoopbackSocket::ReadStatus status = connection.Read(pending, 100ms);
      if (status == LoopbackSocket::ReadStatus::kClosed) return;
    }
    const std::string body = pending.substr(headEnd + 4, length);
    pending.erase(0, headEnd + 4 + length);

    const std::string line = head.substr(0, head.find("\r\n"));
    {
      std::lock_guard<std::mutex> lock(m_Mutex);
      m_RequestLines.push_back(line);
    }
    // "POST /<command>/<session>/<sequence> HTTP/1.1"
    const auto pathStart = line.find(' ') + 1;
    const std::string path = line.substr(pathStart, line.find(' ', pathStart) - pathStart);
    const auto second = path.find('/', 1);
    const std::string command = path.substr(1, second == std::string::npos ? std::string::npos : second - 1);
    std::string sessionId;
    if (second != std::string::npos) {
      const auto third = path.find('/', second + 1);
      sessionId = path.substr(second + 1, third == std::string::npos ? std::string::npos : third - second - 1);
    }
    if (!connection.SendAll(Response(Answer(command, sessionId, body)), 5s)) return;
  }
}

std::string RtmptRelay::Answer(const std::string& command, const std::string& sessionId, const std::string& body) {
  if (command == "open") {
    auto backend = std::make_shared<LoopbackSocket>();
    if (!backend->Connect(m_BackendPort, 5s)) return "";
    std::lock_guard<std::mutex> lock(m_Mutex);
    const std::string id = "relay" + std::to_string(m_NextSession++);
    m_Backends[id] = backend;
    return id + "\n";
  }
  std::shared_ptr<LoopbackSocket> backend;
  {
    std::lock_guard<std::mutex> lock(m_Mutex);
    auto it = m_Backends.find(sessionId);
    if (it != m_Backends.end()) backend = it->second;
    if (command == "close" && it != m_Backends.end()) m_Backends.erase(it);
  }
  if (!backend) return std::string(1, '\0');
  if (command == "close") {
    backend->Close();
    return std::string(1, '\0');
  }
  if (command == "send" && !body.empty()) backend->SendAll(body, 5s);
  // Whatever the server has sent by now, after a short wait for its answer to arrive.
  std::string fromServer = backend->ReceiveSome(command == "send" ? 20ms : 5ms);
  for (std::string more; !(more = backend->ReceiveSome(1ms)).empty();) fromServer += more;
  return "\x01" + fromServer;
}

}  // namespace coreit
