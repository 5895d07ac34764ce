// The modal panels answered by a scripted host: the button it presses, Return, the close button,
// no answer at all and no host (declined); the layout of the buttons; shortcuts reaching the main
// menu while a panel is modal; the runtime's shutdown closing an open panel.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platformplayer/dialogs/ScriptDialogs.h"

namespace {

// What the scripted host does with the panel it is given.
enum class Press { kFirst, kSecond, kReturn, kClose, kNothing, kShutdown };

struct ScriptedHost {
    explicit ScriptedHost(Press press) {
        ZV_ZRDialogPanel::s_modalHost = [this, press](ZV_ZRDialogPanel& panel) {
            titles.push_back(panel.title());
            message = panel.messageField() != nullptr ? panel.messageField()->string : "";
            buttons.clear();
            for (const auto& b : panel.buttons()) buttons.push_back(b->title + "@" + std::to_string(b->frame().x));
            switch (press) {
            case Press::kFirst: panel.buttons()[0]->mouseDown(); break;
            case Press::kSecond: panel.buttons()[1]->mouseDown(); break;
            case Press::kReturn: EXPECT_TRUE(panel.sendEvent(ZV_ZRDialogPanel::kKeyDownEvent, 0, "\r")); break;
            case Press::kClose: panel.closeDebuggerDialogNicely(); break;
            case Press::kShutdown: ZV_ZRDialogPanel::RuntimeIsShuttingDown(); break;
            case Press::kNothing: break;
            }
            return ZV_ZRDialogPanel::kModalAbort;
        };
    }
    ~ScriptedHost() { ZV_ZRDialogPanel::s_modalHost = nullptr; }
    std::vector<std::string> titles;
    std::vector<std::string> buttons;
    std::string message;
};

}  // namespace

TEST(ScriptDialogs, TheLocalSecurityAnswerFollowsTheButtonAndAnythingElseStaysLocal) {
    struct Case {
        Press press;
        int32_t answer;
    };
    // Settings (the Return button) leads to the settings; OK, closing, no answer and shutdown
    // keep the movie local.
    const Case cases[] = {{Press::kFirst, 2}, {Press::kSecond, 1},  {Press::kReturn, 2},
                          {Press::kClose, 1}, {Press::kNothing, 1}, {Press::kShutdown, 1}};
    for (const Case& c : cases) {
        ScriptedHost host(c.press);
        EXPECT_EQ(AskLocalSecurity("/home/u/movie.dwz", "www.example.com"), c.answer) << static_cast<int>(c.press);
        EXPECT_EQ(host.titles, (std::vector<std::string>{"Velnor Zorvel Player Security"}));
        EXPECT_EQ(host.message, PlayerUILocalizedString("LocalSecurity_Line1") + "\n\n/home/u/movie.dwz\n\n" +
                                    PlayerUILocalizedString("LocalSecurity_Line2") + "\n\nwww.example.com\n\n" +
                                    PlayerUILocalizedString("LocalSecurity_Line3"));
    }
    // Without a host nothing blocks: the question is declined.
    EXPECT_EQ(AskLocalSecurity("/m.dwz", "d"), 1);
}

TEST(ScriptDialogs, TheLocalSecurityRunnerHandsBackTheModalCodeUnchanged) {
    const std::pair<Press, int32_t> cases[] = {{Press::kFirst, ZV_ZRDialogPanel::kFirstButtonCode},
                                               {Press::kSecond, ZV_ZRDialogPanel::kSecondButtonCode},
                                               {Press::kClose, ZV_ZRDialogPanel::kModalAbort}};
    for (const auto& [press, code] : cases) {
        ScriptedHost host(press);
        EXPECT_EQ(RunLocalSecurityDialog(NSBundle::mainBundle(), "/m.dwz", "d"), code) << static_cast<int>(press);
    }
}

TEST(ScriptDialogs, TheSlowScriptPromptStopsTheScriptUnlessNoIsChosen) {
    struct Case {
        Press press;
        bool stop;
    };
    const Case cases[] = {{Press::kFirst, true},
                          {Press::kSecond, false},
                          {Press::kReturn, true},
                          {Press::kNothing, true},
                          {Press::kShutdown, true}};
    for (const Case& c : cases) {
        ScriptedHost host(c.press);
        EXPECT_EQ(RunKillScriptDialog("A script runs slowly.", "Yes", "No"), c.stop) << static_cast<int>(c.press);
        EXPECT_EQ(host.message, "A script runs slowly.");
    }
    EXPECT_TRUE(RunKillScriptDialog("m", "Yes", "No"));
}

TEST(ScriptDialogs, ButtonsFitTheirTitlesAndStayRightAlignedWithTheMargin) {
    ZV_KillScriptDialogController controller("m", "Yes, abort the script now", "No");
    ZV_ZRDialogPanel* panel = controller.panel();
    // Titled only: no close button.
    EXPECT_FALSE(panel->hasCloseButton());
    ASSERT_EQ(panel->buttons().size(), 2u);
    const NSRect yes = panel->buttons()[0]->frame();
    const NSRect no = panel->buttons()[1]->frame();
    EXPECT_GT(yes.width, 70);
    EXPECT_EQ(no.width, 70);
    EXPECT_DOUBLE_EQ(yes.x + yes.width, 540 - 14);
    EXPECT_DOUBLE_EQ(no.x + no.width, yes.x);
    EXPECT_EQ(yes.height, 24);
    EXPECT_EQ(panel->DefaultButton(), panel->buttons()[0].get());

    ZV_LocalSecurityDialogController security;
    EXPECT_TRUE(security.panel()->hasCloseButton());
    EXPECT_EQ(security.panel()->buttons()[0]->title, "Settings...");
    EXPECT_EQ(security.panel()->buttons()[0]->frame().width, 100);
}

TEST(ScriptDialogs, CommandShortcutsReachTheMainMenuWhileAPanelIsModal) {
    std::vector<std::string> menuKeys;
    ZV_ZRDialogPanel::s_mainMenuKeyEquivalent = [&](const std::string& characters, uint32_t) {
        menuKeys.push_back(characters);
        return characters == "q";
    };
    ZV_KillScriptDialogController controller("m", "Yes", "No");
    ZV_ZRDialogPanel* panel = controller.panel();
    EXPECT_TRUE(panel->sendEvent(ZV_ZRDialogPanel::kKeyDownEvent, ZV_ZRDialogPanel::kCommandModifier, "q"));
    EXPECT_FALSE(panel->sendEvent(ZV_ZRDialogPanel::kKeyDownEvent, ZV_ZRDialogPanel::kCommandModifier, "x"));
    // Without Command the key stays with the panel.
    EXPECT_FALSE(panel->sendEvent(ZV_ZRDialogPanel::kKeyDownEvent, 0, "q"));
    EXPECT_EQ(menuKeys, (std::vector<std::string>{"q", "x"}));
    ZV_ZRDialogPanel::s_mainMenuKeyEquivalent = nullptr;
}
