// The client API against nginx with its RTMP module on loopback: connecting with both object
// encodings, refusals, publishing and playing media and data between two connections, a
// recorded stream played back with seek and pause, and the server going away.

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "zmpconnector/testing/amf0test.h"
#include "recordingsinks.h"
#include "testpeers/nginxrtmpserver.h"
#include "testpeers/waitfor.h"
#include "zmpconnector/inetstream.h"
#include "zmpconnector/netstream.h"
#include "zmpnetworkio/connectionio.h"

using namespace zmp;

namespace conntest {
namespace {

using namespace std::chrono_literals;
using quenth::testpeers::NginxRtmpOptions;
using quenth::testpeers::NginxRtmpServer;
using quenth::testpeers::PollUntil;
using quenth::testpeers::RtmpApplication;

// Media payloads whose first byte nginx reads as a codec header it passes on unchanged.
std::string VideoFrame(int i, bool key) {
  return std::string(1, key ? '\x12' : '\x22') + "video-" + std::to_string(i) + std::string(300 + i, 'v');
}
std::string AudioFrame(int i) { return std::string(1, '\x2F') + "audio-" + std::to_string(i) + std::string(50, 'a'); }

struct Peer {
  RecordingConnectionSink sink;
  std::shared_ptr<INetConnection> connection;
  std::shared_ptr<RecordingStreamEvents> events = std::make_shared<RecordingStreamEvents>();
  std::shared_ptr<INetStream> stream;

  // Connects and creates one stream; false when either does not succeed in time.
  bool Open(const std::string& url, EAmfEncodingType encoding = kAmfEncodingType_Amf0) {
    connection = createNetConnection(&sink, encoding);
    if (!connection || !connection->connect(url, nullptr)) return false;
    if (!sink.WaitForCode("NetConnection.Connect.Success")) return false;
    stream = connection->createStream(events);
    return stream && events->WaitForCode("Success");
  }
  // Opens and publishes `name` live; false unless the server says the publishing started.
  bool OpenAndPublish(const std::string& url, const std::string& name) {
    return Open(url) && stream->publish(name, "live") && events->WaitForCode("NetStream.Publish.Start");
  }
  // Opens and plays `name`; false unless the server says the play started.
  bool OpenAndPlay(const std::string& url, const std::string& name) {
    return Open(url) && stream->play(name, -2, -1, true, false) && events->WaitForCode("NetStream.Play.Start");
  }
};

class NginxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NetStream::SetUnpublishGrace(200ms);
    NginxRtmpOptions options;
    options.http_control = true;
    options.applications = {RtmpApplication("live"), RtmpApplication("rec"), RtmpApplication("vod", false)};
    options.applications[0].extra_directives = {"meta copy", "publish_notify on"};
    options.applications[1].record = "all";
    options.applications[1].extra_directives = {"record_notify on"};
    options.applications[2].play = true;
    server = std::make_unique<NginxRtmpServer>(options);
    QUENTH_START_PEER(server->Start());
  }
  void TearDown() override { NetStream::SetUnpublishGrace(2000ms); }

  std::unique_ptr<NginxRtmpServer> server;
};

TEST_F(NginxTest, ConnectsWithEitherObjectEncodingAndClosesLocally) {
  for (auto encoding : {kAmfEncodingType_Amf0, kAmfEncodingType_Amf3}) {
    SCOPED_TRACE(encoding);
    RecordingConnectionSink sink;
    auto connection = createNetConnection(&sink, encoding);
    ASSERT_TRUE(connection->connect(server->Url("live"), nullptr));
    ASSERT_TRUE(sink.WaitForCode("NetConnection.Connect.Success")) << server->CollectLogs();
    EXPECT_TRUE(connection->isConnected());
    EXPECT_EQ(sink.statuses.All()[0].info.objectEncoding, encoding == kAmfEncodingType_Amf3 ? 3 : 0);
    EXPECT_EQ(sink.statuses.All()[0].info.level, "status");
    connection->close(true);
    connection->close(true);
    EXPECT_EQ(sink.Codes(),
              (std::vector<std::string>{"NetConnection.Connect.Success", "NetConnection.Connect.LocalClosed"}));
  }
}

TEST_F(NginxTest, AnUnknownApplicationIsAFailedConnect) {
  RecordingConnectionSink sink;
  auto connection = createNetConnection(&sink, kAmfEncodingType_Amf0);
  ASSERT_TRUE(connection->connect(server->Url("nosuchapp"), nullptr));
  ASSERT_TRUE(sink.WaitForCode("NetConnection.Connect.Failed")) << server->CollectLogs();
  EXPECT_EQ(sink.CodesWhenQuiet(1), (std::vector<std::string>{"NetConnection.Connect.Failed"}));
  EXPECT_FALSE(connection->isConnected());
  connection->close(false);
  // The connection can be used again.
  ASSERT_TRUE(connection->connect(server->Url("live"), nullptr));
  EXPECT_TRUE(sink.WaitForCode("NetConnection.Connect.Success"));
}

// Every byte the writer sends is announced to it: over many connections (each a handshake, the
// connect command queued as the handshake ends, and its answer) the writer's one-second safety
// wake-up never finds bytes that were waiting for it.
TEST_F(NginxTest, NoConnectWaitsForTheWritersSafetyWakeUp) {
  constexpr int kConnections = 200;
  const auto before = ConnectionIO::SafetyWakeUpsThatWrote();
  for (int i = 0; i < kConnections; ++i) {
    RecordingConnectionSink sink;
    auto connection = createNetConnection(&sink, kAmfEncodingType_Amf0);
    ASSERT_TRUE(connection->connect(server->Url("live"), nullptr));
    ASSERT_TRUE(sink.WaitForCode("NetConnection.Connect.Success")) << i << server->CollectLogs();
    connection->close(true);
  }
  EXPECT_EQ(ConnectionIO::SafetyWakeUpsThatWrote() - before, 0u);
}

TEST_F(NginxTest, ConnectingTwiceAndClosingWhileConnecting) {
  RecordingConnectionSink sink;
  auto connection = createNetConnection(&sink, kAmfEncodingType_Amf0);
  ASSERT_TRUE(connection->connect(server->Url("live"), nullptr));
  EXPECT_FALSE(connection->connect(server->Url("live"), nullptr));
  connection->close(true);
  EXPECT_EQ(sink.Codes(), (std::vector<std::string>{"NetConnection.Connect.LocalClosed"}));
  // The handshake that was under way reports nothing afterwards.
  EXPECT_EQ(sink.CodesWhenQuiet(1), (std::vector<std::string>{"NetConnection.Connect.LocalClosed"}));
  EXPECT_FALSE(connection->isConnected());
}

TEST_F(NginxTest, PublishedMediaAndDataReachAPlayerInOrderAndUnchanged) {
  Peer publisher;
  Peer player;
  ASSERT_TRUE(publisher.OpenAndPublish(server->Url("live"), "cam")) << server->CollectLogs();
  // Metadata sent before the player comes is handed to it when it starts playing.
  const Bytes metadata = Obj({{"width", Num(320)}, {"height", Num(240)}});
  ASSERT_TRUE(publisher.stream->send("@setDataFrame", Buffer(Str("onMetaData") + metadata), 0ms));
  // nginx has the metadata once its statistics show the picture size.
  ASSERT_TRUE(PollUntil(
      [&] {
        const auto stat = server->HttpGet("/stat");
        return stat && stat->find("<width>320</width>") != std::string::npos;
      },
      10s))
      << server->HttpGet("/stat").value_or("no /stat") << server->CollectLogs();
  ASSERT_TRUE(player.OpenAndPlay(server->Url("live"), "cam")) << server->CollectLogs();

  struct Sent {
    int type;
    std::int64_t time;
    std::string bytes;
  };
  std::vector<Sent> sent;
  for (int i = 0; i < 30; ++i) {
    const std::int64_t t = 1000 + i * 40;
    sent.push_back({9, t, VideoFrame(i, i % 10 == 0)});
    sent.push_back({8, t + 5, AudioFrame(i)});
    ASSERT_TRUE(publisher.stream->sendMessage(TStreamTime(t), EMessageType::kMessageType_Video, Buffer(sent[sent.size() - 2].bytes)));
    ASSERT_TRUE(publisher.stream->sendMessage(TStreamTime(t + 5), EMessageType::kMessageType_Audio, Buffer(sent.back().bytes)));
  }
  auto events = player.events->events.WaitFor(
      [&](const std::vector<StreamEvent>& all) {
        std::size_t media = 0;
        for (auto& e : all) media += e.kind == "message";
        return media >= sent.size();
      },
      15s);
  std::vector<StreamEvent> media;
  for (auto& e : events)
    if (e.kind == "message") media.push_back(e);
  ASSERT_EQ(media.size(), sent.size()) << server->CollectLogs();
  // Audio and video each keep their order, bytes and time spacing.
  for (int type : {8, 9}) {
    std::vector<Sent> out;
    std::vector<StreamEvent> in;
    for (auto& s : sent)
      if (s.type == type) out.push_back(s);
    for (auto& m : media)
      if (m.type == type) in.push_back(m);
    ASSERT_EQ(in.size(), out.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(in[i].bytes, out[i].bytes);
      EXPECT_EQ(in[i].timestamp - in[0].timestamp, out[i].time - out[0].time);
    }
  }
  // nginx adds its own "|RtmpSampleAccess" data message.
  int metadataSeen = 0;
  for (auto& d : player.events->Of("data")) {
    if (d.name != "onMetaData") continue;
    ++metadataSeen;
    EXPECT_EQ(d.bytes, metadata);
  }
  EXPECT_EQ(metadataSeen, 1);
  ASSERT_TRUE(publisher.stream->close());
  EXPECT_TRUE(player.events->WaitForCode("NetStream.Play.UnpublishNotify")) << [&] {
    std::string codes;
    for (auto& e : player.events->Of("status")) codes += e.code + " ";
    return codes;
  }();
}

// Audio frames of one size from time 0: the chunk writer must not send a new message with a
// type-3 header right after a type-0 one, which nginx reads as a time delta of 0.
TEST_F(NginxTest, ConstantSizeAudioFromTimeZeroKeepsItsTimestamps) {
  Peer publisher;
  Peer player;
  ASSERT_TRUE(publisher.OpenAndPublish(server->Url("live"), "mic")) << server->CollectLogs();
  ASSERT_TRUE(player.OpenAndPlay(server->Url("live"), "mic")) << server->CollectLogs();
  for (int i = 0; i < 10; ++i) {
    ASSERT_TRUE(publisher.stream->sendMessage(TStreamTime(i * 50), EMessageType::kMessageType_Audio,
                                              Buffer(std::string(1, '\x2F') + std::string(40, 'a'))));
  }
  auto events = player.events->events.WaitFor(
      [](const std::vector<StreamEvent>& all) {
        int media = 0;
        for (auto& e : all) media += e.kind == "message";
        return media >= 10;
      },
      10s);
  std::vector<std::int64_t> times;
  for (auto& e : events)
    if (e.kind == "message") times.push_back(e.timestamp);
  ASSERT_EQ(times.size(), 10u);
  for (std::size_t i = 1; i < times.size(); ++i) EXPECT_EQ(times[i] - times[0], static_cast<std::int64_t>(i) * 50);
}

TEST_F(NginxTest, ATakenNameIsABadNameAndAMissingFileIsNotFound) {
  Peer first;
  Peer second;
  ASSERT_TRUE(first.OpenAndPublish(server->Url("live"), "cam")) << server->CollectLogs();
  ASSERT_TRUE(second.Open(server->Url("live")));
  ASSERT_TRUE(second.stream->publish("cam", "live"));
  EXPECT_TRUE(second.events->WaitForCode("NetStream.Publish.BadName")) << server->CollectLogs();

  Peer viewer;
  ASSERT_TRUE(viewer.Open(server->Url("vod")));
  ASSERT_TRUE(viewer.stream->play("missing.flv", 0, -1, true, false));
  EXPECT_TRUE(viewer.events->WaitForCode("NetStream.Play.StreamNotFound")) << server->CollectLogs();
}

TEST_F(NginxTest, ARecordingPlaysBackWithSeekPauseAndItsEnd) {
  {
    Peer publisher;
    ASSERT_TRUE(publisher.Open(server->Url("rec")));
    ASSERT_TRUE(publisher.stream->publish("show", "live"));
    ASSERT_TRUE(publisher.events->WaitForCode("NetStream.Publish.Start"));
    for (int i = 0; i < 60; ++i) {
      const std::int64_t t = 1000 + i * 50;
      ASSERT_TRUE(publisher.stream->sendMessage(TStreamTime(t), EMessageType::kMessageType_Video,
                                                Buffer(VideoFrame(i, i % 10 == 0))));
      ASSERT_TRUE(publisher.stream->sendMessage(TStreamTime(t), EMessageType::kMessageType_Audio, Buffer(AudioFrame(i))));
      // Paced like a capture: a backlog would let audio overtake video in the recording. The
      // stream raises no event when its queue drains, so this is a bounded poll of it.
      ASSERT_TRUE(PollUntil([&] { return publisher.stream->getQueueLength() == 0; }, 10s, 1ms));
    }
    // The recorder says when it has closed its file.
    ASSERT_TRUE(publisher.stream->close());
    ASSERT_TRUE(publisher.events->WaitForCode("NetStream.Record.Stop", 20s)) << server->CollectLogs();
    publisher.connection->destroyStream(publisher.stream);
    publisher.connection->close(false);
  }
  const auto recording = server->MediaDirectory("rec") / "show.flv";
  ASSERT_TRUE(std::filesystem::exists(recording)) << server->CollectLogs();
  std::filesystem::copy_file(recording, server->MediaDirectory("vod") / "show.flv");

  Peer viewer;
  ASSERT_TRUE(viewer.Open(server->Url("vod")));
  ASSERT_TRUE(viewer.stream->play("show.flv", 0, -1, true, false));
  ASSERT_TRUE(viewer.events->WaitForCode("NetStream.Play.Start")) << server->CollectLogs();
  ASSERT_TRUE(viewer.stream->pause(true));
  EXPECT_TRUE(viewer.events->WaitForCode("NetStream.Pause.Notify")) << server->CollectLogs();
  ASSERT_TRUE(viewer.stream->seek(1500));
  EXPECT_TRUE(viewer.events->WaitForCode("NetStream.Seek.Notify")) << server->CollectLogs();
  ASSERT_TRUE(viewer.stream->pause(false));
  EXPECT_TRUE(viewer.events->WaitForCode("NetStream.Unpause.Notify")) << server->CollectLogs();
  // The end of play arrives as play status.
  auto all = viewer.events->events.WaitFor(
      [](const std::vector<StreamEvent>& events) {
        for (auto& e : events)
          if (e.kind == "playstatus" && e.code == "NetStream.Play.Complete") return true;
        return false;
      },
      20s);
  auto playStatus = viewer.events->Of("playstatus");
  ASSERT_FALSE(playStatus.empty()) << server->CollectLogs();
  EXPECT_EQ(playStatus.back().code, "NetStream.Play.Complete");
  // Every frame comes back as it was recorded, and play goes on after the seek. (nginx seeks
  // a file without a key-frame index to its start.)
  bool afterSeek = false;
  int framesAfterSeek = 0;
  for (auto& e : all) {
    if (e.kind == "status" && e.code == "NetStream.Seek.Notify") afterSeek = true;
    if (e.kind != "message" || e.type != 9) continue;
    // The recorder starts its file at time 0.
    const int index = static_cast<int>(e.timestamp / 50);
    EXPECT_EQ(e.bytes, VideoFrame(index, index % 10 == 0)) << e.timestamp;
    framesAfterSeek += afterSeek;
  }
  EXPECT_GT(framesAfterSeek, 0);
}

TEST_F(NginxTest, AudioAndVideoFromTwoCaptureThreadsKeepTheirOrder) {
  Peer publisher;
  Peer player;
  ASSERT_TRUE(publisher.OpenAndPublish(server->Url("live"), "two")) << server->CollectLogs();
  ASSERT_TRUE(player.OpenAndPlay(server->Url("live"), "two")) << server->CollectLogs();
  constexpr int kFrames = 50;
  auto capture = [&](EMessageType type) {
    for (int i = 0; i < kFrames; ++i) {
      const std::string bytes = type == EMessageType::kMessageType_Video ? VideoFrame(i, i == 0) : AudioFrame(i);
      publisher.stream->sendMessage(TStreamTime(1000 + i * 20), type, Buffer(bytes));
      // Lets the other capture thread in, so that the two interleave.
      if (i % 10 == 0) std::this_thread::yield();
    }
  };
  std::thread video(capture, EMessageType::kMessageType_Video);
  std::thread audio(capture, EMessageType::kMessageType_Audio);
  // Meanwhile the application's thread reads the backlog and sends data.
  for (int i = 0; i < 20; ++i) {
    EXPECT_GE(publisher.stream->getQueueLength(EMessageType::kMessageType_Video), 0);
    publisher.stream->send("onCue", Buffer(Num(i)), TStreamTime(1000));
  }
  video.join();
  audio.join();
  auto events = player.events->events.WaitFor(
      [&](const std::vector<StreamEvent>& all) {
        int media = 0;
        for (auto& e : all) media += e.kind == "message";
        return media >= 2 * kFrames;
      },
      15s);
  std::vector<std::string> videoIn;
  std::vector<std::string> audioIn;
  for (auto& e : events) {
    if (e.kind != "message") continue;
    (e.type == 9 ? videoIn : audioIn).push_back(e.bytes);
  }
  ASSERT_EQ(videoIn.size(), static_cast<std::size_t>(kFrames));
  ASSERT_EQ(audioIn.size(), static_cast<std::size_t>(kFrames));
  for (int i = 0; i < kFrames; ++i) {
    EXPECT_EQ(videoIn[i], VideoFrame(i, i == 0));
    EXPECT_EQ(audioIn[i], AudioFrame(i));
  }
}

TEST_F(NginxTest, APublisherDroppedByTheServerHearsItOnce) {
  Peer publisher;
  ASSERT_TRUE(publisher.OpenAndPublish(server->Url("live"), "dropme")) << server->CollectLogs();
  const auto dropped = server->HttpGet("/control/drop/publisher?app=live&name=dropme");
  ASSERT_TRUE(dropped.has_value()) << server->CollectLogs();
  EXPECT_EQ(*dropped, "1");
  ASSERT_TRUE(publisher.sink.WaitForCode("NetConnection.Connect.Closed"));
  EXPECT_EQ(publisher.sink.CodesWhenQuiet(2),
            (std::vector<std::string>{"NetConnection.Connect.Success", "NetConnection.Connect.Closed"}));
  // The stream is left to the application; its media go nowhere and nothing fails loudly.
  EXPECT_TRUE(publisher.stream->sendMessage(0ms, EMessageType::kMessageType_Audio, Buffer(AudioFrame(0))));
  // The connection can be used again.
  ASSERT_TRUE(publisher.connection->connect(server->Url("live"), nullptr));
  ASSERT_EQ(publisher.sink.statuses.WaitForCount(3).size(), 3u);
  EXPECT_EQ(publisher.sink.Codes().back(), "NetConnection.Connect.Success");
  auto again = publisher.connection->createStream(publisher.events);
  ASSERT_TRUE(again);
}

// A meeting keeps its connection when one of its streams ends: nginx ends only the stream that
// deleteStream names. A stream destroyed before its createStream was answered hears nothing.
TEST_F(NginxTest, DeletingOneStreamKeepsTheConnection) {
  Peer peer;
  ASSERT_TRUE(peer.OpenAndPublish(server->Url("live"), "leaving")) << server->CollectLogs();
  auto unanswered = std::make_shared<RecordingStreamEvents>();
  auto early = peer.connection->createStream(unanswered);
  ASSERT_TRUE(early);
  peer.connection->destroyStream(early);
  peer.connection->destroyStream(peer.stream);
  // nginx answers in order: once this call is answered, it has read both.
  auto after = std::make_shared<RecordingResultObserver>();
  peer.connection->call("createStream", nullptr, after);
  auto results = after->results.WaitForCount(1);
  ASSERT_EQ(results.size(), 1u) << server->CollectLogs();
  EXPECT_EQ(results[0].response, kCommandResponse_Result);
  // nginx gives every stream of a connection the same id; the next one takes it over.
  auto nextEvents = std::make_shared<RecordingStreamEvents>();
  auto next = peer.connection->createStream(nextEvents);
  ASSERT_TRUE(next && nextEvents->WaitForCode("Success")) << server->CollectLogs();
  ASSERT_TRUE(next->publish("staying", "live"));
  EXPECT_TRUE(nextEvents->WaitForCode("NetStream.Publish.Start")) << server->CollectLogs();
  EXPECT_TRUE(peer.connection->isConnected());
  // Closing fails whatever is still waiting; the destroyed stream hears of none of it.
  peer.connection->close(false);
  ASSERT_TRUE(peer.sink.WaitForCode("NetConnection.Connect.LocalClosed"));
  EXPECT_EQ(peer.sink.Codes(), (std::vector<std::string>{"NetConnection.Connect.Success",
                                                         "NetConnection.Connect.LocalClosed"}));
  EXPECT_TRUE(unanswered->events.All().empty());
}

TEST_F(NginxTest, TheServerGoingAwayIsOneClosedStatusForEverything) {
  Peer peer;
  ASSERT_TRUE(peer.Open(server->Url("live")));
  auto soSink = std::make_shared<RecordingSharedObjectSink>();
  auto object = peer.connection->createSharedObject("so", INetConnection::kStorageType_NonPersistent, soSink);
  ASSERT_TRUE(object);
  ASSERT_TRUE(object->connect());
  auto observer = std::make_shared<RecordingResultObserver>();
  peer.connection->call("noSuchMethod", nullptr, observer);  // nginx does not answer it
  // nginx answers a later call only once it has read the earlier one.
  auto later = std::make_shared<RecordingResultObserver>();
  peer.connection->call("createStream", nullptr, later);
  ASSERT_EQ(later->results.WaitForCount(1).size(), 1u) << server->CollectLogs();
  server->Kill();
  ASSERT_TRUE(peer.sink.WaitForCode("NetConnection.Connect.Closed"));
  EXPECT_EQ(peer.sink.CodesWhenQuiet(2),
            (std::vector<std::string>{"NetConnection.Connect.Success", "NetConnection.Connect.Closed"}));
  EXPECT_FALSE(peer.connection->isConnected());
  // The waiting call hears of it; the shared object is detached.
  auto results = observer->results.WaitForCount(1);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].response, kCommandResponse_Error);
  EXPECT_FALSE(object->send("x", nullptr));
  EXPECT_FALSE(object->connect());
  // Stream commands fail quietly; destroying the stream and the connection does not hang.
  peer.stream->play("x", 0, -1, true, false);
  peer.connection->destroyStream(peer.stream);
  const auto start = std::chrono::steady_clock::now();
  peer.connection.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

}  // namespace
}  // namespace conntest
