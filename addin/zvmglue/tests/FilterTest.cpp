// The filter classes through script: defaults, limits of every converted property, clone, and
// the native filter each object hands on.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ScriptRunner.h"
#include "zvmglue/FilterProperties.h"

namespace {

TEST(Filters, PropertyConversionsKeepTheirLimits) {
    EXPECT_EQ(ClampBlur(-1), 0);
    EXPECT_EQ(ClampBlur(300), 255);
    EXPECT_TRUE(std::isnan(ClampBlur(std::nan(""))));
    EXPECT_EQ(ClampQuality(99), 15);
    EXPECT_EQ(ClampQuality(-3), 0);
    EXPECT_EQ(WithRgb(0x80123456u, 0xFFABCDEFu), 0x80ABCDEFu);
    EXPECT_EQ(WithAlpha(0x00123456u, 0.5), 0x7F123456u);
    EXPECT_EQ(WithAlpha(0xFF123456u, std::nan("")), 0x00123456u);
    EXPECT_EQ(WithAlpha(0x00123456u, 7), 0xFF123456u);
    EXPECT_EQ(StrengthFromScript(1.5), 384);
    EXPECT_EQ(StrengthFromScript(1e9), 65280);
    EXPECT_EQ(StrengthFromScript(std::nan("")), 0);
    EXPECT_EQ(StrengthFromScript(-2), 0);
}

TEST(Filters, ScriptObjectsReadAndWriteTheirNativeFilters) {
    ScriptRun run = RunScripts({
        "import zorvel.filters.BitmapFilter;\n"
        "import zorvel.filters.BlurFilter;\n"
        "import zorvel.filters.DropShadowFilter;\n"
        "import zorvel.filters.GlowFilter;\n"
        "import zorvel.filters.ColorMatrixFilter;\n"
        "var b: BlurFilter = new BlurFilter();\n"
        "trace(b.blurX, b.blurY, b.quality);\n"
        "b.blurX = 300; b.blurY = -2; b.quality = 20;\n"
        "trace(b.blurX, b.blurY, b.quality);\n"
        "var c: BlurFilter = BlurFilter(b.clone());\n"
        "trace(c.blurX, c.quality, c != b);\n"
        "var d: DropShadowFilter = new DropShadowFilter(5, 90, 0xFF00FF, 0.5, 2, 3, 1.5, 2, true, false, true);\n"
        "trace(d.distance, Math.round(d.angle), d.color.toString(16), Math.round(d.alpha * 255), d.strength);\n"
        "trace(d.blurX, d.blurY, d.quality, d.inner, d.knockout, d.hideObject);\n"
        "var g: GlowFilter = new GlowFilter();\n"
        "trace(g.color.toString(16), g.alpha, g.blurX, g.strength, g.inner);\n"
        "g.color = 0x123456; g.strength = 1000;\n"
        "var h: GlowFilter = GlowFilter(g.clone());\n"
        "trace(h.color.toString(16), h.strength, new BitmapFilter().clone());\n"
        "var m: ColorMatrixFilter = new ColorMatrixFilter([2, 0, 0, 0, 0.5]);\n"
        "trace(m.matrix.length, m.matrix[0], m.matrix[4], m.matrix[19], ColorMatrixFilter(m.clone()).matrix[0]);\n"
        "try { m.matrix = null; } catch (e: Error) { trace('null', e.errorID); }\n"
        "var bad: Object = { valueOf: function(): Number { throw new Error('x', 9); } };\n"
        "try { m.matrix = [bad]; } catch (e: Error) { trace('thrown', e.errorID); }\n"
        "m.matrix = [3]; trace(m.matrix[0]);\n",
    });
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (std::vector<std::string>{"4 4 1", "255 0 15", "255 15 true", "5 90 ff00ff 127 1.5",
                                                   "2 3 2 true false true", "ff0000 1 6 2 false", "123456 255 null",
                                                   "20 2 0.5 0 2", "null 2007", "thrown 9", "3"}));
}

}  // namespace
