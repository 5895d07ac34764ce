#pragma once

// RTMPT servers for the client session's tests, in the test process on 127.0.0.1:
// - RtmptTestServer: the library's own server side (session manager, server sessions,
//   connection listener) behind a connection side that frames requests and writes answers;
//   each session's RTMP stack echoes what it receives.
// - ScriptedRtmptServer: answers the n-th request with the n-th scripted reply, as given,
//   in one write or in pieces, for the replies a sound server does not give.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "testpeers/loopbacktcpserver.h"
#include "zmptunneling/httpconnectionlistener.h"

using namespace zmp;

namespace netiotest {

class RtmptTestServer : public quenth::testpeers::LoopbackTcpServer {
 public:
  RtmptTestServer();
  ~RtmptTestServer() override;

  const std::shared_ptr<HttpConnectionListener>& Listener() const { return m_Listener; }
  // Request lines in arrival order.
  std::vector<std::string> RequestLines() const;
  // True once at least `count` request lines start with `prefix`.
  bool WaitForRequests(const std::string& prefix, std::size_t count, std::chrono::milliseconds timeout) const;
  std::size_t Sessions() const;

 protected:
  void Serve(quenth::testpeers::LoopbackSocket& connection) override;

 private:
  class ConnectionSide;
  class EchoStack;

  std::shared_ptr<HttpConnectionListener> m_Listener;
  mutable std::mutex m_Mutex;
  mutable std::condition_variable m_RequestArrived;
  std::vector<std::string> m_RequestLines;
  std::vector<std::shared_ptr<EchoStack>> m_Stacks;
};

struct ScriptedReply {
  std::vector<std::string> pieces;  // each in its own write
  bool closeAfter = false;
};

class ScriptedRtmptServer : public quenth::testpeers::LoopbackTcpServer {
 public:
  explicit ScriptedRtmptServer(std::vector<ScriptedReply> replies) : m_Replies(std::move(replies)) {}
  ~ScriptedRtmptServer() override { Stop(); }

  std::size_t Requests() const;

  // A whole response with a 200 status line and the body's Content-Length.
  static std::string Response(const std::string& body, const std::string& status = "200");

 protected:
  void Serve(quenth::testpeers::LoopbackSocket& connection) override;

 private:
  std::vector<ScriptedReply> m_Replies;
  mutable std::mutex m_Mutex;
  std::size_t m_Requests = 0;
};

}  // namespace netiotest
