// The legacy screen camera's application allow list (natives 120 and 121, reached through
// ASnative): set from a legacy array's strings, lower-cased, and read back; a camera that is not
// the screen's answers neither.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "LegacyCode.h"
#include "MoviePlay.h"
#include "avcapture/SyntheticCamera.h"
#include "core/sdoactions/testing/CorePlayerHooksEnvironment.h"
#include "desktop/testing/ScriptedDesktop.h"
#include "dwz/DwzWriter.h"
#include "platform/osx/Mac/camera/PlatformCameraManager.h"
#include "platform/osx/Mac/camera/PlatformScreenCamera.h"
#include "platform/osx/Mac/camera/ProcessCameras.h"
#include "platform/osx/Mac/camera/ScreenShareWindows.h"
#include "platform/osx/OSXFileSystem.h"
#include "testpeers/tempdirectory.h"

using namespace legacycode;
using Lines = std::vector<std::string>;

namespace {

constexpr int32_t kCameraClass = 2102;

// The native of that number as the object's method.
std::string Bind(const std::string& object, const std::string& name, int32_t method) {
    return SetMember(object, name, Call("ASnative", {Num(kCameraClass), Num(method)}));
}

TEST(LegacyScreenCamera, TheAllowListTakesTheArraysNamesLowerCased) {
    auto desktop = std::make_shared<desktop::testing::CScriptedDesktop>();
    desktop->addDisplay({0, 0, 320, 240}, {0, 0, 0, 255});
    desktop::IDesktop::setSystemForTests(desktop);
    avcapture::ICaptureDevices::setSystemForTests(std::make_shared<avcapture::CSyntheticCameraDevices>());
    quenth::testpeers::TempDirectory settings{"legacyscreencamera"};
    OSXFileSystem::SetRootForTesting(settings.Path().string());
    {
        DwzWriter writer(8, SRECT{0, 4000, 0, 4000}, 12 << 8);
        writer.ShowFrame();
        MoviePlay m(writer.Finish(false));
        const std::string names = Args({Str("Text Editor"), Num(5), Str("BROWSER")}) + "initArray\n";
        const Lines traced =
            m.Run("", Var("screen", CallMethod("Camera", "get", {Str("Screen")})) +
                          Var("cam", CallMethod("Camera", "get", {Str("0")})) + Bind("screen", "setList", 121) +
                          Bind("screen", "getList", 120) + Bind("cam", "setList", 121) + Bind("cam", "getList", 120) +
                          Trace(CallMethod("screen", "setList", {names})) + Trace(CallMethod("screen", "getList", {})) +
                          Trace(CallMethod("cam", "setList", {names})) + Trace(CallMethod("cam", "getList", {})) +
                          Trace(CallMethod("screen", "setList", {Num(3)})));
        EXPECT_EQ(traced, (Lines{"true", "text editor,browser", "undefined", "undefined", "false"}));
        PlatformScreenCamera* screen = ProcessCameras().screenCamera();
        ASSERT_NE(screen, nullptr);
        const std::vector<AppListInfo> stored = screen->shareWindows().appList(0);
        ASSERT_EQ(stored.size(), 2u);
        EXPECT_EQ(stored[0].name, "text editor");
        screen->shareWindows().SetAppList(0, {});
    }
    OSXFileSystem::SetRootForTesting("");
    desktop::IDesktop::setSystemForTests(nullptr);
}

}  // namespace
