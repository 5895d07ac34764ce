// The sharing status item: its menu per pause option and display count, what opening the menu
// shows after a pause or while a participant controls, its title without an icon, and the screen
// device's answers to each choice.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/camera/testing/CameraTesting.h"
#include "desktop/testing/ScriptedDesktop.h"
#include "platform/osx/Mac/camera/PlatformScreenCamera.h"
#include "platform/osx/Mac/camera/ZV_StatusItemController.h"
#include "testpeers/tempdirectory.h"

namespace {

using Item = ZV_StatusItemController;

std::string Layout(Item& item) {
    std::string out;
    for (const StatusMenuItem& e : item.menu()) {
        out += e.tag < 0 ? std::string("-") : std::to_string(e.tag);
        for (const StatusMenuItem& sub : e.submenu) out += "[" + std::to_string(sub.tag) + " " + sub.title + "]";
        out += " ";
    }
    return out;
}

SharingDisplayInfo Displays(std::vector<uint32_t> ids, uint32_t shared) {
    SharingDisplayInfo info;
    for (uint32_t id : ids) info.displayIDs[info.numDisplays++] = id;
    info.currentlySharedDisplay = shared;
    return info;
}

TEST(StatusItem, TheMenuFollowsThePauseOptionAndTheDisplays) {
    struct Case {
        bool pause, sharingMonitor;
        std::vector<uint32_t> displays;
        std::string layout;
    };
    const Case cases[] = {
        {false, true, {5}, "3 4 5 - 7 "},
        {true, false, {5, 6}, "0 - 3 4 5 - 7 "},
        {true, true, {5, 6}, "0 - 2[8 Main Display][9 Display 2] 3 4 5 - 7 "},
        {false, true, {5, 6}, "2[8 Main Display][9 Display 2] 3 4 5 - 7 "},
    };
    for (const Case& c : cases) {
        StatusItemHandle slot;
        const SharingDisplayInfo info = Displays(c.displays, 6);
        ASSERT_EQ(StatusItemCreate(&slot, nullptr, nullptr, c.pause, c.sharingMonitor, &info), 0);
        EXPECT_EQ(Layout(*slot), c.layout) << c.pause << c.sharingMonitor << c.displays.size();
        slot->validateMenuItems();
        if (c.displays.size() > 1 && c.sharingMonitor) {
            EXPECT_FALSE(slot->item(8)->checked);
            EXPECT_TRUE(slot->item(9)->checked);
            EXPECT_FALSE(slot->item(9)->enabled);
        }
        StatusItemRemove(&slot);
        EXPECT_EQ(slot, nullptr);
    }
}

TEST(StatusItem, PauseAndRemoteControlRetitleTheirEntriesWhenTheMenuOpens) {
    ZV_StatusItemController::s_resourceFolder = "/nonexistent";
    StatusItemHandle slot;
    StatusItemCreate(&slot, nullptr, nullptr, true, false, nullptr);
    EXPECT_EQ(slot->title(), "Quenth");
    EXPECT_EQ(slot->length(), ZV_StatusItemController::kVariableLength);
    EXPECT_EQ(slot->toolTip(), "Velnor Quenth");
    slot->validateMenuItems();
    EXPECT_EQ(slot->item(0)->title, "Pause and Annotate");
    EXPECT_EQ(slot->item(5)->title, "Stop Control");
    EXPECT_FALSE(slot->item(5)->enabled);
    StatusItemSetCapturing(&slot, 2);
    slot->validateMenuItems();
    EXPECT_EQ(slot->item(0)->title, "Resume Sharing");
    StatusItemSetCapturing(&slot, 1);
    slot->validateMenuItems();
    EXPECT_EQ(slot->item(0)->title, "Pause and Annotate");
    StatusItemSetAppShareName(&slot, "Preview");
    slot->validateMenuItems();
    EXPECT_EQ(slot->item(5)->title, "Stop Control (Preview)");
    EXPECT_TRUE(slot->item(5)->enabled);
    StatusItemSetAppShareName(&slot, "");
    slot->validateMenuItems();
    EXPECT_EQ(slot->item(5)->title, "Stop Control");
    EXPECT_FALSE(slot->item(5)->enabled);
    StatusItemSetCapturing(&slot, 0);
    slot->validateMenuItems();
    EXPECT_FALSE(slot->item(0)->enabled);
    EXPECT_FALSE(slot->item(4)->enabled);

    // With the icon resource the item is a square one.
    quenth::testpeers::TempDirectory folder("statusitem");
    std::ofstream(folder.Path() / "icon.tiff") << "II*";
    ZV_StatusItemController::s_resourceFolder = folder.Path().string();
    StatusItemHandle iconic;
    StatusItemCreate(&iconic, nullptr, nullptr, true, false, nullptr);
    EXPECT_EQ(iconic->length(), ZV_StatusItemController::kSquareLength);
    EXPECT_EQ(iconic->iconPath(), (folder.Path() / "icon.tiff").string());
    ZV_StatusItemController::s_resourceFolder.clear();
}

class StatusItemDevice : public CameraTestHeap {};

TEST_F(StatusItemDevice, EachChoiceReachesTheScreenDevice) {
    ZV_StatusItemController::s_resourceFolder = "/nonexistent";
    auto desktop = std::make_shared<desktop::testing::CScriptedDesktop>();
    const desktop::DisplayId first = desktop->addDisplay({0, 0, 320, 200}, {1, 2, 3, 255});
    const desktop::DisplayId second = desktop->addDisplay({320, 0, 320, 200}, {1, 2, 3, 255});
    PlatformScreenCamera device(desktop);
    device.ShowStatusItem(true);
    ZV_StatusItemController* item = device.statusItem();
    ASSERT_NE(item, nullptr);
    EXPECT_NE(item->item(9), nullptr);
    item->validateMenuItems();
    EXPECT_TRUE(item->item(8)->checked);

    item->handleMenuSelection(ZV_StatusItemController::kHelpTag);
    EXPECT_TRUE(device.TakeHelpRequest());
    EXPECT_FALSE(device.TakeHelpRequest());
    item->handleMenuSelection(ZV_StatusItemController::kChooseWindowTag);
    EXPECT_TRUE(device.TakeAccessResetRequest());
    item->handleMenuSelection(ZV_StatusItemController::kStopControlTag);
    EXPECT_EQ(device.eventCounter(), 1u);
    item->handleMenuSelection(9);
    EXPECT_EQ(device.captureTarget(), second);
    item->validateMenuItems();
    EXPECT_TRUE(item->item(9)->checked);
    EXPECT_FALSE(item->item(8)->checked);
    item->handleMenuSelection(8);
    EXPECT_EQ(device.captureTarget(), first);
    item->handleMenuSelection(ZV_StatusItemController::kStopSharingTag);
    EXPECT_TRUE(device.TakeStopRequest(false));

    // Without the sharing menu no item is made; after removal choices go nowhere.
    device.ShowStatusItem(false);
    EXPECT_EQ(device.statusItem(), nullptr);
    device.SetSharingOption(PlatformScreenCamera::kSharingMenuEnabled, false);
    device.ShowStatusItem(true);
    EXPECT_EQ(device.statusItem(), nullptr);
    PlatformScreenCamera::OnStatusItemMenu(nullptr, ZV_StatusItemController::kHelpTag);
    ZV_StatusItemController::s_resourceFolder.clear();
}

}  // namespace
