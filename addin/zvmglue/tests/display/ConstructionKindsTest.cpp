// Which library classes script may construct: the abstract ones only through their subclasses,
// the restricted ones never through a class of the content's own that extends them directly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ScriptRunner.h"

namespace {

using Lines = std::vector<std::string>;

TEST(ConstructionKinds, AbstractAndRestrictedClassesRefuseScriptConstruction) {
    struct Case {
        const char* construct;
        const char* expected;
    };
    const Case cases[] = {
        // Abstract: the class itself refuses.
        {"new BitmapFilter()", "ArgumentError 2012"},
        {"new DisplayObject()", "ArgumentError 2012"},
        {"new InteractiveObject()", "ArgumentError 2012"},
        {"new DisplayObjectContainer()", "ArgumentError 2012"},
        // Restricted: the content's own class extending it directly refuses.
        {"new OwnDisplayObject()", "ArgumentError 2012"},
        {"new OwnInteractiveObject()", "ArgumentError 2012"},
        {"new OwnContainer()", "ArgumentError 2012"},
        {"new OwnOwnDisplayObject()", "ArgumentError 2012"},
        // Made only by the player for timeline objects, and never through a content subclass.
        {"new MorphShape()", "ArgumentError 2012"},
        {"new StaticText()", "ArgumentError 2012"},
        {"new OwnMorphShape()", "ArgumentError 2012"},
        // Their library subclasses, the content's classes over those, and an abstract class's own
        // subclass construct.
        {"new Sprite()", "made"},
        {"new Shape()", "made"},
        {"new OwnSprite()", "made"},
        {"new BlurFilter()", "made"},
        {"new OwnFilter()", "made"},
    };
    std::string program = "import zorvel.display.DisplayObject;\n"
                          "import zorvel.display.DisplayObjectContainer;\n"
                          "import zorvel.display.InteractiveObject;\n"
                          "import zorvel.display.MorphShape;\n"
                          "import zorvel.display.Shape;\n"
                          "import zorvel.display.Sprite;\n"
                          "import zorvel.filters.BitmapFilter;\n"
                          "import zorvel.filters.BlurFilter;\n"
                          "import zorvel.text.StaticText;\n"
                          "class OwnDisplayObject extends DisplayObject {}\n"
                          "class OwnOwnDisplayObject extends OwnDisplayObject {}\n"
                          "class OwnInteractiveObject extends InteractiveObject {}\n"
                          "class OwnContainer extends DisplayObjectContainer {}\n"
                          "class OwnSprite extends Sprite {}\n"
                          "class OwnMorphShape extends MorphShape {}\n"
                          "class OwnFilter extends BitmapFilter {}\n"
                          "function attempt(make: Function): void {\n"
                          "    try { make(); trace('made'); }\n"
                          "    catch (e: ArgumentError) { trace('ArgumentError', e.errorID); }\n"
                          "}\n";
    Lines expected;
    for (const Case& c : cases) {
        program += std::string("attempt(function(): Object { return ") + c.construct + "; });\n";
        expected.emplace_back(c.expected);
    }
    ScriptRun run = RunScripts({program});
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, expected);
}

}  // namespace
