#pragma once
// A bare RTMP client for the AMF integration tests: the plain handshake, and whole messages
// written as chunks and read back from chunks. It knows nothing of commands; the test hands it
// message bodies built by the library and gives it back what the server sent.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "testpeers/loopbacksocket.h"

namespace amfintegration {

struct RtmpTestMessage {
  std::uint8_t type = 0;
  std::uint32_t streamId = 0;
  std::uint32_t timestamp = 0;
  std::string body;
};

class RtmpTestClient {
 public:
  bool Connect(std::uint16_t port, std::chrono::milliseconds timeout);
  bool Send(const RtmpTestMessage& message, std::chrono::milliseconds timeout);
  // The next complete message; protocol messages that change the chunk size are applied and
  // returned too. Nothing on time-out or close.
  std::optional<RtmpTestMessage> Receive(std::chrono::milliseconds timeout);

 private:
  struct ChunkStream {
    RtmpTestMessage header;
    std::uint32_t length = 0;
    std::uint32_t timestampField = 0;
    std::string partial;
  };

  bool ReadBytes(std::size_t count, std::string& out, std::chrono::steady_clock::time_point deadline);

  quenth::testpeers::LoopbackSocket m_Socket;
  std::string m_Pending;
  std::map<std::uint32_t, ChunkStream> m_Streams;
  std::uint32_t m_InChunkSize = 128;
  std::uint32_t m_OutChunkSize = 128;
};

}  // namespace amfintegration
