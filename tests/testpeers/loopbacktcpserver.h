#pragma once
// LoopbackTcpServer: the base of small scripted peers that run inside the test process. It
// listens on 127.0.0.1:<free port>, accepts on a thread of its own ("peer-accept") and serves
// each connection on a new thread ("peer-conn") by calling Serve().
//
// Stop() (also run by the destructor of each subclass, which must call it before its own
// members go) stops accepting, ends every open connection (shutdown, so that blocked reads
// return) and joins all threads. Serve() should return soon once Stopping() is true or its
// connection ends; LoopbackSocket reads with short time-outs make that easy.

#include <atomic>
#include <cstdint>
#include <list>
#include <mutex>
#include <set>
#include <thread>

#include "testpeers/loopbacksocket.h"
#include "testpeers/peerstatus.h"

namespace quenth::testpeers {

class LoopbackTcpServer {
 public:
  LoopbackTcpServer(const LoopbackTcpServer&) = delete;
  LoopbackTcpServer& operator=(const LoopbackTcpServer&) = delete;
  virtual ~LoopbackTcpServer();

  PeerStatus Start();
  void Stop();
  std::uint16_t Port() const { return port_; }
  // Connections accepted so far.
  std::size_t Accepted() const { return accepted_.load(); }

 protected:
  LoopbackTcpServer() = default;

  // Serves one accepted connection; runs on the connection's own thread.
  virtual void Serve(LoopbackSocket& connection) = 0;
  bool Stopping() const { return stopping_.load(); }

 private:
  void AcceptLoop();
  void RunConnection(int descriptor);

  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<std::size_t> accepted_{0};
  std::thread acceptor_;
  std::mutex mutex_;
  std::list<std::thread> connections_;  // guarded by mutex_
  std::set<int> open_;                  // descriptors being served; guarded by mutex_
};

}  // namespace quenth::testpeers
