// The page's streams through nginx with its RTMP module: the synthetic camera, encoded to VP6 by
// the camera's own path, is published on one page connection and played back on a second; the
// played frames carry the camera's frame counter in order and its colours in their places.
#include "bridge/IConnectionHandler.h"
#include "bridge/RtmpConnectionHandler.h"
#include "bridge/StreamHandlerBase.h"

#include "LogCapture.h"
#include "audio_base/testing/Tones.h"
#include "bridge_media/AudioPacket.h"
#include "media/testing/AudioServiceStubs.h"
#include "media/AudioServices.h"
#include "NellyTone.h"
#include "RoadTestHelpers.h"
#include "app_base/ProcessClock.h"
#include "avcapture/SyntheticCamera.h"
#include "avcapture/TestPattern.h"
#include "avcapture/testing/PatternReader.h"
#include "bridge/testing/RecordingMeetingConn.h"
#include "media_camera/Camera.h"
#include "testpeers/nginxrtmpserver.h"
#include "testpeers/peerstatus.h"
#include "testpeers/runprogram.h"
#include "testpeers/waitfor.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <functional>
#include <fstream>
#include <algorithm>
#include <limits>
#include <cmath>
#include <thread>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>

namespace {

using quenth::testpeers::NginxRtmpServer;
using roadtest::ParseJson;
using Page = CRecordingMeetingConn;

[[maybe_unused]] auto* const g_environment = ::testing::AddGlobalTestEnvironment(new CLogCapture);

// The camera's payloads go to the publishing page's stream, as the camera extension passes them.
class CForwardingCameraHandler : public ICameraOutHandler {
 public:
  explicit CForwardingCameraHandler(CRtmpConnectionHandler* connection) : connection_(connection) {}
  void cancelPendingCallbacks(int) override {}
  bool handleRawBitmap(int, CSize, TCameraPageBuffer) override { return true; }
  bool handleRawFrame(CSize, std::pair<std::byte*, size_t>) override { return true; }
  bool sendDataToNetStream(const std::string& streamId, const CBuffer<std::byte>& data,
                           std::chrono::milliseconds timestamp) override {
    return connection_->sendVideoDataToStream(streamId, data, timestamp);
  }

 private:
  CRtmpConnectionHandler* const connection_;
};

// The playback device: keeps the 16-bit samples it is given and its format.
class CRecordingPlayer : public CAudioPlayerStub {
 public:
  struct TRecord {
    std::mutex mutex;
    unsigned rate = 0;
    std::vector<int16_t> samples;
  };
  CRecordingPlayer(unsigned rate, std::shared_ptr<TRecord> record) : record_(std::move(record)) {
    std::lock_guard lock(record_->mutex);
    record_->rate = rate;
  }
  bool consumeAudioPacket(std::chrono::milliseconds, const IAudioPacket* packet) override {
    std::lock_guard lock(record_->mutex);
    // The rate the decoder produced: players convert each packet from its own rate.
    record_->rate = packet->rate();
    const auto* samples = reinterpret_cast<const int16_t*>(packet->audioData());
    record_->samples.insert(record_->samples.end(), samples, samples + packet->size() / 2);
    return true;
  }

 private:
  std::shared_ptr<TRecord> record_;
};

Page::Match streamStatus(const std::string& nsId, const std::string& code) {
  return [nsId, code](const Json::Value& event) {
    return event["type"] == "NsSync" && event["method"] == "onStatus" && event["nsId"] == nsId &&
           event["status"]["code"] == code;
  };
}

struct TRgb {
  int r, g, b;
};

TRgb rgbaAt(const Page::VideoFrame& frame, int x, int y) {
  const std::byte* p = frame.pixels.data() + (static_cast<size_t>(y) * static_cast<size_t>(frame.size.cx) + x) * 4;
  return {std::to_integer<int>(p[0]), std::to_integer<int>(p[1]), std::to_integer<int>(p[2])};
}

// A new stream of the connection plays the stream `name`, live or recorded, once the server has
// said so.
::testing::AssertionResult playStream(IConnectionHandler& handler, Page& page, NginxRtmpServer& server,
                                      const std::string& nsId, const std::string& name, bool live) {
  if (!handler.handleCommand(ParseJson(R"({"type": "NCFunc", "method": "createNetStream", "nsId": ")" + nsId + R"("})")) ||
      !page.waitForEvent(streamStatus(nsId, "Success"))) {
    return ::testing::AssertionFailure() << "no stream " << nsId << server.CollectLogs();
  }
  if (!handler.handleCommand(ParseJson(R"({"type": "NSFunc", "nsId": ")" + nsId + R"(", "method": "play", "live": )" +
                                       (live ? "true" : "false") + R"(, "streamName": ")" + name + R"("})")) ||
      !page.waitForEvent(streamStatus(nsId, "NetStream.Play.Start"))) {
    return ::testing::AssertionFailure() << nsId << " does not play " << name << server.CollectLogs();
  }
  return ::testing::AssertionSuccess();
}

class StreamRoadNginxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    quenth::testpeers::NginxRtmpOptions options;
    options.applications[0].record = "all";
    server = std::make_unique<NginxRtmpServer>(options);
    QUENTH_START_PEER(server->Start());
    publisher = IConnectionHandler::createConnectionHandler(kConnectionType_Rtmp, &publishingPage);
    player = IConnectionHandler::createConnectionHandler(kConnectionType_Rtmp, &playingPage);
    avcapture::ICaptureDevices::setSystemForTests(std::make_shared<avcapture::CSyntheticCameraDevices>());
  }
  void TearDown() override {
    avcapture::ICaptureDevices::setSystemForTests(nullptr);
    publisher.reset();
    player.reset();
    server.reset();
  }
  void connect(IConnectionHandler& handler, Page& page) {
    ASSERT_TRUE(handler.handleCommand(
        ParseJson(R"({"type": "NCFunc", "method": "connect", "url": ")" + server->Url("live") + R"(", "params": {}})")));
    ASSERT_TRUE(page.waitForEvent(Page::connectionStatus("NetConnection.Connect.Success"))) << server->CollectLogs();
  }

  // Players from now on record what they are given.
  static std::shared_ptr<CRecordingPlayer::TRecord> recordPlayedAudio() {
    auto record = std::make_shared<CRecordingPlayer::TRecord>();
    TAudioServiceFactories factories;
    factories.player = [record](unsigned rate, unsigned, unsigned, bool) -> std::unique_ptr<IAudioPlayer> {
      return std::make_unique<CRecordingPlayer>(rate, record);
    };
    setAudioServiceFactories(factories);
    return record;
  }
  void playLive(const std::string& nsId, const std::string& name) {
    ASSERT_TRUE(playStream(*player, playingPage, *server, nsId, name, true));
  }

  std::unique_ptr<NginxRtmpServer> server;
  Page publishingPage;
  Page playingPage;
  std::unique_ptr<IConnectionHandler> publisher;
  std::unique_ptr<IConnectionHandler> player;
};

// The synthetic camera's picture for a frame number as 8-bit RGB, converted from its packed
// 4:2:2 by the studio-range BT.601 formulas.
std::vector<int> patternRgb(uint32_t frameNumber, int width, int height) {
  std::vector<uint8_t> packed(static_cast<size_t>(width) * 2 * static_cast<size_t>(height));
  avcapture::TTestPattern::draw(packed.data(), static_cast<size_t>(width) * 2, width, height, frameNumber);
  std::vector<int> rgb;
  rgb.reserve(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
  auto clamp = [](double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 255.0))); };
  for (size_t at = 0; at + 4 <= packed.size(); at += 4) {
    const double cb = packed[at] - 128.0;
    const double cr = packed[at + 2] - 128.0;
    for (const uint8_t luma : {packed[at + 1], packed[at + 3]}) {
      const double y = 1.164 * (luma - 16.0);
      rgb.push_back(clamp(y + 1.596 * cr));
      rgb.push_back(clamp(y - 0.813 * cr - 0.391 * cb));
      rgb.push_back(clamp(y + 2.018 * cb));
    }
  }
  return rgb;
}

double psnrAgainstPattern(const Page::VideoFrame& frame, uint32_t frameNumber) {
  const auto reference = patternRgb(frameNumber, static_cast<int>(frame.size.cx), static_cast<int>(frame.size.cy));
  double squared = 0;
  for (size_t pixel = 0; pixel < reference.size() / 3; ++pixel) {
    for (size_t c = 0; c < 3; ++c) {
      const double d = std::to_integer<int>(frame.pixels[pixel * 4 + c]) - reference[pixel * 3 + c];
      squared += d * d;
    }
  }
  if (squared == 0) return std::numeric_limits<double>::infinity();
  return 10 * std::log10(255.0 * 255.0 / (squared / static_cast<double>(reference.size())));
}

class CameraRoadNginxTest : public StreamRoadNginxTest, public ::testing::WithParamInterface<CSize> {};

INSTANTIATE_TEST_SUITE_P(Widths, CameraRoadNginxTest, ::testing::Values(CSize(640, 480), CSize(1366, 768)),
                         [](const auto& info) { return std::to_string(info.param.cx); });

// The synthetic camera as VP6 and a tone as Nellymoser, published on one connection and played
// on another: frames arrive in order and look like the camera's picture (a camera asked for 1366
// pixels captures a width of whole macroblocks, 1360), and nginx's recording of the stream is
// read by FFmpeg.
TEST_P(CameraRoadNginxTest, CameraAndMicrophonePublishedOnOneConnectionPlayOnAnother) {
  const CSize sourceSize = GetParam();
  constexpr long kMacroblock = 16;
  const CSize cameraSize(sourceSize.cx - sourceSize.cx % kMacroblock, sourceSize.cy);
  const int width = static_cast<int>(cameraSize.cx);
  connect(*publisher, publishingPage);
  connect(*player, playingPage);
  ASSERT_TRUE(publisher->handleCommand(ParseJson(R"({"type": "NCFunc", "method": "createNetStream", "nsId": "pub"})")));
  EXPECT_FALSE(publisher->handleCommand(ParseJson(R"({"type": "NCFunc", "method": "createNetStream", "nsId": "pub"})")))
      << "an id in use";
  // The server's answer to the creation binds the stream.
  ASSERT_TRUE(publishingPage.waitForEvent(streamStatus("pub", "Success"))) << server->CollectLogs();
  EXPECT_FALSE(publisher->handleCommand(
      ParseJson(R"({"type": "NSFunc", "nsId": "pub", "method": "publish", "streamName": ""})")));
  ASSERT_TRUE(publisher->handleCommand(
      ParseJson(R"({"type": "NSFunc", "nsId": "pub", "method": "publish", "streamName": "cam"})")));
  ASSERT_TRUE(publishingPage.waitForEvent(streamStatus("pub", "NetStream.Publish.Start"))) << server->CollectLogs();

  auto* rtmp = dynamic_cast<CRtmpConnectionHandler*>(publisher.get());
  ASSERT_NE(rtmp, nullptr);
  CForwardingCameraHandler forward(rtmp);
  CCamera camera(1, L"Synthetic", avcapture::CSyntheticCameraDevices::kUniqueId, false);
  camera.setOutputHandler(&forward);
  camera.initialize(sourceSize, 30);
  ASSERT_TRUE(camera.start());
  constexpr int kKeyFrameInterval = 10;
  camera.setCompressorParameters(kVideoVp6, 614400, kKeyFrameInterval, 100);
  camera.setTargetStreamId("pub");

  ASSERT_TRUE(player->handleCommand(ParseJson(R"({"type": "NCFunc", "method": "createNetStream", "nsId": "play"})")));
  ASSERT_TRUE(playingPage.waitForEvent(streamStatus("play", "Success"))) << server->CollectLogs();
  ASSERT_TRUE(player->handleCommand(
      ParseJson(R"({"type": "NSFunc", "nsId": "play", "method": "play", "streamName": "cam", "live": true})")));
  ASSERT_TRUE(playingPage.waitForEvent(streamStatus("play", "NetStream.Play.Start"))) << server->CollectLogs();
  // A second of the tone beside the pictures, stamped on the process clock as the camera's are.
  constexpr std::chrono::milliseconds kNellyPacket{23};  // 512 samples at 22050 Hz
  const std::chrono::milliseconds audioStart(GetProcessTime());
  const auto tone = nellyToneMessages(44);
  for (size_t i = 0; i < tone.size(); ++i) {
    std::vector<std::byte> bytes(tone[i]->Size());
    tone[i]->CopyTo(bytes.data(), static_cast<unsigned>(bytes.size()));
    CBuffer<std::byte> message(0);
    message.append(bytes.data(), bytes.size());
    ASSERT_TRUE(rtmp->sendAudioDataToStream("pub", message, audioStart + kNellyPacket * static_cast<long>(i)));
  }
  constexpr size_t kFrames = 20;
  ASSERT_TRUE(playingPage.waitForVideoFrames(kFrames, std::chrono::seconds(60))) << server->CollectLogs();
  camera.stop();

  const auto frames = playingPage.videoFrames();
  std::optional<uint32_t> previous;
  for (const auto& frame : frames) {
    EXPECT_EQ(frame.streamId, "play");
    ASSERT_EQ(frame.size, cameraSize);
    ASSERT_EQ(frame.pixels.size(), static_cast<size_t>(width) * static_cast<size_t>(cameraSize.cy) * 4);
    const auto counter = avcapture::readFrameCounter(frame.pixels.data(), static_cast<size_t>(width) * 4, width);
    ASSERT_TRUE(counter);
    if (previous) EXPECT_GT(*counter, *previous) << "frames in order";
    previous = counter;
  }
  // Yellow in the second bar, red in the sixth: red and blue in their places, rows not sheared,
  // and the whole picture close to the camera's own.
  const auto& last = frames.back();
  EXPECT_GT(psnrAgainstPattern(last, *previous), 30.0);
  const int height = static_cast<int>(cameraSize.cy);
  for (int y : {height / 5, height * 3 / 5, height - 10}) {
    const TRgb yellow = rgbaAt(last, width * 3 / 16, y);
    const TRgb red = rgbaAt(last, width * 11 / 16, y);
    EXPECT_GT(yellow.r, 200);
    EXPECT_GT(yellow.g, 200);
    EXPECT_LT(yellow.b, 60);
    EXPECT_GT(red.r, 200);
    EXPECT_LT(red.g, 60);
    EXPECT_LT(red.b, 60);
  }

  // The publisher's stop ends nginx's recording of the stream, which FFmpeg reads as VP6 once
  // nginx has closed it.
  EXPECT_TRUE(publisher->handleCommand(ParseJson(R"({"type": "NSFunc", "nsId": "pub", "method": "stop"})")));
  const auto recording = server->MediaDirectory("live") / "cam.flv";
  const auto probe = quenth::testpeers::WaitForEntries(
      [&] {
        auto result = quenth::testpeers::RunProgram({"/usr/bin/ffprobe", "-v", "error", "-select_streams", "v:0",
                                                      "-show_entries", "stream=codec_name", "-of", "csv=p=0",
                                                      recording.string()},
                                                     std::chrono::seconds(30));
        return result.output.find("vp6f") != std::string::npos ? result.output : std::string();
      },
      1, std::chrono::seconds(20));
  EXPECT_NE(probe.find("vp6f"), std::string::npos) << server->CollectLogs();
  const auto audioProbe = quenth::testpeers::RunProgram({"/usr/bin/ffprobe", "-v", "error", "-select_streams", "a:0",
                                                         "-show_entries", "stream=codec_name", "-of", "csv=p=0",
                                                         recording.string()},
                                                        std::chrono::seconds(30));
  EXPECT_NE(audioProbe.output.find("nellymoser"), std::string::npos) << audioProbe.Describe();
  // Decoded with the recording's own millisecond time base: FFmpeg's default output time base of
  // one tick per guessed frame would fold frames 34 ms apart onto one tick.
  // nginx may still be writing the recording's last packet when the stream is already probed: the
  // decode is read again until the file is whole (a damaged file stays damaged and fails below).
  quenth::testpeers::ProgramResult decode;
  quenth::testpeers::WaitForEntries(
      [&] {
        decode = quenth::testpeers::RunProgram({"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-i",
                                                recording.string(), "-fps_mode", "passthrough", "-enc_time_base",
                                                "-1", "-f", "null", "-"},
                                               std::chrono::seconds(60));
        return decode.exit_code == 0 && decode.errors.empty() ? std::string("whole") : std::string();
      },
      1, std::chrono::seconds(20));
  EXPECT_EQ(decode.exit_code, 0) << decode.Describe();
  EXPECT_EQ(decode.errors, "") << decode.Describe();
  const auto packets = quenth::testpeers::RunProgram({"/usr/bin/ffprobe", "-v", "error", "-select_streams", "v:0",
                                                      "-show_entries", "packet=dts", "-of", "csv=p=0",
                                                      recording.string()},
                                                     std::chrono::seconds(30));
  std::istringstream dtsLines(packets.output);
  std::optional<long> previousDts;
  size_t recorded = 0;
  for (std::string line; std::getline(dtsLines, line);) {
    if (line.empty()) continue;
    const long dts = std::stol(line);
    if (previousDts) EXPECT_GT(dts, *previousDts) << "recorded timestamps increase";
    previousDts = dts;
    ++recorded;
  }
  EXPECT_GE(recorded, kFrames) << packets.Describe();

  EXPECT_TRUE(player->handleCommand(ParseJson(R"({"type": "NSFunc", "nsId": "play", "method": "stop"})")));
  EXPECT_FALSE(player->handleCommand(ParseJson(R"({"type": "NSFunc", "nsId": "play", "method": "Stop"})")));
  EXPECT_TRUE(player->handleCommand(ParseJson(R"({"type": "NCFunc", "method": "destroyNetStream", "nsId": "play"})")));
  EXPECT_FALSE(player->handleCommand(ParseJson(R"({"type": "NCFunc", "method": "destroyNetStream", "nsId": "play"})")));
  EXPECT_FALSE(player->handleCommand(ParseJson(R"({"type": "NSFunc", "nsId": "play", "method": "stop"})")));
}

// FFmpeg publishes its test picture as Sorenson Spark with a 1 kHz tone as Nellymoser; the page
// plays the picture through our decoder and the tone on the playback device.
TEST_F(StreamRoadNginxTest, SorensonSparkAndNellymoserPublishedByFfmpegPlay) {
  const auto record = recordPlayedAudio();
  connect(*player, playingPage);
  playLive("ff", "ffmpeg");
  quenth::testpeers::ProgramResult published;
  std::thread ffmpeg([&] {
    published = quenth::testpeers::RunProgram(
        {"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-re", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=15",
         "-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=22050", "-t", "4", "-c:v", "flv", "-g", "15", "-c:a",
         "nellymoser", "-f", "flv", server->Url("live", "ffmpeg")},
        std::chrono::seconds(60));
  });
  const bool played = playingPage.waitForVideoFrames(10, std::chrono::seconds(30));
  ffmpeg.join();
  ASSERT_TRUE(played) << published.Describe() << server->CollectLogs();
  EXPECT_EQ(published.exit_code, 0) << published.Describe();
  // The stream's statistics: the tone's activity level and its packets' arrival gaps.
  const auto levels = player->audioActivityLevels();
  ASSERT_EQ(levels.count("ff"), 1u);
  EXPECT_GT(levels.at("ff"), 0u);
  const auto gaps = player->getStreamAudioPacketTimeMaps();
  ASSERT_EQ(gaps.count("ff"), 1u);
  EXPECT_FALSE(gaps.at("ff").first.empty());
  EXPECT_FALSE(gaps.at("ff").second.empty());
  EXPECT_EQ(player->getStreamAudioPacketTimes().at("ff").size(), CStreamHandlerBase::kPacketTimeLogSize);
  for (const auto& frame : playingPage.videoFrames()) {
    ASSERT_EQ(frame.size, CSize(320, 240));
    // The test picture is colourful: its pixels are far from one colour.
    long lowest = 255, highest = 0;
    for (size_t i = 0; i < frame.pixels.size(); i += 4) {
      lowest = std::min<long>(lowest, std::to_integer<long>(frame.pixels[i]));
      highest = std::max<long>(highest, std::to_integer<long>(frame.pixels[i]));
    }
    EXPECT_GT(highest - lowest, 150);
  }
  player.reset();
  setAudioServiceFactories({});
  std::lock_guard lock(record->mutex);
  EXPECT_EQ(record->rate, 22050u);
  ASSERT_GT(record->samples.size(), 22050u / 2) << "half a second of the tone at least";
  const auto samples = audio_testing::toDouble(record->samples);
  EXPECT_NEAR(audio_testing::strongestFrequency(samples, 22050, 200, 4000, 10), 1000, 20);
}

// The mean squared difference of two RGBA pictures of one size as PSNR in dB (colour channels
// only); infinity when they are equal.
double psnr(const std::byte* a, const std::byte* b, size_t bytes) {
  double squared = 0;
  size_t samples = 0;
  for (size_t i = 0; i < bytes; ++i) {
    if (i % 4 == 3) continue;
    const double d = std::to_integer<int>(a[i]) - std::to_integer<int>(b[i]);
    squared += d * d;
    ++samples;
  }
  if (squared == 0) return std::numeric_limits<double>::infinity();
  return 10 * std::log10(255.0 * 255.0 / (squared / static_cast<double>(samples)));
}

// FFmpeg publishes its test picture as Sorenson Spark with a tone as MP3 at 44.1 kHz: each
// frame the page gets is, up to rounding, one of the frames FFmpeg itself decodes from nginx's
// recording of the stream, and the tone comes out of our MP3 decoder at its frequency.
TEST_F(StreamRoadNginxTest, FramesEqualFfmpegsOwnDecodeAndMp3PlaysItsTone) {
  const auto record = recordPlayedAudio();
  connect(*player, playingPage);
  playLive("mp3", "ffmp3");
  const auto published = quenth::testpeers::RunProgram(
      {"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-re", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=15",
       "-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=44100", "-t", "3", "-c:v", "flv", "-g", "15", "-c:a",
       "libmp3lame", "-ar", "44100", "-f", "flv", server->Url("live", "ffmp3")},
      std::chrono::seconds(60));
  ASSERT_EQ(published.exit_code, 0) << published.Describe();
  ASSERT_TRUE(playingPage.waitForVideoFrames(10, std::chrono::seconds(30))) << server->CollectLogs();
  player.reset();
  setAudioServiceFactories({});

  const auto recording = server->MediaDirectory("live") / "ffmp3.flv";
  const auto decoded = quenth::testpeers::RunProgram({"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-i",
                                                      recording.string(), "-an", "-sws_flags", "bilinear+accurate_rnd",
                                                      "-f", "rawvideo", "-pix_fmt", "rgba",
                                                      "-fps_mode", "passthrough", "-"},
                                                     std::chrono::seconds(60));
  ASSERT_EQ(decoded.exit_code, 0) << decoded.Describe();
  constexpr size_t kFrameBytes = 320 * 240 * 4;
  ASSERT_GE(decoded.output.size() / kFrameBytes, 10u);
  const auto* ffmpegFrames = reinterpret_cast<const std::byte*>(decoded.output.data());
  for (const auto& frame : playingPage.videoFrames()) {
    ASSERT_EQ(frame.pixels.size(), kFrameBytes);
    double best = 0;
    for (size_t at = 0; at + kFrameBytes <= decoded.output.size(); at += kFrameBytes) {
      best = std::max(best, psnr(frame.pixels.data(), ffmpegFrames + at, kFrameBytes));
    }
    // FFmpeg converts with the same filter as our decoder; what remains is its rounding.
    EXPECT_GT(best, 45.0) << "a frame FFmpeg does not decode";

  }

  std::lock_guard lock(record->mutex);
  EXPECT_EQ(record->rate, 44100u);
  ASSERT_GT(record->samples.size(), 44100u / 2) << "half a second of the tone at least";
  const auto samples = audio_testing::toDouble(record->samples);
  EXPECT_NEAR(audio_testing::strongestFrequency(samples, 44100, 200, 4000, 10), 1000, 20);
}

// The server's refusals reach the page as the stream's status events: a name published twice,
// a recording that is not there.
TEST_F(StreamRoadNginxTest, RefusalsReachThePageAsStreamStatus) {
  server.reset();
  quenth::testpeers::NginxRtmpOptions options;
  options.applications.emplace_back("vod", false);
  options.applications.back().play = true;
  server = std::make_unique<NginxRtmpServer>(options);
  QUENTH_START_PEER(server->Start());
  connect(*publisher, publishingPage);
  connect(*player, playingPage);
  // The second publish of one name is refused: the first must hold the name before the second
  // asks, or the two connections race for it.
  for (auto* side : {publisher.get(), player.get()}) {
    auto& page = side == publisher.get() ? publishingPage : playingPage;
    ASSERT_TRUE(side->handleCommand(ParseJson(R"({"type": "NCFunc", "method": "createNetStream", "nsId": "s"})")));
    ASSERT_TRUE(page.waitForEvent(streamStatus("s", "Success"))) << server->CollectLogs();
    ASSERT_TRUE(side->handleCommand(ParseJson(R"({"type": "NSFunc", "nsId": "s", "method": "publish", "streamName": "twice"})")));
    if (side == publisher.get())
      ASSERT_TRUE(publishingPage.waitForEvent(streamStatus("s", "NetStream.Publish.Start"))) << server->CollectLogs();
  }
  EXPECT_TRUE(playingPage.waitForEvent(streamStatus("s", "NetStream.Publish.BadName"))) << server->CollectLogs();

  auto vod = IConnectionHandler::createConnectionHandler(kConnectionType_Rtmp, &playingPage);
  playingPage.clear();
  ASSERT_TRUE(vod->handleCommand(
      ParseJson(R"({"type": "NCFunc", "method": "connect", "url": ")" + server->Url("vod") + R"(", "params": {}})")));
  ASSERT_TRUE(playingPage.waitForEvent(Page::connectionStatus("NetConnection.Connect.Success"))) << server->CollectLogs();
  ASSERT_TRUE(vod->handleCommand(ParseJson(R"({"type": "NCFunc", "method": "createNetStream", "nsId": "v"})")));
  ASSERT_TRUE(playingPage.waitForEvent(streamStatus("v", "Success"))) << server->CollectLogs();
  ASSERT_TRUE(vod->handleCommand(
      ParseJson(R"({"type": "NSFunc", "nsId": "v", "method": "play", "streamName": "missing.flv", "live": false})")));
  EXPECT_TRUE(playingPage.waitForEvent(streamStatus("v", "NetStream.Play.StreamNotFound"))) << server->CollectLogs();
}

}  // namespace

namespace {

// An FLV file's tags with their timestamps changed by `shift`, for recordings whose time goes
// back. The file is FFmpeg's, so its framing is trusted; only the timestamp bytes change.
void shiftFlvTimestamps(const std::filesystem::path& from, const std::filesystem::path& to,
                        const std::function<uint32_t(uint32_t)>& shift) {
  std::ifstream in(from, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  constexpr size_t kFileHeader = 9 + 4;  // the header and the first previous-tag size
  constexpr size_t kTagHeader = 11;
  auto byte = [&](size_t at) { return static_cast<uint32_t>(static_cast<unsigned char>(bytes[at])); };
  for (size_t at = kFileHeader; at + kTagHeader <= bytes.size();) {
    const uint32_t size = byte(at + 1) << 16 | byte(at + 2) << 8 | byte(at + 3);
    const uint32_t timestamp = byte(at + 7) << 24 | byte(at + 4) << 16 | byte(at + 5) << 8 | byte(at + 6);
    const uint32_t shifted = shift(timestamp);
    bytes[at + 4] = static_cast<char>(shifted >> 16);
    bytes[at + 5] = static_cast<char>(shifted >> 8);
    bytes[at + 6] = static_cast<char>(shifted);
    bytes[at + 7] = static_cast<char>(shifted >> 24);
    at += kTagHeader + size + 4;
  }
  std::ofstream(to, std::ios::binary) << bytes;
}

class RecordedStreamNginxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    quenth::testpeers::NginxRtmpOptions options;
    options.applications = {quenth::testpeers::RtmpApplication("vod", false)};
    options.applications[0].play = true;
    server = std::make_unique<NginxRtmpServer>(options);
    QUENTH_START_PEER(server->Start());
    const auto media = server->MediaDirectory("vod");
    std::filesystem::create_directories(media);
    const auto made = quenth::testpeers::RunProgram(
        {"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=15", "-t",
         "4", "-c:v", "flv", "-g", "15", "-an", "-y", (media / "rec.flv").string()},
        std::chrono::seconds(60));
    ASSERT_EQ(made.exit_code, 0) << made.Describe();
    player = IConnectionHandler::createConnectionHandler(kConnectionType_Rtmp, &page);
    ASSERT_TRUE(player->handleCommand(
        ParseJson(R"({"type": "NCFunc", "method": "connect", "url": ")" + server->Url("vod") + R"(", "params": {}})")));
    ASSERT_TRUE(page.waitForEvent(Page::connectionStatus("NetConnection.Connect.Success"))) << server->CollectLogs();
  }
  void TearDown() override {
    player.reset();
    server.reset();
  }
  void play(const std::string& nsId, const std::string& name) {
    ASSERT_TRUE(playStream(*player, page, *server, nsId, name, false));
  }

  std::unique_ptr<NginxRtmpServer> server;
  Page page;
  std::unique_ptr<IConnectionHandler> player;
};

// A recorded stream paused and resumed: the server confirms both, and frames keep coming after
// the resume at the recording's pace.
TEST_F(RecordedStreamNginxTest, PauseAndResumeAreConfirmedAndPlayingGoesOn) {
  play("rec", "rec.flv");
  ASSERT_TRUE(page.waitForVideoFrames(5, std::chrono::seconds(30))) << server->CollectLogs();
  ASSERT_TRUE(player->handleCommand(ParseJson(R"({"type": "NSFunc", "nsId": "rec", "method": "pause", "pause": true})")));
  ASSERT_TRUE(page.waitForEvent(streamStatus("rec", "NetStream.Pause.Notify"))) << server->CollectLogs();
  const size_t paused = page.videoFrames().size();
  ASSERT_TRUE(
      player->handleCommand(ParseJson(R"({"type": "NSFunc", "nsId": "rec", "method": "pause", "pause": false})")));
  ASSERT_TRUE(page.waitForEvent(streamStatus("rec", "NetStream.Unpause.Notify"))) << server->CollectLogs();
  ASSERT_TRUE(page.waitForVideoFrames(paused + 10, std::chrono::seconds(30))) << server->CollectLogs();
  EXPECT_GE(page.videoFrames().size(), paused + 10);
}

// A recording whose timestamps go back half way: the stream starts its timeline again, logs it
// and goes on showing frames.
TEST_F(RecordedStreamNginxTest, ARecordingGoingBackInTimeRestartsTheTimeline) {
  const auto media = server->MediaDirectory("vod");
  constexpr uint32_t kJumpAt = 2000;
  constexpr uint32_t kJumpBack = 1500;
  shiftFlvTimestamps(media / "rec.flv", media / "back.flv",
                     [](uint32_t timestamp) { return timestamp >= kJumpAt ? timestamp - kJumpBack : timestamp; });
  const auto mark = CLogCapture::mark();
  play("back", "back.flv");
  ASSERT_TRUE(page.waitForEvent(streamStatus("back", "NetStream.Play.Stop"), 0, std::chrono::seconds(60)))
      << server->CollectLogs();
  // nginx sends a recording ahead of its time: what was queued before the jump may be dropped
  // with the old timeline, but every frame after it is shown.
  ASSERT_TRUE(quenth::testpeers::PollUntil([&] { return page.videoFrames().size() >= 30; }, std::chrono::seconds(30)))
      << page.videoFrames().size() << " frames";
  EXPECT_NE(CLogCapture::textSince(mark).find("Reset Player timeline for stream id back.flv, timestamp: 500 "),
            std::string::npos);
}

}  // namespace
