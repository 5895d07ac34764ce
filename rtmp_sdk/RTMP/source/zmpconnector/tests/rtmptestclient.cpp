#include "rtmptestclient.h"

#include <random>

namespace amfintegration {

namespace {

constexpr std::size_t kHandshakeSize = 1536;

std::uint32_t bigEndian(const std::string& bytes, std::size_t at, int count) {
  std::uint32_t value = 0;
  for (int i = 0; i < count; ++i) value = (value << 8) | static_cast<std::uint8_t>(bytes[at + i]);
  return value;
}

void putBigEndian(std::string& out, std::uint32_t value, int count) {
  for (int shift = (count - 1) * 8; shift >= 0; shift -= 8) out.push_back(static_cast<char>(value >> shift));
}

}  // namespace

bool RtmpTestClient::ReadBytes(std::size_t count, std::string& out, std::chrono::steady_clock::time_point deadline) {
  while (m_Pending.size() < count) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    if (m_Socket.Read(m_Pending, left) != quenth::testpeers::LoopbackSocket::ReadStatus::kData) return false;
  }
  out = m_Pending.substr(0, count);
  m_Pending.erase(0, count);
  return true;
}

bool RtmpTestClient::Connect(std::uint16_t port, std::chrono::milliseconds timeout) {
  if (!m_Socket.Connect(port, timeout)) return false;
  // Plain handshake: C1 with a zero version field, answered by S1 and an echo of C1.
  std::string c0c1(1 + kHandshakeSize, '\0');
  c0c1[0] = 3;
  std::mt19937 random(7);
  for (std::size_t i = 9; i < c0c1.size(); ++i) c0c1[i] = static_cast<char>(random());
  if (!m_Socket.SendAll(c0c1, timeout)) return false;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string s0s1s2;
  if (!ReadBytes(1 + 2 * kHandshakeSize, s0s1s2, deadline) || s0s1s2[0] != 3) return false;
  return m_Socket.SendAll(s0s1s2.substr(1, kHandshakeSize), timeout);
}

bool RtmpTestClient::Send(const RtmpTestMessage& message, std::chrono::milliseconds timeout) {
  // Commands on chunk stream 3, everything else on 4; type 0 headers, continuations type 3.
  const std::uint8_t chunkStream = message.type == 20 || message.type == 17 ? 3 : 4;
  std::string out;
  out.push_back(static_cast<char>(chunkStream));
  putBigEndian(out, message.timestamp, 3);
  putBigEndian(out, static_cast<std::uint32_t>(message.body.size()), 3);
  out.push_back(static_cast<char>(message.type));
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(message.streamId >> (8 * i)));  // little-endian
  for (std::size_t at = 0; at < message.body.size(); at += m_OutChunkSize) {
    if (at != 0) out.push_back(static_cast<char>(0xC0 | chunkStream));
    out.append(message.body, at, m_OutChunkSize);
  }
  return m_Socket.SendAll(out, timeout);
}

std::optional<RtmpTestMessage> RtmpTestClient::Receive(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    std::string bytes;
    if (!ReadBytes(1, bytes, deadline)) return std::nullopt;
    const int format = static_cast<std::uint8_t>(bytes[0]) >> 6;
    std::uint32_t id = static_cast<std::uint8_t>(bytes[0]) & 0x3F;
    if (id == 0) {
      if (!ReadBytes(1, bytes, deadline)) return std::nullopt;
      id = 64 + static_cast<std::uint8_t>(bytes[0]);
    } else if (id == 1) {
      if (!ReadBytes(2, bytes, deadline)) return std::nullopt;
      id = 64 + static_cast<std::uint8_t>(bytes[0]) + 256 * static_cast<std::uint8_t>(bytes[1]);
    }
    ChunkStream& stream = m_Streams[id];
    static constexpr int kHeaderSize[] = {11, 7, 3, 0};
    if (!ReadBytes(kHeaderSize[format], bytes, deadline)) return std::nullopt;
    if (format <= 2) stream.timestampField = bigEndian(bytes, 0, 3);
    if (format <= 1) {
      stream.length = bigEndian(bytes, 3, 3);
      stream.header.type = static_cast<std::uint8_t>(bytes[6]);
    }
    if (format == 0) {
      stream.header.streamId = static_cast<std::uint8_t>(bytes[7]) | static_cast<std::uint8_t>(bytes[8]) << 8 |
                               static_cast<std::uint8_t>(bytes[9]) << 16 |
                               static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[10])) << 24;
    }
    std::uint32_t timestamp = stream.timestampField;
    if (stream.timestampField == 0xFFFFFF) {
      if (!ReadBytes(4, bytes, deadline)) return std::nullopt;
      timestamp = bigEndian(bytes, 0, 4);
    }
    if (stream.partial.empty() && format != 3) {
      stream.header.timestamp = format == 0 ? timestamp : stream.header.timestamp + timestamp;
    }
    const std::size_t want = std::min<std::size_t>(m_InChunkSize, stream.length - stream.partial.size());
    if (!ReadBytes(want, bytes, deadline)) return std::nullopt;
    stream.partial += bytes;
    if (stream.partial.size() < stream.length) continue;
    RtmpTestMessage message = stream.header;
    message.body = std::move(stream.partial);
    stream.partial.clear();
    if (message.type == 1 && message.body.size() >= 4) m_InChunkSize = bigEndian(message.body, 0, 4) & 0x7FFFFFFF;
    return message;
  }
}

}  // namespace amfintegration
