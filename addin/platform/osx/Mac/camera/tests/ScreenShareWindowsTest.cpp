// Shared windows and applications on the scripted desktop: which windows are shared in each mode,
// the window-number match, restoring, the dialog's lists, and the composites of a grab (exactly
// the shared windows over the background, masked where another window lies in front), through
// the window list and through the accessibility tree.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/testing/ScriptedDesktop.h"
#include "platform/PlayerTrace.h"
#include "platform/osx/Mac/camera/PlatformScreenCamera.h"
#include "platform/osx/Mac/camera/ScreenShareWindows.h"

using desktop::Rect;
using desktop::testing::CScriptedDesktop;
using desktop::testing::pixelAt;
using desktop::testing::Rgba;

namespace {

constexpr Rgba kWallpaper{10, 20, 30, 255};
constexpr Rgba kRed{200, 0, 0, 255};
constexpr Rgba kGreen{0, 200, 0, 255};
constexpr Rgba kYellow{220, 220, 0, 255};
constexpr Rgba kBackground{64, 84, 102, 255};
constexpr Rgba kMaskWhite{255, 255, 255, 255};
constexpr Rgba kMaskBlue{0, 0, 255, 255};
constexpr Rect kDisplay{0, 0, 320, 200};

struct Scene {
    std::shared_ptr<CScriptedDesktop> desktop = std::make_shared<CScriptedDesktop>();
    ScreenShareWindows share{desktop, this};
    desktop::DisplayId display = desktop->addDisplay(kDisplay, kWallpaper);

    explicit Scene(int32_t mode) {
        share.SetShareMode(mode);
        share.SetCaptureArea(display, kDisplay);
    }
    // The dialog's windows chosen by title, its applications by name.
    void ChooseWindows(const std::vector<std::string>& titles) {
        ShareLists lists;
        share.BuildShareLists(lists, false);
        share.SetChosenWindows(lists.windowList, Selection(lists.windowList, titles));
    }
    void ChooseApps(const std::vector<std::string>& names) {
        ShareLists lists;
        share.BuildShareLists(lists, false);
        share.SetChosenApps(lists.applicationList, Selection(lists.applicationList, names));
    }
    template <typename Entry>
    static std::vector<int32_t> Selection(const std::vector<Entry>& entries, const std::vector<std::string>& names) {
        std::vector<int32_t> selection;
        for (const Entry& e : entries)
            selection.push_back(std::find(names.begin(), names.end(), e.name) != names.end() ? 1 : 0);
        return selection;
    }
    // Shared flags of the rebuilt list, by window element.
    bool Shared(desktop::WindowNumber window) {
        const auto element = desktop->windowElement(window);
        for (const DesktopWindowInfo& w : share.windows())
            if (sameElement(w.element, element)) return w.shared;
        ADD_FAILURE() << "window " << window << " not listed";
        return false;
    }
    bool Listed(desktop::WindowNumber window) {
        const auto element = desktop->windowElement(window);
        for (const DesktopWindowInfo& w : share.windows())
            if (sameElement(w.element, element)) return true;
        return false;
    }
    // An editor's window and, over part of it and the background, the meeting's window.
    void AddNotesAndMeeting() {
        desktop->addApplication("Editor", 11);
        desktop->addApplication("Velnor Quenth", 21);
        desktop->addWindow(11, "Notes", {0, 0, 200, 200}, kRed);
        desktop->addWindow(21, "Meeting", {150, 100, 100, 80}, kGreen);
    }
    desktop::RgbaImage Grab(bool throughWindowList) {
        desktop::RgbaImage grab(static_cast<int>(kDisplay.width), static_cast<int>(kDisplay.height));
        std::vector<Rect> dirty{kDisplay};
        share.RebuildWindowList(false);
        share.RebuildMenuList();
        EXPECT_EQ(share.useWindowList(), throughWindowList);
        if (throughWindowList)
            share.CompositeThroughWindowList(kDisplay, grab, dirty);
        else
            share.CompositeThroughAccessibility(kDisplay, grab);
        return grab;
    }
};

bool IsMask(const desktop::RgbaImage& grab, int x, int y) {
    const Rgba p = pixelAt(grab, x, y);
    const int i = x % 8, j = y % 8;
    return p == ((i == j || i == 7 - j) ? kMaskBlue : kMaskWhite);
}

std::vector<std::string> g_trace;

}  // namespace

TEST(ShareWindows, ApplicationsSharedByModeChoiceAndLists) {
    struct Case {
        const char* name;
        int32_t mode;
        std::vector<std::string> chosen;
        std::vector<std::string> allow, deny;
        bool compact;
        bool editorShared, meetingShared, viewerShared;
    };
    const Case cases[] = {
        {"applications: only the chosen", kApplications, {"Editor"}, {}, {}, false, true, false, false},
        {"applications: nothing chosen", kApplications, {}, {}, {}, false, false, false, false},
        {"secure: allow list", kSecureFullScreen, {}, {"editor"}, {}, false, true, false, false},
        {"secure: lists as script gave them, in any case",
         kSecureFullScreen,
         {},
         {},
         {"VIEWER"},
         false,
         true,
         true,
         false},
        {"secure: deny list alone shares the rest", kSecureFullScreen, {}, {}, {"viewer"}, false, true, true, false},
        {"secure: allow list wins over deny",
         kSecureFullScreen,
         {},
         {"viewer"},
         {"viewer", "editor"},
         false,
         false,
         true,
         true},
        {"secure: neither list", kSecureFullScreen, {}, {}, {}, false, false, false, false},
        {"secure, compact: never the meeting", kSecureFullScreen, {}, {}, {"viewer"}, true, true, false, false},
        {"secure: a chosen one beside the lists", kSecureFullScreen, {"Viewer"}, {}, {}, false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene(c.mode);
        scene.desktop->addApplication("Editor", 11);
        scene.desktop->addApplication("VELNOR QUENTH", 12);
        scene.desktop->addApplication("Viewer", 13);
        const auto editor = scene.desktop->addWindow(11, "Notes", {0, 0, 100, 100}, kRed);
        const auto meeting = scene.desktop->addWindow(12, "Room - Velnor Quenth", {100, 0, 100, 100}, kGreen);
        const auto viewer = scene.desktop->addWindow(13, "Photo", {200, 0, 100, 100}, kYellow);
        scene.ChooseApps(c.chosen);
        std::vector<AppListInfo> allow, deny;
        for (const auto& n : c.allow) allow.push_back({n});
        for (const auto& n : c.deny) deny.push_back({n});
        scene.share.SetAppLists(allow, deny);
        scene.share.SetCompactMode(c.compact);
        ASSERT_TRUE(scene.share.RebuildWindowList(false));
        EXPECT_EQ(scene.Shared(editor), c.editorShared);
        EXPECT_EQ(scene.Shared(meeting), c.meetingShared);
        EXPECT_EQ(scene.Shared(viewer), c.viewerShared);
        // Applications mode fails once none of the chosen runs.
        EXPECT_EQ(scene.share.TakeSharedAppsGone(), c.mode == kApplications && c.chosen.empty());
        EXPECT_FALSE(scene.share.TakeSharedAppsGone());
    }
}

TEST(ShareWindows, ChosenWindowsWithTheirSheetsAndEveryMeetingWindow) {
    Scene scene(kWindows);
    scene.desktop->addApplication("Editor", 11);
    scene.desktop->addApplication("Velnor Quenth", 12);
    const auto notes = scene.desktop->addWindow(11, "Notes", {0, 0, 100, 100}, kRed);
    const auto sheet = scene.desktop->addChild(notes, desktop::ax::kRoleSheet, {10, 10, 50, 30}, kYellow);
    const auto other = scene.desktop->addWindow(11, "Other", {0, 100, 100, 100}, kRed);
    const auto room = scene.desktop->addWindow(12, "Room - Velnor Quenth", {100, 0, 100, 100}, kGreen);
    const auto chat = scene.desktop->addWindow(12, "Chat", {200, 0, 100, 100}, kGreen);
    const auto word = scene.desktop->addWindow(11, "Microsoft Word", {0, 0, 10, 10}, kRed);
    const auto minimised = scene.desktop->addWindow(11, "Hidden", {0, 0, 10, 10}, kRed);
    scene.desktop->setMinimized(minimised, true);

    scene.ChooseWindows({"Notes", "Room - Velnor Quenth"});
    scene.share.RebuildWindowList(false);
    EXPECT_TRUE(scene.Shared(notes));
    EXPECT_TRUE(scene.Shared(sheet));
    EXPECT_FALSE(scene.Shared(other));
    EXPECT_TRUE(scene.Shared(room));
    EXPECT_TRUE(scene.Shared(chat));
    EXPECT_FALSE(scene.Listed(word));
    EXPECT_FALSE(scene.Listed(minimised));
    scene.share.RebuildWindowList(true);
    EXPECT_TRUE(scene.Listed(minimised));
    // Every shared window got its number from the window list.
    for (const DesktopWindowInfo& tracked : scene.share.trackedWindows()) EXPECT_TRUE(tracked.windowNumberKnown);
    EXPECT_TRUE(scene.share.useWindowList());
}

TEST(ShareWindows, WindowsOfOneProcessWithEqualBoundsFailTheMatchOnlyWhenSharingWindows) {
    SetPlayerTraceObserver([](const char* line) { g_trace.emplace_back(line); });
    for (const int32_t mode : {kWindows, kApplications}) {
        SCOPED_TRACE(mode);
        g_trace.clear();
        Scene scene(mode);
        scene.desktop->addApplication("Editor", 11);
        scene.desktop->addWindow(11, "Back", {20, 20, 100, 80}, kRed);
        const auto front = scene.desktop->addWindow(11, "Front", {20, 20, 100, 80}, kGreen);
        scene.ChooseWindows({"Front"});
        scene.ChooseApps({"Editor"});
        scene.share.RebuildWindowList(false);
        const bool ambiguous = mode == kWindows;
        EXPECT_EQ(scene.share.useWindowList(), !ambiguous);
        const bool logged = std::any_of(g_trace.begin(), g_trace.end(), [](const std::string& line) {
            return line.starts_with("**couldn't determin windowID. duplicated information was found pid:11  title:");
        });
        EXPECT_EQ(logged, ambiguous);
        if (!ambiguous) {
            // The later entry of the list (the back window) wins.
            for (const DesktopWindowInfo& tracked : scene.share.trackedWindows())
                EXPECT_NE(tracked.windowNumber, front);
        }
    }
    SetPlayerTraceObserver(nullptr);
}

TEST(ShareWindows, ADragInProgressLeavesWindowNumbersUnmatched) {
    Scene scene(kWindows);
    scene.desktop->addApplication("Editor", 11);
    scene.desktop->addWindow(11, "Notes", {0, 0, 100, 100}, kRed);
    scene.ChooseWindows({"Notes"});
    scene.desktop->setLeftButton(true);
    scene.share.RebuildWindowList(false);
    EXPECT_FALSE(scene.share.useWindowList());
    scene.desktop->setLeftButton(false);
    scene.share.RebuildWindowList(false);
    EXPECT_TRUE(scene.share.useWindowList());
}

TEST(ShareWindows, RestoringBringsBackMinimisedWindowsAndHiddenApplications) {
    Scene scene(kApplications);
    const auto app = scene.desktop->addApplication("Editor", 11);
    const auto notes = scene.desktop->addWindow(11, "Notes", {0, 0, 100, 100}, kRed);
    scene.desktop->addApplication("Viewer", 13);
    const auto photo = scene.desktop->addWindow(13, "Photo", {0, 0, 100, 100}, kYellow);
    scene.ChooseApps({"Editor"});
    scene.desktop->setMinimized(notes, true);
    scene.desktop->setMinimized(photo, true);
    app->attributes[desktop::ax::kHidden] = true;
    scene.share.RebuildWindowList(true);
    scene.share.RestoreSharedWindows();
    EXPECT_EQ(desktop::axBool(*scene.desktop, scene.desktop->windowElement(notes), desktop::ax::kMinimized), false);
    EXPECT_EQ(desktop::axBool(*scene.desktop, scene.desktop->windowElement(notes), desktop::ax::kMain), true);
    EXPECT_EQ(desktop::axBool(*scene.desktop, app, desktop::ax::kHidden), false);
    // Not shared: left as it was.
    EXPECT_EQ(desktop::axBool(*scene.desktop, scene.desktop->windowElement(photo), desktop::ax::kMinimized), true);
}

TEST(ShareWindows, DialogListsTheTitledWindowsOfApplicationsTheListsAllow) {
    Scene scene(kWindows);
    scene.desktop->addApplication("Editor", 11);
    scene.desktop->addApplication("Viewer", 13);
    scene.desktop->addApplication("Empty", 14);
    scene.desktop->addApplication("Banned", 15);
    scene.desktop->addWindow(11, "Notes", {0, 0, 10, 10}, kRed);
    scene.desktop->addWindow(11, "Microsoft Word", {0, 0, 10, 10}, kRed);
    scene.desktop->addWindow(11, "", {0, 0, 10, 10}, kRed);
    scene.desktop->addWindow(13, "x", {0, 0, 10, 10}, kRed);
    scene.desktop->addWindow(15, "Secret", {0, 0, 10, 10}, kRed);
    scene.share.SetAppLists({}, {{"banned"}});
    ShareLists lists;
    scene.share.BuildShareLists(lists, false);
    std::vector<std::string> windows, apps;
    for (const auto& w : lists.windowList) windows.push_back(w.name);
    for (const auto& a : lists.applicationList) apps.push_back(a.name);
    std::sort(windows.begin(), windows.end());
    std::sort(apps.begin(), apps.end());
    EXPECT_EQ(windows, (std::vector<std::string>{"Notes", "Viewer"}));
    EXPECT_EQ(apps, (std::vector<std::string>{"Editor", "Viewer"}));

    std::vector<int32_t> selection(lists.windowList.size(), 1);
    selection[0] = 0;
    EXPECT_EQ(scene.share.SetChosenWindows(lists.windowList, selection), 1);
    EXPECT_FALSE(lists.windowList[0].shared);
    EXPECT_TRUE(lists.windowList[1].shared);

    scene.share.BuildShareLists(lists, true);
    EXPECT_TRUE(lists.windowList.empty() && lists.applicationList.empty());
    scene.desktop->setAccessibility(false);
    scene.share.BuildShareLists(lists, false);
    EXPECT_TRUE(lists.windowList.empty() && lists.applicationList.empty());
}

// A shared red window, an unshared green one partly in front of it, a shared yellow one in front
// of both, and windows that never count (alpha 0, the Dock's level) over the red one. Both paths
// give the same picture: the shared windows as they show, the mask where the green one covers
// the red, the background elsewhere.
TEST(ShareWindows, CompositesShowExactlyTheSharedWindows) {
    for (const bool throughWindowList : {true, false}) {
        SCOPED_TRACE(throughWindowList ? "window list" : "accessibility");
        Scene scene(kWindows);
        scene.desktop->addApplication("Editor", 11);
        scene.desktop->addApplication("Viewer", 13);
        // Behind the red one, a window of its process with its bounds: no unique match.
        if (!throughWindowList) scene.desktop->addWindow(11, "Twin", {20, 20, 120, 100}, kRed);
        scene.desktop->addWindow(11, "Red", {20, 20, 120, 100}, kRed);
        scene.desktop->addWindow(13, "Green", {100, 60, 120, 100}, kGreen);
        scene.desktop->addWindow(11, "Yellow", {200, 20, 80, 60}, kYellow);
        const auto ghost = scene.desktop->addWindow(13, "Ghost", {30, 30, 20, 20}, kGreen);
        scene.desktop->setWindowAlpha(ghost, 0);
        scene.ChooseWindows({"Red", "Yellow"});
        const desktop::RgbaImage grab = scene.Grab(throughWindowList);
        EXPECT_EQ(pixelAt(grab, 25, 25), kRed);
        EXPECT_EQ(pixelAt(grab, 95, 115), kRed);
        EXPECT_TRUE(IsMask(grab, 110, 70));
        EXPECT_TRUE(IsMask(grab, 135, 115));
        EXPECT_EQ(pixelAt(grab, 150, 150), kBackground) << "the unshared window outside the shared one";
        EXPECT_EQ(pixelAt(grab, 250, 50), kYellow);
        EXPECT_EQ(pixelAt(grab, 5, 5), kBackground);
        EXPECT_EQ(pixelAt(grab, 300, 190), kBackground);
        if (throughWindowList) EXPECT_EQ(pixelAt(grab, 35, 35), kRed) << "an invisible window masks nothing";
    }
}

// Sharing all but a denied application with the meeting window in its compact mode: a grab through
// the accessibility tree masks the meeting's window where it lies, over the background too.
TEST(ShareWindows, TheCompactMeetingWindowIsMaskedWhereItLies) {
    for (const bool compact : {true, false}) {
        SCOPED_TRACE(compact ? "compact" : "full");
        Scene scene(kSecureFullScreen);
        scene.share.SetAppLists({}, {AppListInfo{"viewer"}});
        scene.share.SetCompactMode(compact);
        scene.AddNotesAndMeeting();
        desktop::RgbaImage grab(static_cast<int>(kDisplay.width), static_cast<int>(kDisplay.height));
        ASSERT_TRUE(scene.share.RebuildWindowList(false));
        scene.share.RebuildMenuList();
        scene.share.CompositeThroughAccessibility(kDisplay, grab);
        EXPECT_EQ(pixelAt(grab, 50, 50), kRed);
        EXPECT_EQ(IsMask(grab, 240, 170), compact) << "over the background";
        EXPECT_EQ(pixelAt(grab, 300, 20), kBackground);
    }
}

// The full display while the meeting window is compact: where the meeting's window lies, the
// window behind it and the background show, and the area it leaves is converted again; not in
// the full mode.
TEST(ShareWindows, TheFullDisplayLeavesOutTheCompactMeetingWindow) {
    for (const bool compact : {true, false}) {
        SCOPED_TRACE(compact ? "compact" : "full");
        Scene scene(kFullScreen);
        scene.share.SetCompactMode(compact);
        scene.AddNotesAndMeeting();
        desktop::RgbaImage grab(static_cast<int>(kDisplay.width), static_cast<int>(kDisplay.height));
        std::vector<Rect> dirty{{0, 0, 10, 10}};
        ASSERT_TRUE(scene.share.OnMainDisplay());
        if (compact)
            scene.share.ReadDisplayWithoutMeetingWindows(kDisplay, grab, dirty);
        else
            scene.share.ReadDisplay(kDisplay, grab);
        EXPECT_EQ(pixelAt(grab, 50, 50), kRed);
        EXPECT_EQ(pixelAt(grab, 160, 110), compact ? kRed : kGreen) << "the window behind";
        EXPECT_EQ(pixelAt(grab, 240, 170), compact ? kBackground : kGreen) << "nothing behind";
        EXPECT_EQ(pixelAt(grab, 300, 20), kWallpaper);
        EXPECT_EQ(dirty.back(), (compact ? Rect{0, 0, 250, 180} : Rect{0, 0, 10, 10}));
    }
}

// A window of the front application as large as the display pushes the compact meeting window
// back, once per grab that shows it; the grab after it has gone brings the meeting window front.
// The Finder's desktop window, a smaller window and a meeting window outside the capture
// rectangle or minimised do not move it.
TEST(ShareWindows, AWindowAsLargeAsTheDisplayPushesTheCompactMeetingWindowBack) {
    struct Case {
        const char* name;
        const char* frontApp;
        Rect cover;
        Rect meeting;
        bool minimized;
        bool pushed;
    };
    const Case cases[] = {
        {"a display-sized window", "Viewer", kDisplay, {150, 100, 100, 80}, false, true},
        {"a larger window", "Viewer", {-10, -10, 400, 300}, {150, 100, 100, 80}, false, true},
        {"the Finder", "Finder", kDisplay, {150, 100, 100, 80}, false, false},
        {"a narrower window", "Viewer", {0, 0, 319, 200}, {150, 100, 100, 80}, false, false},
        {"the meeting outside the capture", "Viewer", kDisplay, {400, 300, 100, 80}, false, false},
        {"the meeting minimised", "Viewer", kDisplay, {150, 100, 100, 80}, true, false},
    };
    std::vector<bool> calls;
    ScreenShareWindows::SetRestackMeetingWindow([&calls](bool shield) { calls.push_back(shield); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        calls.clear();
        Scene scene(kFullScreen);
        scene.share.SetCompactMode(true);
        scene.desktop->addApplication("Velnor Quenth", 21);
        const auto meeting = scene.desktop->addWindow(21, "Meeting", c.meeting, kGreen);
        scene.desktop->setMinimized(meeting, c.minimized);
        scene.desktop->addApplication(c.frontApp, 13);
        const auto cover = scene.desktop->addWindow(13, "Slides", c.cover, kRed);
        scene.desktop->setActiveApplication(13);
        desktop::RgbaImage grab(static_cast<int>(kDisplay.width), static_cast<int>(kDisplay.height));
        std::vector<Rect> dirty{kDisplay};
        scene.share.ReadDisplayWithoutMeetingWindows(kDisplay, grab, dirty);
        scene.share.ReadDisplayWithoutMeetingWindows(kDisplay, grab, dirty);
        EXPECT_EQ(scene.share.ownWindowPushedBack(), c.pushed);
        EXPECT_EQ(calls, (c.pushed ? std::vector<bool>{false, false} : std::vector<bool>{}));
        // The covering window goes: the next grab brings the meeting window front, once.
        scene.desktop->setWindowOffScreen(cover, true);
        calls.clear();
        scene.share.ReadDisplayWithoutMeetingWindows(kDisplay, grab, dirty);
        scene.share.ReadDisplayWithoutMeetingWindows(kDisplay, grab, dirty);
        EXPECT_FALSE(scene.share.ownWindowPushedBack());
        EXPECT_EQ(calls, (c.pushed ? std::vector<bool>{true} : std::vector<bool>{}));
    }
    ScreenShareWindows::SetRestackMeetingWindow(nullptr);
}

TEST(ShareWindows, OpenMenusOfAnUnsharedFrontApplicationAreMasked) {
    Scene scene(kApplications);
    scene.desktop->addApplication("Editor", 11);
    scene.desktop->addApplication("Viewer", 13);
    scene.desktop->addWindow(11, "Notes", {0, 0, 200, 200}, kRed);
    scene.desktop->openMenu(13, {40, 0, 60, 80}, kYellow);
    scene.desktop->setFrontProcess(13);
    scene.desktop->setActiveApplication(13);
    scene.desktop->setMenuBar(true, 20);
    scene.ChooseApps({"Editor"});
    const desktop::RgbaImage grab = scene.Grab(true);
    EXPECT_TRUE(IsMask(grab, 150, 10)) << "the menu bar";
    EXPECT_TRUE(IsMask(grab, 50, 60)) << "the open menu";
    EXPECT_EQ(pixelAt(grab, 150, 100), kRed);
    ASSERT_EQ(scene.share.menus().size(), 2u);

    // The shared application in front: its open menu is read from the display.
    scene.desktop->closeMenus(13);
    scene.desktop->openMenu(11, {40, 0, 60, 80}, kYellow);
    scene.desktop->setFrontProcess(11);
    scene.desktop->setActiveApplication(11);
    const desktop::RgbaImage shown = scene.Grab(true);
    EXPECT_EQ(pixelAt(shown, 50, 60), kYellow);
}

// The screen camera in applications mode: a grab shows the shared application's window over the
// background, and once the chosen application is gone the core's poll stops the capture.
TEST(ShareWindows, ScreenCameraComposesSharedApplicationsAndFailsWhenTheyAreGone) {
    auto desktop = std::make_shared<CScriptedDesktop>();
    desktop->addDisplay(kDisplay, kWallpaper);
    desktop->addApplication("Editor", 11);
    desktop->addApplication("Viewer", 13);
    desktop->addWindow(11, "Notes", {0, 0, 100, 100}, kRed);
    desktop->addWindow(13, "Photo", {50, 50, 100, 100}, kYellow);
    PlatformScreenCamera camera(desktop);
    camera.SetShareMode(kApplications);
    ScreenShareWindows& share = camera.shareWindows();
    ShareLists lists;
    share.BuildShareLists(lists, false);
    share.SetChosenApps(lists.applicationList, Scene::Selection(lists.applicationList, {"Editor"}));
    share.SetShareMode(kApplications);
    share.SetCaptureArea(1, kDisplay);
    EXPECT_TRUE(share.RebuildWindowList(false));
    EXPECT_FALSE(camera.TakeStopRequest(false));

    // The chosen application quits: only an element nothing runs under stays chosen.
    std::vector<ApplicationInfo> gone(1);
    gone[0].name = "Editor";
    gone[0].element = std::make_shared<desktop::testing::CScriptedElement>();
    share.SetChosenApps(gone, {1});
    share.RebuildWindowList(false);
    EXPECT_TRUE(camera.TakeStopRequest(false));
}
