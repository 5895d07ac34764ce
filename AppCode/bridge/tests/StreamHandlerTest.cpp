#include "bridge/RtmpNetStreamHandler.h"

#include "LogCapture.h"
#include "RoadTestHelpers.h"
#include "NellyTone.h"
#include "StreamDoubles.h"
#include "avcapture/TestPattern.h"
#include "avcapture/testing/PatternReader.h"
#include "bridge/testing/RecordingMeetingConn.h"
#include "bridge_codecs/AudioEncoder.h"
#include "bridge_videocodecs/VP6Encoder.h"
#include "media/testing/AudioServiceStubs.h"
#include "media/AudioServices.h"
#include "testpeers/waitfor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <cmath>
#include <thread>

using namespace zmp;

namespace {

using namespace std::chrono_literals;
using roadtest::ParseJson;
using Page = CRecordingMeetingConn;

[[maybe_unused]] auto* const g_environment = ::testing::AddGlobalTestEnvironment(new CLogCapture);

class StreamHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    connectionHandler = IConnectionHandler::createConnectionHandler(kConnectionType_Rtmp, &page);
    stream = std::make_shared<CNetStreamHandler>("ns1", &connection, connectionHandler.get(), false);
    ASSERT_TRUE(stream->init());
  }
  void TearDown() override {
    stream.reset();
    connection.sink.reset();
  }
  bool command(const std::string& json) { return stream->handleCommand(ParseJson(json)); }

  Page page;
  std::unique_ptr<IConnectionHandler> connectionHandler;
  CFakeStreamConnection connection;
  std::shared_ptr<CNetStreamHandler> stream;
};

TEST_F(StreamHandlerTest, PlayTakesItsDefaultsAndResetFlags) {
  struct Case {
    const char* members;
    double start, length;
    bool reset, ignore;
  } const cases[] = {
      {"", -2, -1, true, false},
      {R"(, "reset": 2)", -2, -1, false, true},
      {R"(, "reset": 3)", -2, -1, true, true},
      {R"(, "reset": 0)", -2, -1, false, false},
      {R"(, "reset": 4, "start": 5, "length": 10)", 5, 10, true, true},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(command(std::string(R"({"method": "play", "streamName": "s")") + c.members + "}")) << c.members;
    const auto& played = connection.stream->played.back();
    EXPECT_EQ(played.name, "s");
    EXPECT_EQ(played.start, c.start) << c.members;
    EXPECT_EQ(played.length, c.length) << c.members;
    EXPECT_EQ(played.reset, c.reset) << c.members;
    EXPECT_EQ(played.ignore, c.ignore) << c.members;
  }
  const size_t plays = connection.stream->played.size();
  EXPECT_FALSE(command(R"({"method": "play", "streamName": ""})"));
  EXPECT_FALSE(command(R"({"method": "publish", "streamName": ""})"));
  EXPECT_EQ(connection.stream->played.size(), plays);
  EXPECT_TRUE(connection.stream->published.empty());
}

TEST_F(StreamHandlerTest, CommandsReachTheStreamByTheirExactNames) {
  EXPECT_TRUE(command(R"({"method": "publish", "streamName": "cam"})"));
  EXPECT_EQ(connection.stream->published, std::vector<std::string>{"cam/live"});
  EXPECT_TRUE(command(R"({"method": "pause"})"));
  EXPECT_TRUE(command(R"({"method": "pause", "pause": false})"));
  EXPECT_EQ(connection.stream->pauses, (std::vector<bool>{true, false}));
  EXPECT_TRUE(command(R"({"method": "receiveAudio", "action": false})"));
  EXPECT_TRUE(command(R"({"method": "receiveVideo", "action": true})"));
  EXPECT_EQ(connection.stream->received, (std::vector<std::pair<int, bool>>{{8, false}, {9, true}}));
  for (const char* unknown : {"Play", "publish ", "plays", "PAUSE", ""}) {
    EXPECT_FALSE(command(std::string(R"({"method": ")") + unknown + R"(", "streamName": "x"})")) << unknown;
  }
  CBuffer<std::byte> body(5);
  EXPECT_TRUE(stream->sendVideoData(body, 10ms));
  EXPECT_TRUE(stream->sendAudioData(body, 20ms));
  EXPECT_EQ(connection.stream->sent, (std::vector<std::pair<int, unsigned>>{{9, 5u}, {8, 5u}}));
  EXPECT_TRUE(command(R"({"method": "stop"})"));
  EXPECT_EQ(connection.stream->closes, 1);
}

TEST_F(StreamHandlerTest, StreamEventsReachThePageAsNsSyncEvents) {
  stream->onStatus(connection.stream.get(), "NetStream.Play.Start", "status", "started", "s");
  stream->onPause(connection.stream.get(), true, false);
  stream->onReceive(connection.stream.get(), EMessageType::kMessageType_Video, true);
  const auto events = page.waitFor([](const Page::Events& all) { return all.size() >= 3; });
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0]["type"], "NsSync");
  EXPECT_EQ(events[0]["method"], "onStatus");
  EXPECT_EQ(events[0]["nsId"], "ns1");
  EXPECT_EQ(events[0]["status"]["code"], "NetStream.Play.Start");
  EXPECT_EQ(events[0]["status"]["type"], "status");
  EXPECT_EQ(events[0]["status"]["description"], "started");
  EXPECT_EQ(events[1]["pausePlay"], true);
  EXPECT_EQ(events[1]["skipStart"], false);
  EXPECT_EQ(events[2]["recv"], true);
  EXPECT_EQ(events[2]["type"].asUInt(), 9u);
}

// VP6 message bodies of the test pattern, frame n carrying counter n.
std::vector<std::shared_ptr<IByteBuffer>> vp6Messages(int count, int keyFrameInterval) {
  struct CCollect : NsQuenth::ICompressorConsumer {
    bool handleCompressedData(bool, const CBuffer<std::byte>& payload, std::chrono::milliseconds) override {
      auto buffer = IByteBuffer::Create(static_cast<unsigned>(payload.unread()));
      buffer->CopyFrom(payload.data(), static_cast<unsigned>(payload.unread()));
      out.push_back(buffer);
      return true;
    }
    std::vector<std::shared_ptr<IByteBuffer>> out;
  } collect;
  constexpr int kWidth = 320, kHeight = 240;
  CVP6Encoder encoder;
  NsQuenth::TVideoEncoderSettings settings;
  settings.frameSize = CSize(kWidth, kHeight);
  settings.keyFrameInterval = keyFrameInterval;
  encoder.init(&settings, &collect);
  std::vector<uint8_t> packed(kWidth * 2 * kHeight);
  const size_t stride = (kWidth * 3 + 3) & ~3;
  std::vector<std::byte> rgb(stride * kHeight);
  for (int n = 0; n < count; ++n) {
    avcapture::TTestPattern::draw(packed.data(), kWidth * 2, kWidth, kHeight, static_cast<uint32_t>(n));
    // Luma only, as grey: the counter is what these tests read.
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const auto luma = std::byte{packed[static_cast<size_t>(y) * kWidth * 2 + static_cast<size_t>(x) * 2 + 1]};
        for (int k = 0; k < 3; ++k) rgb[static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 3 + k] = luma;
      }
    }
    encoder.compressFrame({rgb.data(), rgb.size()}, settings.frameSize, 24, std::chrono::milliseconds(n));
  }
  return collect.out;
}

std::vector<uint32_t> counters(const Page& page) {
  std::vector<uint32_t> out;
  for (const auto& frame : page.videoFrames()) {
    const auto counter = avcapture::readFrameCounter(frame.pixels.data(), static_cast<size_t>(frame.size.cx) * 4,
                                                     static_cast<int>(frame.size.cx));
    out.push_back(counter.value_or(0xFFFFFFFF));
  }
  return out;
}

// Live video: frames reach the page from the first key frame on; a repeated timestamp is not
// shown twice; after clearing, inter frames wait for the next key frame.
TEST_F(StreamHandlerTest, LiveVideoReachesThePageAndWaitsForKeyFramesAfterAClear) {
  auto messages = vp6Messages(6, 3);  // key frames at 0 and 3
  ASSERT_EQ(messages.size(), 6u);
  auto deliver = [&](int index, int timestamp) {
    stream->onMessage(connection.stream.get(), TStreamTime(timestamp), EMessageType::kMessageType_Video,
                      messages[static_cast<size_t>(index)]->CreateView(0, IByteBuffer::kToEnd));
  };
  deliver(2, 0);  // an inter frame before any key frame: nothing to decode it against
  deliver(0, 0);
  deliver(1, 0);  // the same timestamp: decoded, not shown
  deliver(2, 66);
  ASSERT_TRUE(page.waitForVideoFrames(2));
  stream->clearBufferedAVData();
  deliver(4, 132);  // an inter frame: dropped
  deliver(3, 99);   // the key frame
  deliver(4, 133);
  deliver(5, 166);
  ASSERT_TRUE(page.waitForVideoFrames(5));
  EXPECT_EQ(counters(page), (std::vector<uint32_t>{0, 2, 3, 4, 5}));
  EXPECT_EQ(page.videoFrames().front().size, CSize(320, 240));
}

// A recorded stream that is paused decodes nothing: a server that keeps sending cannot grow the
// queue past its bound; what was queued is dropped and decoding waits for a key frame.
TEST_F(StreamHandlerTest, TheVideoQueueStaysBoundedWhileNothingIsDecoded) {
  ASSERT_TRUE(command(R"({"method": "play", "streamName": "rec", "live": false})"));
  stream->pauseStream(true);
  auto messages = vp6Messages(1, 80);
  const size_t sent = CStreamHandlerBase::kMaxQueuedVideo * 3 + 7;
  for (size_t i = 0; i < sent; ++i) {
    stream->onMessage(connection.stream.get(), TStreamTime(static_cast<int64_t>(i)), EMessageType::kMessageType_Video,
                      messages[0]->CreateView(0, IByteBuffer::kToEnd));
    ASSERT_LE(stream->getBufferedAvCount().second, CStreamHandlerBase::kMaxQueuedVideo);
  }
  EXPECT_EQ(stream->droppedVideoMessages() + stream->getBufferedAvCount().second, sent);
  EXPECT_EQ(stream->droppedVideoMessages(), CStreamHandlerBase::kMaxQueuedVideo * 3);
}

class CCountingPlayer : public CAudioPlayerStub {
 public:
  explicit CCountingPlayer(std::shared_ptr<std::atomic<int>> packets) : packets_(std::move(packets)) {}
  bool consumeAudioPacket(std::chrono::milliseconds, const IAudioPacket*) override {
    ++*packets_;
    return true;
  }

 private:
  // Shared: the fixture's stream, and with it the player, outlives the test body.
  std::shared_ptr<std::atomic<int>> packets_;
};

// The page's volume, pause, clear and speaker calls, and the stream's end, while the library
// delivers audio and video and both decoder threads run: no race, no lost player.
TEST_F(StreamHandlerTest, PageCallsAndDestructionRaceNothingWhileDecoding) {
  auto packets = std::make_shared<std::atomic<int>>(0);
  TAudioServiceFactories factories;
  factories.player = [packets](unsigned, unsigned, unsigned, bool) -> std::unique_ptr<IAudioPlayer> {
    return std::make_unique<CCountingPlayer>(packets);
  };
  setAudioServiceFactories(factories);
  const auto audio = nellyToneMessages(40);
  const auto video = vp6Messages(10, 5);
  std::shared_ptr<CNetStreamHandler> delivering = stream;
  std::atomic<bool> stop{false};
  std::thread library([&, delivering] {
    for (int i = 0; !stop; ++i) {
      delivering->onMessage(nullptr, TStreamTime(i * 20), EMessageType::kMessageType_Audio,
                            audio[static_cast<size_t>(i) % audio.size()]->CreateView(0, IByteBuffer::kToEnd));
      if (i % 3 == 0) {
        delivering->onMessage(nullptr, TStreamTime(i * 20), EMessageType::kMessageType_Video,
                              video[static_cast<size_t>(i / 3) % video.size()]->CreateView(0, IByteBuffer::kToEnd));
      }
      std::this_thread::yield();
    }
  });
  for (int round = 0; round < 200 || packets->load() < 10; ++round) {
    stream->setVolume(round % 100);
    stream->pauseStream(round % 2 == 0);
    if (round % 10 == 0) stream->clearBufferedAVData();
    stream->defaultSpeakerChanged();
    (void)stream->getBufferedAvCount();
    (void)stream->getActivityLevel();
    if (round > 100000) break;
    std::this_thread::yield();
  }
  stream->pauseStream(false);
  stop = true;
  library.join();
  EXPECT_GE(packets->load(), 10);
  // The last reference ends both threads with messages still queued.
  stream->close();
  stream.reset();
  setAudioServiceFactories({});
}

// What a player was given, packet by packet.
class CPacketRecordingPlayer : public CAudioPlayerStub {
 public:
  struct TPacket {
    std::chrono::milliseconds timestamp;
    std::chrono::milliseconds duration;
    bool silent;
  };
  struct TRecord {
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<TPacket> packets;
  };
  explicit CPacketRecordingPlayer(std::shared_ptr<TRecord> record) : record_(std::move(record)) {}
  bool consumeAudioPacket(std::chrono::milliseconds timestamp, const IAudioPacket* packet) override {
    const auto* bytes = packet->audioData();
    const bool silent = std::all_of(bytes, bytes + packet->size(), [](std::byte b) { return b == std::byte{0}; });
    const auto frames = packet->size() / (bytesPerSample(packet->sampleType()) * packet->channels());
    const std::chrono::milliseconds duration(frames * 1000 / packet->rate());
    {
      std::lock_guard lock(record_->mutex);
      record_->packets.push_back({timestamp, duration, silent});
    }
    record_->arrived.notify_all();
    return true;
  }

 private:
  std::shared_ptr<TRecord> record_;
};

std::vector<CPacketRecordingPlayer::TPacket> waitForPackets(CPacketRecordingPlayer::TRecord& record, size_t count) {
  std::unique_lock lock(record.mutex);
  record.arrived.wait_for(lock, 30s, [&] { return record.packets.size() >= count; });
  return record.packets;
}

// The behaviour under test depends on time having passed (arrival gaps, the time since the
// first stream started), so the test lets at least that much pass; more is as good.
void letPass(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

class CDelayCountingSpeakers : public CSpeakerManagerStub {
 public:
  void incrementDelayedSoundPacket(const std::string& name) override {
    std::lock_guard lock(mutex_);
    ++counts_[name];
  }
  std::map<std::string, unsigned> getDelayedSoundPacketCounts() override {
    std::lock_guard lock(mutex_);
    return counts_;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, unsigned> counts_;
};

// The first stream of the process plays at once; a stream that starts later begins behind as
// much silence as the first has played, up to the start-up buffer; and a live stream that was
// quiet for longer than that buffer starts again behind a buffer of silence. The arrival
// statistics count the gaps.
TEST_F(StreamHandlerTest, LiveAudioStartsBehindSilenceExceptForTheFirstStream) {
  auto firstRecord = std::make_shared<CPacketRecordingPlayer::TRecord>();
  auto laterRecord = std::make_shared<CPacketRecordingPlayer::TRecord>();
  std::atomic<int> players{0};
  TAudioServiceFactories factories;
  factories.player = [&](unsigned, unsigned, unsigned, bool) -> std::unique_ptr<IAudioPlayer> {
    return std::make_unique<CPacketRecordingPlayer>(players++ == 0 ? firstRecord : laterRecord);
  };
  setAudioServiceFactories(factories);
  const auto audio = nellyToneMessages(3);
  ASSERT_TRUE(command(R"({"method": "play", "streamName": "first", "live": true})"));
  auto deliver = [&](CNetStreamHandler& to, int index, int timestamp) {
    to.onMessage(nullptr, TStreamTime(timestamp), EMessageType::kMessageType_Audio,
                 audio[static_cast<size_t>(index)]->CreateView(0, IByteBuffer::kToEnd));
  };
  deliver(*stream, 0, 0);
  // Gaps are measured from the first packet that arrived after the stream's first moment.
  letPass(5ms);
  deliver(*stream, 1, 23);
  auto first = waitForPackets(*firstRecord, 2);
  ASSERT_EQ(first.size(), 2u);
  EXPECT_FALSE(first[0].silent) << "the first stream plays at once";
  EXPECT_FALSE(first[1].silent);

  constexpr auto kBuffer = CStreamHandlerBase::kInitialBufferDuration;
  letPass(kBuffer + 100ms);
  auto later = std::make_shared<CNetStreamHandler>("ns2", &connection, connectionHandler.get(), false);
  ASSERT_TRUE(later->init());
  ASSERT_TRUE(later->handleCommand(ParseJson(R"({"method": "play", "streamName": "later", "live": true})")));
  deliver(*later, 0, 40);
  const auto started = waitForPackets(*laterRecord, 2);
  ASSERT_EQ(started.size(), 2u);
  EXPECT_TRUE(started[0].silent);
  EXPECT_EQ(started[0].duration, kBuffer) << "capped at the start-up buffer";
  EXPECT_EQ(started[0].timestamp + started[0].duration, started[1].timestamp);
  EXPECT_FALSE(started[1].silent);

  // The first stream's next packet comes after a gap longer than the buffer.
  deliver(*stream, 2, 46);
  first = waitForPackets(*firstRecord, 4);
  ASSERT_EQ(first.size(), 4u);
  EXPECT_TRUE(first[2].silent);
  EXPECT_EQ(first[2].duration, kBuffer);
  EXPECT_EQ(first[2].timestamp + kBuffer, first[3].timestamp - kBuffer) << "the silence ends a buffer before the packet";
  EXPECT_FALSE(first[3].silent);

  // The statistics are counted once the packet has gone to the player.
  ASSERT_TRUE(quenth::testpeers::PollUntil([&] { return stream->getAudioPacketTimes().back().second == 46ms; }, 30s));
  const auto [localGaps, timestampGaps] = stream->getAudioPacketTimeMaps();
  const auto capped = kBuffer + 1ms;
  EXPECT_EQ(localGaps.count(capped), 1u);
  EXPECT_EQ(timestampGaps.count(23ms), 1u);
  const auto times = stream->getAudioPacketTimes();
  ASSERT_EQ(times.size(), CStreamHandlerBase::kPacketTimeLogSize);
  EXPECT_EQ(times.back().second, 46ms) << "the latest packet last";
  EXPECT_EQ(times.back().first, first[3].timestamp);
  EXPECT_EQ(times[times.size() - 2].second, 23ms);
  EXPECT_EQ(times[times.size() - 3].second, 0ms);
  later->close();
  later.reset();
  stream->close();
  stream.reset();
  setAudioServiceFactories({});
}

// Live audio that waited in the queue for a second or more is counted for the speaker manager's
// statistics, by stream name.
TEST_F(StreamHandlerTest, AudioDelayedInTheQueueIsCountedByStreamName) {
  auto speakers = std::make_shared<CDelayCountingSpeakers>();
  auto record = std::make_shared<CPacketRecordingPlayer::TRecord>();
  TAudioServiceFactories factories;
  factories.player = [record](unsigned, unsigned, unsigned, bool) -> std::unique_ptr<IAudioPlayer> {
    return std::make_unique<CPacketRecordingPlayer>(record);
  };
  factories.speakerManager = [speakers] { return speakers; };
  setAudioServiceFactories(factories);
  const auto audio = nellyToneMessages(2);
  ASSERT_TRUE(command(R"({"method": "play", "streamName": "slow", "live": true})"));
  stream->pauseStream(true);
  for (int i = 0; i < 2; ++i) {
    stream->onMessage(nullptr, TStreamTime(i * 23), EMessageType::kMessageType_Audio,
                      audio[static_cast<size_t>(i)]->CreateView(0, IByteBuffer::kToEnd));
  }
  letPass(1100ms);
  stream->pauseStream(false);
  waitForPackets(*record, 2);
  EXPECT_EQ(speakers->getDelayedSoundPacketCounts(), (std::map<std::string, unsigned>{{"slow", 2}}));
  stream->close();
  stream.reset();
  setAudioServiceFactories({});
}

// A recorded stream whose audio goes back in time starts its timeline again: what was queued
// is dropped and the reset is logged.
TEST_F(StreamHandlerTest, RecordedAudioGoingBackStartsTheTimelineAgain) {
  ASSERT_TRUE(command(R"({"method": "play", "streamName": "rec", "live": false})"));
  stream->pauseStream(true);
  const auto audio = nellyToneMessages(1);
  const auto mark = CLogCapture::mark();
  for (int timestamp : {1000, 1023, 1046, 5}) {
    stream->onMessage(nullptr, TStreamTime(timestamp), EMessageType::kMessageType_Audio,
                      audio[0]->CreateView(0, IByteBuffer::kToEnd));
  }
  EXPECT_EQ(stream->getBufferedAvCount().first, 1u) << "only the message after the reset waits";
  EXPECT_NE(CLogCapture::textSince(mark).find("Reset Player timeline for stream id rec, timestamp: 5 "),
            std::string::npos);
  stream->close();
  stream.reset();
}

}  // namespace
