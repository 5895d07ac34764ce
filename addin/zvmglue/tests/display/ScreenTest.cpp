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

}  // namespace
