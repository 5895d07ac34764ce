#pragma once
// ScriptedRtmpServer: an RTMP server in the test process, on 127.0.0.1:<free port>, whose
// answers the test scripts. It performs the plain handshake, reassembles the client's chunk
// stream into messages (honouring the client's Set Chunk Size) and writes its own messages in
// 128-byte chunks. Every received message is recorded; a handler may answer it.
//
//   ScriptedRtmpServer server;
//   server.SetHandler([](const RtmpMessage& m, ScriptedRtmpServer::Session& s) {
//     if (CommandName(m) == "connect") s.Send(ConnectResult(1, "NetConnection.Connect.Success"));
//   });
//   QUENTH_START_PEER(server.Start());
//   auto messages = server.WaitFor([](auto& all) { return all.size() >= 2; }, 5s);

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "zmpconnector/testing/amf0test.h"
#include "testpeers/loopbacktcpserver.h"

namespace conntest {

// A "_result" or "_error" command for the given transaction, with a null command object or the
// given properties, followed by `values`.
RtmpMessage Command(const std::string& name, double transaction, const Bytes& commandObject, const Bytes& values,
                    std::uint32_t streamId = 0);
RtmpMessage ConnectResult(const std::string& code, double objectEncoding = 0);

class ScriptedRtmpServer : public quenth::testpeers::LoopbackTcpServer {
 public:
  class Session {
   public:
    explicit Session(quenth::testpeers::LoopbackSocket& socket) : socket_(socket) {}
    bool Send(const RtmpMessage& message);
    bool SendRaw(const Bytes& bytes);
    // Ends the connection as a server would drop a client.
    void Drop() { dropped_ = true; }
    bool Dropped() const { return dropped_; }

   private:
    quenth::testpeers::LoopbackSocket& socket_;
    std::mutex send_mutex_;
    bool dropped_ = false;
  };
  using Handler = std::function<void(const RtmpMessage&, Session&)>;

  ScriptedRtmpServer();
  ~ScriptedRtmpServer() override { Stop(); }

  // Replaces the handler; the default answers "connect" with success and "createStream" with
  // stream id 1.
  void SetHandler(Handler handler);
  // How the server handshakes: the version byte it sends as S0, and whether it stops after S1
  // (it then reads nothing more and holds the connection until the client or Stop ends it).
  struct Handshake {
    std::uint8_t version = 3;
    bool stopAfterS1 = false;
  };
  void SetHandshake(Handshake handshake);
  // Runs `action` with the session of the latest connection (for messages the server starts).
  bool WithSession(const std::function<void(Session&)>& action);

  std::vector<RtmpMessage> Received() const;
  // Waits until `done(received)` holds or the time-out passes; returns what was received.
  std::vector<RtmpMessage> WaitFor(const std::function<bool(const std::vector<RtmpMessage>&)>& done,
                                   std::chrono::milliseconds timeout) const;
  // The commands (type 20) received so far, by name.
  std::vector<RtmpMessage> Commands(const std::string& name) const;
  // The commands named `name` once there are at least `count`, or when the time-out passed.
  std::vector<RtmpMessage> WaitForCommands(const std::string& name, std::size_t count,
                                           std::chrono::milliseconds timeout) const;

  static Handler DefaultHandler();

 protected:
  void Serve(quenth::testpeers::LoopbackSocket& connection) override;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<RtmpMessage> received_;
  Handler handler_;
  Handshake handshake_;
  Session* session_ = nullptr;
};

}  // namespace conntest
