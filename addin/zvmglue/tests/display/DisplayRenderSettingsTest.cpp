// DisplayObject's render settings and spatial queries from a compiled program: blend modes,
// caching and filters kept as copies, the scale-9 grid's check, point conversion through the
// parents, bounds with and without strokes in another object's space, and hit tests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MadeDisplayObjects.h"
#include "ScriptRunner.h"
#include "core/bmpfilters/BlurBitmapFilter.h"
#include "core/mcbmpcache/CachedDisplaySurface.h"
#include "core/sobject/SObject.h"
#include "zvmglue/display/DisplayObjectGlue.h"
#include "zvmglue/host/PlayerZvmCore.h"

namespace {}  // namespace

TEST(DisplayRenderSettings, SettingsAndQueriesFromScript) {
    MadeDisplayObjects made;
    int32_t blendMode = -1;
    double blurX = 0;
    int32_t filterCount = -1;
    ScriptRunOptions options;
    options.dwzVersion = 13;
    options.after = [&](PlayerZvmCore*) {
        ASSERT_GE(made.objects.size(), 1u);
        SObject* node = made.objects[0]->node();
        blendMode = node->m_blendMode;
        auto* surface = static_cast<CachedDisplaySurface*>(node->m_cachedSurface);
        ASSERT_NE(surface, nullptr);
        filterCount = surface->Surface().filters.count;
        if (filterCount > 0) blurX = static_cast<const BlurBitmapFilter*>(surface->Surface().filters.head)->blurX;
    };
    ScriptRun run =
        RunPrograms({"import zorvel.display.*;\n"
                     "import zorvel.geom.*;\n"
                     "import zorvel.filters.*;\n"
                     "function tryIt(f: Function): void {\n"
                     "    try { f(); trace(\"ok\"); } catch (e: Error) { trace(e.errorID); }\n"
                     "}\n"
                     "var s = new Shape();\n"
                     "trace(s.blendMode, s.cacheAsBitmap, s.filters.length, s.scale9Grid);\n"
                     "s.blendMode = \"multiply\"; trace(s.blendMode);\n"
                     "s.blendMode = \"opaque\"; trace(s.blendMode);\n"
                     "tryIt(function (): void { s.blendMode = \"sideways\"; });\n"
                     "tryIt(function (): void { s.blendMode = null; });\n"
                     "s.blendMode = \"screen\";\n"
                     // Filters are kept as copies: an edit shows only after a new assignment.
                     "var blur = new BlurFilter(4, 4, 1);\n"
                     "s.filters = [blur];\n"
                     "blur.blurX = 10;\n"
                     "trace(s.filters.length, s.filters[0].blurX, s.filters[0] == blur, s.cacheAsBitmap);\n"
                     "tryIt(function (): void { s.filters = [blur, 7]; });\n"  // keeps what came before
                     "trace(s.filters.length, s.filters[0].blurX);\n"
                     // Bounds: with and without the stroke, in a parent's space, empty.
                     "s.graphics.lineStyle(4); s.graphics.drawRect(10, 10, 20, 20);\n"
                     "var r = s.getBounds(s); trace(r.x, r.y, r.width, r.height);\n"
                     "r = s.getRect(null); trace(r.x, r.y, r.width, r.height);\n"
                     "var parent = new Sprite(); parent.x = 100; parent.y = 50; parent.scaleX = 2; parent.scaleY = 2;\n"
                     "parent.addChild(s); s.x = 3; s.y = 4;\n"
                     "r = s.getRect(parent); trace(r.x, r.y, r.width, r.height);\n"
                     "r = new Shape().getBounds(null); trace(r.x, r.y, r.width, r.height);\n"
                     "var g = s.localToGlobal(new Point(1, 1)); trace(g.x, g.y);\n"
                     "var l = s.globalToLocal(new Point(108, 60)); trace(l.x, l.y);\n"
                     "tryIt(function (): void { s.localToGlobal(null); });\n"
                     // Hit tests by bounds: shared edges touch.
                     "var a = new Shape(); a.graphics.beginFill(0); a.graphics.drawRect(0, 0, 10, 10);\n"
                     "var b = new Shape(); b.graphics.beginFill(0); b.graphics.drawRect(10, 0, 10, 10);\n"
                     "var c = new Shape(); c.graphics.beginFill(0); c.graphics.drawRect(30, 0, 10, 10);\n"
                     "trace(a.hitTestObject(b), a.hitTestObject(c), a.hitTestPoint(5, 5), a.hitTestPoint(11, 5));\n"
                     "tryIt(function (): void { a.hitTestObject(null); });\n"
                     // The scale-9 grid must lie strictly inside; a refused grid stays set.
                     "var box = new Shape(); box.graphics.beginFill(0); box.graphics.drawRect(0, 0, 100, 100);\n"
                     "box.scale9Grid = new Rectangle(10, 10, 80, 80);\n"
                     "trace(box.scale9Grid.x, box.scale9Grid.width);\n"
                     "tryIt(function (): void { box.scale9Grid = new Rectangle(0, 10, 50, 50); });\n"
                     "trace(box.scale9Grid.x, box.scale9Grid.width);\n"
                     "box.scale9Grid = null; trace(box.scale9Grid);\n"},
                    options);
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.lines, (std::vector<std::string>{"null false 0 null",
                                                   "multiply",
                                                   "null",
                                                   "2008",
                                                   "2007",
                                                   "1 4 false true",
                                                   "2005",
                                                   "1 10",
                                                   "8 8 24 24",
                                                   "10 10 20 20",
                                                   "13 14 20 20",
                                                   "0 0 0 0",
                                                   "108 60",
                                                   "1 1",
                                                   "2007",
                                                   "true false true false",
                                                   "2007",
                                                   "10 80",
                                                   "2004",
                                                   "0 50",
                                                   "null"}));
    EXPECT_EQ(blendMode, 4);  // screen
    EXPECT_EQ(filterCount, 1);
    EXPECT_EQ(blurX, 10);  // the filters before the bad element stay
}
