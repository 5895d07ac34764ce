#include "testpeers/loopbacktcpserver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace quenth::testpeers {

LoopbackTcpServer::~LoopbackTcpServer() { Stop(); }

PeerStatus LoopbackTcpServer::Start() {
  if (listener_ >= 0) return PeerStatus::Failed("loopback server is already running");
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) return PeerStatus::Failed(std::string("socket: ") + std::strerror(errno));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(listener_, 64) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    const std::string error = std::strerror(errno);
    ::close(listener_);
    listener_ = -1;
    return PeerStatus::Failed("loopback server cannot listen: " + error);
  }
  port_ = ntohs(address.sin_port);
  stopping_ = false;
  acceptor_ = std::thread([this] { AcceptLoop(); });
  return PeerStatus::Ok();
}

void LoopbackTcpServer::Stop() {
  if (listener_ < 0) return;
  stopping_ = true;
  if (acceptor_.joinable()) acceptor_.join();
  std::list<std::thread> connections;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
    connections.swap(connections_);
  }
  for (auto& connection : connections) connection.join();
  ::close(listener_);
  listener_ = -1;
}

void LoopbackTcpServer::AcceptLoop() {
  ::pthread_setname_np(::pthread_self(), "peer-accept");
  while (!stopping_) {
    pollfd entry{listener_, POLLIN, 0};
    if (::poll(&entry, 1, 20) <= 0) continue;
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ++accepted_;
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) {
      ::close(fd);
      break;
    }
    open_.insert(fd);
    connections_.emplace_back([this, fd] { RunConnection(fd); });
  }
}

void LoopbackTcpServer::RunConnection(int descriptor) {
  ::pthread_setname_np(::pthread_self(), "peer-conn");
  LoopbackSocket connection(descriptor);
  Serve(connection);
  // Leave the set before the descriptor closes, so that Stop never shuts down a reused number.
  std::lock_guard<std::mutex> lock(mutex_);
  open_.erase(descriptor);
  connection.Close();
}

}  // namespace quenth::testpeers
