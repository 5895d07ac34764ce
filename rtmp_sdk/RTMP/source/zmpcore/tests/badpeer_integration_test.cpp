// A peer that completes the handshake and then sends bytes the chunk stream cannot accept: the
// channel reports the connection lost once, and closing it closes the socket.

#include <gtest/gtest.h>

#include <cstdint>

#include "testpeers/loopbacktcpserver.h"
#include "zmpcore/testing/channelclient.h"

using namespace zmp;

namespace {

using namespace coreit;
using namespace std::chrono_literals;

// Answers the client's handshake (S0, S1, S2) and then sends `afterHandshake`; records whether
// the client closed the connection afterwards.
class BadPeer : public quenth::testpeers::LoopbackTcpServer {
 public:
  explicit BadPeer(std::string afterHandshake) : m_After(std::move(afterHandshake)) {}
  ~BadPeer() override { Stop(); }
  std::atomic<bool> clientClosed{false};

 protected:
  void Serve(quenth::testpeers::LoopbackSocket& connection) override {
    const std::string c0c1 = connection.ReceiveExactly(1537, 5s);
    if (c0c1.size() != 1537) return;
    std::string s0s1s2(1, '\x03');
    s0s1s2 += std::string(1536, '\0');
    s0s1s2 += c0c1.substr(1);
    connection.SendAll(s0s1s2, 5s);
    if (connection.ReceiveExactly(1536, 5s).size() != 1536) return;
    connection.SendAll(m_After, 5s);
    clientClosed.store(connection.WaitForClose(10s));
  }

 private:
  std::string m_After;
};

std::string Chunk(std::uint8_t type, const std::string& payload, std::uint32_t announcedLength) {
  std::string out;
  out += '\x02';
  out += std::string(3, '\0');
  out += static_cast<char>(announcedLength >> 16);
  out += static_cast<char>(announcedLength >> 8);
  out += static_cast<char>(announcedLength);
  out += static_cast<char>(type);
  out += std::string(4, '\0');
  out += payload;
  return out;
}

std::string Chunk(std::uint8_t type, const std::string& payload) {
  return Chunk(type, payload, static_cast<std::uint32_t>(payload.size()));
}

struct BadCase {
  const char* name;
  std::string bytes;
};

void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

class BadPeerTest : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadPeerTest, RefusedBytesEndTheConnectionOnce) {
  BadPeer peer(GetParam().bytes);
  ASSERT_TRUE(peer.Start().ok());
  auto client = ChannelClient::Create();
  ASSERT_TRUE(client->Connect("rtmp://127.0.0.1:" + std::to_string(peer.Port()) + "/live"));
  ASSERT_TRUE(client->WaitForEvent(EEventId::kEventId_ChannelConnected));
  EXPECT_TRUE(client->WaitForEvent(EEventId::kEventId_ConnectionLost, 1, 5s));
  EXPECT_FALSE(client->channel()->IsAlive());
  // Only the connector's close remains; it ends the socket.
  client->Close();
  peer.Stop();
  EXPECT_TRUE(peer.clientClosed.load());
  EXPECT_EQ(client->Count(EEventId::kEventId_ConnectionLost), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, BadPeerTest,
    ::testing::Values(BadCase{"chunk_size_zero", Chunk(1, std::string(4, '\0'))},
                      BadCase{"chunk_size_above_range", Chunk(1, std::string("\x80\x00\x00\x00", 4))},
                      BadCase{"short_set_chunk_size", Chunk(1, std::string("\x00\x10", 2))},
                      BadCase{"short_acknowledgement", Chunk(3, std::string("\x00\x10\x00", 3))},
                      BadCase{"short_peer_bandwidth", Chunk(6, std::string("\x00\x10\x00\x00", 4))},
                      BadCase{"short_ping", Chunk(4, std::string("\x00\x06\x00", 3))},
                      BadCase{"message_beyond_ten_megabytes", Chunk(9, std::string(128, 'x'), 0xA00001)}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
