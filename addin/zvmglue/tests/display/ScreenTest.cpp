// Screen from script over a scripted desktop: every display's frame, its part below the menu bar
// and its colour depth, the main display, and the displays a rectangle meets.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ScriptRunner.h"
#include "desktop/testing/ScriptedDesktop.h"

namespace {

TEST(ScreenScript, DisplaysTheirVisiblePartsDepthsAndTheOnesARectangleMeets) {
    auto desktop = std::make_shared<desktop::testing::CScriptedDesktop>();
    // The main display, one to its right, and one above it.
    desktop->addDisplay({0, 0, 1280, 720}, {0, 0, 0, 255});
    desktop->addDisplay({1280, 0, 800, 600}, {0, 0, 0, 255});
    desktop->addDisplay({0, -768, 1024, 768}, {0, 0, 0, 255});
    desktop->setMenuBar(true, 22);
    desktop->setPixelEncoding(std::string("--RRRRRRRRRRGGGGGGGGGGBBBBBBBBBB"));
    desktop::IDesktop::setSystemForTests(desktop);
    const ScriptRun run = RunPrograms({
        "import zorvel.display.Screen;\n"
        "import zorvel.geom.Rectangle;\n"
        "import zorvel.system.Capabilities;\n"
        "var all: Array = Screen.screens;\n"
        "for (var i: int = 0; i < all.length; i++) trace(all[i].bounds, all[i].visibleBounds, all[i].colorDepth);\n"
        "trace(Screen.mainScreen.bounds);\n"
        "trace(Screen.getScreensForRectangle(new Rectangle(1270, 10, 20, 10)).length);\n"
        "trace(Screen.getScreensForRectangle(new Rectangle(1300, 650, 10, 10)).length);\n"
        "trace(Screen.getScreensForRectangle(new Rectangle(1500.5, 10, 10, 10))[0].bounds);\n"
        "trace(Screen.getScreensForRectangle(new Rectangle(1280, 0, 0, 10)).length);\n"
        // The capabilities' screen size is the main display's.
        "trace(Capabilities.screenResolutionX, Capabilities.screenResolutionY);\n",
    });
    desktop::IDesktop::setSystemForTests(nullptr);
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (std::vector<std::string>{
                             "(x=0, y=0, w=1280, h=720) (x=0, y=22, w=1280, h=698) 30",
                             "(x=1280, y=0, w=800, h=600) (x=1280, y=0, w=800, h=600) 30",
                             "(x=0, y=-768, w=1024, h=768) (x=0, y=-768, w=1024, h=768) 30",
                             "(x=0, y=0, w=1280, h=720)",
                             "2",
                             "0",
                             "(x=1280, y=0, w=800, h=600)",
                             "0",
                             "1280 720",
                         }));
}

// The window manager's work area takes its panels out of each display it overlaps; a display it
// misses stays whole, and the menu bar still shortens the main display from the top.
TEST(ScreenScript, VisibleBoundsAreWhatTheWorkAreaLeaves) {
    auto desktop = std::make_shared<desktop::testing::CScriptedDesktop>();
    desktop->addDisplay({0, 0, 1280, 720}, {0, 0, 0, 255});
    desktop->addDisplay({1280, 0, 800, 600}, {0, 0, 0, 255});
    desktop->addDisplay({0, -768, 1024, 768}, {0, 0, 0, 255});
    // A 40 px panel on the left of the main display and a 30 px one along the bottom.
    desktop->setWorkArea(desktop::Rect{40, 0, 2040, 690});
    desktop::IDesktop::setSystemForTests(desktop);
    const char* program = "import zorvel.display.Screen;\n"
                          "var all: Array = Screen.screens;\n"
                          "for (var i: int = 0; i < all.length; i++) trace(all[i].visibleBounds);\n";
    const ScriptRun run = RunPrograms({program});
    desktop->setMenuBar(true, 22);
    const ScriptRun withMenuBar = RunPrograms({program});
    desktop::IDesktop::setSystemForTests(nullptr);
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (std::vector<std::string>{
                             "(x=40, y=0, w=1240, h=690)",
                             "(x=1280, y=0, w=800, h=600)",
                             "(x=0, y=-768, w=1024, h=768)",
                         }));
    ASSERT_FALSE(withMenuBar.lines.empty());
    EXPECT_EQ(withMenuBar.lines[0], "(x=40, y=22, w=1240, h=668)");
}

}  // namespace
