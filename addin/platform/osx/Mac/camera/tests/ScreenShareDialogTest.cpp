// The screen-share selection dialog on the scripted desktop, answered by a scripted dialog host:
// the tabs, items and monitor choice it offers, what Share, Cancel and Enable leave on the screen
// camera, and the result the privacy settings take.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/camera/testing/CameraTesting.h"
#include "desktop/testing/ScriptedDesktop.h"
#include "platform/osx/Mac/camera/PlatformCameraManager.h"
#include "platform/osx/Mac/camera/PlatformScreenCamera.h"
#include "platform/osx/Mac/camera/ZV_ScreenShareDialogController.h"

using desktop::Rect;
using desktop::testing::CScriptedDesktop;
using desktop::testing::Rgba;
using Dialog = ZV_ScreenShareDialogController;

namespace {

constexpr Rgba kWallpaper{10, 20, 30, 255};
constexpr Rgba kRed{200, 0, 0, 255};

class NoDevices : public avcapture::ICaptureDevices {
public:
    std::vector<avcapture::TCaptureDeviceInfo> devices() override { return {}; }
    std::unique_ptr<avcapture::ICaptureSession> openSession(const std::string&) override { return nullptr; }
};

class ScreenShareDialogTest : public CameraTestHeap {
protected:
    void TearDown() override {
        Dialog::s_dialogHost = nullptr;
        Dialog::s_openLocation = nullptr;
    }
    // The manager with its screen camera on the scripted desktop of `displays` 400 x 300 displays
    // side by side.
    PlatformCameraManager& Manager(int displays) {
        for (int i = 0; i < displays; ++i) ids.push_back(desktop->addDisplay(Rect{400 * i, 0, 400, 300}, kWallpaper));
        manager = std::make_unique<PlatformCameraManager>(std::make_shared<NoDevices>(), desktop);
        manager->LazyInitialize("0");
        return *manager;
    }
    // Opens the dialog of `type`; `answer` acts on it as the participant would.
    void Ask(const std::string& type, const std::function<void(Dialog&)>& answer) {
        shown = 0;
        Dialog::s_dialogHost = [this, answer](Dialog& dialog) {
            ++shown;
            answer(dialog);
        };
        manager->ShowScreenShareDialog(type);
    }
    std::vector<std::string> Names(const Dialog& dialog) {
        std::vector<std::string> names;
        for (const ScreenShareItem& item : dialog.screenShareItems()) names.push_back(item.name);
        return names;
    }

    std::shared_ptr<CScriptedDesktop> desktop = std::make_shared<CScriptedDesktop>();
    std::vector<desktop::DisplayId> ids;
    std::unique_ptr<PlatformCameraManager> manager;
    int shown = 0;
};

TEST_F(ScreenShareDialogTest, OneDisplayIsOfferedAsTheDesktopAndSharedWhole) {
    Manager(1);
    Ask("fullScreen", [&](Dialog& d) {
        EXPECT_EQ(d.tabView().selected, "Desktop");
        EXPECT_EQ(Names(d), (std::vector<std::string>{"Desktop"}));
        EXPECT_EQ(d.screenShareItems()[0].iconName, "NSImageNameComputer");
        ASSERT_NE(d.screenShareItems()[0].image, nullptr);
        EXPECT_EQ(d.screenShareItems()[0].image->width, 400);
        EXPECT_EQ(d.collectionView().selectionIndexes, (std::vector<int32_t>{0}));
        EXPECT_TRUE(d.monitorForWindowSharing().hidden);
        EXPECT_TRUE(d.monitorForWindowSharing().items.empty());
        EXPECT_TRUE(d.shareButton().isEnabled());
        EXPECT_EQ(d.whitelistText().string, "");
        EXPECT_EQ(d.windowLevel(), 5);
        d.shareButton().mouseDown();
    });
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(manager->windowList()[0].name, "Full Screen");
    int32_t result = 0;
    std::string type;
    ASSERT_TRUE(manager->TakeScreenShareResult(&result, &type));
    EXPECT_EQ(result, PlatformCameraManager::kShareChosen);
    EXPECT_EQ(type, "fullScreen");
    EXPECT_EQ(manager->screenCamera()->shareMode(), kFullScreen);
    EXPECT_EQ(manager->screenCamera()->captureTarget(), ids[0]);
    EXPECT_EQ(manager->screenCamera()->GetSharedScreenNumber(), 1);
    EXPECT_FALSE(manager->TakeScreenShareResult(&result, &type));
}

// The display sources: a record a display, in the desktop's order, named as the dialog names
// them; an enumeration adds at the head until they are cleared; a selection by id moves the
// screen camera's target, an unknown id changes nothing.
TEST_F(ScreenShareDialogTest, DisplaySourcesFollowTheDesktopsDisplays) {
    struct Case {
        int displays;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {1, {"Full Screen"}},
        {3, {"Main Display", "Display#2", "Display#3"}},
    };
    for (const Case& c : cases) {
        ids.clear();
        desktop = std::make_shared<CScriptedDesktop>();
        PlatformCameraManager& m = Manager(c.displays);
        int32_t count = 0;
        const PlatformCameraManager::DisplaySource* first = m.EnumerateDisplaySources(&count);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(count, c.displays);
        std::vector<std::string> names;
        for (const auto& source : m.displaySources()) {
            names.push_back(source.name);
            EXPECT_FALSE(source.selected);
            EXPECT_TRUE(source.usable);
        }
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(first->displayId, ids[0]);
        EXPECT_EQ(m.displaySources().back().displayId, ids.back());
        (void)m.EnumerateDisplaySources(&count);
        EXPECT_EQ(m.displaySources().size(), 2u * c.names.size());
        m.ClearDisplaySources();
        (void)m.EnumerateDisplaySources(&count);
        EXPECT_EQ(m.displaySources().size(), c.names.size());

        const desktop::DisplayId before = m.screenCamera()->captureTarget();
        EXPECT_FALSE(m.SelectDisplaySource(ids.back() + 1000));
        EXPECT_EQ(m.screenCamera()->captureTarget(), before);
        EXPECT_TRUE(m.SelectDisplaySource(ids.back()));
        EXPECT_EQ(m.screenCamera()->captureTarget(), ids.back());
    }
    // No display reported: nothing, and the count stays 1.
    ids.clear();
    desktop = std::make_shared<CScriptedDesktop>();
    int32_t count = 0;
    EXPECT_EQ(Manager(0).EnumerateDisplaySources(&count), nullptr);
    EXPECT_EQ(count, 1);
    EXPECT_TRUE(manager->displaySources().empty());
}

// The share lists emptied: the windows the dialog offered, the application allow and refuse
// lists.
TEST_F(ScreenShareDialogTest, WindowAndApplicationListsAreCleared) {
    PlatformCameraManager& m = Manager(2);
    Ask("windows", [&](Dialog& d) { d.cancel(); });
    EXPECT_FALSE(m.windowList().empty());
    EXPECT_EQ(m.displaySources().size(), 2u);
    m.ClearWindowSources();
    EXPECT_TRUE(m.windowList().empty());
    ScreenShareWindows& share = m.screenCamera()->shareWindows();
    share.SetAppList(0, {AppListInfo{"editor"}});
    share.SetAppList(1, {AppListInfo{"mail"}});
    m.ClearAllowList();
    EXPECT_TRUE(share.appList(0).empty());
    EXPECT_EQ(share.appList(1).size(), 1u);
    m.ClearApplicationRefuseList();
    EXPECT_TRUE(share.appList(1).empty());
}

// A rescan lets the screen camera go and empties the sharing lists; a dialog open meanwhile keeps
// the lists it showed, and its choice applies to them on the screen camera made next.
TEST_F(ScreenShareDialogTest, ARescanEmptiesTheListsButNotThoseOfAnOpenDialog) {
    PlatformCameraManager& m = Manager(3);
    desktop->addApplication("Editor", 22);
    desktop->addWindow(22, "Notes", Rect{10, 10, 100, 100}, kRed);
    Ask("fullScreen", [](Dialog&) {});
    Dialog* dialog = m.dialogController();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(dialog->isOpen());
    const std::vector<std::string> offered = Names(*dialog);
    ASSERT_EQ(offered.size(), 3u);
    ASSERT_FALSE(m.applicationList().empty());

    m.ReleaseDisplaced(m.RescanHardware());
    EXPECT_TRUE(m.windowList().empty());
    EXPECT_TRUE(m.applicationList().empty());
    EXPECT_TRUE(m.displaySources().empty());
    EXPECT_EQ(dialog->shownLists().windowList.size(), 4u);
    dialog->windowsSelected();
    EXPECT_EQ(Names(*dialog), (std::vector<std::string>{"Notes"}));
    dialog->desktopSelected();
    EXPECT_EQ(Names(*dialog), offered);

    m.LazyInitialize("0");
    dialog->selectItems({1});
    dialog->share();
    int32_t result = 0;
    ASSERT_TRUE(m.TakeScreenShareResult(&result, nullptr));
    EXPECT_EQ(result, PlatformCameraManager::kShareChosen);
    EXPECT_EQ(m.screenCamera()->captureTarget(), ids[1]);
}

// Asking for the stage rebuilds the display sources and the window list from the desktop, the
// displays at its head; the application list is left as it was.
TEST_F(ScreenShareDialogTest, TheStageRebuildsTheDisplayAndWindowLists) {
    PlatformCameraManager& m = Manager(2);
    desktop->addApplication("Editor", 22);
    desktop->addWindow(22, "Notes", Rect{10, 10, 100, 100}, kRed);
    EXPECT_TRUE(m.windowList().empty());
    EXPECT_TRUE(m.displaySources().empty());
    ASSERT_NE(m.FindCamera("stage"), nullptr);
    EXPECT_EQ(m.screenCamera()->kind(), PlatformCamera::kKindStage);
    std::vector<std::string> names;
    for (const DesktopWindowInfo& entry : m.windowList()) names.push_back(entry.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Main Display", "Display#2", "Notes"}));
    ASSERT_EQ(m.displaySources().size(), 2u);
    EXPECT_EQ(m.displaySources()[1].displayId, ids[1]);
    EXPECT_TRUE(m.applicationList().empty());
    // Asked again, the lists are made anew, not added to.
    (void)m.FindCamera("Stage");
    EXPECT_EQ(m.windowList().size(), 3u);
    EXPECT_EQ(m.displaySources().size(), 2u);
}

TEST_F(ScreenShareDialogTest, SeveralDisplaysAreNamedAndTheMonitorPopupOffersTheFirstTwo) {
    Manager(3);
    Ask("FULLSCREEN", [&](Dialog& d) {
        EXPECT_EQ(Names(d), (std::vector<std::string>{"Main Display", "Display#2", "Display#3"}));
        EXPECT_EQ(d.whitelistText().string, "Select a desktop to share:");
        EXPECT_EQ(d.monitorForWindowSharing().items, (std::vector<std::string>{"Main Display", "Display#2"}));
        EXPECT_EQ(d.monitorText().string, "Select monitor to share applications/windows");
        // Desktop sharing takes one display; an empty choice is refused.
        d.selectItems({2, 1});
        EXPECT_EQ(d.collectionView().selectionIndexes, (std::vector<int32_t>{2}));
        d.selectItems({});
        EXPECT_EQ(d.collectionView().selectionIndexes, (std::vector<int32_t>{2}));
        d.share();
    });
    int32_t result = 0;
    ASSERT_TRUE(manager->TakeScreenShareResult(&result, nullptr));
    EXPECT_EQ(result, PlatformCameraManager::kShareChosen);
    EXPECT_EQ(manager->screenCamera()->captureTarget(), ids[2]);
    EXPECT_EQ(manager->screenCamera()->GetSharedScreenNumber(), 3);
}

TEST_F(ScreenShareDialogTest, DisabledTypesLoseTheirTabsAndTheStartMovesAlong) {
    struct Case {
        int32_t disabled;
        std::string type;
        std::string start;
        std::vector<std::string> tabs;
    };
    const Case cases[] = {
        {Dialog::kDisableDesktop, "fullScreen", "Windows", {"Applications", "Windows"}},
        {Dialog::kDisableWindows, "windows", "Applications", {"Desktop", "Applications"}},
        {Dialog::kDisableApplications, "applications", "Desktop", {"Desktop", "Windows"}},
        // All three disabled: nothing moves, nothing is removed.
        {7, "windows", "Windows", {"Desktop", "Applications", "Windows"}},
    };
    Manager(1);
    for (const Case& c : cases) {
        PlatformCameraManager fresh(std::make_shared<NoDevices>(), desktop);
        fresh.LazyInitialize("0");
        fresh.AddDisabledCaptureTypes(c.disabled);
        Dialog::s_dialogHost = [&](Dialog& d) {
            EXPECT_EQ(d.tabView().selected, c.start) << c.disabled;
            EXPECT_EQ(d.tabView().identifiers, c.tabs) << c.disabled;
        };
        fresh.ShowScreenShareDialog(c.type);
    }
    // Bits only accumulate.
    manager->AddDisabledCaptureTypes(Dialog::kDisableWindows);
    manager->AddDisabledCaptureTypes(Dialog::kDisableDesktop);
    EXPECT_EQ(manager->disabledCaptureTypes(), Dialog::kDisableWindows | Dialog::kDisableDesktop);
}

TEST_F(ScreenShareDialogTest, AnApplicationMostlyOnTheSecondDisplayIsSharedFromIt) {
    Manager(2);
    desktop->addApplication("Preview", 21);
    // 80 of its 400 pixels' width lie on the main display: 20 %.
    desktop->addWindow(21, "Picture", Rect{320, 10, 400, 100}, kRed);
    desktop->addApplication("Editor", 22);
    desktop->addWindow(22, "Notes", Rect{10, 10, 100, 100}, kRed);
    Ask("applications", [&](Dialog& d) {
        EXPECT_EQ(d.tabView().selected, "Applications");
        std::vector<std::string> names = Names(d);
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"Editor", "Preview"}));
        EXPECT_FALSE(d.shareButton().isEnabled());
        EXPECT_FALSE(d.monitorForWindowSharing().hidden);
        EXPECT_FALSE(d.monitorForWindowSharing().enabled);
        EXPECT_EQ(d.whitelistText().string, "Select applications to share:");
        const int32_t preview = Names(d)[0] == "Preview" ? 0 : 1;
        ASSERT_NE(d.screenShareItems()[static_cast<size_t>(preview)].image, nullptr);
        d.selectItems({preview});
        EXPECT_TRUE(d.shareButton().isEnabled());
        EXPECT_TRUE(d.monitorForWindowSharing().enabled);
        EXPECT_EQ(d.monitorForWindowSharing().selectedIndex, 1);
        d.selectItems({1 - preview});
        EXPECT_EQ(d.monitorForWindowSharing().selectedIndex, 0);
        d.selectItems({preview});
        d.share();
    });
    int32_t result = 0;
    std::string type;
    ASSERT_TRUE(manager->TakeScreenShareResult(&result, &type));
    EXPECT_EQ(result, PlatformCameraManager::kShareChosen);
    EXPECT_EQ(type, "applications");
    EXPECT_EQ(manager->screenCamera()->captureTarget(), ids[1]);
    EXPECT_EQ(manager->screenCamera()->GetSharedScreenNumber(), 2);
    EXPECT_TRUE(manager->screenCamera()->HasChosenItems());
}

TEST_F(ScreenShareDialogTest, AnAllowListAddsTheAdministratorLineAndWindowsSelectOnTheirTab) {
    Manager(1);
    desktop->addApplication("Editor", 22);
    desktop->addWindow(22, "Notes", Rect{10, 10, 100, 100}, kRed);
    manager->screenCamera()->shareWindows().SetAppList(0, {{"editor"}});
    Ask("windows", [&](Dialog& d) {
        EXPECT_EQ(d.whitelistText().string, "Select windows to share:\nYou will be able to screen share only the "
                                            "applications approved by your administrator");
        EXPECT_EQ(Names(d), (std::vector<std::string>{"Notes"}));
        EXPECT_TRUE(d.monitorForWindowSharing().hidden);
        d.selectItems({0});
        d.share();
    });
    int32_t result = 0;
    std::string type;
    ASSERT_TRUE(manager->TakeScreenShareResult(&result, &type));
    EXPECT_EQ(type, "windows");
    EXPECT_EQ(manager->screenCamera()->shareWindows().allowedWindowCount(), 1);
}

TEST_F(ScreenShareDialogTest, SuppressedWithASelectionTheDialogIsSkippedAndThePreviousResultTaken) {
    Manager(1);
    Ask("fullScreen", [](Dialog& d) { d.share(); });
    int32_t result = 0;
    ASSERT_TRUE(manager->TakeScreenShareResult(&result, nullptr));
    manager->SetSuppressDialog(true);
    Ask("fullScreen", [](Dialog&) { ADD_FAILURE() << "no dialog expected"; });
    EXPECT_EQ(shown, 0);
    EXPECT_FALSE(manager->suppressDialog());
    result = 0;
    ASSERT_TRUE(manager->TakeScreenShareResult(&result, nullptr));
    EXPECT_EQ(result, PlatformCameraManager::kShareChosen);
}

TEST_F(ScreenShareDialogTest, CancelEnableAndClosingRefuseAndStopTheCapture) {
    Manager(1);
    std::vector<std::string> opened;
    Dialog::s_openLocation = [&](const std::string& where) { opened.push_back(where); };
    const std::function<void(Dialog&)> answers[] = {
        [](Dialog& d) { d.cancel(); },
        [](Dialog& d) { d.enableButton().mouseDown(); },
        [&](Dialog&) { manager->CloseScreenShareDialog(); },
    };
    for (const auto& answer : answers) {
        Ask("windows", answer);
        int32_t result = 0;
        std::string type;
        ASSERT_TRUE(manager->TakeScreenShareResult(&result, &type));
        EXPECT_EQ(result, PlatformCameraManager::kShareRefused);
        EXPECT_EQ(type, "windows");
        EXPECT_TRUE(manager->screenCamera()->TakeStopRequest(false));
    }
    EXPECT_EQ(opened, (std::vector<std::string>{Dialog::kAccessibilityPane}));
}

TEST_F(ScreenShareDialogTest, WithoutAccessibilityTheWindowsTabPromptsAndHelpOpensThePage) {
    Manager(1);
    desktop->setAccessibility(false);
    manager->SetHelpSettings("http://settings.example.org", "fr");
    std::vector<std::string> opened;
    Dialog::s_openLocation = [&](const std::string& where) { opened.push_back(where); };
    Ask("windows", [&](Dialog& d) {
        EXPECT_FALSE(d.accessibilityText().isHidden());
        EXPECT_NE(d.accessibilityText().string.find("'velnorquenthaddin'"), std::string::npos);
        EXPECT_FALSE(d.enableButton().isHidden());
        EXPECT_TRUE(d.collectionView().hidden);
        d.help();
        EXPECT_TRUE(d.isOpen());
    });
    EXPECT_EQ(opened, (std::vector<std::string>{"http://settings.example.org/bin/zorvelhelp.cgi?panel=pop_screenshare"
                                                "&lang=fr&prod=velnorquenthaddin"}));
    // Left open by its host, no result waits; a second request replaces it.
    EXPECT_FALSE(manager->dialogResultPending());
    ASSERT_NE(manager->dialogController(), nullptr);
    Ask("fullScreen", [](Dialog& d) { d.cancel(); });
    EXPECT_TRUE(manager->dialogResultPending());
    // Without a host (headless) the dialog is declined at once.
    Dialog::s_dialogHost = nullptr;
    manager->ShowScreenShareDialog("fullScreen");
    int32_t result = 0;
    ASSERT_TRUE(manager->TakeScreenShareResult(&result, nullptr));
    EXPECT_EQ(result, PlatformCameraManager::kShareRefused);
    EXPECT_EQ(manager->dialogController(), nullptr);
}

TEST_F(ScreenShareDialogTest, TheParticipantViewCheckBoxFollowsTheManager) {
    Manager(1);
    manager->SetAllowParticipantViewSelection(false);
    Ask("fullScreen", [](Dialog& d) {
        EXPECT_TRUE(d.checkFullScreen().isHidden());
        EXPECT_FALSE(d.checkFullScreen().isEnabled());
        EXPECT_TRUE(d.fullScreenText().isHidden());
        d.cancel();
    });
    manager->SetAllowParticipantViewSelection(true);
    Ask("fullScreen", [](Dialog& d) {
        EXPECT_FALSE(d.checkFullScreen().isHidden());
        EXPECT_EQ(d.checkFullScreen().state(), NSControlStateValueOff);
        d.checkFullScreen().mouseDown();
        d.share();
    });
    EXPECT_TRUE(manager->changeParticipantView());
}

}  // namespace
