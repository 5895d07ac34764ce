// The Camera script class over the player's camera instances: what script reads of an unbound
// camera and of the synthetic device's, the mode width's rounding, the settings it stores, and the
// codec check.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "ScriptRunner.h"
#include "audiodevices/SyntheticAudioDevices.h"
#include "avcapture/SyntheticCamera.h"
#include "avcapture/testing/ScriptedCaptureDevices.h"
#include "core/CorePlayer/CorePlayer.h"
#include "core/capture/CameraInstance.h"
#include "core/capture/CameraInstanceManager.h"
#include "core/capture/MicrophoneManager.h"
#include "core/privacyui/PrivacyManager.h"
#include "core/privacyui/SettingsPanels.h"
#include "zsc/codegen/ScriptCompiler.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/medianet/CameraGlue.h"
#include "zvmglue/medianet/ScriptConnection.h"
#include "zvmglue/medianet/SharedObjectGlue.h"

using namespace std::chrono_literals;

namespace {

const char* kProperties =
    "import zorvel.media.Camera;\n"
    "var loose: Camera = new Camera();\n"
    "loose.setQuality(100, 50);\n"
    "trace('unbound', loose.width, loose.name, loose.muted, loose.activityLevel, loose.quality, loose.position);\n"
    "trace('class', Camera.isSupported, Camera.isCodecAvailable('vp6'), Camera.isCodecAvailable('video'),\n"
    "      Camera.isCodecAvailable('h264'));\n"
    "try { Camera.isCodecAvailable(null); } catch (e: TypeError) { trace('null codec', e.errorID); }\n"
    "var camera: Camera = Camera.getCamera();\n"
    "var widths: Array = [327, 328, 8];\n"
    "for (var i: int = 0; i < widths.length; i++) {\n"
    "    var w: int = widths[i];\n"
    "    camera.setMode(w, 240, 15);\n"
    "    trace('mode', w, camera.width);\n"
    "}\n"
    "camera.noiseSensitivity = 200;\n"
    "camera.bestQuality = -5;\n"
    "camera.spatialResampling = false;\n"
    "camera.setMotionLevel(30, 500);\n"
    "camera.setClipOffsets(1, 2, 3, 4);\n"
    "trace('settings', camera.noiseSensitivity, camera.bestQuality, camera.spatialResampling, camera.motionLevel,\n"
    "      camera.motionTimeout, camera.leftClip, camera.topClip, camera.rightClip, camera.bottomClip);\n"
    "trace('device', camera.position, camera.loopback, camera.activityLevel, camera.currentFPS);\n"
    "trace('muted', camera.muted, camera.muted);\n";

TEST(CameraScript, UnboundAndBoundCamerasTheModeWidthAndStoredSettings) {
    avcapture::ICaptureDevices::setSystemForTests(std::make_shared<avcapture::CSyntheticCameraDevices>());
    ScriptRunOptions options;
    options.collectBetween = false;
    ScriptRun result = RunPrograms({kProperties}, options);
    ASSERT_TRUE(result.booted);
    EXPECT_EQ(result.uncaught, 0);
    // An instance that does not capture reads activity -1.
    const std::vector<std::string> expected{"unbound 0 null false 0 0 null",
                                            "class true true true false",
                                            "null codec 2007",
                                            "mode 327 320",
                                            "mode 328 336",
                                            "mode 8 16",
                                            "settings 200 -5 false 30 500 1 2 3 4",
                                            "device unknown false -1 0",
                                            "muted false false"};
    EXPECT_EQ(result.lines, expected);
}

const char* kUses =
    "import zorvel.media.Camera;\n"
    "import zorvel.media.Video;\n"
    "import zorvel.events.ActivityEvent;\n"
    "var first: Camera = Camera.getCamera();\n"
    "var named: Camera = Camera.getCamera('0');\n"
    "first.setQuality(0, 77);\n"
    "trace('get', named.quality, first.index, named.index, first.name, Camera.getCamera('none') == null,\n"
    "      Camera.getCamera('7') == null, Camera.names.length, Camera.names[0]);\n"
    "Camera._scanHardware();\n"
    "trace('rescanned', Camera.names.length);\n"
    "var newest: Camera = Camera.getCamera();\n"
    "trace('same use', newest == first, newest.quality);\n"
    "function onActivity(e: ActivityEvent): void { trace('activity', e.target == newest, e.activating); }\n"
    "first.addEventListener(ActivityEvent.ACTIVITY, onActivity);\n"
    "newest.addEventListener(ActivityEvent.ACTIVITY, onActivity);\n"
    "var video: Video = new Video(160, 120);\n"
    "video.attachCamera(first);\n";

// Each getCamera makes a new object; those for the default camera stand for one use of it, and
// the newest hears its "activity" (a video alone measures none, so the camera reads as active).
TEST(CameraScript, EachGetCameraIsANewObjectAndTheNewestHearsActivity) {
    avcapture::ICaptureDevices::setSystemForTests(std::make_shared<avcapture::CSyntheticCameraDevices>());
    // The rescan lists the microphones too: the synthetic ones, never the machine's.
    IAudioDeviceSystem::install(std::make_shared<CSyntheticAudioDevices>());
    struct Restore {
        ~Restore() {
            MicrophoneManager::Install(nullptr);
            IAudioDeviceSystem::install(nullptr);
        }
    } restore;
    ScriptRunOptions options;
    options.remote = true;
    options.collectBetween = false;
    options.after = [&](PlayerZvmCore* core) {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        auto heard = [] {
            const std::vector<std::string> lines = CurrentLines();
            return std::any_of(lines.begin(), lines.end(), [](const auto& l) { return l.rfind("activity", 0) == 0; });
        };
        while (!heard() && std::chrono::steady_clock::now() < deadline) {
            DeliverStreamNotices(core);
            WaitForStreamActivityAfter(StreamActivityCount(), 5);
        }
    };
    ScriptRun result = RunPrograms({kUses}, options);
    ASSERT_TRUE(result.booted);
    EXPECT_EQ(result.uncaught, 0);
    const std::vector<std::string> expected{"get 77 0 0 Quenth Synthetic Camera true true 1 Quenth Synthetic Camera",
                                            "rescanned 1", "same use false 77", "activity true true"};
    EXPECT_EQ(result.lines, expected);
}

// The content's reset ends its cameras: the old instance is gone, the next content gets a new one.
TEST(CameraScript, AContentResetEndsTheCameras) {
    avcapture::ICaptureDevices::setSystemForTests(std::make_shared<avcapture::CSyntheticCameraDevices>());
    ScriptRunOptions options;
    options.collectBetween = false;
    bool before = false, after = true, fresh = false;
    options.after = [&](PlayerZvmCore* core) {
        before = PlayerCameras(core)->FindInstance(1) != nullptr;
        core->OnContentReset();
        after = PlayerCameras(core)->FindInstance(1) != nullptr;
        fresh = PlayerCameras(core)->GetCamera(nullptr) != nullptr;
    };
    ScriptRun result = RunPrograms({"import zorvel.media.Camera;\n"
                                    "var camera: Camera = Camera.getCamera();\n"
                                    "trace('got', camera != null);\n"},
                                   options);
    ASSERT_TRUE(result.booted);
    EXPECT_EQ(result.lines, std::vector<std::string>{"got true"});
    EXPECT_TRUE(before);
    EXPECT_FALSE(after);
    EXPECT_TRUE(fresh);
}

// A changed camera decision reaches the newest object of each camera as a status event at the
// next camera step, with the muted state as it now stands; nothing is heard without a change.
TEST(CameraScript, ADecisionChangeIsHeardAsMutedOrUnmuted) {
    avcapture::ICaptureDevices::setSystemForTests(std::make_shared<avcapture::CSyntheticCameraDevices>());
    ScriptRunOptions options;
    options.remote = true;
    options.collectBetween = false;
    options.after = [](PlayerZvmCore* core) {
        PrivacyManager* privacy = SharedObjectBinding::For(core)->privacy();
        TickCameras(core);
        privacy->SetMediaState(PrivacyManager::kDenied);
        TickCameras(core);
        TickCameras(core);
        privacy->SetMediaState(PrivacyManager::kAllowed);
        TickCameras(core);
    };
    ScriptRun result = RunPrograms({"import zorvel.media.Camera;\n"
                                    "import zorvel.events.StatusEvent;\n"
                                    "var older: Camera = Camera.getCamera();\n"
                                    "var camera: Camera = Camera.getCamera();\n"
                                    "function onStatus(e: StatusEvent): void {\n"
                                    "    trace(e.target == camera, e.code, e.level, camera.muted, e.bubbles);\n"
                                    "}\n"
                                    "older.addEventListener(StatusEvent.STATUS, onStatus);\n"
                                    "camera.addEventListener(StatusEvent.STATUS, onStatus);\n"},
                                   options);
    ASSERT_TRUE(result.booted);
    EXPECT_EQ(result.uncaught, 0);
    EXPECT_EQ(result.lines, (std::vector<std::string>{"true Camera.Muted status true false",
                                                      "true Camera.Unmuted status false false"}));
}

// A stage big enough for the settings panel, which shows nothing.
class OpenPanelHost final : public PrivacyPanelHost {
public:
    PanelStage Stage() override { return {0, 0, 550, 400, 1, false, true}; }
    void ShowPanel(const PanelInput&) override {}
    void RemovePanel() override {}
    void ShowOverlay(int32_t) override {}
    void RemoveOverlay() override {}
    void OpenPage(const std::string&) override {}
    int64_t DiskUsage(const std::string&) override { return 0; }
};

// Confirming another default camera in the settings panel moves a camera got without a name to
// it; one got by its index stays.
TEST(CameraScript, ConfirmingAnotherDefaultCameraMovesTheDefaultsObjectToIt) {
    avcapture::ICaptureDevices::setSystemForTests(
        std::make_shared<avcapture::CScriptedCaptureDevices>(std::vector<avcapture::TCaptureDeviceInfo>{
            {"scripted:0", "Camera A", true, false}, {"scripted:1", "Camera B", true, false}}));
    // Outlives the run, whose bindings keep it.
    OpenPanelHost host;
    ScriptRunOptions options;
    options.remote = true;
    options.collectBetween = false;
    options.after = [&host](PlayerZvmCore* core) {
        SharedObjectBinding* binding = SharedObjectBinding::For(core);
        binding->SetPanelHost(&host);
        binding->privacy()->SetSetting("defaultcamera", SolValue::String("Camera B"));
        SettingsPanels* panels = binding->panels();
        panels->ShowSettings(3, "en");
        panels->Pump();
        panels->AlertResponse(PanelAnswer::Text("ok"));
        const CompileResult block = compileSources({{"block.zs", "trace(camera.name, camera.index, named.name);\n"}});
        ASSERT_FALSE(block.abc.empty()) << block.errorText();
        core->RunActionBlock(block.abc.data(), static_cast<int32_t>(block.abc.size()));
        panels->CloseAll();
    };
    ScriptRun result = RunPrograms({"import zorvel.media.Camera;\n"
                                    "var camera: Camera = Camera.getCamera();\n"
                                    "var named: Camera = Camera.getCamera('0');\n"
                                    "camera.setMode(320, 240, 15);\n"
                                    "trace(camera.name, camera.index, named.name);\n"},
                                   options);
    avcapture::ICaptureDevices::setSystemForTests(nullptr);
    ASSERT_TRUE(result.booted);
    EXPECT_EQ(result.uncaught, 0);
    EXPECT_EQ(result.lines, (std::vector<std::string>{"Camera A 0 Camera A", "Camera B 1 Camera A"}));
}

// While a settings panel is up the player's input is the panel's: the player's idle step reserves
// it and gives it back once the panel is answered.
TEST(CameraScript, AnOpenSettingsPanelHoldsThePlayersInputUntilAnswered) {
    OpenPanelHost host;
    ScriptRunOptions options;
    options.remote = true;
    options.collectBetween = false;
    std::vector<bool> held;
    options.after = [&](PlayerZvmCore* core) {
        SharedObjectBinding* binding = SharedObjectBinding::For(core);
        binding->SetPanelHost(&host);
        SettingsPanels* panels = binding->panels();
        held.push_back(core->player()->HasExclusiveInput());
        panels->ShowSettings(3, "en");
        SharedObjectBinding::Idle(core);
        held.push_back(core->player()->HasExclusiveInput());
        SharedObjectBinding::Idle(core);
        held.push_back(core->player()->HasExclusiveInput());
        panels->AlertResponse(PanelAnswer::Text("ok"));
        SharedObjectBinding::Idle(core);
        held.push_back(core->player()->HasExclusiveInput());
        panels->CloseAll();
    };
    ScriptRun result = RunPrograms({"trace('up');\n"}, options);
    ASSERT_TRUE(result.booted);
    EXPECT_EQ(held, (std::vector<bool>{false, true, true, false}));
}

// The camera's capture size reaches its newest object as "size" at the next camera step after it
// changes, and once only; a camera is no window, never minimised, never a whole display.
TEST(CameraScript, ACameraWhoseSizeChangesIsHeardOnceAtTheNextStep) {
    avcapture::ICaptureDevices::setSystemForTests(std::make_shared<avcapture::CSyntheticCameraDevices>());
    ScriptRunOptions options;
    options.remote = true;
    options.collectBetween = false;
    options.after = [](PlayerZvmCore* core) {
        TickCameras(core);
        TickCameras(core);
        PlayerCameras(core)->GetCamera(nullptr)->SetMode(320, 240, 15);
        TickCameras(core);
        TickCameras(core);
    };
    ScriptRun result = RunPrograms(
        {"import zorvel.media.Camera;\n"
         "import zorvel.events.ScreenCameraEvent;\n"
         "var older: Camera = Camera.getCamera();\n"
         "var camera: Camera = Camera.getCamera();\n"
         "function onSize(e: ScreenCameraEvent): void {\n"
         "    trace(e.type, e.target == camera, e.width, e.height, e.minimized, e.fullscreen, e.bubbles,\n"
         "          camera.width, camera.height);\n"
         "}\n"
         "older.addEventListener(ScreenCameraEvent.SIZE, onSize);\n"
         "camera.addEventListener(ScreenCameraEvent.SIZE, onSize);\n"
         "camera.setMode(160, 120, 15);\n"
         "var made: ScreenCameraEvent = ScreenCameraEvent(new ScreenCameraEvent('size', 3, 4, true, false).clone());\n"
         "trace(made.width, made.height, made.minimized, made.fullscreen, made);\n"},
        options);
    ASSERT_TRUE(result.booted);
    EXPECT_EQ(result.uncaught, 0);
    EXPECT_EQ(result.lines, (std::vector<std::string>{
                                "3 4 true false [ScreenCameraEvent type=\"size\" width=3 height=4 minimized=true "
                                "fullscreen=false]",
                                "size true 160 120 false false false 160 120",
                                "size true 320 240 false false false 320 240",
                            }));
}

}  // namespace
