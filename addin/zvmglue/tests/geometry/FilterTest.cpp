// The filter classes through script: defaults, limits of every converted property, clone, and
// the native filter each object hands on.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ScriptRunner.h"
#include "zvmglue/geometry/FilterProperties.h"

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
        "trace(h.color.toString(16), h.strength);\n"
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
                                                   "2 3 2 true false true", "ff0000 1 6 2 false", "123456 255",
                                                   "20 2 0.5 0 2", "null 2007", "thrown 9", "3"}));
}

TEST(Filters, BevelGradientAndConvolutionFiltersKeepTheirLimitsAndCloneWhole) {
    ScriptRun run = RunScripts({
        "import zorvel.filters.BevelFilter;\n"
        "import zorvel.filters.GradientGlowFilter;\n"
        "import zorvel.filters.GradientBevelFilter;\n"
        "import zorvel.filters.ConvolutionFilter;\n"
        "import zorvel.filters.DisplacementMapFilterMode;\n"
        "var b: BevelFilter = new BevelFilter();\n"
        "trace(b.distance, b.angle, b.highlightColor.toString(16), b.highlightAlpha, b.shadowColor, b.strength, "
        "b.type, b.knockout);\n"
        "b.angle = 405; b.highlightAlpha = 2; b.shadowAlpha = -1; b.quality = 20; b.blurX = 300; b.type = 'sideways';\n"
        "trace(Math.round(b.angle), b.highlightAlpha, b.shadowAlpha, b.quality, b.blurX, b.type);\n"
        "b.angle = -90; b.type = 'outer'; b.shadowColor = 0xFF123456;\n"
        "var bc: BevelFilter = BevelFilter(b.clone());\n"
        "trace(Math.round(bc.angle), bc.type, bc.shadowColor.toString(16), bc.highlightAlpha, bc.quality);\n"
        "try { b.type = null; } catch (e: TypeError) { trace('type', e.errorID); }\n"
        "var colors: Array = [];\n"
        "for (var i: int = 0; i < 20; ++i) colors.push(0x010101 * i);\n"
        "var g: GradientGlowFilter = new GradientGlowFilter(2, 0, colors, [0.5, 2], [10, -5, 300, 40]);\n"
        "trace(g.colors.length, g.colors[3].toString(16), g.alphas.length, g.alphas[0], g.alphas[1], "
        "g.alphas[2], g.ratios.join(','), g.type);\n"
        "g.colors = colors; trace(g.colors.length, g.colors[15].toString(16), g.alphas.length);\n"
        "var gb: GradientBevelFilter = new GradientBevelFilter(4, 45, [0xFF0000, 0xFF], [1, 1], [0, 255]);\n"
        "var gc: GradientBevelFilter = GradientBevelFilter(gb.clone());\n"
        "trace(gc.colors.join(','), gc.alphas.join(','), gc.ratios.join(','), gc is GradientBevelFilter, "
        "gb.strength);\n"
        "try { g.colors = null; } catch (e: TypeError) { trace('colors', e.errorID); }\n"
        "var c: ConvolutionFilter = new ConvolutionFilter(3, 3, [1, 1, 1, 1, 1, 1, 1, 1, 1]);\n"
        "trace(c.matrixX, c.matrixY, c.matrix.length, c.divisor, c.bias, c.preserveAlpha, c.clamp, c.alpha);\n"
        "c.matrixX = 40; c.alpha = 0.5; c.color = 0xFFABCDEF;\n"
        "trace(c.matrixX, c.matrix.length, c.matrix[8], c.matrix[44], Math.round(c.alpha * 255), "
        "c.color.toString(16));\n"
        "var cc: ConvolutionFilter = ConvolutionFilter(c.clone());\n"
        "trace(cc.matrixX, cc.matrix.length, cc.matrix[0], cc.color.toString(16));\n"
        "try { c.matrix = null; } catch (e: TypeError) { trace('matrix', e.errorID); }\n"
        "var bad: Object = { valueOf: function(): Number { throw new Error('x', 9); } };\n"
        "try { c.matrix = [bad]; } catch (e: Error) { trace('thrown', e.errorID); }\n"
        "c.matrix = [7]; trace(c.matrix[0], c.matrix[1]);\n"
        "trace(DisplacementMapFilterMode.WRAP, DisplacementMapFilterMode.COLOR);\n",
    });
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (std::vector<std::string>{
                             "4 45 ffffff 1 0 1 inner false",
                             "45 1 0 15 255 full",
                             "-90 outer 123456 1 15",
                             "type 2007",
                             "4 30303 4 0.4980392156862745 1 1 10,0,255,40 inner",
                             "16 f0f0f 16",
                             "16711680,255 1,1 0,255 true 1",
                             "colors 2007",
                             "3 3 9 1 0 true true 0",
                             "15 45 1 0 127 abcdef",
                             "15 45 1 abcdef",
                             "matrix 2007",
                             "thrown 9",
                             "7 0",
                             "wrap color",
                         }));
}

TEST(Filters, DisplayObjectsGiveBackCopiesOfTheirFiltersOfEveryClass) {
    ScriptRun run = RunScripts({
        "import zorvel.filters.BevelFilter;\n"
        "import zorvel.filters.GradientGlowFilter;\n"
        "import zorvel.filters.GradientBevelFilter;\n"
        "import zorvel.filters.ConvolutionFilter;\n"
        "import zorvel.filters.DisplacementMapFilterMode;\n"
        "import zorvel.display.Sprite;\n"
        "var s: Sprite = new Sprite();\n"
        "var b: BevelFilter = new BevelFilter(3, 90, 0x00FF00, 0.5);\n"
        "s.filters = [b, new GradientBevelFilter(4, 45, [0xFF0000, 0xFF], [1, 0.5], [0, 255]),\n"
        "             new GradientGlowFilter(), new ConvolutionFilter(1, 2, [2, 3], 5)];\n"
        "b.distance = 99;\n"
        "var f: Array = s.filters;\n"
        "trace(f.length, f[0] is BevelFilter, f[0].distance, Math.round(f[0].angle), f[0].highlightColor.toString(16),"
        " f[0] != b);\n"
        "trace(f[1] is GradientBevelFilter, f[1].colors.join(','), f[1].alphas[1] > 0.49, f[1].ratios.join(','));\n"
        "trace(f[2] is GradientGlowFilter, f[2].colors.length);\n"
        "trace(f[3] is ConvolutionFilter, f[3].matrixX, f[3].matrixY, f[3].matrix.join(','), f[3].divisor);\n",
    });
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (std::vector<std::string>{"4 true 3 90 ff00 true", "true 16711680,255 true 0,255", "true 0",
                                                   "true 1 2 2,3 5"}));
}

TEST(Filters, ADisplacementMapFilterHoldsItsBitmapAndDisplacesWithIt) {
    ScriptRun run = RunScripts({
        "import zorvel.filters.DisplacementMapFilter;\n"
        "import zorvel.display.BitmapData;\n"
        "import zorvel.display.Sprite;\n"
        "import zorvel.geom.Point;\n"
        "import zorvel.geom.Rectangle;\n"
        "var d: DisplacementMapFilter = new DisplacementMapFilter();\n"
        "trace(d.mapBitmap, d.mapPoint.x, d.mapPoint.y, d.componentX, d.scaleX, d.mode, d.color, d.alpha);\n"
        "var map: BitmapData = new BitmapData(4, 1, false, 0x000000);\n"
        "d.mapBitmap = map; d.mapPoint = new Point(1.7, -2.2);\n"
        "d.scaleX = 1e9; d.scaleY = -1e9; d.componentX = 7; d.mode = 'color'; d.alpha = 2;\n"
        "trace(d.mapBitmap != d.mapBitmap, d.mapBitmap.width, d.mapPoint.x, d.mapPoint.y, d.scaleX, d.scaleY,"
        " d.componentX, d.mode, d.alpha);\n"
        "try { d.mode = 'WRAP'; } catch (e: ArgumentError) { trace('mode', e.errorID, d.mode); }\n"
        "try { d.mapPoint = null; } catch (e: TypeError) { trace('point', e.errorID); }\n"
        "var gone: BitmapData = new BitmapData(1, 1); gone.dispose();\n"
        "try { d.mapBitmap = gone; } catch (e: ArgumentError) { trace('disposed', e.errorID); }\n"
        "var c: DisplacementMapFilter = DisplacementMapFilter(d.clone());\n"
        "trace(c.mapBitmap.width, c.mapPoint.x, c.scaleX, c.mode);\n"
        // A red map channel of 255 moves every pixel by scale * 127 / 256 to the right: 2 at scale
        // 4.04, so a source of columns 0..3 shows column i + 2 (wrapping).
        "var shift: BitmapData = new BitmapData(4, 1, false, 0xFF0000);\n"
        "var src: BitmapData = new BitmapData(4, 1, false, 0);\n"
        "for (var i: int = 0; i < 4; ++i) src.setPixel(i, 0, 0x10 * (i + 1));\n"
        "var out: BitmapData = new BitmapData(4, 1, false, 0);\n"
        "var moved: DisplacementMapFilter = new DisplacementMapFilter(shift, new Point(0, 0), 1, 1, 4.04, 0);\n"
        "out.applyFilter(src, src.rect, new Point(0, 0), moved);\n"
        "trace(out.getPixel(0, 0).toString(16), out.getPixel(1, 0).toString(16));\n"
        "shift.fillRect(shift.rect, 0x808080);\n"
        "out.applyFilter(src, src.rect, new Point(0, 0), moved);\n"
        "trace('centred', out.getPixel(0, 0).toString(16));\n"
        "var s: Sprite = new Sprite(); s.filters = [moved];\n"
        "var back: DisplacementMapFilter = DisplacementMapFilter(s.filters[0]);\n"
        "trace(back.mapBitmap.width, back.mapBitmap.getPixel(0, 0).toString(16), back.scaleX > 4, back.mode);\n",
    });
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (std::vector<std::string>{"null 0 0 0 0 wrap 0 0", "true 4 1 -2 65535 -65535 7 color 1",
                                                   "mode 2008 color", "point 2007", "disposed 2015", "4 1 65535 color",
                                                   "30 40", "centred 10", "4 808080 true wrap"}));
}

}  // namespace
