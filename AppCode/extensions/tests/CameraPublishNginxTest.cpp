// The camera and the screen published from a page script through nginx with its RTMP module: the
// page opens the meeting connection and the synthetic camera (or shares a display of the scripted
// desktop), publishes VP6 on one stream and it is played back on another; FFmpeg reads nginx's
// recording of what was published.
#include "PageFixture.h"
#include "PlatformScreenShare.h"
#include "RecordingScreenShareHost.h"

#include "extensions/CameraMgrJsExtHandler.h"
#include "extensions/HandlerCaptureRoutes.h"
#include "extensions/MeetingConnJsExtHandler.h"

#include "avcapture/SyntheticCamera.h"
#include "avcapture/testing/PatternReader.h"
#include "bridge/testing/RecordingMeetingConn.h"
#include "desktop/testing/ScriptedDesktop.h"
#include "testpeers/nginxrtmpserver.h"
#include "testpeers/peerstatus.h"
#include "testpeers/runprogram.h"
#include "testpeers/waitfor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <sstream>

namespace {

using pagetest::resourceText;

class CTestHost : public IExtensionHost {
 public:
  void stopLocalMedia() override {}
  void getBrowserProcessParams(int& cpu, int& memory) const override { cpu = memory = 0; }
  void resetBrowserProcessParams() override {}
};

class CameraPublishNginxTest : public pagetest::PageFixture {
 protected:
  void SetUp() override {
    quenth::testpeers::NginxRtmpOptions options;
    options.applications[0].record = "all";
    server = std::make_unique<quenth::testpeers::NginxRtmpServer>(options);
    QUENTH_START_PEER(server->Start());
    avcapture::ICaptureDevices::setSystemForTests(std::make_shared<avcapture::CSyntheticCameraDevices>());
    meeting = CMeetingConnJsExtHandler::createMeetingConnJsExtHandler(&host);
    camera = new CCameraMgrJsExtHandler(nullptr);
    camera->setCaptureRoutes(std::make_shared<CHandlerCaptureRoutes>(meeting, nullptr));
    desktop->addDisplay({0, 0, 640, 400}, {200, 30, 30, 255});
    desktop->addDisplay({640, 0, 320, 240}, {20, 40, 220, 255});
    desktop::IDesktop::setSystemForTests(desktop);
    screen = pagetest::platformScreenHandler(&screenHost, meeting);
    std::vector<pagetest::TExtension> extensions{{"MeetingConnection", resourceText("MeetingConnection.js"), meeting},
                                                 {"cameraMgr", resourceText("cameraMgr.js"), camera},
                                                 {"cameraInternal", resourceText("Camera.js"), camera}};
    for (auto& extension : pagetest::screenExtensions(screen)) extensions.push_back(std::move(extension));
    startPage(std::move(extensions));
  }
  void TearDown() override {
    PageFixture::TearDown();
    camera = nullptr;
    screen = nullptr;
    meeting = nullptr;
    avcapture::ICaptureDevices::setSystemForTests(nullptr);
    desktop::IDesktop::setSystemForTests(nullptr);
    server.reset();
  }
  // Waits for a connection event the data handler reported.
  bool waitForEvent(const std::function<bool(const Json::Value&)>& match) {
    return pumpUntil([&] {
      for (const auto& event : probe->reports()) {
        if (event.isObject() && match(event)) return true;
      }
      return false;
    });
  }
  static std::function<bool(const Json::Value&)> streamStatus(const std::string& nsId, const std::string& code) {
    return [nsId, code](const Json::Value& e) {
      return e["type"] == "NsSync" && e["method"] == "onStatus" && e["nsId"] == nsId && e["status"]["code"] == code;
    };
  }

  CTestHost host;
  CRecordingScreenShareHost screenHost;
  std::unique_ptr<quenth::testpeers::NginxRtmpServer> server;
  CefRefPtr<CMeetingConnJsExtHandler> meeting;
  // The page publishes on "pub" as stream "cam" once connected.
  void publish() {
    run("quenthApp.MeetingConnection.setDataHandler(function (e) { quenthApp.probe.report(e); });");
    ASSERT_TRUE(eval("quenthApp.MeetingConnection.handleCommand({type: 'NCFunc', method: 'connect', url: '" +
                     server->Url("live") + "', params: {}})")
                    .asBool());
    ASSERT_TRUE(waitForEvent([](const Json::Value& e) {
      return e["type"] == "NCSink" && e["method"] == "onStatus" && e["status"]["code"] == "NetConnection.Connect.Success";
    })) << server->CollectLogs();
    run("quenthApp.MeetingConnection.handleCommand({type: 'NCFunc', method: 'createNetStream', nsId: 'pub'});");
    ASSERT_TRUE(waitForEvent(streamStatus("pub", "Success"))) << server->CollectLogs();
    run("quenthApp.MeetingConnection.handleCommand({type: 'NSFunc', nsId: 'pub', method: 'publish', streamName: 'cam'});");
    ASSERT_TRUE(waitForEvent(streamStatus("pub", "NetStream.Publish.Start"))) << server->CollectLogs();
  }
  // Ends the publication and reads nginx's recording with FFprobe: "vp6f,<width>,<height>,<frames>",
  // once it holds `frames` frames (nginx may still be writing the last ones), or as it is after
  // the time-out.
  std::string recorded(uint64_t frames) {
    const auto recording = server->MediaDirectory("live") / "cam.flv";
    std::string last;
    // The recording's frames as FFmpeg reads them, when it holds at least `frames`.
    const auto enough = [&] {
      auto result = quenth::testpeers::RunProgram({"/usr/bin/ffprobe", "-v", "error", "-select_streams", "v:0",
                                                    "-count_frames", "-show_entries",
                                                    "stream=codec_name,width,height,nb_read_frames", "-of", "csv=p=0",
                                                    recording.string()},
                                                   std::chrono::seconds(30));
      const auto comma = result.output.rfind(',');
      if (result.output.find("vp6f,") == std::string::npos || comma == std::string::npos) return std::string();
      last = result.output;
      return std::strtoull(result.output.c_str() + comma + 1, nullptr, 10) >= frames ? result.output : std::string();
    };
    // Frames counted as sent may still be on their way when the stream stops, and a stop drops
    // what is queued: the stream stays live (more frames follow) until nginx has written them.
    quenth::testpeers::WaitForEntries(enough, 1, std::chrono::seconds(20));
    run("quenthApp.MeetingConnection.handleCommand({type: 'NSFunc', nsId: 'pub', method: 'stop'});");
    const std::string complete = quenth::testpeers::WaitForEntries(enough, 1, std::chrono::seconds(20));
    return complete.empty() ? last : complete;
  }

  CefRefPtr<CCameraMgrJsExtHandler> camera;
  std::shared_ptr<desktop::testing::CScriptedDesktop> desktop = std::make_shared<desktop::testing::CScriptedDesktop>();
  CefRefPtr<MacScreenCameraManagerJsExtHandler> screen;
};

// nginx answers every stream of a connection with the same stream id, so the stream is played
// back on a second connection of its own.
TEST_F(CameraPublishNginxTest, TheCameraIsPublishedAsVp6AndPlaysBack) {
  publish();
  run(R"(var cam = {camName: 'Quenth Synthetic Camera', camIdx: 0, bWebrtc: false};
         var previews = 0;
         quenthApp.cameraMgr.refreshCameras();
         quenthApp.cameraMgr.createCamera(cam);
         quenthApp.cameraInternal.initializeCamera(cam, 640, 480, 30);
         quenthApp.cameraInternal.setRawBitmapHandler(cam, function () { ++previews; });
         quenthApp.cameraInternal.setCompressorParams(cam, 'vp6', 614400, 10, 100);
         quenthApp.cameraInternal.setTargetStreamId(cam, 'pub');)");
  ASSERT_TRUE(eval("quenthApp.cameraInternal.startCamera(cam)").asBool());

  CRecordingMeetingConn playingPage;
  auto player = IConnectionHandler::createConnectionHandler(kConnectionType_Rtmp, &playingPage);
  const auto command = [](const std::string& text) {
    Json::Value value;
    std::istringstream(text) >> value;
    return value;
  };
  ASSERT_TRUE(player->handleCommand(
      command(R"({"type": "NCFunc", "method": "connect", "url": ")" + server->Url("live") + R"(", "params": {}})")));
  ASSERT_TRUE(playingPage.waitForEvent(CRecordingMeetingConn::connectionStatus("NetConnection.Connect.Success")));
  ASSERT_TRUE(player->handleCommand(command(R"({"type": "NCFunc", "method": "createNetStream", "nsId": "play"})")));
  ASSERT_TRUE(playingPage.waitForEvent(streamStatus("play", "Success"))) << server->CollectLogs();
  ASSERT_TRUE(player->handleCommand(
      command(R"({"type": "NSFunc", "nsId": "play", "method": "play", "streamName": "cam", "live": true})")));
  constexpr size_t kFrames = 20;
  // The page keeps taking its preview frames meanwhile: the capture thread waits for it.
  EXPECT_TRUE(pumpUntil([&] { return playingPage.videoFrameCount() >= kFrames; }, std::chrono::seconds(60)))
      << server->CollectLogs();
  run("quenthApp.cameraInternal.stopCamera(cam);");
  EXPECT_GE(eval("previews").asUInt(), kFrames);
  EXPECT_GE(meeting->mediaCounts().videoSent, kFrames);

  const auto frames = playingPage.videoFrames();
  ASSERT_FALSE(frames.empty());
  std::optional<uint32_t> previous;
  for (const auto& frame : frames) {
    ASSERT_EQ(frame.size, CSize(640, 480));
    const auto counter = avcapture::readFrameCounter(frame.pixels.data(), 640 * 4, 640);
    ASSERT_TRUE(counter);
    if (previous) EXPECT_GT(*counter, *previous) << "frames in order";
    previous = counter;
  }
  player.reset();

  // The publisher's stop closes nginx's recording, which FFmpeg reads as VP6.
  const std::string probed = recorded(kFrames);
  ASSERT_NE(probed.find("vp6f,640,480,"), std::string::npos) << server->CollectLogs();
  EXPECT_GE(std::stoul(probed.substr(probed.rfind(',') + 1)), kFrames) << probed;
  run("quenthApp.MeetingConnection.destroyConnection();");
}

// The page shares the display chosen in the dialog, encoded by the capture engine and sent on the
// page's published stream.
TEST_F(CameraPublishNginxTest, TheScreenIsPublishedAsVp6) {
  publish();
  // The dialog listed both displays and the second was chosen.
  screenHost.result = TScreenShareDialogResult{NsQuenth::kScreen, {}, {0, 1}, false, 0, false, false, false};
  run(R"(var cam = {camId: 0};
         quenthApp.ScreenCameraManager.initScreenCamFromDlgResult({}, false, false);
         quenthApp.ScreenCamera.setCompressorParams(cam, 'vp6', 600000, 4, 100);
         quenthApp.ScreenCamera.setTargetStreamId(cam, 'pub');)");
  ASSERT_TRUE(eval("quenthApp.ScreenCamera.startScreenCamera(cam, 8)").asBool());
  constexpr uint64_t kFrames = 4;
  EXPECT_TRUE(pumpUntil([&] { return meeting->mediaCounts().videoSent >= kFrames; }, std::chrono::seconds(60)))
      << server->CollectLogs();
  EXPECT_TRUE(eval("quenthApp.ScreenCamera.stopScreenCamera(cam)").asBool());
  const std::string probed = recorded(kFrames);
  ASSERT_NE(probed.find("vp6f,320,240,"), std::string::npos) << probed << server->CollectLogs();
  EXPECT_GE(std::stoul(probed.substr(probed.rfind(',') + 1)), kFrames) << probed;
  run("quenthApp.MeetingConnection.destroyConnection();");
}

}  // namespace
