// The server role of the handshake against ffmpeg as the client: ffmpeg signs its first block
// under the player key, so the server must find that digest and answer with a digest reply.
// The reply is checked here independently, from the key file and OpenSSL.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "testpeers/loopbacktcpserver.h"
#include "testpeers/runprogram.h"
#include "zmpcore/rtmpprotocolcontroller.h"
#include "zmpcore/testing/controllerdoubles.h"
#include "zmpcore/testing/handshakepeer.h"

using namespace zmp;

namespace {

using namespace std::chrono_literals;
using coretest::Bytes;

// Runs a server-role controller on each accepted connection until the handshake is done and
// the first chunk bytes have arrived; keeps what went each way.
class HandshakeServer : public quenth::testpeers::LoopbackTcpServer {
 public:
  ~HandshakeServer() override { Stop(); }

  Bytes received, sent;
  std::size_t bytesAfterHandshake = 0;
  bool handshakeDone = false;
  std::mutex mutex;

 protected:
  void Serve(quenth::testpeers::LoopbackSocket& connection) override {
    auto controller = std::make_shared<RtmpProtocolController>(true);
    auto sink = std::make_shared<coretest::RecordingSink>();
    auto events = std::make_shared<coretest::EventRecorder>();
    controller->SetBytesSink(sink.get());
    setObserver(std::static_pointer_cast<IEventSource>(controller), events, "", EEventId::kEventId_All);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!Stopping() && std::chrono::steady_clock::now() < deadline && sink->received.empty()) {
      const std::string in = connection.ReceiveSome(50ms);
      if (!in.empty()) {
        std::lock_guard<std::mutex> lock(mutex);
        received.insert(received.end(), in.begin(), in.end());
        controller->PushBytes(coretest::Buffer(Bytes(in.begin(), in.end())));
      }
      while (auto out = controller->FetchBytes()) {
        const Bytes bytes = coretest::ToBytes(out);
        {
          std::lock_guard<std::mutex> lock(mutex);
          sent.insert(sent.end(), bytes.begin(), bytes.end());
        }
        connection.SendAll(std::string(bytes.begin(), bytes.end()), 2s);
      }
    }
    std::lock_guard<std::mutex> lock(mutex);
    handshakeDone = events->Count(EEventId::kEventId_ProtocolHandshakeDone) == 1;
    bytesAfterHandshake = sink->received.size();
  }
};

TEST(ServerHandshake, FfmpegClientGetsADigestReply) {
  if (!std::filesystem::exists("/usr/bin/ffmpeg")) {
    if (std::getenv("CI") && std::string(std::getenv("CI")) == "true") FAIL() << "ffmpeg is missing";
    GTEST_SKIP() << "ffmpeg is not installed";
  }
  const char* source = std::getenv("QUENTH_SOURCE_DIR");
  const auto keys = coretest::LoadHandshakeKeys(std::string(source ? source : ".") +
                                                "/rtmp_sdk/RTMP/source/zmpcore/tests/data");
  ASSERT_EQ(keys.player.size(), 30u);

  HandshakeServer server;
  ASSERT_TRUE(server.Start().ok());
  const std::string url = "rtmp://127.0.0.1:" + std::to_string(server.Port()) + "/app/stream";
  // ffmpeg gives up once the server closes after the handshake.
  quenth::testpeers::RunProgram({"/usr/bin/ffmpeg", "-nostdin", "-loglevel", "error", "-rw_timeout", "5000000", "-i",
                                 url, "-t", "1", "-f", "null", "-"},
                                20s);
  server.Stop();

  std::lock_guard<std::mutex> lock(server.mutex);
  ASSERT_GE(server.received.size(), 1u + 2 * 1536);
  ASSERT_GE(server.sent.size(), 1u + 2 * 1536);
  EXPECT_TRUE(server.handshakeDone);
  EXPECT_GT(server.bytesAfterHandshake, 0u);  // ffmpeg went on to its connect command

  const std::uint8_t* c1 = server.received.data() + 1;
  EXPECT_EQ(c1[7], 2) << "ffmpeg announces itself as a player";
  const unsigned offset = coretest::Scheme1Offset(c1);
  ASSERT_TRUE(coretest::DigestAt(c1, offset, keys.player));

  const std::uint8_t* s2 = server.sent.data() + 1 + 1536;
  const Bytes replyKey = coretest::Hmac(keys.FullServer(), c1 + offset, 32);
  EXPECT_EQ(coretest::Hmac(replyKey, s2, 1536 - 32), Bytes(s2 + 1536 - 32, s2 + 1536));
}

}  // namespace
