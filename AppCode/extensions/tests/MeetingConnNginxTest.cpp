// The meeting-connection extension from page scripts against nginx with its RTMP module: a page
// publishes the synthetic camera's VP6 (through the handler's forwarding, as the camera extension
// hands it) and Nellymoser audio (its own sendAudioData), which FFmpeg reads from nginx's
// recording; and a page plays a stream that FFmpeg publishes, its frames reaching the page's
// image handler and its audio decoded.
#include "MeetingConnPage.h"

#include "audio_base/testing/Tones.h"
#include "avcapture/SyntheticCamera.h"
#include "bridge_codecs/AudioEncoder.h"
#include "media_camera/Camera.h"
#include "testpeers/nginxrtmpserver.h"
#include "testpeers/peerstatus.h"
#include "testpeers/runprogram.h"
#include "testpeers/spawnprocess.h"
#include "testpeers/tempdirectory.h"

#include "include/cef_parser.h"

#include <fstream>

namespace {

// The camera extension's path: VP6 from the camera to the handler's forwarding.
class ForwardingCameraHandler : public ICameraOutHandler {
 public:
  explicit ForwardingCameraHandler(CMeetingConnJsExtHandler* handler) : handler_(handler) {}
  void cancelPendingCallbacks(int) override {}
  bool handleRawBitmap(int, CSize, TCameraPageBuffer) override { return true; }
  bool handleRawFrame(CSize, std::pair<std::byte*, size_t>) override { return true; }
  bool sendDataToNetStream(const std::string& streamId, const CBuffer<std::byte>& data,
                           std::chrono::milliseconds timestamp) override {
    return handler_->sendVideoDataToStream(streamId, data, timestamp);
  }

 private:
  CMeetingConnJsExtHandler* const handler_;
};

// Base64 texts of Nellymoser audio message bodies of a 440 Hz tone, as a script array.
std::string nellymoserBlocks(size_t count) {
  auto encoder = IAudioEncoder::createEncoder(kAudioNelly);
  TMicrophoneMode mode;
  mode.rateIndex = 2;
  mode.bitsPerSample = 16;
  EXPECT_TRUE(encoder->init(mode));
  const auto samples = audio_testing::toInt16(audio_testing::tone(440, 44100, 44100, 0.5));
  const auto* bytes = reinterpret_cast<const std::byte*>(samples.data());
  size_t offset = 0;
  size_t made = 0;
  std::string blocks;
  CBuffer<std::byte> output(0);
  while (made < count) {
    // A microphone's worth at a time.
    const size_t chunk = std::min<size_t>(encoder->preferredRawAudioLen(), samples.size() * 2 - offset);
    const size_t used = encoder->encode({bytes + offset, chunk}, output);
    if (used == 0) break;
    offset += used;
    if (output.unread() == 0) continue;
    blocks += (made++ == 0 ? "'" : ",'") + CefBase64Encode(output.data(), output.unread()).ToString() + "'";
  }
  return "[" + blocks + "]";
}

// The page's connection and its one stream (nginx gives every stream of a connection the same
// id, so a connection holds one stream), reported as "<type> <nsId> <code>".
std::string connectingPage(const std::string& url, const std::string& onStream) {
  return R"(
    mc.setDataHandler(function(e) {
      var code = e.status ? e.status.code : '';
      probe.report(e.type + ' ' + (e.nsId || '') + ' ' + code);
      if (e.type === 'NCSink' && code === 'NetConnection.Connect.Success') {
        mc.handleCommand({type: 'NCFunc', method: 'createNetStream', nsId: 's'});
      }
      )" + onStream + R"(
    });
    probe.report('connect ' + mc.handleCommand({type: 'NCFunc', method: 'connect', url: ')" + url + R"(', params: {}}));
  )";
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

class MeetingConnNginxTest : public MeetingConnJsExtHandlerTest {
 protected:
  void SetUp() override {
    quenth::testpeers::NginxRtmpOptions options;
    options.applications[0].record = "all";
    server = std::make_unique<quenth::testpeers::NginxRtmpServer>(options);
    QUENTH_START_PEER(server->Start());
    avcapture::ICaptureDevices::setSystemForTests(std::make_shared<avcapture::CSyntheticCameraDevices>());
  }
  void TearDown() override {
    MeetingConnJsExtHandlerTest::TearDown();
    avcapture::ICaptureDevices::setSystemForTests(nullptr);
    server.reset();
  }
  bool pumpUntil(const std::function<bool()>& done, std::chrono::seconds timeout = std::chrono::seconds(60)) {
    return quenth::testpeers::PollUntil(
        [&] {
          // The page's timers run on the engine's clock, moved on about as real time passes.
          engine->AdvanceClock(kPumpStepMs);
          return done();
        },
        timeout, std::chrono::milliseconds(5));
  }
  static constexpr int64_t kPumpStepMs = 5;
  std::string reports() const { return ::testing::PrintToString(probe->reports()); }

  std::unique_ptr<quenth::testpeers::NginxRtmpServer> server;
};

TEST_F(MeetingConnNginxTest, CameraVideoAndPageAudioArePublished) {
  constexpr size_t kAudioBlocks = 40;
  open("var audio = " + nellymoserBlocks(kAudioBlocks) + ";\n" +
       connectingPage(server->Url("live"), R"(
      if (e.nsId === 's' && code === 'Success') mc.handleCommand({type: 'NSFunc', nsId: 's', method: 'publish', streamName: 'me'});
      if (e.nsId === 's' && code === 'NetStream.Publish.Start') {
        // One block per interval, as a microphone sends them: each with a later time.
        var sent = 0, next = 0;
        var timer = setInterval(function() {
          if (mc.sendAudioData('s', audio[next++])) ++sent;
          if (next === audio.length) { clearInterval(timer); probe.report('audio sent ' + sent); }
        }, 40);
      })"));
  ASSERT_TRUE(reported("connect true"));
  ASSERT_TRUE(pumpUntil([&] { return reported("NsSync s NetStream.Publish.Start"); })) << reports() << server->CollectLogs();

  ForwardingCameraHandler forward(handler.get());
  CCamera camera(1, L"Synthetic", avcapture::CSyntheticCameraDevices::kUniqueId, false);
  camera.setOutputHandler(&forward);
  camera.initialize(CSize(320, 240), 30);
  ASSERT_TRUE(camera.start());
  camera.setCompressorParameters(kVideoVp6, 300000, 10, 100);
  camera.setTargetStreamId("s");
  constexpr uint64_t kFrames = 15;
  ASSERT_TRUE(pumpUntil([&] { return handler->mediaCounts().videoSent >= kFrames; })) << server->CollectLogs();
  ASSERT_TRUE(pumpUntil([&] { return reported("audio sent " + std::to_string(kAudioBlocks)); })) << reports();
  camera.stop();
  EXPECT_EQ(handler->mediaCounts().audioSent, kAudioBlocks);

  // The page's close of its connection ends nginx's recording, which FFmpeg reads.
  engine->RunOnRenderer([&] {
    CefRefPtr<CefV8Value> retval;
    CefString exception;
    handler->Execute("destroyConnection", nullptr, {}, retval, exception);
  });
  EXPECT_FALSE(handler->sendVideoDataToStream("s", CBuffer<std::byte>(4), std::chrono::milliseconds(0)));
  const auto recording = server->MediaDirectory("live") / "me.flv";
  const auto codecs = quenth::testpeers::WaitForEntries(
      [&] {
        auto result = quenth::testpeers::RunProgram({"/usr/bin/ffprobe", "-v", "error", "-show_entries",
                                                      "stream=codec_name", "-of", "csv=p=0", recording.string()},
                                                     std::chrono::seconds(30));
        return result.output.find("vp6f") != std::string::npos && result.output.find("nellymoser") != std::string::npos
                   ? result.output
                   : std::string();
      },
      1, std::chrono::seconds(20));
  EXPECT_NE(codecs.find("vp6f"), std::string::npos) << server->CollectLogs();
  EXPECT_NE(codecs.find("nellymoser"), std::string::npos) << server->CollectLogs();
}

TEST_F(MeetingConnNginxTest, AStreamFFmpegPublishesReachesThePage) {
  quenth::testpeers::TempDirectory folder("meetingconn-ffmpeg");
  std::string error;
  const pid_t ffmpeg = quenth::testpeers::SpawnProcess(
      {"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-re", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=15", "-f",
       "lavfi", "-i", "sine=frequency=440:sample_rate=44100", "-t", "120", "-c:v", "flv", "-c:a", "nellymoser", "-f",
       "flv", server->Url("live", "peer")},
      folder.Path(), {}, folder.Path() / "out.log", folder.Path() / "err.log", &error);
  ASSERT_GT(ffmpeg, 0) << error;
  open(R"(
    mc.setImageHandler(function(list) {
      var f = list[list.length - 1];
      probe.report('frame ' + f.streamId + ' ' + f.cx + 'x' + f.cy + ' ' + f.buffer.byteLength);
    });
  )" + connectingPage(server->Url("live"), R"(
      if (e.nsId === 's' && code === 'Success') mc.handleCommand({type: 'NSFunc', nsId: 's', method: 'play', streamName: 'peer', live: true});
  )"));
  constexpr uint64_t kFrames = 10;
  const bool arrived = pumpUntil([&] {
    const auto counts = handler->mediaCounts();
    return counts.framesDelivered >= kFrames && counts.audioReceived > 0;
  });
  quenth::testpeers::ReapProcessGroup(ffmpeg);
  ASSERT_TRUE(arrived) << handler->mediaCounts().framesDelivered << " frames, " << handler->mediaCounts().audioReceived
                       << " audio packets " << reports() << readFile(folder.Path() / "err.log")
                       << server->CollectLogs();
  EXPECT_TRUE(reported("frame s 160x120 76800"));
}
