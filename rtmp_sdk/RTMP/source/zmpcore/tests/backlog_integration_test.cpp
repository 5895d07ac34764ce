// A publisher whose queue holds a long backlog (video behind some 20 s of audio, as when a file is
// published faster than the link carries it) through two independent servers, nginx with its RTMP
// module and node-media-server, to a player on the same server: every message arrives unchanged,
// and the backlog drains in time order.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "testpeers/nginxrtmpserver.h"
#include "testpeers/nodemediaserver.h"
#include "testpeers/peerstatus.h"
#include "zmpcore/testing/channelclient.h"

using namespace zmp;

namespace {

using namespace coreit;
using namespace std::chrono_literals;
using quenth::testpeers::NginxRtmpOptions;
using quenth::testpeers::NginxRtmpServer;
using quenth::testpeers::NodeMediaServer;
using quenth::testpeers::ServerProcess;

constexpr EMessageType kAudio = EMessageType::kMessageType_Audio;
constexpr EMessageType kVideo = EMessageType::kMessageType_Video;

// How far one kind of media may arrive ahead of the other. The scheduler lets audio lead by a
// second; this bound is looser so that it checks time order, not the exact constant.
constexpr std::int64_t kMaxArrivalLead = 2000;

struct Sent {
  EMessageType type;
  unsigned timestamp;
  Bytes payload;
};

// 20 s of a stream in time order, shaped like a file: audio every 23 ms in frames of 150 to 650
// bytes with a larger one every 100 frames, so that the writer raises its chunk size several times
// while other messages are on the way; video at 25 frames a second with a 4,758-byte key frame
// every 2 s. Payloads begin with codec bytes (MP3, Sorenson) that servers pass on as they are.
std::vector<Sent> Backlog() {
  std::vector<Sent> audio;
  std::vector<Sent> video;
  for (unsigned i = 0; i < 870; ++i) {
    const std::size_t size = i < 40 ? 140 + i * 22 : i % 100 == 99 ? 700 + i / 3 : 150 + (i * 37) % 500;
    audio.push_back({kAudio, i * 23, Payload(size, 0x2F, i)});
  }
  for (unsigned i = 0; i < 500; ++i) {
    const bool key = i % 50 == 0;
    video.push_back({kVideo, i * 40, Payload(key ? 4758 : 800 + (i * 53) % 900, key ? 0x12 : 0x22, 1000 + i)});
  }
  std::vector<Sent> all;
  std::merge(video.begin(), video.end(), audio.begin(), audio.end(), std::back_inserter(all),
             [](const Sent& a, const Sent& b) { return a.timestamp < b.timestamp; });
  return all;
}

struct ServerCase {
  const char* name;
  std::function<std::unique_ptr<ServerProcess>()> make;
  std::function<std::string(const ServerProcess&)> url;
};

void PrintTo(const ServerCase& c, std::ostream* os) { *os << c.name; }

ServerCase Nginx() {
  return {"nginx",
          [] {
            NginxRtmpOptions options;
            // Room for the whole burst in nginx's queue to the player, so that a loaded machine
            // drops nothing.
            options.extra_directives.push_back("out_queue 4096");
            return std::make_unique<NginxRtmpServer>(options);
          },
          [](const ServerProcess& server) { return static_cast<const NginxRtmpServer&>(server).Url("live"); }};
}

ServerCase NodeMedia() {
  return {"node_media_server",
          [] { return std::make_unique<NodeMediaServer>(std::filesystem::current_path() / "node-media-server"); },
          [](const ServerProcess& server) { return static_cast<const NodeMediaServer&>(server).Url("live"); }};
}

class BacklogTest : public ::testing::TestWithParam<ServerCase> {
 protected:
  void SetUp() override {
    server = GetParam().make();
    if (auto* nms = dynamic_cast<NodeMediaServer*>(server.get())) QUENTH_START_PEER(nms->Install());
    QUENTH_START_PEER(server->Start());
  }

  std::shared_ptr<ChannelClient> Connected() {
    auto client = ChannelClient::Create();
    EXPECT_TRUE(client->ConnectToApp(GetParam().url(*server), "live")) << server->CollectLogs();
    return client;
  }

  std::unique_ptr<ServerProcess> server;
};

TEST_P(BacklogTest, ABackloggedPublishReachesThePlayerUnchangedAndInTimeOrder) {
  auto publisher = Connected();
  const unsigned publishStream = publisher->CreateStream();
  ASSERT_NE(publishStream, 0u);
  ASSERT_TRUE(publisher->Publish(publishStream, "cam")) << server->CollectLogs();
  auto player = Connected();
  const unsigned playStream = player->CreateStream();
  ASSERT_NE(playStream, 0u);
  ASSERT_TRUE(player->Play(playStream, "cam")) << server->CollectLogs();

  const std::vector<Sent> sent = Backlog();
  {
    // The whole file is queued before the writer may take any of it: the queue is as full as a
    // slow link would leave it, on every run.
    auto* pump = dynamic_cast<IMessagePump*>(publisher->channel()->Stack()->getScheduler());
    ASSERT_NE(pump, nullptr);
    std::lock_guard<IMessagePump> hold(*pump);
    for (const auto& s : sent) publisher->SendMedia(publishStream, s.type, s.timestamp, s.payload);
  }

  const auto got = player->WaitForMedia(playStream, sent.size(), 120s);
  EXPECT_EQ(got.size(), sent.size()) << server->CollectLogs();
  // Message by message, each kind in its order: same bytes, same time from its first message.
  for (EMessageType type : {kVideo, kAudio}) {
    const auto expected = OfType(sent, type);
    const auto actual = OfType(got, type);
    EXPECT_EQ(actual.size(), expected.size()) << "messages of type " << static_cast<int>(type);
    int wrong = 0;
    for (std::size_t i = 0; i < std::min(expected.size(), actual.size()) && wrong < 5; ++i) {
      const auto& a = actual[i]->payload;
      const auto& e = expected[i]->payload;
      const bool same = a == e && actual[i]->timestamp - actual[0]->timestamp == expected[i]->timestamp;
      if (same) continue;
      ++wrong;
      const auto diff = std::mismatch(a.begin(), a.end(), e.begin(), e.end());
      ADD_FAILURE() << "message " << i << " of type " << static_cast<int>(type) << ": " << a.size()
                    << " bytes received, " << e.size() << " sent, first difference at " << (diff.first - a.begin())
                    << "; time " << actual[i]->timestamp - actual[0]->timestamp << ", sent at "
                    << expected[i]->timestamp;
    }
  }
  // The backlog drains in time order: no message arrives while a message of the other kind
  // more than kMaxArrivalLead older is still to come.
  for (EMessageType type : {kVideo, kAudio}) {
    const EMessageType other = type == kVideo ? kAudio : kVideo;
    std::vector<unsigned> otherTimes;
    for (const auto& r : got)
      if (r.type == other) otherTimes.push_back(r.timestamp);
    std::size_t otherArrived = 0;
    for (const auto& r : got) {
      if (r.type == other) {
        ++otherArrived;
        continue;
      }
      if (otherArrived == otherTimes.size()) break;
      const std::int64_t lead = static_cast<std::int64_t>(r.timestamp) - otherTimes[otherArrived];
      ASSERT_LE(lead, kMaxArrivalLead) << "a message of type " << static_cast<int>(type) << " at " << r.timestamp
                                       << " arrived before one of type " << static_cast<int>(other) << " at "
                                       << otherTimes[otherArrived];
    }
  }
  EXPECT_EQ(publisher->Count(EEventId::kEventId_ConnectionLost), 0) << server->CollectLogs();
  publisher->Close(false);
  player->Close();
}

INSTANTIATE_TEST_SUITE_P(Servers, BacklogTest, ::testing::Values(Nginx(), NodeMedia()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
