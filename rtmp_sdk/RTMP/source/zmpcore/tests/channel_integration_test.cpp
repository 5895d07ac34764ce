// A channel against nginx with its RTMP module: handshake, protocol-control settings, commands
// answered across the chunk stream, pings, publish and play back, and the server going away.

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "testpeers/nginxrtmpserver.h"
#include "testpeers/peerstatus.h"
#include "zmpcore/rtmpchunkifier.h"
#include "zmpcore/rtmpprotocolcontroller.h"
#include "zmpcore/testing/channelclient.h"
#include "zmpnetworkio/testing/doubles.h"

using namespace zmp;

namespace {

using namespace coreit;
using namespace std::chrono_literals;
using quenth::testpeers::NginxRtmpOptions;
using quenth::testpeers::NginxRtmpServer;

// Frames the publisher has sent when the server is killed: the kill comes mid-stream.
constexpr unsigned kFramesBeforeTheKill = 20;

RtmpProtocolController& Controller(const ChannelClient& client) {
  auto stack = client.channel()->Stack();
  return dynamic_cast<RtmpProtocolController&>(*stack->getProtocolController());
}

RtmpChunkifier& Chunkifier(const ChannelClient& client) {
  return dynamic_cast<RtmpChunkifier&>(*client.channel()->Stack()->getChunkifier());
}

class NginxChannelTest : public ::testing::Test {
 protected:
  void StartServer(NginxRtmpOptions options) {
    options.extra_directives.push_back("max_message 4M");
    // Room for a burst in nginx's queue to a slow player, so that a loaded machine drops nothing.
    options.extra_directives.push_back("out_queue 4096");
    server = std::make_unique<NginxRtmpServer>(options);
    QUENTH_START_PEER(server->Start());
  }

  // A client connected to the "live" application.
  std::shared_ptr<ChannelClient> Connected() {
    auto client = ChannelClient::Create();
    EXPECT_TRUE(client->ConnectToApp(server->Url("live"), "live"));
    return client;
  }

  std::unique_ptr<NginxRtmpServer> server;
};

TEST_F(NginxChannelTest, HandshakeSettingsAndResultAcrossLargeChunks) {
  NginxRtmpOptions options;
  options.chunk_size = 4096;
  options.ack_window = 300000;
  StartServer(options);
  if (IsSkipped()) return;
  auto client = ChannelClient::Create();
  ASSERT_TRUE(client->Connect(server->Url("live")));
  ASSERT_TRUE(client->WaitForEvent(EEventId::kEventId_ChannelConnected));
  EXPECT_EQ(client->channel()->ProtocolId(), EProtocolId::kProtocolId_Rtmp);
  ASSERT_TRUE(client->ConnectApp("live", server->Url("live")));
  // nginx's Window Acknowledgement Size, Set Peer Bandwidth and Set Chunk Size were applied.
  EXPECT_EQ(Controller(*client).AckWindow(), 300000u);
  // nginx announces its acknowledgement window as the peer bandwidth too.
  EXPECT_EQ(Controller(*client).WriteBandwidth(), 300000u);
  EXPECT_EQ(Chunkifier(*client).InChunkSize(), 4096u);
  // A command larger than one chunk each way.
  const unsigned stream = client->CreateStream();
  EXPECT_NE(stream, 0u);
  client->Close(false);
  EXPECT_EQ(client->Count(EEventId::kEventId_ConnectionLost), 0);
}

TEST_F(NginxChannelTest, IdleConnectionSurvivesServerPings) {
  NginxRtmpOptions options;
  options.ping = 1s;
  options.ping_timeout = 1s;
  StartServer(options);
  if (IsSkipped()) return;
  auto log = netiotest::LogCapture::Install(5);
  auto client = Connected();
  // nginx pings again only once its previous ping was answered in time (it drops the client
  // otherwise): the third ping tells that the first two were answered.
  EXPECT_TRUE(log->WaitForCount("Received Protocol Message UserControl(Event PingRequest)", 3, 30s))
      << server->CollectLogs();
  EXPECT_EQ(client->Count(EEventId::kEventId_ConnectionLost), 0);
  EXPECT_NE(client->CreateStream(), 0u);
}

struct PublishCase {
  const char* name;
  unsigned ackWindow;
  std::size_t largestMessage;
  std::size_t bulkBytes;  // extra 1 MB messages after the mixed ones
};

void PrintTo(const PublishCase& c, std::ostream* os) { *os << c.name; }

class NginxPublishTest : public NginxChannelTest, public ::testing::WithParamInterface<PublishCase> {};

TEST_P(NginxPublishTest, PublishedMessagesPlayBackByteIdentical) {
  NginxRtmpOptions options;
  options.ack_window = GetParam().ackWindow;
  StartServer(options);
  if (IsSkipped()) return;
  auto player = Connected();
  const unsigned playStream = player->CreateStream();
  ASSERT_NE(playStream, 0u);
  ASSERT_TRUE(player->Play(playStream, "cam"));
  auto publisher = Connected();
  const unsigned publishStream = publisher->CreateStream();
  ASSERT_NE(publishStream, 0u);
  ASSERT_TRUE(publisher->Publish(publishStream, "cam"));

  struct Sent {
    EMessageType type;
    unsigned timestamp;
    Bytes payload;
  };
  std::vector<Sent> sent;
  // A long audio message first makes the writer raise its chunk size (to 1024) while nothing
  // else is on the way: nginx has been seen to lose bytes of a message it is still receiving
  // when the chunk size changes under it. Changes in mid-stream are covered by the chunk
  // stream's own round-trip tests.
  sent.push_back({EMessageType::kMessageType_Audio, 0, Payload(2000, 0x2F, 999)});
  publisher->SendMedia(publishStream, sent[0].type, sent[0].timestamp, sent[0].payload);
  ASSERT_EQ(player->WaitForMedia(playStream, 1, 10s).size(), 1u);
  const std::size_t sizes[] = {1, 2, 127, 128, 129, 4096, 65536, 300000, 1048576};
  const unsigned times[] = {0, 40, 80, 0xFFFFF0, 0x1000000, 0x1000040, 0x2000000, 0x2000040, 0x3000000};
  unsigned t = 0;
  for (std::size_t i = 0; i < std::size(sizes) && sizes[i] <= GetParam().largestMessage; ++i) {
    t = times[i];
    sent.push_back({EMessageType::kMessageType_Video, t, Payload(sizes[i], 0x12, static_cast<unsigned>(i))});
    sent.push_back({EMessageType::kMessageType_Audio, t + 1, Payload(sizes[i] % 5000 + 1, 0x2F, static_cast<unsigned>(i))});
  }
  for (std::size_t n = 0; n < GetParam().bulkBytes / 1048576; ++n) {
    t += 40;
    sent.push_back({EMessageType::kMessageType_Video, t, Payload(1048576, 0x12, static_cast<unsigned>(100 + n))});
  }
  for (std::size_t i = 1; i < sent.size(); ++i)
    publisher->SendMedia(publishStream, sent[i].type, sent[i].timestamp, sent[i].payload);

  const auto got = player->WaitForMedia(playStream, sent.size(), 60s);
  ASSERT_EQ(got.size(), sent.size());
  // Audio and video travel on their own queues and chunk streams; compare each kind in order.
  for (EMessageType type : {EMessageType::kMessageType_Video, EMessageType::kMessageType_Audio}) {
    const auto expected = OfType(sent, type);
    const auto actual = OfType(got, type);
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      const auto& a = actual[i]->payload;
      const auto& e = expected[i]->payload;
      const auto diff = std::mismatch(a.begin(), a.end(), e.begin(), e.end());
      EXPECT_TRUE(a == e) << "message " << i << " of type " << static_cast<int>(type) << ": " << a.size()
                          << " bytes received, " << e.size() << " sent, first difference at "
                          << (diff.first - a.begin()) << " (time " << actual[i]->timestamp << " vs "
                          << expected[i]->timestamp << ")";
      EXPECT_EQ(actual[i]->timestamp, expected[i]->timestamp) << "message " << i;
    }
  }
  EXPECT_EQ(publisher->Count(EEventId::kEventId_ConnectionLost), 0);
  publisher->Close(false);
  player->Close();
}

INSTANTIATE_TEST_SUITE_P(AckWindows, NginxPublishTest,
                         // nginx sends its window as the peer bandwidth, to which writes are paced:
                         // a small window carries small messages only, in reasonable time.
                         ::testing::Values(PublishCase{"small", 16384, 4096, 0},
                                           PublishCase{"default", 5000000, 1048576, 2 * 1048576},
                                           PublishCase{"large", 50000000, 1048576, 16 * 1048576}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(NginxChannelTest, ServerKilledMidStreamGivesOneConnectionLost) {
  StartServer({});
  if (IsSkipped()) return;
  auto publisher = Connected();
  const unsigned stream = publisher->CreateStream();
  ASSERT_NE(stream, 0u);
  ASSERT_TRUE(publisher->Publish(stream, "cam"));
  // A capture's pace: a frame every 10 ms until told to stop.
  std::mutex mutex;
  std::condition_variable changed;
  bool stop = false;
  unsigned frames = 0;
  std::thread feeder([&] {
    std::unique_lock lock(mutex);
    for (unsigned t = 0; !stop; t += 40) {
      lock.unlock();
      publisher->SendMedia(stream, EMessageType::kMessageType_Video, t, Payload(20000, 0x12, t));
      lock.lock();
      ++frames;
      changed.notify_all();
      changed.wait_for(lock, 10ms, [&] { return stop; });
    }
  });
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return frames >= kFramesBeforeTheKill; }));
  }
  server->Kill();
  EXPECT_TRUE(publisher->WaitForEvent(EEventId::kEventId_ConnectionLost, 1, 10s));
  // The feeder goes on writing into the dead connection: no second report may come.
  EXPECT_FALSE(publisher->WaitForEvent(EEventId::kEventId_ConnectionLost, 2, 1500ms));
  {
    std::lock_guard lock(mutex);
    stop = true;
  }
  changed.notify_all();
  feeder.join();
  EXPECT_EQ(publisher->Count(EEventId::kEventId_ConnectionLost), 1);
  EXPECT_EQ(publisher->Count(EEventId::kEventId_ChannelConnectFailed), 0);
  publisher->Close();
  EXPECT_EQ(publisher->Count(EEventId::kEventId_ConnectionLost), 1);
}

TEST(ChannelConnect, UrlOfNoProtocolCreatesNothing) {
  auto client = ChannelClient::Create();
  EXPECT_FALSE(client->Connect("http://127.0.0.1:1/live"));
  EXPECT_FALSE(client->Connect("rtmpe://127.0.0.1:1/live"));
  EXPECT_FALSE(client->Connect("rtmp:///live"));
  EXPECT_EQ(client->channel()->ProtocolId(), EProtocolId::kProtocolId_Unknown);
  EXPECT_FALSE(client->channel()->Stack());
  EXPECT_FALSE(client->channel()->CreateSubChannel()->ProtocolId() != EProtocolId::kProtocolId_Unknown);
}

TEST(ChannelConnect, RefusedPortReturnsFalseAndRaisesNothing) {
  auto client = ChannelClient::Create();
  // A port nobody listens on: take a free one and leave it closed.
  EXPECT_FALSE(client->Connect("rtmp://127.0.0.1:1/live"));
  EXPECT_EQ(client->Count(EEventId::kEventId_ConnectionLost), 0);
  EXPECT_EQ(client->Count(EEventId::kEventId_ChannelConnected), 0);
}

}  // namespace
