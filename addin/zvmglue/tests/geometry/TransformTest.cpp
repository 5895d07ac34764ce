// Transform over display nodes and the free PerspectiveProjection, through script.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "ScriptRunner.h"
#include "zvmglue/display/TransformGlue.h"

namespace {

const char* kImports = "import zorvel.display.Shape;\n"
                       "import zorvel.display.Sprite;\n"
                       "import zorvel.geom.ColorTransform;\n"
                       "import zorvel.geom.Matrix;\n"
                       "import zorvel.geom.Matrix3D;\n"
                       "import zorvel.geom.PerspectiveProjection;\n"
                       "import zorvel.geom.Point;\n"
                       "import zorvel.geom.Transform;\n"
                       "function err(f: Function): String {\n"
                       "    try { f(); } catch (e: Error) { return String(e.errorID); }\n"
                       "    return 'none';\n"
                       "}\n";

TEST(Transform, ColorTransformRecordsTakeTheirKind) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        ScriptColorTransform in;
        ColorTransformRecord want;
    };
    const Case cases[] = {
        {{1, 1, 1, 1, 0, 0, 0, 0}, {0, 256, 0, 256, 0, 256, 0, 256, 0}},
        {{0.5, 1, 1, 1, 10.9, 0, 0, 0}, {3, 256, 0, 128, 10, 256, 0, 256, 0}},
        {{1, 2, 1, 1, 0, 0, 0, 0}, {1, 256, 0, 256, 0, 512, 0, 256, 0}},
        {{1, 1, 1, 1, 0, 0, -255.7, 0}, {2, 256, 0, 256, 0, 256, 0, 256, -255}},
        // Out of the 16 bits they wrap; NaN and huge values do not reach an undefined conversion.
        {{nan, 1, 1, 1, 1e300, 0, 0, -1e300}, {3, 256, 0, 0, -1, 256, 0, 256, 0}},
    };
    for (const Case& c : cases) {
        ColorTransformRecord got = ToColorTransformRecord(c.in);
        EXPECT_EQ(got, c.want) << c.in.redMultiplier << " " << c.in.redOffset << " kind " << got.kind;
    }
}

TEST(Transform, ReadsAndWritesTheNode) {
    ScriptRun run = RunScripts({std::string(kImports) +
                                "var parent: Sprite = new Sprite();\n"
                                "var s: Shape = new Shape();\n"
                                "parent.addChild(s);\n"
                                "var t: Transform = s.transform;\n"
                                "t.matrix = new Matrix(2, 0, 0, 0.5, 10.07, -3.5);\n"
                                "var m: Matrix = t.matrix;\n"
                                "trace(m.a, m.b, m.c, m.d, m.tx, m.ty, s.x, s.scaleX);\n"
                                "parent.x = 100;\n"
                                "var c: Matrix = s.transform.concatenatedMatrix;\n"
                                "trace(c.a, c.d, c.tx, c.ty);\n"
                                "t.colorTransform = new ColorTransform(0.5, 1, 1, 1, 10.9);\n"
                                "var ct: ColorTransform = s.transform.colorTransform;\n"
                                "trace(ct.redMultiplier, ct.redOffset, ct.greenMultiplier);\n"
                                "parent.transform.colorTransform = new ColorTransform(0.5);\n"
                                "trace(s.transform.concatenatedColorTransform.redMultiplier);\n"
                                "var other: Shape = new Shape();\n"
                                "other.transform = s.transform;\n"
                                "trace(other.transform.matrix.a, other.x, other.transform.colorTransform.redOffset);\n"
                                "t.matrix = new Matrix(1, 0, 0, 1, NaN, 1e300);\n"
                                "trace(t.matrix.tx, t.matrix.ty > 1e8);\n"
                                "trace(err(function(): void { t.matrix = null; }),\n"
                                "      err(function(): void { t.colorTransform = null; }),\n"
                                "      err(function(): void { new Transform(null); }),\n"
                                "      err(function(): void { other.transform = null; }));\n"
                                // A 3D node has neither matrix.
                                "s.z = 5;\n"
                                "trace(s.transform.matrix, s.transform.concatenatedMatrix);\n"});
    ASSERT_TRUE(run.booted);
    ASSERT_EQ(run.uncaught, 0);
    const std::vector<std::string> want = {
        "2 0 0 0.5 10.05 -3.5 10.05 2", "2 0.5 110.05 -3.5", "0.5 10 1", "0.25", "2 10.05 10", "0 true",
        "2007 2007 2007 2007",          "null null",
    };
    EXPECT_EQ(run.lines, want);
}

TEST(PerspectiveProjection, FreeProjectionsKeepTheirLimits) {
    ScriptRun run = RunScripts({std::string(kImports) +
                                "var p: PerspectiveProjection = new PerspectiveProjection();\n"
                                "trace(p.fieldOfView, Math.round(p.focalLength * 100) / 100);\n"
                                "trace(p.projectionCenter.x, p.projectionCenter.y);\n"
                                "p.focalLength = 250;\n"
                                "trace(Math.round(p.fieldOfView * 1e6) / 1e6, Math.round(p.focalLength * 1e3) / 1e3);\n"
                                "p.projectionCenter = new Point(10, 20);\n"
                                "trace(p.projectionCenter.x, p.projectionCenter.y);\n"
                                "p.fieldOfView = 90;\n"
                                "var m: Matrix3D = p.toMatrix3D();\n"
                                "trace(Math.round(m.rawData[0] * 1e4) / 1e4, m.rawData[11], m.rawData[15]);\n"
                                "trace(err(function(): void { p.focalLength = 0; }),\n"
                                "      err(function(): void { p.focalLength = -1; }),\n"
                                "      err(function(): void { p.focalLength = NaN; }),\n"
                                "      err(function(): void { p.focalLength = Infinity; }),\n"
                                "      err(function(): void { p.fieldOfView = 180; }),\n"
                                "      err(function(): void { p.fieldOfView = 0; }),\n"
                                "      err(function(): void { p.projectionCenter = null; }));\n"});
    ASSERT_TRUE(run.booted);
    ASSERT_EQ(run.uncaught, 0);
    const std::vector<std::string> want = {
        "55 480.25", "250 250", "90 250", "10 20", "0.25 1 0", "2186 2186 2186 2186 2182 2182 2007",
    };
    EXPECT_EQ(run.lines, want);
}

}  // namespace
