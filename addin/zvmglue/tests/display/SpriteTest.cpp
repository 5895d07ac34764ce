// Sprite and Shape through script: the drawing surface each owns, the button settings, the hit
// area, the sound transform of a sprite without a timeline, dragging and child construction.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ScriptRunner.h"

namespace {

using Lines = std::vector<std::string>;

TEST(Sprite, MembersKeepTheirObjectsAndSettings) {
    ScriptRun run = RunScripts({
        "import zorvel.display.Sprite;\n"
        "import zorvel.display.Shape;\n"
        "import zorvel.media.SoundTransform;\n"
        "import zorvel.geom.Rectangle;\n"
        "import zorvel.display.DisplayObject;\n"
        "import zorvel.display.DisplayObjectContainer;\n"
        "var s: Sprite = new Sprite();\n"
        "trace(s.graphics == s.graphics, s.graphics != null);\n"
        "var h: Shape = new Shape();\n"
        "trace(h.graphics == h.graphics, h.graphics != s.graphics);\n"
        "trace(s.buttonMode, s.useHandCursor, s.hitArea);\n"
        "s.buttonMode = true; s.useHandCursor = false;\n"
        "var area: Sprite = new Sprite(); s.hitArea = area;\n"
        "trace(s.buttonMode, s.useHandCursor, s.hitArea == area);\n"
        "s.buttonMode = true; s.buttonMode = false; s.hitArea = null;\n"
        "trace(s.buttonMode, s.hitArea);\n"
        "var t: SoundTransform = s.soundTransform;\n"
        "trace(t.volume, t.pan, t != s.soundTransform);\n"
        "s.soundTransform = new SoundTransform(0.25);\n"
        "trace(s.soundTransform.volume);\n"
        "try { s.soundTransform = null; } catch (e: TypeError) { trace('null', e.errorID); }\n"
        // A sprite that no timeline placed is not dragged, with or without bounds.
        "s.startDrag(); s.startDrag(true, new Rectangle(10.9, 5.5, 20.6, 3)); s.stopDrag();\n"
        "trace('dragged');\n"
        "trace(s is DisplayObjectContainer, h is DisplayObject);\n",
    });
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (Lines{"true true", "true true", "false true null", "true false true", "false null",
                                "1 0 true", "1", "null 2007", "dragged", "true true"}));
}

TEST(Sprite, ConstructChildrenBindsNamedChildrenOnce) {
    ScriptRun run = RunScripts({
        "import zorvel.display.Sprite;\n"
        "import zorvel.display.Shape;\n"
        "dynamic class Holder extends Sprite {}\n"
        "var s: Holder = new Holder();\n"
        "var a: Shape = new Shape(); a.name = 'first';\n"
        "var b: Sprite = new Sprite();\n"
        "s.addChild(a); s.addChild(b);\n"
        "s.constructChildren();\n"
        "trace(s.first == a, s.numChildren);\n"
        "s.first = null;\n"
        "s.constructChildren();\n"
        "trace(s.first == a);\n",
    });
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (Lines{"true 2", "true"}));
}

}  // namespace
