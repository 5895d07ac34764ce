// The main menu's commands and their validation on movies made by the movie writer, played by the
// player's own frame step: the play controls follow the root movie's frames, Print the "!#p"
// label, quality and zoom the player's state; the edit items a native text field's responder;
// Open, the recents and Close the application's side.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/CorePlayer/CorePlayer.h"
#include "core/sobject/DisplayList.h"
#include "core/splay/ScriptPlayer.h"
#include "dwz/DwzWriter.h"
#include "platform/osx/MacBundle.h"
#include "products/player/QuenthAddIn/MainMenuCommands.h"
#include "products/player/QuenthAddIn/UserDefaults.h"
#include "testpeers/tempdirectory.h"
#include "vm/memory/GC.h"
#include "vm/memory/GCHeap.h"
#include "vm/memory/GCThreadScope.h"

namespace {

std::vector<uint8_t> Movie(int32_t frames, const std::string& label = "") {
    DwzWriter writer(10, SRECT{0, 80 * 20, 0, 60 * 20}, 10 << 8);
    writer.SetBackgroundColor(0xFFFFFF);
    for (int32_t i = 0; i < frames; ++i) {
        if (i == 1 && !label.empty()) writer.FrameLabel(label);
        writer.ShowFrame();
    }
    return writer.Finish(false);
}

class TextField final : public MenuTextResponder {
public:
    bool RespondsTo(const std::string& selector) override { return selector != "delete:" || deletes; }
    void Perform(const std::string& selector) override { performed.push_back(selector); }
    bool HasSelection() override { return selected; }
    bool selected = false;
    bool deletes = true;
    std::vector<std::string> performed;
};

class MenuTest : public ::testing::Test {
public:
    void SetUp() override {
        zvm::GCHeapConfig config;
        config.initialSize = 0;
        zvm::GCHeap::init(config);
        // The bundle's string table gives the Play/Pause titles.
        const std::filesystem::path strings = m_folder.Path() / "Test.app/Contents/Resources/en.lproj";
        std::filesystem::create_directories(strings);
        std::ofstream(strings / "StandalonePlayerLocalizable.strings")
            << "\"CONTROL_PAUSE_MENUITEM\" = \"Anhalten\";\n\"CONTROL_PLAY_MENUITEM\" = \"Abspielen\";\n";
        MacBundle::SetMainBundlePath((m_folder.Path() / "Test.app").string());
        m_gc = new zvm::GC(zvm::GCHeap::instance(), zvm::GCConfig{});
        m_scope = new zvm::GCThreadScope(m_gc);
        m_defaults = std::make_unique<UserDefaults>(std::map<std::string, std::string>{},
                                                    (m_folder.Path() / "defaults.json").string());
        MainMenuCommands::Host host;
        host.resourceMovieMode = [this] { return resourceMode; };
        host.runOpenPanel = [this] { return panelChoice; };
        host.openDocumentWithPath = [this](const std::string& path) { opened.push_back("path " + path); };
        host.openDocumentWithURL = [this](const std::string& url) { opened.push_back("url " + url); };
        host.closeKeyWindow = [this] { opened.push_back("close"); };
        host.textResponder = [this]() -> MenuTextResponder* { return textFocused ? &field : nullptr; };
        menu = std::make_unique<MainMenuCommands>(std::move(host), m_defaults.get());
    }
    void TearDown() override {
        MacBundle::SetMainBundlePath("");
        menu.reset();
        delete player;
        delete m_scope;
        delete m_gc;
        zvm::GCHeap::destroy();
    }
    // A player showing the movie, one frame step in.
    void Load(const std::vector<uint8_t>& bytes) {
        player = new CorePlayer(nullptr, m_gc, nullptr);
        ScriptPlayer* movie = player->RootMovie();
        movie->SetExpectedLength(static_cast<int32_t>(bytes.size()));
        ASSERT_TRUE(movie->PushData(bytes.data(), static_cast<int32_t>(bytes.size()), 1));
        movie->FinishData();
        movie->SetDataComplete(true, movie->Version());
        player->timelineStarted = true;
        player->OnMovieStart();
        player->DoPlay(true);
        menu->SetKeyPlayer(player);
    }
    bool Enabled(MenuOutlet outlet, int32_t tag = 0) { return menu->ValidateMenuItem(*menu->Find(outlet, tag)); }
    void Pick(MenuOutlet outlet, int32_t tag = 0) { menu->Perform(*menu->Find(outlet, tag)); }
    ScriptPlayer* Root() { return player->RootMovie(); }
    // Validates each item and expects its state.
    void ExpectStates(const std::vector<std::pair<MenuOutlet, bool>>& states, const char* where) {
        for (const auto& [outlet, enabled] : states)
            EXPECT_EQ(Enabled(outlet), enabled) << where << ": outlet " << static_cast<int>(outlet);
    }

    std::unique_ptr<MainMenuCommands> menu;
    CorePlayer* player = nullptr;
    TextField field;
    bool textFocused = false;
    bool resourceMode = false;
    std::string panelChoice;
    std::vector<std::string> opened;
    std::unique_ptr<UserDefaults> m_defaults;

private:
    quenth::testpeers::TempDirectory m_folder{"addinmenu"};
    zvm::GC* m_gc = nullptr;
    zvm::GCThreadScope* m_scope = nullptr;
};

}  // namespace

TEST_F(MenuTest, ThePlayControlsFollowTheRootMoviesFrames) {
    Load(Movie(3));
    ASSERT_EQ(Root()->CurrentFrame(), 0);
    ExpectStates({{MenuOutlet::kPlayPause, true},
                  {MenuOutlet::kRewind, false},
                  {MenuOutlet::kStepForward, true},
                  {MenuOutlet::kStepBack, false},
                  {MenuOutlet::kLoop, true},
                  {MenuOutlet::kPrint, true},
                  {MenuOutlet::kClose, true},
                  {MenuOutlet::kCreateProjector, false},
                  {MenuOutlet::kZoomIn, true},
                  {MenuOutlet::kZoomOut, false}},
                 "frame 0");
    EXPECT_EQ(menu->Find(MenuOutlet::kPlayPause)->title, "Anhalten");

    Pick(MenuOutlet::kStepForward);
    EXPECT_EQ(Root()->CurrentFrame(), 1);
    EXPECT_EQ(Root()->Flags() & ScriptThread::kPlaying, 0);
    ExpectStates({{MenuOutlet::kRewind, true}, {MenuOutlet::kStepBack, true}, {MenuOutlet::kPlayPause, true}},
                 "frame 1");
    EXPECT_EQ(menu->Find(MenuOutlet::kPlayPause)->title, "Abspielen");
    Pick(MenuOutlet::kStepBack);
    EXPECT_EQ(Root()->CurrentFrame(), 0);
    Pick(MenuOutlet::kStepForward);
    Pick(MenuOutlet::kStepForward);
    Pick(MenuOutlet::kRewind);
    EXPECT_EQ(Root()->CurrentFrame(), 0);

    Pick(MenuOutlet::kPlayPause);
    EXPECT_NE(Root()->Flags() & ScriptThread::kPlaying, 0);
    const int32_t loop = Root()->Flags() & ScriptThread::kLoop;
    Pick(MenuOutlet::kLoop);
    EXPECT_NE(Root()->Flags() & ScriptThread::kLoop, loop);
    // Looping gets no check mark.
    EXPECT_FALSE(menu->Find(MenuOutlet::kLoop)->checked);

    // Zoomed (this player has no view to zoom in): Zoom Out until Show All shows everything again.
    player->GetDisplayList()->zoomRect = SRECT{0, 400, 0, 300};
    EXPECT_TRUE(Enabled(MenuOutlet::kZoomOut));
    Pick(MenuOutlet::kShowAll);
    EXPECT_FALSE(Enabled(MenuOutlet::kZoomOut));
    Pick(MenuOutlet::k100Percent);
    EXPECT_TRUE(Enabled(MenuOutlet::k100Percent));
    EXPECT_TRUE(menu->Find(MenuOutlet::k100Percent)->checked);
}

TEST_F(MenuTest, AOneFrameMovieHasNoPlayControlsAndTheNoPrintLabelKeepsPrintOff) {
    Load(Movie(1));
    ExpectStates({{MenuOutlet::kPlayPause, false},
                  {MenuOutlet::kRewind, false},
                  {MenuOutlet::kStepForward, false},
                  {MenuOutlet::kStepBack, false},
                  {MenuOutlet::kLoop, false},
                  {MenuOutlet::kPrint, true}},
                 "one frame");
    delete player;
    player = nullptr;
    Load(Movie(3, "!#p"));
    EXPECT_FALSE(Enabled(MenuOutlet::kPrint));
    EXPECT_TRUE(Enabled(MenuOutlet::kPlayPause));
}

TEST_F(MenuTest, QualityItemsSetTheLevelOfTheirTagAndCarryTheCheckMark) {
    Load(Movie(2));
    struct Case {
        int32_t tag;
        int32_t quality;
    };
    // A tag that is neither 0 nor 1 means high.
    for (const Case& c : {Case{0, 0}, Case{1, 1}, Case{7, 2}}) {
        menu->items().push_back(AddinMenuItem{MenuOutlet::kQuality, c.tag});
        AddinMenuItem& item = menu->items().back();
        menu->Perform(item);
        EXPECT_EQ(player->quality, c.quality) << c.tag;
        for (AddinMenuItem& other : menu->items()) {
            if (other.outlet != MenuOutlet::kQuality) continue;
            EXPECT_TRUE(menu->ValidateMenuItem(other));
            EXPECT_EQ(other.checked, other.tag == c.tag || (c.quality == 2 && other.tag > 1))
                << c.tag << " " << other.tag;
        }
        menu->items().pop_back();
    }
}

TEST_F(MenuTest, EditItemsFollowTheNativeFieldsResponderWithoutAPlayerEditState) {
    textFocused = true;
    field.selected = true;
    ExpectStates({{MenuOutlet::kCut, true},
                  {MenuOutlet::kCopy, true},
                  {MenuOutlet::kClear, true},
                  {MenuOutlet::kPaste, true},
                  {MenuOutlet::kSelectAll, true}},
                 "selection");
    field.selected = false;
    ExpectStates({{MenuOutlet::kCut, false},
                  {MenuOutlet::kCopy, false},
                  {MenuOutlet::kClear, false},
                  {MenuOutlet::kPaste, true},
                  {MenuOutlet::kSelectAll, true}},
                 "no selection");
    field.selected = true;
    field.deletes = false;
    EXPECT_FALSE(Enabled(MenuOutlet::kClear));
    Pick(MenuOutlet::kCut);
    Pick(MenuOutlet::kSelectAll);
    // A selector the field does not take goes to the player, of which there is none.
    Pick(MenuOutlet::kClear);
    EXPECT_EQ(field.performed, (std::vector<std::string>{"cut:", "selectAll:"}));
    textFocused = false;
    ExpectStates({{MenuOutlet::kPaste, false},
                  {MenuOutlet::kSelectAll, false},
                  {MenuOutlet::kClose, false},
                  {MenuOutlet::kPlayPause, false},
                  {MenuOutlet::kZoomIn, false}},
                 "no field, no player");
}

TEST_F(MenuTest, OpenRecentsAndCloseAreTheApplications) {
    EXPECT_TRUE(Enabled(MenuOutlet::kOpen));
    resourceMode = true;
    EXPECT_FALSE(Enabled(MenuOutlet::kOpen));
    EXPECT_FALSE(Enabled(MenuOutlet::kOpenLocation));
    resourceMode = false;
    Pick(MenuOutlet::kOpen);
    panelChoice = "/tmp/m.dwz";
    Pick(MenuOutlet::kOpen);

    EXPECT_FALSE(Enabled(MenuOutlet::kClearRecents));
    m_defaults->SetArray("RecentlyOpenedDocuments", {"http://h/a.dwz", "/tmp/b.dwz"});
    menu->RepopulateRecents();
    EXPECT_TRUE(Enabled(MenuOutlet::kClearRecents));
    std::vector<std::string> titles;
    for (AddinMenuItem& item : menu->items()) {
        if (item.outlet != MenuOutlet::kRecentDocument) continue;
        EXPECT_TRUE(menu->ValidateMenuItem(item));
        titles.push_back(item.title);
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"http://h/a.dwz", "/tmp/b.dwz"}));
    Pick(MenuOutlet::kRecentDocument);
    Pick(MenuOutlet::kClearRecents);
    EXPECT_TRUE(m_defaults->GetArray("RecentlyOpenedDocuments").empty());
    EXPECT_EQ(menu->Find(MenuOutlet::kRecentDocument), nullptr);
    EXPECT_FALSE(Enabled(MenuOutlet::kClearRecents));
    Pick(MenuOutlet::kClose);
    EXPECT_EQ(opened, (std::vector<std::string>{"path /tmp/m.dwz", "url http://h/a.dwz", "close"}));
}
