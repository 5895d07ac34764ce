// The player's panels as GTK dialogs on a private Xvfb: a save panel shows the suggested name in
// the chosen folder and Return takes it; an open panel left with Escape chooses nothing; the
// questions take their default button on Return and count as closed on Escape; the screen-share
// dialog shares on Return and refuses on Escape. Keys come
// through XTest once the panel's window is mapped. GTK runs in a child process of this test (its
// own allocations live to the end, so the child does not count leaks).
#include <gtest/gtest.h>

// After gtest: X11's macros (None) would change its names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "XTestKeys.h"
#include "avcapture/CaptureDevices.h"
#include "core/camera/testing/CameraTesting.h"
#include "desktop/testing/ScriptedDesktop.h"
#include "desktop/testing/XvfbServer.h"
#include "platform/osx/Mac/camera/PlatformCameraManager.h"
#include "platform/osx/Mac/camera/PlatformScreenCamera.h"
#include "products/player/QuenthAddIn/GtkPanels.h"
#include "products/player/QuenthAddIn/GtkScreenShareDialog.h"
#include "products/player/osx/dialogs/ScriptDialogs.h"
#include "testpeers/runprogram.h"
#include "testpeers/tempdirectory.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
constexpr const char kInnerSwitch[] = "GTK_PANELS_UNDER_XVFB";

// Waits (on the server's map events, heard from before `listening` is kept) for a window titled
// `title`, gives it the focus and types the key into it.
void AnswerWhenShown(const std::string& title, KeySym key, std::promise<void>* listening) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        listening->set_value();
        FAIL() << "no display";
    }
    const ::Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);
    listening->set_value();
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type != MapNotify) continue;
        char* name = nullptr;
        const bool match = XFetchName(display, event.xmap.window, &name) != 0 && name != nullptr && title == name;
        if (name != nullptr) XFree(name);
        if (!match) continue;
        addinrun::TypeKey(display, event.xmap.window, key);
        break;
    }
    XCloseDisplay(display);
}

}  // namespace

TEST(GtkPanels, FilePanelsAndQuestionsUnderXvfb) {
    desktop::testing::CXvfbServer server{1024, 768};
    std::string error;
    ASSERT_TRUE(server.start(error)) << error;
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const auto result = quenth::testpeers::RunProgram(
        {"/usr/bin/env", "DISPLAY=" + server.displayName(), "HOME=" + server.folder().Path().string(),
         "XDG_CONFIG_HOME=" + (server.folder().Path() / "config").string(), "NO_AT_BRIDGE=1",
         "ASAN_OPTIONS=detect_leaks=0", std::string(kInnerSwitch) + "=1", self,
         "--gtest_filter=GtkPanels.InsideTheDisplay"},
        180s);
    EXPECT_EQ(result.exit_code, 0) << result.Describe();
    EXPECT_NE(result.output.find("[  PASSED  ] 1 test"), std::string::npos) << result.Describe();
}

TEST(GtkPanels, InsideTheDisplay) {
    if (std::getenv(kInnerSwitch) == nullptr) GTEST_SKIP() << "run by FilePanelsAndQuestionsUnderXvfb";
    quenth::testpeers::TempDirectory folder("gtkpanels");
    InstallGtkPanels();

    std::promise<void> saveListening;
    std::thread save([&] { AnswerWhenShown("Save the recording", XK_Return, &saveListening); });
    saveListening.get_future().wait();
    MacFileDialogs::Panel panel;
    panel.save = true;
    panel.title = "Save the recording";
    panel.directory = folder.Path().string();
    panel.nameFieldStringValue = "meeting.mp4";
    MacFileDialogs::s_panelHost(panel);
    save.join();
    EXPECT_EQ(panel.chosen, (std::vector<std::string>{(folder.Path() / "meeting.mp4").string()}));

    std::promise<void> openListening;
    std::thread open([&] { AnswerWhenShown("Open a file", XK_Escape, &openListening); });
    openListening.get_future().wait();
    MacFileDialogs::Panel chooser;
    chooser.title = "Open a file";
    chooser.directory = folder.Path().string();
    chooser.shouldEnable = [](const std::string&) { return true; };
    MacFileDialogs::s_panelHost(chooser);
    open.join();
    EXPECT_TRUE(chooser.chosen.empty());

    // The questions: Return takes the panel's default button (Yes: stop the script; Settings),
    // Escape closes the panel (the script is stopped all the same; the content stays local).
    const auto ask = [](const char* title, KeySym key, const std::function<void()>& question) {
        std::promise<void> listening;
        std::thread answer([&] { AnswerWhenShown(title, key, &listening); });
        listening.get_future().wait();
        question();
        answer.join();
    };
    bool stop = false;
    ask("Velnor Zorvel Player", XK_Return, [&] { stop = RunKillScriptDialog("Running slowly", "Yes", "No"); });
    EXPECT_TRUE(stop);
    int32_t local = 0;
    ask("Velnor Zorvel Player Security", XK_Return, [&] { local = AskLocalSecurity("/m.dwz", "example.com"); });
    EXPECT_EQ(local, 2);
    ask("Velnor Zorvel Player Security", XK_Escape, [&] { local = AskLocalSecurity("/m.dwz", "example.com"); });
    EXPECT_EQ(local, 1);
}

namespace {

constexpr const char kShareSwitch[] = "GTK_SHARE_DIALOG_UNDER_XVFB";

class NoCameras : public avcapture::ICaptureDevices {
public:
    std::vector<avcapture::TCaptureDeviceInfo> devices() override { return {}; }
    std::unique_ptr<avcapture::ICaptureSession> openSession(const std::string&) override { return nullptr; }
};

class GtkScreenShareInside : public CameraTestHeap {};

}  // namespace

TEST(GtkScreenShare, TheDialogUnderXvfb) {
    desktop::testing::CXvfbServer server{1024, 768};
    std::string error;
    ASSERT_TRUE(server.start(error)) << error;
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const auto result = quenth::testpeers::RunProgram(
        {"/usr/bin/env", "DISPLAY=" + server.displayName(), "HOME=" + server.folder().Path().string(),
         "XDG_CONFIG_HOME=" + (server.folder().Path() / "config").string(), "NO_AT_BRIDGE=1",
         "ASAN_OPTIONS=detect_leaks=0", std::string(kShareSwitch) + "=1", self,
         "--gtest_filter=GtkScreenShareInside.*"},
        180s);
    EXPECT_EQ(result.exit_code, 0) << result.Describe();
    EXPECT_NE(result.output.find("[  PASSED  ] 1 test"), std::string::npos) << result.Describe();
}

// Return shares the display the dialog offers; Escape refuses.
TEST_F(GtkScreenShareInside, ReturnSharesTheDesktopAndEscapeRefuses) {
    if (std::getenv(kShareSwitch) == nullptr) GTEST_SKIP() << "run by TheDialogUnderXvfb";
    auto screens = std::make_shared<desktop::testing::CScriptedDesktop>();
    const desktop::DisplayId display = screens->addDisplay({0, 0, 640, 480}, {10, 20, 30, 255});
    PlatformCameraManager manager(std::make_shared<NoCameras>(), screens);
    manager.LazyInitialize("0");
    InstallGtkScreenShareDialog();
    for (const auto& [key, answer] : {std::pair{XK_Return, PlatformCameraManager::kShareChosen},
                                      std::pair{XK_Escape, PlatformCameraManager::kShareRefused}}) {
        std::promise<void> listening;
        std::thread press([&, key = key] { AnswerWhenShown(kScreenShareDialogTitle, key, &listening); });
        listening.get_future().wait();
        manager.ShowScreenShareDialog("fullScreen");
        press.join();
        int32_t result = 0;
        std::string type;
        ASSERT_TRUE(manager.TakeScreenShareResult(&result, &type));
        EXPECT_EQ(result, answer);
        EXPECT_EQ(type, "fullScreen");
    }
    EXPECT_EQ(manager.screenCamera()->captureTarget(), display);
}
