// ScreenCamera from script: the codecs it names, the core's screen-codec and cursor settings with
// their range checks (none on an unbound object), and the screen device's options, which raise
// TypeError 2501 until the device exists.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ScriptRunner.h"
#include "avcapture/SyntheticCamera.h"
#include "desktop/testing/ScriptedDesktop.h"
#include "platform/osx/Mac/camera/PlatformCameraManager.h"
#include "platform/osx/Mac/camera/PlatformScreenCamera.h"
#include "zvmglue/medianet/CameraGlue.h"

namespace {

const char* kScript =
    "import zorvel.geom.Rectangle;\n"
    "import zorvel.media.Camera;\n"
    "import zorvel.media.ScreenCamera;\n"
    "function error(f: Function): String {\n"
    "    try { f(); } catch (e: Error) { return e.name + ' ' + e.errorID; }\n"
    "    return 'none';\n"
    "}\n"
    "trace(ScreenCamera.isCodecAvailable('h264'), ScreenCamera.isCodecAvailable('H264'),\n"
    "      ScreenCamera.isCodecAvailable('screen2'), ScreenCamera.isCodecAvailable('video'),\n"
    "      ScreenCamera.DESKTOP, ScreenCamera.APPLICATIONS, ScreenCamera.WINDOWS);\n"
    "var unbound: ScreenCamera = new ScreenCamera();\n"
    "trace('unbound', unbound.zlibLevel, unbound.cursorCapture, unbound.usePrime, unbound.cursorDataMessage,\n"
    "      unbound.cursorDataMessageFrequency, error(function(): void { unbound.zlibLevel = 10; }),\n"
    "      error(function(): void { unbound.colorDepth = 16; }), error(function(): void { unbound.sharingMenuEnabled; "
    "}));\n"
    "var first: ScreenCamera = ScreenCamera.getCamera();\n"
    "var screen: ScreenCamera = ScreenCamera.getCamera();\n"
    "trace('bound', first != screen, screen is Camera, screen.name, screen.zlibLevel, screen.iBlockLimit,\n"
    "      screen.usePrime, screen.useShortDiffs, screen.colorDepth, screen.cursorCapture,\n"
    "      screen.cursorDataMessageFrequency);\n"
    "trace('ranges', error(function(): void { screen.zlibLevel = 10; }), error(function(): void { screen.zlibLevel = "
    "-1; }),\n"
    "      error(function(): void { screen.iBlockLimit = 33; }), error(function(): void { screen.colorDepth = 16; "
    "}));\n"
    "screen.zlibLevel = 9; screen.iBlockLimit = 32; screen.colorDepth = 15; screen.usePrime = false;\n"
    "screen.cursorCapture = false; screen.cursorDataMessage = 'onCursor'; screen.cursorDataMessageFrequency = 0;\n"
    "screen.accuracy = 90;\n"
    "trace('set', first.zlibLevel, screen.iBlockLimit, screen.colorDepth, screen.usePrime, screen.cursorCapture,\n"
    "      screen.cursorDataMessage, screen.cursorDataMessageFrequency);\n"
    "trace('device', screen.simplifiedSharing, screen.sharingMenuEnabled, screen.minimizeWhenSharing,\n"
    "      screen.pauseMenuItemEnabled, screen.captureType, error(function(): void { screen.numSharedWindows; }),\n"
    "      screen.sharedScreen);\n"
    "screen.simplifiedSharing = true; screen.sharingMenuEnabled = false; screen.pauseMenuItemEnabled = false;\n"
    "trace('options', screen.simplifiedSharing, screen.sharingMenuEnabled, screen.pauseMenuItemEnabled, "
    "screen.pause);\n"
    "screen.applicationWhitelist = ['a', 5, 'B'];\n"
    "screen.applicationBlacklist = [];\n"
    "trace('lists', screen.applicationWhitelist, screen.applicationBlacklist.length,\n"
    "      error(function(): void { screen.applicationBlacklist = null; }));\n"
    "screen.playerNonTransparentRectangles = [new Rectangle(1.7, 2, 10, 20), 'x', new Rectangle(-5, 0, 3.2, 4)];\n"
    "trace('rects', error(function(): void { screen.playerNonTransparentRectangles = null; }));\n"
    "var interactive: Boolean = ScreenCamera.windowInteractivity;\n"
    "ScreenCamera.windowInteractivity = true;\n"
    "trace('interactivity', interactive, ScreenCamera.windowInteractivity);\n"
    "ScreenCamera.windowInteractivity = false;\n";

TEST(ScreenCameraScript, CodecsCoreSettingsAndDeviceOptions) {
    auto desktop = std::make_shared<desktop::testing::CScriptedDesktop>();
    desktop->addDisplay({0, 0, 640, 480}, {0, 0, 0, 255});
    desktop::IDesktop::setSystemForTests(desktop);
    avcapture::ICaptureDevices::setSystemForTests(std::make_shared<avcapture::CSyntheticCameraDevices>());
    ScriptRunOptions options;
    options.collectBetween = false;
    const ScriptRun run = RunPrograms({kScript}, options);
    desktop::IDesktop::setSystemForTests(nullptr);
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (std::vector<std::string>{
                             "true false true false desktop applications windows",
                             "unbound 0 true false null 0 none none TypeError 2501",
                             "bound true true Screen -1 4 true true 24 true 2",
                             "ranges RangeError 2006 RangeError 2006 RangeError 2006 ArgumentError 2008",
                             "set 9 32 15 false false onCursor 1",
                             // The script runner's movie has no privacy settings: nothing mutes it.
                             "device false true true true desktop TypeError 2501 1",
                             "options true false false false",
                             "lists B,a 0 TypeError 2007",
                             "rects TypeError 2007",
                             "interactivity false true",
                         }));
    // Whole-pixel edges, newest first; the string was skipped.
    using Rect = PlatformScreenCamera::PlayerRect;
    ASSERT_NE(ProcessScreenCamera(), nullptr);
    EXPECT_EQ(ProcessScreenCamera()->playerRects(), (std::vector<Rect>{{-5, 0, -2, 4}, {2, 2, 12, 22}}));
}

const char* kDialogScript =
    "import zorvel.media.ScreenCamera;\n"
    "function error(f: Function): String {\n"
    "    try { f(); } catch (e: Error) { return e.name + ' ' + e.errorID; }\n"
    "    return 'none';\n"
    "}\n"
    "var screen: ScreenCamera = ScreenCamera.getCamera();\n"
    "trace('flags', ScreenCamera.allowParticipantViewSelection, screen.changeParticipantView, screen.suppressDialog);\n"
    "ScreenCamera.allowParticipantViewSelection = true; screen.changeParticipantView = true; screen.suppressDialog = "
    "true;\n"
    "trace('set', ScreenCamera.allowParticipantViewSelection, screen.changeParticipantView, screen.suppressDialog);\n"
    "screen.disabledCaptureType = 'windows'; screen.disabledCaptureType = 'desktop';\n"
    "trace('types', error(function(): void { screen.disabledCaptureType = null; }),\n"
    "      error(function(): void { screen.disabledCaptureType = 'Desktop'; }));\n"
    "trace('dialog', error(function(): void { screen.showDialogType(null); }),\n"
    "      error(function(): void { screen.showDialogType('screen'); }), error(function(): void { "
    "screen.showDialogType('windows'); }),\n"
    "      error(function(): void { screen.showDialog(); }), error(function(): void { screen.closeDialog(); }));\n";

TEST(ScreenCameraScript, DialogOptionsLiveOnTheCameraManager) {
    auto desktop = std::make_shared<desktop::testing::CScriptedDesktop>();
    desktop->addDisplay({0, 0, 640, 480}, {0, 0, 0, 255});
    desktop::IDesktop::setSystemForTests(desktop);
    avcapture::ICaptureDevices::setSystemForTests(std::make_shared<avcapture::CSyntheticCameraDevices>());
    ScriptRunOptions options;
    options.collectBetween = false;
    const ScriptRun run = RunPrograms({kDialogScript}, options);
    desktop::IDesktop::setSystemForTests(nullptr);
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (std::vector<std::string>{
                             "flags false false false",
                             "set true true true",
                             "types TypeError 2007 ArgumentError 2008",
                             "dialog TypeError 2007 ArgumentError 2008 none none none",
                         }));
    // Types only accumulate: windows (4) and desktop (1).
    EXPECT_EQ(ProcessCameraManager().disabledCaptureTypes(), 5);
}

// A listener to "screencursorevent" hears the screen's pointer at the next camera step and no more
// once it lets go; the diagnostic event carries its arguments in the constructor's order.
TEST(ScreenCameraScript, AListenerHearsTheScreensCursor) {
    auto desktop = std::make_shared<desktop::testing::CScriptedDesktop>();
    desktop->addDisplay({0, 0, 640, 480}, {0, 0, 0, 255});
    desktop::IDesktop::setSystemForTests(desktop);
    avcapture::ICaptureDevices::setSystemForTests(std::make_shared<avcapture::CSyntheticCameraDevices>());
    ScriptRunOptions options;
    options.collectBetween = false;
    options.after = [](PlayerZvmCore* core) {
        TickCameras(core);
        TickCameras(core);
        TickCameras(core);
    };
    const ScriptRun run = RunPrograms(
        {"import zorvel.media.ScreenCamera;\n"
         "import zorvel.events.ScreenCursorEvent;\n"
         "import zorvel.events.CameraDiagEvent;\n"
         "var screen: ScreenCamera = ScreenCamera.getCamera();\n"
         "function onCursor(e: ScreenCursorEvent): void {\n"
         "    trace('cursor', e.type, e.target == screen, e.x, e.y, e.cursorType, e.leftButtonDown,\n"
         "          e.interactable, e.bubbles);\n"
         "    screen.removeEventListener('screencursorevent', onCursor);\n"
         "}\n"
         "screen.addEventListener('screencursorevent', onCursor);\n"
         "var made: ScreenCursorEvent = ScreenCursorEvent(new ScreenCursorEvent('screencursorevent', 3, 4, 2, true,\n"
         "                                                                      false).clone());\n"
         "trace('made', made.x, made.y, made.cursorType, made.leftButtonDown, made.interactable);\n"
         "var diag: CameraDiagEvent = new CameraDiagEvent('cameradiag', 1200, true);\n"
         "trace('diag', diag.type, diag.frameSize, diag.keyFrame);\n"},
        options);
    desktop::IDesktop::setSystemForTests(nullptr);
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (std::vector<std::string>{
                             "made 3 4 2 true false",
                             "diag cameradiag 1200 true",
                             // Not capturing yet: the pointer as nothing reports it.
                             "cursor screencursorevent true 0 0 -1 false true false",
                         }));
}

}  // namespace
