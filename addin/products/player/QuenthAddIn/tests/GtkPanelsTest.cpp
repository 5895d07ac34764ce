// The player's panels as GTK dialogs on a private Xvfb: a save panel shows the suggested name in
// the chosen folder and Return takes it; an open panel left with Escape chooses nothing; the
// questions take their default button on Return and count as closed on Escape; the screen-share
// dialog shares on Return and refuses on Escape; the context menu's entry picked with the arrow
// keys runs its action. Keys come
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
#include <vector>

#include "GtkUnderXvfb.h"
#include "XTestKeys.h"
#include "appkit/NSMainQueue.h"
#include "avcapture/CaptureDevices.h"
#include "core/camera/testing/CameraTesting.h"
#include "desktop/testing/ScriptedDesktop.h"
#include "desktop/testing/XvfbServer.h"
#include "platform/osx/Mac/camera/PlatformCameraManager.h"
#include "platform/osx/Mac/camera/PlatformScreenCamera.h"
#include "platformplayer/dialogs/ScriptDialogs.h"
#include "products/player/QuenthAddIn/GtkPanels.h"
#include "products/player/QuenthAddIn/GtkScreenShareDialog.h"
#include "testpeers/runprogram.h"
#include "testpeers/tempdirectory.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
constexpr const char kInnerSwitch[] = "GTK_PANELS_UNDER_XVFB";

// Waits (on the server's map events, heard from before `listening` is kept) for a window titled
// `title`, gives it the focus and types the keys into it.
void AnswerWhenShown(const std::string& title, const std::vector<KeySym>& keys, std::promise<void>* listening) {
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
        for (KeySym key : keys) addinrun::TypeKey(display, event.xmap.window, key);
        break;
    }
    XCloseDisplay(display);
}

// Notes its label when picked.
class RecordingAction final : public MenuItemAction {
public:
    RecordingAction(std::string label, std::vector<std::string>* ran)
        : MenuItemAction(nullptr), m_label(std::move(label)), m_ran(ran) {}
    bool Invoke(bool userInitiated) override {
        m_ran->push_back(m_label + (userInitiated ? " by a user" : ""));
        return true;
    }

private:
    std::string m_label;
    std::vector<std::string>* m_ran;
};

}  // namespace

TEST(GtkPanels, FilePanelsAndQuestionsUnderXvfb) {
    addinrun::RunGtkCasesUnderXvfb(kInnerSwitch, "GtkPanels.InsideTheDisplay");
}

TEST(GtkPanels, InsideTheDisplay) {
    if (std::getenv(kInnerSwitch) == nullptr) GTEST_SKIP() << "run by FilePanelsAndQuestionsUnderXvfb";
    quenth::testpeers::TempDirectory folder("gtkpanels");
    InstallGtkPanels();

    std::promise<void> saveListening;
    std::thread save([&] { AnswerWhenShown("Save the recording", {XK_Return}, &saveListening); });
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
    std::thread open([&] { AnswerWhenShown("Open a file", {XK_Escape}, &openListening); });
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
    const auto ask = [](const char* title, const std::vector<KeySym>& keys, const std::function<void()>& question) {
        std::promise<void> listening;
        std::thread answer([&] { AnswerWhenShown(title, keys, &listening); });
        listening.get_future().wait();
        question();
        answer.join();
    };
    bool stop = false;
    ask("Velnor Zorvel Player", {XK_Return}, [&] { stop = RunKillScriptDialog("Running slowly", "Yes", "No"); });
    EXPECT_TRUE(stop);
    int32_t local = 0;
    ask("Velnor Zorvel Player Security", {XK_Return}, [&] { local = AskLocalSecurity("/m.dwz", "example.com"); });
    EXPECT_EQ(local, 2);
    ask("Velnor Zorvel Player Security", {XK_Escape}, [&] { local = AskLocalSecurity("/m.dwz", "example.com"); });
    EXPECT_EQ(local, 1);

    // The context menu: the second entry (below a separator) is picked with the keys and runs as
    // a user's pick; the menu left with Escape picks nothing.
    MacPlatformMenus menus;
    ShownContextMenu shown;
    std::vector<std::string> ran;
    for (const char* label : {"Zoom In", "Rewind"}) {
        std::shared_ptr<PlatformMenuItem> item = menus.CreateMenuItem(std::string(label) == "Rewind");
        item->SetLabel(std::u16string(label, label + std::char_traits<char>::length(label)));
        item->SetEnabled(true);
        item->SetAction(std::make_shared<RecordingAction>(label, &ran));
        shown.entries.push_back({item, item->IsSeparatorBefore()});
    }
    ask("Player menu", {XK_Down, XK_Down, XK_Return}, [&] { menus.ShowContextMenu(&shown, 0, 0); });
    NSMainQueue::main().advance(500);
    EXPECT_EQ(ran, (std::vector<std::string>{"Rewind by a user"}));
    ran.clear();
    ask("Player menu", {XK_Escape}, [&] { menus.ShowContextMenu(&shown, 0, 0); });
    NSMainQueue::main().advance(500);
    EXPECT_TRUE(ran.empty());
    EXPECT_EQ(ZV_ZVOneShotContextMenuSelectionHandler::liveCount(), 0u);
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

TEST(GtkScreenShare, TheDialogUnderXvfb) { addinrun::RunGtkCasesUnderXvfb(kShareSwitch, "GtkScreenShareInside.*"); }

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
        std::thread press(
            [&, key = key] { AnswerWhenShown(kScreenShareDialogTitle, {static_cast<KeySym>(key)}, &listening); });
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
