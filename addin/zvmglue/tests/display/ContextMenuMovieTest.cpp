// A right click on a script movie played on a stage: the player builds the menu of the object
// under the pointer, hands it to a double of the platform's menu code, and the double's pick runs
// the entry: a custom item's listener, or the player's own command on the root timeline.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "StageMovieRun.h"
#include "core/PlayerHost/MenuItem.h"
#include "core/player/StageHitTest.h"
#include "core/sobject/SObject.h"

namespace {

using namespace stagemovie;

class PickedItem final : public PlatformMenuItem {
public:
    bool GetEnabled() override { return enabled; }
    void SetEnabled(bool on) override { enabled = on; }
    std::optional<std::u16string> GetLabel() override { return label; }
    void SetLabel(const std::u16string& text) override { label = text; }
    bool enabled = false;
    std::optional<std::u16string> label;
};

std::string Narrow(const std::optional<std::u16string>& text) {
    return text ? std::string(text->begin(), text->end()) : std::string("(none)");
}

// Records the labels of each menu shown and picks the entry labelled pick.
class PickingMenus final : public PlatformMenus {
public:
    std::shared_ptr<PlatformMenuItem> CreateMenuItem(bool) override { return std::make_shared<PickedItem>(); }
    void ShowContextMenu(ShownContextMenu* menu, int32_t, int32_t) override {
        Lines labels;
        for (ShownMenuEntry& entry : menu->entries) {
            labels.push_back(Narrow(entry.item->GetLabel()));
            if (labels.back() == pick && entry.item->GetEnabled()) picked = entry.item->Invoke(true);
        }
        shown.push_back(labels);
    }
    std::string pick;
    bool picked = false;
    std::vector<Lines> shown;
};

// The stage's hit test for the box of the document below (the first child of the document, the
// stage's first child): script drawings are not hit by the stand-in bounds test.
class BoxHits final : public StageHitTest {
public:
    SObject* HitTestPoint(DisplayList* display, int32_t x, int32_t y) override {
        SObject* document = display->Root()->m_bottomChild;
        if (document == nullptr || x < 0 || y < 0 || x >= 40 * 20 || y >= 30 * 20) return nullptr;
        return document->m_bottomChild;
    }
};

// A box at the top-left quarter of the stage with a menu of one custom item; HIDE is replaced by
// the code that hides the built-in items, or by nothing.
const char* const kMenuDocument = R"(
package {
import zorvel.display.Sprite;
import zorvel.events.ContextMenuEvent;
import zorvel.ui.ContextMenu;
import zorvel.ui.ContextMenuItem;
public class Main extends Sprite {
    public function Main() {
        super();
        var box: Sprite = new Sprite();
        box.name = "box";
        box.graphics.beginFill(0xFF0000);
        box.graphics.drawRect(0, 0, 40, 30);
        box.graphics.endFill();
        this.addChild(box);
        var m: ContextMenu = new ContextMenu();
        HIDE
        var mine: ContextMenuItem = new ContextMenuItem("Mine");
        mine.addEventListener("menuItemSelect", this.onMine);
        m.customItems.push(mine);
        box.contextMenu = m;
    }
    private function onMine(e: ContextMenuEvent): void {
        trace("picked", e.mouseTarget.name, e.contextMenuOwner.name);
    }
}
}
)";

std::vector<uint8_t> MenuMovie(bool hideBuiltIns) {
    std::string source = kMenuDocument;
    source.replace(source.find("HIDE"), 4, hideBuiltIns ? "m.hideBuiltInItems();" : "");
    return DocumentMovie(source, "Main", 4);
}

// In stage twips: over the box, and over nothing.
constexpr int32_t kOnBox = 10 * 20;
constexpr int32_t kOffBox = 70 * 20;

const Lines kBuiltIns = {"Zoom In", "Zoom Out", "100%",   "Show All", "Low",  "Medium",  "High",
                         "Play",    "Loop",     "Rewind", "Forward",  "Back", "Print..."};

TEST(ContextMenuMovie, ARightClickShowsTheMenuUnderThePointerAndItsPicksRun) {
    PickingMenus menus;
    BoxHits boxHits;
    std::vector<int32_t> frames;
    std::vector<bool> playing;
    std::vector<bool> picked;
    MovieRun run = Play(
        MenuMovie(false), 2,
        [&](CorePlayer* player, PlayerZvmCore*, int32_t tick) {
            if (tick != 1) return;
            player->platformMenus = &menus;
            player->hitTest = &boxHits;
            ScriptPlayer* root = player->RootMovie();
            const auto rightClick = [&](int32_t at, const char* pick) {
                menus.pick = pick;
                menus.picked = false;
                player->HandlePointerEvent(CorePlayer::kRightDown, at, at, 0);
                player->HandlePointerEvent(CorePlayer::kRightUp, at, at, 0);
                picked.push_back(menus.picked);
                frames.push_back(root->CurrentFrame());
                playing.push_back((root->Flags() & ScriptThread::kPlaying) != 0);
            };
            rightClick(kOnBox, "Mine");
            rightClick(kOnBox, "Rewind");
            rightClick(kOffBox, "Forward");
            rightClick(kOffBox, "Forward");
            rightClick(kOnBox, "Back");
            rightClick(kOnBox, "Play");
            player->platformMenus = nullptr;
            player->hitTest = nullptr;
        },
        true);
    EXPECT_TRUE(run.documentMade);
    EXPECT_EQ(run.uncaught, 0);
    ASSERT_EQ(menus.shown.size(), 6u);
    Lines onBox = {"Mine"};
    onBox.insert(onBox.end(), kBuiltIns.begin(), kBuiltIns.end());
    EXPECT_EQ(menus.shown[0], onBox);
    // Over nothing the stage's menu: the built-ins alone.
    EXPECT_EQ(menus.shown[2], kBuiltIns);
    EXPECT_EQ(picked, (std::vector<bool>(6, true)));
    EXPECT_EQ(std::vector<int32_t>(frames.begin() + 1, frames.end()), (std::vector<int32_t>{0, 1, 2, 1, 1}));
    EXPECT_EQ(playing, (std::vector<bool>{true, false, false, false, false, true}));
    EXPECT_NE(std::find(run.lines.begin(), run.lines.end(), "picked box box"), run.lines.end());
}

TEST(ContextMenuMovie, AMenuThatHidesTheBuiltInsShowsOnlyItsOwnItems) {
    PickingMenus menus;
    BoxHits boxHits;
    MovieRun run = Play(
        MenuMovie(true), 2,
        [&](CorePlayer* player, PlayerZvmCore*, int32_t tick) {
            if (tick != 1) return;
            player->platformMenus = &menus;
            player->hitTest = &boxHits;
            player->HandlePointerEvent(CorePlayer::kRightDown, kOnBox, kOnBox, 0);
            player->platformMenus = nullptr;
            player->hitTest = nullptr;
        },
        true);
    EXPECT_EQ(run.uncaught, 0);
    ASSERT_EQ(menus.shown.size(), 1u);
    EXPECT_EQ(menus.shown[0], Lines{"Mine"});
}

}  // namespace
