// The camera extensions under page scripts: listing and opening cameras, frames to the page as
// array buffers at the page's pace, gateway routing, and calls the handler must refuse.
#include "PageFixture.h"
#include "RecordingCaptureRoutes.h"

#include "extensions/CameraMgrJsExtHandler.h"
#include "extensions/HandlerCaptureRoutes.h"
#include "extensions/MacGatewayMgrJsExtHandler.h"

#include "avcapture/SyntheticCamera.h"
#include "avcapture/TestPattern.h"
#include "avcapture/testing/ScriptedCaptureDevices.h"
#include "testpeers/waitfor.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using pagetest::resourceText;

constexpr int kWidth = 64;
constexpr int kHeight = 48;
constexpr int kIndex = 3;
const std::string kDeviceId = "scripted:1";
constexpr const char* kCam = "var cam = {camName: 'Scripted Camera', camIdx: 3, bWebrtc: false};";
constexpr const char* kGatewayCam = "var cam = {camName: 'Scripted Camera', camIdx: 3, bWebrtc: true};";

class CameraPageTest : public pagetest::PageFixture {
 protected:
  void SetUp() override {
    devices = std::make_shared<avcapture::CScriptedCaptureDevices>(
        std::vector<avcapture::TCaptureDeviceInfo>{{kDeviceId, "Scripted Camera"}});
    avcapture::ICaptureDevices::setSystemForTests(devices);
    openPage();
  }
  void openPage() {
    handler = new CCameraMgrJsExtHandler(nullptr);
    handler->setCaptureRoutes(routes);
    startPage({{"cameraMgr", resourceText("cameraMgr.js"), handler},
               {"cameraInternal", resourceText("Camera.js"), handler}});
    ASSERT_TRUE(eval("quenthApp.cameraMgr.refreshCameras()").asBool());
  }
  void TearDown() override {
    PageFixture::TearDown();
    handler = nullptr;
    avcapture::ICaptureDevices::setSystemForTests(nullptr);
  }
  // One frame of bars from the device, on a thread of its own as a capture thread would; the
  // call returns once the camera has handed the frame on.
  std::thread deliverFrames(int count) {
    return std::thread([this, count] {
      std::vector<uint8_t> rows(static_cast<size_t>(kWidth) * 2 * kHeight);
      for (int n = 0; n < count; ++n) {
        avcapture::TTestPattern::draw(rows.data(), static_cast<size_t>(kWidth) * 2, kWidth, kHeight,
                                      static_cast<uint32_t>(n));
        devices->deliver({rows.data(), static_cast<size_t>(kWidth) * 2, kWidth, kHeight});
      }
    });
  }
  bool settled(uint64_t produced) const {
    const auto c = handler->deliveryCounts(kIndex);
    return c.produced == produced && c.delivered + c.dropped == produced;
  }
  void startCamera(const char* declaration = kCam) {
    run(declaration);
    ASSERT_TRUE(eval("quenthApp.cameraMgr.createCamera(cam)").asBool());
    ASSERT_TRUE(eval("quenthApp.cameraInternal.initializeCamera(cam, 64, 48, 15)").asBool());
  }

  std::shared_ptr<avcapture::CScriptedCaptureDevices> devices;
  std::shared_ptr<CRecordingCaptureRoutes> routes = std::make_shared<CRecordingCaptureRoutes>();
  CefRefPtr<CCameraMgrJsExtHandler> handler;
};

TEST(CameraScripts, DeclareExactlyTheHandlersFunctions) {
  CefRefPtr<CCameraMgrJsExtHandler> handler(new CCameraMgrJsExtHandler(nullptr));
  const auto manager = pagetest::declaredNatives(resourceText("cameraMgr.js"));
  const auto camera = pagetest::declaredNatives(resourceText("Camera.js"));
  EXPECT_FALSE(manager.empty());
  EXPECT_FALSE(camera.empty());
  std::set<std::string> declared = manager;
  for (const auto& name : camera) EXPECT_TRUE(declared.insert(name).second) << name << " declared twice";
  const auto names = handler->functionNames();
  const std::set<std::string> dispatched(names.begin(), names.end());
  EXPECT_EQ(dispatched.size(), names.size()) << "a name dispatched twice";
  EXPECT_EQ(declared, dispatched);
}

TEST_F(CameraPageTest, ListsAndOpensCameras) {
  EXPECT_EQ(eval("quenthApp.cameraMgr.cameraCount(false)").asInt(), 1);
  EXPECT_EQ(eval("quenthApp.cameraMgr.cameraCount(true)").asInt(), 2);
  EXPECT_EQ(eval("quenthApp.cameraMgr.cameraNames(true).join('|')").asString(), "ScreenCamera|Scripted Camera");
  EXPECT_TRUE(eval("quenthApp.cameraMgr.hasScreenCamera()").asBool());
  run(kCam);
  EXPECT_FALSE(eval("quenthApp.cameraMgr.createCamera({camName: 'Nobody', camIdx: 4})").asBool());
  EXPECT_TRUE(eval("quenthApp.cameraMgr.createCamera(cam)").asBool());
  EXPECT_FALSE(eval("quenthApp.cameraMgr.createCamera(cam)").asBool()) << "index in use";
  EXPECT_TRUE(eval("quenthApp.cameraInternal.getSupportedModes(cam)").isNull()) << "no modes: undefined";
  EXPECT_TRUE(eval("quenthApp.cameraInternal.initializeCamera(cam, 64, 48, 15)").asBool());
  EXPECT_TRUE(eval("quenthApp.cameraInternal.setImageFlip(cam, false, true)").asBool());
  EXPECT_FALSE(eval("quenthApp.cameraInternal.getHFlip(cam)").asBool());
  EXPECT_TRUE(eval("quenthApp.cameraInternal.getVFlip(cam)").asBool());
  EXPECT_TRUE(eval("quenthApp.cameraInternal.setTargetStreamId(cam, 'pub')").asBool());
  EXPECT_EQ(eval("quenthApp.cameraInternal.getTargetStreamId(cam)").asString(), "pub");
  EXPECT_FALSE(eval("quenthApp.cameraInternal.setCompressorParams(cam, 'h264', 614400, 10, 100)").asBool());
  EXPECT_TRUE(eval("quenthApp.cameraInternal.startCamera(cam)").asBool());
  EXPECT_EQ(devices->lastFormat().width, kWidth);
  EXPECT_TRUE(eval("quenthApp.cameraInternal.pauseCamera(cam, true)").asBool());
  EXPECT_FALSE(eval("quenthApp.cameraInternal.stopCamera(cam)").asBool()) << "the camera's own answer";
  EXPECT_TRUE(eval("quenthApp.cameraInternal.getTargetStreamId(cam)").isNull()) << "stopped: gone from the table";
  // A camera index that the page never opened.
  const std::pair<const char*, Json::Value> missing[] = {
      {"getHFlip", false},           {"setImageFlip", false},     {"setRawBitmapHandler", false},
      {"setCompressorParams", false}, {"startCamera", Json::Value()}, {"pauseCamera", Json::Value()},
      {"getTargetStreamId", Json::Value()}, {"initializeCamera", Json::Value()}};
  const std::map<std::string, std::string> argumentsOf = {
      {"setImageFlip", ", true, true"},         {"setRawBitmapHandler", ", function () {}"},
      {"setCompressorParams", ", 'vp6', 1, 2, 3"}, {"pauseCamera", ", true"},
      {"initializeCamera", ", 64, 48, 15"}};
  for (const auto& [function, expected] : missing) {
    const auto found = argumentsOf.find(function);
    const std::string rest = found == argumentsOf.end() ? "" : found->second;
    EXPECT_EQ(eval(std::string("quenthApp.cameraInternal.") + function + "({camIdx: 9}" + rest + ")"), expected)
        << function;
  }
}

// Calls with missing arguments or arguments of the wrong kind read nothing past the list and
// answer false (functions with a boolean result) or undefined.
TEST_F(CameraPageTest, WrongCallsAreRefused) {
  startCamera();
  const std::pair<const char*, Json::Value> cases[] = {
      {"cameraMgr.cameraCount()", Json::Value()},
      {"cameraMgr.cameraCount('yes')", Json::Value()},
      {"cameraMgr.cameraNames(1)", Json::Value()},
      {"cameraMgr.createCamera()", false},
      {"cameraMgr.createCamera('Scripted Camera')", false},
      {"cameraMgr.createCamera({camName: 'Scripted Camera', camIdx: '5'})", false},
      {"cameraMgr.createCamera({camName: 'Scripted Camera', camIdx: 5, bWebrtc: 'no'})", false},
      {"cameraInternal.getSupportedModes()", Json::Value()},
      {"cameraInternal.initializeCamera(cam, 64, 48)", false},
      {"cameraInternal.initializeCamera(cam, '64', 48, 15)", false},
      {"cameraInternal.setRawBitmapHandler(cam)", false},
      {"cameraInternal.setRawBitmapHandler(function () {}, function () {})", false},
      {"cameraInternal.setCompressorParams(cam, 'vp6', 1, 2)", false},
      {"cameraInternal.setCompressorParams(cam, 6, 1, 2, 3)", false},
      {"cameraInternal.setImageFlip(cam, true)", false},
      {"cameraInternal.getHFlip(3)", false},
      {"cameraInternal.getVFlip()", false},
      {"cameraInternal.startCamera({camIdx: 3.5})", false},
      {"cameraInternal.stopCamera(cam, 'yes')", false},
      {"cameraInternal.pauseCamera(cam)", false},
      {"cameraInternal.setTargetStreamId(cam, 7)", false},
      {"cameraInternal.getTargetStreamId(null)", Json::Value()},
  };
  for (const auto& [call, expected] : cases) EXPECT_EQ(eval("quenthApp." + std::string(call)), expected) << call;
  for (const char* function : {"cameraCount", "createCamera", "initializeCamera", "setCompressorParams", "stopCamera"}) {
    EXPECT_NE(logText().find(std::string("cameraMgr::") + function + " called with missing or wrong arguments"),
              std::string::npos)
        << function;
  }
  // None of them touched the open camera.
  EXPECT_EQ(eval("quenthApp.cameraInternal.getTargetStreamId(cam)").asString(), "");
  EXPECT_EQ(devices->startCount(), 0);
}

// Each frame reaches the page's function as width, height and a copy of its BGRA pixels; the
// camera hands on the next only after the page has taken the last one.
TEST_F(CameraPageTest, FramesReachThePageAsArrayBuffers) {
  startCamera();
  run(R"(quenthApp.cameraInternal.setRawBitmapHandler(cam, function (w, h, buffer) {
           var px = new Uint8Array(buffer);
           function at(x, y) { var i = (y * w + x) * 4; return [px[i + 2], px[i + 1], px[i]]; }
           quenthApp.probe.report([w, h, buffer.byteLength, at(12, 40), at(44, 40)]);
         });)");
  ASSERT_TRUE(eval("quenthApp.cameraInternal.startCamera(cam)").asBool());
  probe->clear();
  constexpr int kFrames = 5;
  auto producer = deliverFrames(kFrames);
  EXPECT_TRUE(pumpUntil([&] { return probe->count() == kFrames; }));
  producer.join();
  const auto reports = probe->reports();
  ASSERT_EQ(reports.size(), size_t{kFrames});
  for (const auto& r : reports) {
    EXPECT_EQ(r[0].asInt(), kWidth);
    EXPECT_EQ(r[1].asInt(), kHeight);
    EXPECT_EQ(r[2].asInt(), kWidth * kHeight * 4);
    // Yellow, then red (studio range): the channels in their places and the rows in order.
    EXPECT_GT(r[3][0].asInt(), 200);
    EXPECT_GT(r[3][1].asInt(), 200);
    EXPECT_LT(r[3][2].asInt(), 60);
    EXPECT_GT(r[4][0].asInt(), 200);
    EXPECT_LT(r[4][1].asInt(), 60);
    EXPECT_LT(r[4][2].asInt(), 60);
  }
  EXPECT_EQ(handler->deliveryCounts(kIndex), (TDeliveryCounts{kFrames, kFrames, 0}));
}

// What the camera hears back for a bitmap: false when it has nowhere to go (no camera of that
// index, or no bitmap record), and raw frames outside gateway mode are taken and dropped.
TEST_F(CameraPageTest, BitmapsWithNowhereToGoAreRefusedToTheCamera) {
  auto pixels = std::make_shared<CBuffer<std::byte>>(static_cast<size_t>(kWidth) * kHeight * 4);
  EXPECT_FALSE(handler->handleRawBitmap(kIndex, CSize(kWidth, kHeight), pixels)) << "no camera";
  startCamera();
  EXPECT_FALSE(handler->handleRawBitmap(kIndex, CSize(kWidth, kHeight), pixels)) << "no bitmap record";
  EXPECT_FALSE(handler->handleRawBitmap(kIndex + 1, CSize(kWidth, kHeight), pixels)) << "another index";
  std::vector<std::byte> frame(static_cast<size_t>(kWidth) * kHeight * 3);
  EXPECT_TRUE(handler->handleRawFrame(CSize(kWidth, kHeight), {frame.data(), frame.size()}));
  EXPECT_TRUE(routes->calls().empty());
}

// Frames that cannot reach a page function, or whose page has gone, keep their pace and are
// counted as dropped; none is lost from the count and the capture thread never stays waiting.
TEST_F(CameraPageTest, FramesThePageCannotTakeAreCountedAsDropped) {
  startCamera();
  EXPECT_TRUE(eval("quenthApp.cameraInternal.setRawBitmapHandler(cam, 5)").asBool()) << "not a function";
  ASSERT_TRUE(eval("quenthApp.cameraInternal.startCamera(cam)").asBool());
  auto producer = deliverFrames(3);
  EXPECT_TRUE(pumpUntil([&] { return settled(3); }));
  producer.join();
  EXPECT_EQ(handler->deliveryCounts(kIndex).delivered, 0u);

  run("quenthApp.cameraInternal.setRawBitmapHandler(cam, function () { quenthApp.probe.report(1); });");
  // The page navigates away: its context, and the function with it, is gone.
  cef_testing::CannedResponse next;
  next.body = "<html></html>";
  engine->SetResponse("http://127.0.0.1:1/next.html", next);
  engine->RunOnUI([this] { engine->Browsers().front()->GetMainFrame()->LoadURL("http://127.0.0.1:1/next.html"); });
  engine->RunUntilIdle();
  probe->clear();
  producer = deliverFrames(2);
  EXPECT_TRUE(pumpUntil([&] { return settled(5); }));
  producer.join();
  EXPECT_EQ(probe->count(), 0u);
  EXPECT_EQ(handler->deliveryCounts(kIndex).delivered, 0u);
}

// stop() releases a capture thread that waits for the page to take a frame, and a camera started
// again waits for the page once more (the cancel of its stop does not outlive the restart).
TEST_F(CameraPageTest, StopReleasesACaptureThreadWaitingForThePage) {
  startCamera();
  run("quenthApp.cameraInternal.setRawBitmapHandler(cam, function () { quenthApp.probe.report(1); });");
  ASSERT_TRUE(eval("quenthApp.cameraInternal.startCamera(cam)").asBool());
  probe->clear();
  auto producer = deliverFrames(1);
  // Nothing pumps the renderer: the frame's task waits, and so does the capture thread.
  ASSERT_TRUE(quenth::testpeers::PollUntil([&] { return handler->deliveryCounts(kIndex).produced == 1; },
                                           std::chrono::seconds(30)));
  auto camera = CefV8Value::CreateObject(nullptr, nullptr);
  camera->SetValue("camIdx", CefV8Value::CreateInt(kIndex), V8_PROPERTY_ATTRIBUTE_NONE);
  call("stopCamera", {camera});
  producer.join();
  EXPECT_FALSE(devices->deliver({})) << "the session ended";
  // The task still runs and the page still sees the frame it was given.
  EXPECT_TRUE(pumpUntil([&] { return settled(1); }));
  EXPECT_EQ(probe->count(), 1u);

  ASSERT_TRUE(eval("quenthApp.cameraMgr.createCamera(cam)").asBool());
  ASSERT_TRUE(eval("quenthApp.cameraInternal.initializeCamera(cam, 64, 48, 15)").asBool());
  ASSERT_TRUE(eval("quenthApp.cameraInternal.startCamera(cam)").asBool());
  probe->clear();
  producer = deliverFrames(2);
  EXPECT_TRUE(pumpUntil([&] { return probe->count() == 2; }));
  producer.join();
  EXPECT_EQ(handler->deliveryCounts(kIndex), (TDeliveryCounts{3, 3, 0}));
}

// When the meeting connection goes, the application lets the page's cameras go without stopping
// them; a camera that ends then still releases its capture thread waiting for the page.
TEST_F(CameraPageTest, LettingACameraGoReleasesItsWaitingCaptureThread) {
  startCamera();
  run("quenthApp.cameraInternal.setRawBitmapHandler(cam, function () {});");
  ASSERT_TRUE(eval("quenthApp.cameraInternal.startCamera(cam)").asBool());
  auto producer = deliverFrames(1);
  ASSERT_TRUE(quenth::testpeers::PollUntil([&] { return handler->deliveryCounts(kIndex).produced == 1; },
                                           std::chrono::seconds(30)));
  handler->clearPendingCamera();
  producer.join();
  EXPECT_FALSE(devices->deliver({})) << "the camera ended with its session";
  EXPECT_TRUE(eval("quenthApp.cameraInternal.getTargetStreamId(cam)").isNull()) << "gone from the table";
  EXPECT_TRUE(pumpUntil([&] { return settled(1); }));
}

// The page stops the camera from inside its frame function while the real capture thread of the
// synthetic camera waits for that very frame.
TEST_F(CameraPageTest, ThePageStopsTheSyntheticCameraFromItsFrameFunction) {
  PageFixture::TearDown();
  handler = nullptr;
  avcapture::ICaptureDevices::setSystemForTests(std::make_shared<avcapture::CSyntheticCameraDevices>());
  openPage();
  run(R"(var cam = {camName: 'Quenth Synthetic Camera', camIdx: 3};
         var seen = 0;
         quenthApp.cameraMgr.createCamera(cam);
         quenthApp.cameraInternal.initializeCamera(cam, 160, 120, 30);
         quenthApp.cameraInternal.setRawBitmapHandler(cam, function (w, h, buffer) {
           if (++seen === 3) quenthApp.probe.report(quenthApp.cameraInternal.stopCamera(cam));
         });)");
  probe->clear();
  ASSERT_TRUE(eval("quenthApp.cameraInternal.startCamera(cam)").asBool());
  EXPECT_TRUE(pumpUntil([&] { return probe->count() == 2; }));
  const auto c = handler->deliveryCounts(kIndex);
  EXPECT_GE(c.delivered, 3u);
  EXPECT_EQ(c.produced, c.delivered + c.dropped);
}

// In gateway mode the gateway's video stream follows the camera, and raw frames reach it with
// their width and height in that order.
TEST_F(CameraPageTest, GatewayModeRoutesRawFramesToTheGateway) {
  startCamera(kGatewayCam);
  ASSERT_TRUE(eval("quenthApp.cameraInternal.startCamera(cam)").asBool());
  auto producer = deliverFrames(1);
  producer.join();
  constexpr size_t kStride = (kWidth * 3 + 3) & ~size_t{3};
  EXPECT_EQ(routes->calls(),
            (std::vector<std::string>{"initVideoStream 64 48 15", "startVideoStream",
                                      "consumeVideoBuffer " + std::to_string(kStride * kHeight) + " 64 48"}));
  eval("quenthApp.cameraInternal.stopCamera(cam)");
  EXPECT_EQ(routes->count("stopVideoStream"), 0u) << "one argument never stops the gateway stream";
  ASSERT_TRUE(eval("quenthApp.cameraMgr.createCamera(cam)").asBool());
  eval("quenthApp.cameraInternal.stopCamera(cam, true)");
  EXPECT_EQ(routes->count("stopVideoStream"), 1u);
  // A failed creation still sets the mode: the open gateway camera is then initialised without
  // the gateway.
  ASSERT_TRUE(eval("quenthApp.cameraMgr.createCamera(cam)").asBool());
  EXPECT_FALSE(eval("quenthApp.cameraMgr.createCamera({camName: 'Nobody', camIdx: 8, bWebrtc: false})").asBool());
  EXPECT_TRUE(eval("quenthApp.cameraInternal.initializeCamera(cam, 64, 48, 15)").asBool());
  EXPECT_EQ(routes->count("initVideoStream 64 48 15"), 1u);
}

// The gateway client as the gatewayMgr handler drives it: what reaches its video upstream.
class CRecordingGatewayManager : public CGatewayManager {
 public:
  struct TLog {
    std::mutex mutex;
    std::vector<std::string> calls;
  };
  explicit CRecordingGatewayManager(std::shared_ptr<TLog> log) : log_(std::move(log)) {}
  bool initClient(GatewayParameter) override { return false; }
  bool registerClient(GatewayAuthParameter) override { return false; }
  bool unRegisterClient() override { return false; }
  void setPublishedVideoMaxBitRate(int) override {}
  void startAudioStream(int, int) override {}
  void consumeAudioBuffer(std::vector<unsigned char>&, int) override {}
  void stopAudioStream() override {}
  void startVideoStream() override { note("startVideoStream"); }
  void initVideoStream(int width, int height, int frameRate) override {
    note("initVideoStream " + std::to_string(width) + " " + std::to_string(height) + " " + std::to_string(frameRate));
  }
  void consumeVideoBuffer(std::vector<unsigned char>& data, int width, int height) override {
    note("consumeVideoBuffer " + std::to_string(data.size()) + " " + std::to_string(width) + " " + std::to_string(height));
  }
  void stopVideoStream() override { note("stopVideoStream"); }
  void startScreenShareStream() override {}
  void consumeScreenShareBuffer(std::byte*, int, int) override {}
  void initScreenShareStream(int, int, int) override {}
  void stopScreenShareStream() override {}
  void startScreenShareAudioStream(int, int) override {}
  void consumeScreenShareAudioBuffer(std::byte*, int) override {}
  void stopScreenShareAudioStream() override {}
  std::wstring getPublisherStats(int) override { return {}; }
  void setStatusSink(IGatewayStatusSink*) override {}

 private:
  void note(std::string call) {
    std::lock_guard lock(log_->mutex);
    log_->calls.push_back(std::move(call));
  }
  std::shared_ptr<TLog> log_;
};

// Through the application's routes and the gatewayMgr handler, the gateway client's video
// upstream follows the camera and takes its frames width first.
TEST_F(CameraPageTest, GatewayFramesReachTheGatewayClientWidthFirst) {
  auto log = std::make_shared<CRecordingGatewayManager::TLog>();
  CefRefPtr<CGatewayMgrJsExtHandler> gateway(
      new CMacGatewayMgrJsExtHandler(nullptr, std::make_unique<CRecordingGatewayManager>(log)));
  handler->setCaptureRoutes(std::make_shared<CHandlerCaptureRoutes>(nullptr, gateway));
  startCamera(kGatewayCam);
  ASSERT_TRUE(eval("quenthApp.cameraInternal.startCamera(cam)").asBool());
  deliverFrames(1).join();
  eval("quenthApp.cameraInternal.stopCamera(cam, true)");
  constexpr size_t kStride = (kWidth * 3 + 3) & ~size_t{3};
  std::lock_guard lock(log->mutex);
  EXPECT_EQ(log->calls, (std::vector<std::string>{"initVideoStream 64 48 15", "startVideoStream",
                                                   "consumeVideoBuffer " + std::to_string(kStride * kHeight) + " 64 48",
                                                   "stopVideoStream"}));
}

}  // namespace
