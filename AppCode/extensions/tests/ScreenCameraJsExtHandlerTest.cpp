// The screen camera extensions under page scripts: the dialog's settings and request, its result
// for the page, the screen camera made from it, frames and events to the page at its pace, the
// gateway's routes, and the calls the handler refuses.
#include "PageFixture.h"
#include "RecordingScreenShareHost.h"
#include "RecordingCaptureRoutes.h"
#include "ScriptedScreenShare.h"

#include "extensions/MacScreenCameraManagerJsExtHandler.h"

#include "testpeers/waitfor.h"

#include "desktop/testing/ScriptedDesktop.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using pagetest::resourceText;

class ScreenCameraPageTest : public pagetest::PageFixture {
 protected:
  void SetUp() override {
    handler = new MacScreenCameraManagerJsExtHandler(nullptr);
    handler->setScreenShareHost(&host);
    handler->setCaptureRoutes(routes);
    handler->setScreenShareSessionFactory([log = log](bool bitmapOnly, bool gateway) {
      return std::make_unique<CScriptedScreenShare>(log, bitmapOnly, gateway);
    });
    startPage({{"ScreenCameraManager", resourceText("ScreenCameraManager.js"), handler},
               {"ScreenCamera", resourceText("ScreenCamera.js"), handler}});
    run("var cam = {camId: 0}; var M = quenthApp.ScreenCameraManager, C = quenthApp.ScreenCamera;");
  }
  void TearDown() override {
    PageFixture::TearDown();
    handler = nullptr;
  }

  CScriptedScreenCamera* camera() const {
    std::lock_guard lock(log->mutex);
    return log->camera;
  }
  std::vector<std::string> shareCalls() const {
    std::lock_guard lock(log->mutex);
    return log->calls;
  }
  std::vector<cef_testing::SentMessage> dialogRequests() const {
    std::vector<cef_testing::SentMessage> out;
    for (const auto& m : engine->SentMessages()) {
      if (m.name == "showShareDialog") out.push_back(m);
    }
    return out;
  }
  // The browser process's answer, as the application hands it on.
  void dialogResult(NsQuenth::CaptureType type, bool fullScreen, bool audio, bool video, bool engineShare = false) {
    engine->RunOnRenderer([&] { handler->execShareDialogCallback(type, fullScreen, audio, video, engineShare); });
    engine->RunUntilIdle();
  }
  // A ready screen camera started by the page with its four functions.
  void startSharing(int frameRate = 5, bool gateway = false) {
    ASSERT_EQ(eval("M.initScreenCamFromDlgResult({}, true, " + std::string(gateway ? "true" : "false") + ")").asInt(), 0);
    run(R"(var frames = [], packets = [], resets = [], events = [];
           function onBitmap(w, h, buffer, cursor) {
             frames.push([w, h, buffer.byteLength, new Uint8Array(buffer)[0], cursor.x, cursor.y, cursor.cursorType,
                          cursor.leftButtonDown, cursor.interactable]);
           }
           function onCompressed(key, buffer) { packets.push([key, buffer.byteLength]); }
           function onReset(w, h) { resets.push([w, h]); }
           function onEvent(text) { events.push(text); })");
    ASSERT_TRUE(eval("C.startScreenCamera(cam, " + std::to_string(frameRate) +
                     ", onBitmap, null, onReset, onEvent)")
                    .asBool());
  }
  bool settled(uint64_t produced) const {
    const auto c = handler->deliveryCounts(0);
    return c.produced == produced && c.delivered + c.dropped == produced;
  }

  CRecordingScreenShareHost host;
  std::shared_ptr<CScriptedScreenShare::TLog> log = std::make_shared<CScriptedScreenShare::TLog>();
  std::shared_ptr<CRecordingCaptureRoutes> routes = std::make_shared<CRecordingCaptureRoutes>();
  CefRefPtr<MacScreenCameraManagerJsExtHandler> handler;
};

TEST(ScreenCameraScripts, DeclareExactlyTheHandlersFunctions) {
  CefRefPtr<CScreenCameraManagerJsExtHandler> handler(new MacScreenCameraManagerJsExtHandler(nullptr));
  std::set<std::string> declared = pagetest::declaredNatives(resourceText("ScreenCameraManager.js"));
  for (const auto& name : pagetest::declaredNatives(resourceText("ScreenCamera.js"))) {
    EXPECT_TRUE(declared.insert(name).second) << name << " declared twice";
  }
  const auto names = handler->functionNames();
  const std::set<std::string> dispatched(names.begin(), names.end());
  EXPECT_EQ(dispatched.size(), names.size());
  EXPECT_EQ(declared, dispatched);
}

TEST(ScreenShareNames, TypesAndListsReadAsThePageWritesThem) {
  const std::pair<const wchar_t*, NsQuenth::CaptureType> types[] = {
      {L"Screen", NsQuenth::kScreen},       {L"Windows", NsQuenth::kWindows}, {L"Applications", NsQuenth::kApplications},
      {L"SecureDesktop", NsQuenth::kSecureDesktop}, {L"windows", NsQuenth::kScreen}, {L"", NsQuenth::kScreen}};
  for (const auto& [text, type] : types) EXPECT_EQ(stringToShareType(text), type);
  const std::pair<const wchar_t*, std::vector<std::wstring>> lists[] = {
      {L"b, a,a", {L"a", L"b"}}, {L"", {L""}}, {L"x,,y,", {L"", L"x", L"y"}}, {L"  Zed ,Alpha", {L"Alpha", L"Zed"}}};
  for (const auto& [text, expected] : lists) {
    std::vector<std::wstring> names{L"old"};
    EXPECT_TRUE(stringToVector(text, names));
    EXPECT_EQ(names, expected);
  }
}

TEST_F(ScreenCameraPageTest, ShareSettingsShapeTheDialogRequest) {
  EXPECT_TRUE(eval("M.setWhitelist({}, 'b, a,a')").asBool());
  EXPECT_EQ(eval("M.getWhitelist()").asString(), "a,b,");
  EXPECT_TRUE(eval("M.setBlacklist({}, 'Editor')").asBool());
  EXPECT_EQ(eval("M.getWhitelist()").asString(), "") << "each list replaces both";
  EXPECT_TRUE(eval("M.disableScreenSharePause({}, true)").asBool());
  EXPECT_TRUE(eval("M.isScreenSharePauseDisabled()").asBool());
  EXPECT_TRUE(eval("M.getSharingState({}, 'Windows')").asBool()) << "allowed until said otherwise";
  EXPECT_TRUE(eval("M.setSharingState({}, 'Screen', false)").asBool());
  EXPECT_FALSE(eval("M.getSharingState({}, 'Nonsense')").asBool()) << "an unknown name answers for the screen";
  EXPECT_TRUE(eval("M.setSharingState({}, 'Windows', false)").asBool());

  run("var results = []; function onChosen() { results.push(Array.prototype.slice.call(arguments)); }");
  EXPECT_FALSE(eval("M.showShareDialog({}, 7, true, false)").asBool()) << "no callback";
  EXPECT_TRUE(eval("M.showShareDialog({}, onChosen, true, false)").asBool());
  EXPECT_FALSE(eval("M.showShareDialog({}, onChosen)").asBool()) << "one is pending";
  auto requests = dialogRequests();
  ASSERT_EQ(requests.size(), 1u);
  auto args = requests[0].arguments;
  ASSERT_EQ(args->GetSize(), 5u);
  auto deny = args->GetList(0);
  ASSERT_EQ(deny->GetSize(), 2u);
  EXPECT_EQ(deny->GetString(0).ToString(), "Editor");
  EXPECT_EQ(deny->GetString(1).ToString(), "Velnor Quenth");
  EXPECT_EQ(args->GetList(1)->GetSize(), 0u);
  EXPECT_EQ(args->GetInt(2), 5) << "screen and windows left out";
  EXPECT_TRUE(args->GetBool(3));
  EXPECT_FALSE(args->GetBool(4));
  EXPECT_EQ(eval("M.getBlacklist()").asString(), "Editor,Velnor Quenth,");

  // The application hands on anything but the three choices as None; the engine flag is not
  // passed on.
  dialogResult(NsQuenth::kNone, true, false, true, true);
  EXPECT_EQ(eval("JSON.stringify(results)").asString(), R"([["None",true,false,true]])");
  dialogResult(NsQuenth::kWindows, false, false, false);
  EXPECT_EQ(eval("results.length").asInt(), 1) << "no request pending";

  // With all three types left out there is no dialog; the page hears "None" at once.
  EXPECT_TRUE(eval("M.setSharingState({}, 'Applications', false)").asBool());
  engine->ClearRecords();
  EXPECT_TRUE(eval("M.showShareDialog({}, onChosen, false, false, true)").asBool());
  EXPECT_TRUE(dialogRequests().empty());
  EXPECT_EQ(eval("JSON.stringify(results[1])").asString(), R"(["None",false,false,false])");
  EXPECT_TRUE(eval("M.showShareDialog({}, onChosen)").asBool()) << "the result ended the request";
}

TEST_F(ScreenCameraPageTest, TheDialogResultMakesTheScreenCamera) {
  run("M.setWhitelist({}, 'Slides,Editor');");
  host.result = TScreenShareDialogResult{1, {0, 1}, {1}, true, 2, true, false, false};
  EXPECT_EQ(eval("C.getScreenCameraDimension(cam)"), pagetest::jsonOf(R"({"cx": 0, "cy": 0})"));
  EXPECT_EQ(eval("M.initScreenCamFromDlgResult({}, true, false)").asInt(), 0);
  EXPECT_EQ(shareCalls(), (std::vector<std::string>{"made true false", "prepare allow Editor Slides deny",
                                                     "applyDialogResult 1 0,1 1 true 2", "setGatewayMode 0",
                                                     "setUseCefSS 0"}));
  EXPECT_FALSE(host.result) << "the result was applied and let go";
  EXPECT_EQ(host.webRtcMode, true);
  EXPECT_TRUE(handler->shareSystemAudio());
  EXPECT_EQ(handler->screenCameraState(), 0);
  EXPECT_EQ(eval("C.getScreenCameraDimension(cam)"), pagetest::jsonOf(R"({"cx": 320, "cy": 200})"));
  // Again while the camera exists: only the two flags change.
  EXPECT_EQ(eval("M.initScreenCamFromDlgResult({}, false, true)").asInt(), 0);
  EXPECT_EQ(shareCalls().size(), 7u);
  EXPECT_EQ(shareCalls().back(), "setUseCefSS 0");
  EXPECT_TRUE(handler->gatewayMode());
  EXPECT_TRUE(eval("C.stopScreenCamera(cam)").asBool());
  EXPECT_EQ(handler->screenCameraState(), -1);
  EXPECT_EQ(camera(), nullptr);
  // Without a result the camera is still made ready, with the lists but no source.
  EXPECT_EQ(eval("M.initScreenCamFromDlgResult({}, false, false)").asInt(), 0);
  EXPECT_EQ(shareCalls().back(), "setUseCefSS 0");
  const auto calls = shareCalls();
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const std::string& c) { return c.rfind("applyDialogResult", 0) == 0; }),
            1);
  EXPECT_NE(camera(), nullptr);
}

// The frame rate is at most 8 and never below 2; a share optimised for video always runs at 8.
TEST_F(ScreenCameraPageTest, FrameRatesOfTheScreenCamera) {
  const std::pair<int, int> rates[] = {{1, 2}, {2, 2}, {3, 3}, {6, 6}, {8, 8}, {30, 8}};
  for (const auto& [asked, used] : rates) {
    ASSERT_EQ(eval("M.initScreenCamFromDlgResult({}, true, false)").asInt(), 0);
    EXPECT_TRUE(eval("C.startScreenCamera(cam, " + std::to_string(asked) + ")").asBool());
    EXPECT_EQ(camera()->startedFps(), used) << asked;
    EXPECT_TRUE(eval("C.stopScreenCamera(cam)").asBool());
  }
  host.result = TScreenShareDialogResult{0, {}, {}, false, 0, false, true, false};
  ASSERT_EQ(eval("M.initScreenCamFromDlgResult({}, true, false)").asInt(), 0);
  EXPECT_TRUE(eval("C.startScreenCamera(cam, 2)").asBool());
  EXPECT_EQ(camera()->startedFps(), 8);
}

// Bitmaps reach the page one at a time with the cursor state; the capture thread waits for each.
// Encoded frames take the same pace once the page asks for them; canvas resets and events are
// only posted.
TEST_F(ScreenCameraPageTest, FramesAndEventsReachThePage) {
  startSharing();
  camera()->produce(3);
  EXPECT_TRUE(pumpUntil([&] { return eval("frames.length").asInt() == 3; }));
  EXPECT_EQ(eval("JSON.stringify(frames[2])").asString(), "[320,200,256000,2,2,2,3,true,false]");
  EXPECT_TRUE(pumpUntil([&] { return camera()->produced(); }));

  EXPECT_TRUE(eval("C.setCompressedDataHandler(cam, onCompressed)").asBool());
  const auto calls = camera()->calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "needCompressorChanged"), calls.end());
  camera()->produce(2);
  EXPECT_TRUE(pumpUntil([&] { return eval("packets.length").asInt() == 2; }));
  EXPECT_EQ(eval("JSON.stringify(packets)").asString(), "[[false,256000],[false,256000]]");

  engine->RunOnRenderer([] {});
  std::thread capture([&] {
    handler->handleCanvasReset(0);
    handler->handleCameraEvent(0, "stop");
  });
  capture.join();
  engine->RunUntilIdle();
  EXPECT_EQ(eval("JSON.stringify([resets, events])").asString(), R"([[[320,200]],["stop"]])");
  EXPECT_TRUE(pumpUntil([&] { return settled(5); }));
  EXPECT_EQ(handler->deliveryCounts(0), (TDeliveryCounts{5, 5, 0}));
}

// A paused share drops its frames until it resumes; a stop releases a capture thread that waits
// for the page, and the frame it waited with is still counted.
TEST_F(ScreenCameraPageTest, PauseAndStopReleaseTheCaptureThread) {
  startSharing();
  EXPECT_TRUE(eval("C.pauseScreenCamera(cam, true)").asBool());
  camera()->produce(2);
  EXPECT_TRUE(pumpUntil([&] { return camera()->produced(); }));
  EXPECT_EQ(handler->deliveryCounts(0), (TDeliveryCounts{2, 0, 2}));
  EXPECT_TRUE(eval("C.pauseScreenCamera(cam, false)").asBool());

  camera()->produce(1);
  // Nothing pumps the renderer: the capture thread waits with its frame.
  ASSERT_TRUE(quenth::testpeers::PollUntil([&] { return handler->deliveryCounts(0).produced == 3; },
                                           std::chrono::seconds(30)));
  auto object = CefV8Value::CreateObject(nullptr, nullptr);
  object->SetValue("camId", CefV8Value::CreateInt(0), V8_PROPERTY_ATTRIBUTE_NONE);
  ASSERT_TRUE(call("stopScreenCamera", {object}).retval->GetBoolValue());
  EXPECT_EQ(camera(), nullptr) << "stopped and let go";
  EXPECT_TRUE(pumpUntil([&] { return settled(3); }));
  EXPECT_EQ(eval("frames.length").asInt(), 1);
}

TEST_F(ScreenCameraPageTest, GatewaySharingRoutesFramesAndSystemAudio) {
  EXPECT_TRUE(eval("M.enableAudioSharing()").asBool());
  startSharing(30, /*gateway=*/true);
  camera()->produce(1);
  EXPECT_TRUE(pumpUntil([&] { return camera()->produced(); }));
  EXPECT_TRUE(eval("C.stopScreenCamera(cam)").asBool());
  EXPECT_EQ(routes->calls(), (std::vector<std::string>{"initScreenShareStream 320 200 8",
                                                        "startScreenShareAudioStream 48000 1", "startScreenShareStream",
                                                        "consumeScreenShareBuffer 256000 200 320",
                                                        "consumeScreenShareAudioBuffer 960", "stopScreenShareStream",
                                                        "stopScreenShareAudioStream"}));
  const auto calls = shareCalls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "enableAudioSharing"), calls.end());
  EXPECT_FALSE(handler->shareSystemAudio()) << "a stop ends the audio sharing";
}

// Only camera 0 acts, and only while it is ready; the page's remote control reaches the camera.
TEST_F(ScreenCameraPageTest, CameraCallsAndRemoteControl) {
  EXPECT_EQ(eval("C.getTargetStreamId(cam)").asString(), "");
  ASSERT_EQ(eval("M.initScreenCamFromDlgResult({}, false, false)").asInt(), 0);
  EXPECT_TRUE(eval("C.setTargetStreamId(cam, 'share')").asBool());
  EXPECT_EQ(eval("C.getTargetStreamId(cam)").asString(), "") << "no start yet";
  EXPECT_FALSE(eval("C.setCursorMsgProps(cam, 'cursor', 100)").asBool()) << "no start yet";
  startSharing();
  EXPECT_EQ(eval("C.getTargetStreamId(cam)").asString(), "share");
  const std::pair<int, int> intervals[] = {{-5, 0}, {9000, 5000}, {250, 250}};
  for (const auto& [asked, kept] : intervals) {
    EXPECT_TRUE(eval("C.setCursorMsgProps(cam, 'cursor', " + std::to_string(asked) + ")").asBool());
    EXPECT_EQ(eval("C.getCursorMsgProps(cam)"),
              pagetest::jsonOf(R"({"cursorDataMsgName": "cursor", "cursorDataMsgInterval": )" + std::to_string(kept) + "}"));
  }
  EXPECT_FALSE(eval("C.getWantLoopbackImage(cam)").asBool());
  EXPECT_FALSE(eval("C.setWantLoopbackImage(cam, true)").asBool());
  EXPECT_TRUE(eval("C.setDisplayCursorImageFlag(cam, true)").asBool());
  EXPECT_TRUE(eval("C.getDisplayCursorImageFlag(cam)").asBool());
  EXPECT_TRUE(eval("C.onMouseMove(cam, 0.25, 0.5)").asBool());
  EXPECT_TRUE(eval("C.onCenterMouseUp(cam, 1, 0)").asBool());
  EXPECT_TRUE(eval("C.onKeyDown(cam, 65)").asBool());
  EXPECT_FALSE(eval("C.pasteText(cam, '')").asBool());
  EXPECT_TRUE(eval("C.pasteText(cam, 'hello')").asBool());
  EXPECT_TRUE(eval("C.setControllerInfo(cam, true, 'Ann')").asBool());
  EXPECT_TRUE(eval("C.setOutputDimension(cam, 640, 400)").asBool());
  EXPECT_TRUE(eval("C.setCompressorParams(cam, 'VP6', 300000, 20, 80)").asBool());
  EXPECT_FALSE(eval("C.setCompressorParams({camId: 0}, 'h265', 300000, 20, 80)").asBool());
  EXPECT_EQ(camera()->calls(),
            (std::vector<std::string>{"onMouseMove 0.25 0.5", "onCenterMouseUp 1 0", "onKeyDown 65", "pasteText hello",
                                      "setControllerInfo true Ann", "setOutputResolution 640 400",
                                      "setCompressorParameters 4 300000 20 80"}));
  // Each pointer function reaches the camera's operation of its name.
  for (const char* name : {"onMouseMove", "onMouseDown", "onMouseUp", "onRightMouseDown", "onRightMouseUp",
                           "onCenterMouseDown", "onCenterMouseUp"}) {
    EXPECT_TRUE(eval(std::string("C.") + name + "(cam, 0.5, 0.25)").asBool()) << name;
    EXPECT_EQ(camera()->calls().back(), std::string(name) + " 0.5 0.25");
  }
  // Camera 1 never acts, and camera 0 keeps running.
  const char* other[] = {"stopScreenCamera({camId: 1})", "pauseScreenCamera({camId: 1}, true)",
                         "onKeyUp({camId: 1}, 65)", "setTargetStreamId({camId: 1}, 'x')",
                         "setCursorMsgProps({camId: 1}, 'c', 10)", "pasteText({camId: 1}, 'x')"};
  for (const char* c : other) EXPECT_FALSE(eval(std::string("C.") + c).asBool()) << c;
  EXPECT_EQ(eval("C.getTargetStreamId(cam)").asString(), "share");
  EXPECT_TRUE(eval("C.stopScreenCamera(cam)").asBool());
}

// Calls with missing arguments or arguments of the wrong kind answer false, an empty result or
// undefined, and reach nothing.
TEST_F(ScreenCameraPageTest, WrongCallsAreRefused) {
  startSharing();
  const std::pair<const char*, Json::Value> cases[] = {
      {"M.initScreenCamFromDlgResult({}, true)", Json::Value()},
      {"M.initScreenCamFromDlgResult({}, 1, 0)", Json::Value()},
      {"M.setWhitelist({})", false},
      {"M.setBlacklist({}, 5)", false},
      {"M.setSharingState({}, 'Screen')", false},
      {"M.getSharingState({})", false},
      {"M.disableScreenSharePause({}, 'yes')", false},
      {"C.startScreenCamera(cam)", false},
      {"C.startScreenCamera({camId: '0'}, 5)", false},
      {"C.stopScreenCamera()", false},
      {"C.pauseScreenCamera(cam)", false},
      {"C.setOutputDimension(cam, 640)", false},
      {"C.setCompressorParams(cam, 'vp6', 1, 2)", false},
      {"C.setCompressedDataHandler(cam)", false},
      {"C.setTargetStreamId(cam)", false},
      {"C.getTargetStreamId(7)", ""},
      {"C.onMouseDown(cam, 0.5)", false},
      {"C.onMouseUp(cam, '0.5', 0.5)", false},
      {"C.onKeyUp(cam)", false},
      {"C.pasteText(cam, 3)", false},
      {"C.setControllerInfo(cam, true)", false},
      {"C.setCursorMsgProps(cam, 'c')", false},
      {"C.setDisplayCursorImageFlag(cam)", false},
      {"C.getDisplayCursorImageFlag()", false},
  };
  for (const auto& [call, expected] : cases) EXPECT_EQ(eval(call), expected) << call;
  for (const char* function : {"initScreenCamFromDlgResult", "setWhitelist", "startScreenCamera", "onMouseUp", "pasteText"}) {
    EXPECT_NE(logText().find(std::string("ScreenCameraManager::") + function + " called with missing or wrong arguments"),
              std::string::npos)
        << function;
  }
  EXPECT_EQ(eval("M.isScreenSharePauseDisabled()").asBool(), false);
  EXPECT_EQ(eval("C.getCursorMsgProps()"), pagetest::jsonOf(R"({"cursorDataMsgName": "", "cursorDataMsgInterval": 0})"));
  EXPECT_TRUE(camera()->calls().empty());
  EXPECT_FALSE(eval("M.closeScreenShareDialog()").asBool());
}

// The display queries answer from the desktop's displays; without a display there are no screen
// details and they give no value.
TEST_F(ScreenCameraPageTest, ScreenDetailsComeFromTheDesktopsDisplays) {
  auto none = std::make_shared<desktop::testing::CScriptedDesktop>();
  desktop::IDesktop::setSystemForTests(none);
  EXPECT_EQ(eval("M.screenCount()"), Json::Value());
  EXPECT_FALSE(eval("M.initScreenCamManager()").asBool());
  EXPECT_EQ(eval("M.screenRect({}, 0)"), Json::Value());

  auto two = std::make_shared<desktop::testing::CScriptedDesktop>();
  two->addDisplay(desktop::Rect{0, 0, 1920, 1080}, desktop::testing::Rgba{});
  two->addDisplay(desktop::Rect{1920, -200, 1280, 1024}, desktop::testing::Rgba{});
  desktop::IDesktop::setSystemForTests(two);
  EXPECT_TRUE(eval("M.initScreenCamManager()").asBool());
  EXPECT_EQ(eval("M.screenCount()").asInt(), 2);
  EXPECT_EQ(eval("M.screenResolution({}, 1)"), pagetest::jsonOf(R"({"cx": 1280, "cy": 1024})"));
  EXPECT_EQ(eval("M.screenRect({}, 1)"), pagetest::jsonOf(R"({"x": 1920, "y": -200, "width": 1280, "height": 1024})"));
  // An index past the displays, a negative one or none gives no value.
  for (const char* call : {"M.screenRect({}, 2)", "M.screenResolution({}, -1)", "M.screenRect({})"}) {
    EXPECT_EQ(eval(call), Json::Value()) << call;
  }
  desktop::IDesktop::setSystemForTests(nullptr);
}

// With system audio shared by configuration every start shares it, in gateway mode.
class ScreenCameraSharedAudioTest : public ScreenCameraPageTest {
  std::string extraCfg() const override { return "[Audio]\nShareSystemAudio = true\n[ScreenShare]\nuseCEFSS = true\n"; }
};

TEST_F(ScreenCameraSharedAudioTest, EveryStartSharesSystemAudioThroughTheGateway) {
  run("var results = []; M.showShareDialog({}, function () { results.push(arguments.length); });");
  dialogResult(NsQuenth::kScreen, false, false, false);
  EXPECT_EQ(eval("results[0]").asInt(), 5) << "useCEFSS adds a fifth argument";
  startSharing();
  EXPECT_TRUE(handler->gatewayMode());
  EXPECT_TRUE(handler->shareSystemAudio());
  EXPECT_EQ(routes->count("startScreenShareAudioStream 48000 1"), 1u);
  EXPECT_TRUE(eval("C.stopScreenCamera(cam)").asBool());
  // The engine's own share: the choice goes to the desktop's shareable content, and the record
  // is used up.
  host.result = TScreenShareDialogResult{1, {}, {1}, false, 0, false, false, true};
  EXPECT_EQ(eval("M.initScreenCamFromDlgResult({}, true, false)").asInt(), 0);
  EXPECT_FALSE(host.result);
  const auto calls = shareCalls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "applyEngineShareResult 1"), 1);
  const auto dialogResults = std::count_if(calls.begin(), calls.end(),
                                           [](const std::string& c) { return c.rfind("applyDialogResult", 0) == 0; });
  EXPECT_EQ(dialogResults, 0);
  EXPECT_EQ(shareCalls().back(), "setUseCefSS 1");
  EXPECT_EQ(handler->screenCameraState(), 0);
}

}  // namespace
