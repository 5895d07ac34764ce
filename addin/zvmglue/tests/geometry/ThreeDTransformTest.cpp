// Display objects in 3D through script: the 3D properties, Matrix3D bound to an object's
// transform, perspective projections kept by objects and points projected to the stage.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ScriptRunner.h"

namespace {

const char* kImports = "import zorvel.display.Shape;\n"
                       "import zorvel.display.Sprite;\n"
                       "import zorvel.geom.Matrix;\n"
                       "import zorvel.geom.Matrix3D;\n"
                       "import zorvel.geom.PerspectiveProjection;\n"
                       "import zorvel.geom.Point;\n"
                       "import zorvel.geom.Vector3D;\n"
                       "function err(f: Function): String {\n"
                       "    try { f(); } catch (e: Error) { return String(e.errorID); }\n"
                       "    return 'none';\n"
                       "}\n"
                       "function r(v: Number): Number { return Math.round(v * 1000) / 1000; }\n";

ScriptRun RunBody(const std::string& body, int32_t dwzVersion = 0) {
    ScriptRunOptions options;
    options.remote = true;
    options.collectBetween = false;
    options.dwzVersion = dwzVersion;
    return RunPrograms({std::string(kImports) + body}, options);
}

TEST(DisplayObject3D, ThreeDPropertiesTurnTheObject3DAndKeepWhatWasSet) {
    ScriptRun run =
        RunBody("var s: Sprite = new Sprite();\n"
                "s.graphics.beginFill(0xFF0000); s.graphics.drawRect(0, 0, 40, 20);\n"
                "s.x = 10; s.y = 5; s.scaleX = 2;\n"
                "trace(s.z, s.rotationX, s.scaleZ, s.transform.matrix3D == null);\n"
                "s.z = 7;\n"
                "trace(s.transform.matrix == null, s.x, s.y, s.z, s.scaleX, s.scaleY, s.scaleZ);\n"
                // Angles read back as written, whatever the decomposition would say.
                "s.rotationX = 30; s.rotationY = 200; s.rotation = 45;\n"
                "trace(r(s.rotationX), r(s.rotationY), r(s.rotationZ), r(s.x), r(s.z), r(s.scaleX));\n"
                // Moving keeps the angles; width is the unscaled box.
                "s.x = 12;\n"
                "trace(r(s.rotationX), r(s.x), s.width, s.height);\n"
                "s.width = 80;\n"
                "trace(r(s.scaleX), s.width);\n"
                "s.scaleZ = 0; s.z = NaN;\n"
                "trace(s.scaleZ > 0 && s.scaleZ < 1e-30, s.z);\n"
                // A 2D matrix ends the 3D state.
                "s.transform.matrix = new Matrix(1, 0, 0, 1, 3, 4);\n"
                "trace(s.transform.matrix.tx, s.z, s.rotationX, s.scaleZ, s.transform.matrix3D == null);\n");
    ASSERT_TRUE(run.booted);
    ASSERT_EQ(run.uncaught, 0);
    const std::vector<std::string> want = {
        "0 0 1 true", "true 10 5 7 2 1 1", "30 200 45 10 7 2", "30 12 40 20", "2 40", "true 0", "3 0 0 1 true",
    };
    EXPECT_EQ(run.lines, want);
}

TEST(DisplayObject3D, AMatrix3DIsBoundToOneObjectAndMirrorsIt) {
    ScriptRun run =
        RunBody("var a: Sprite = new Sprite();\n"
                "var b: Sprite = new Sprite();\n"
                "var m: Matrix3D = new Matrix3D();\n"
                "m.appendTranslation(5, 6, 7);\n"
                "a.transform.matrix3D = m;\n"
                "trace(a.x, a.y, a.z, a.transform.matrix3D == m, a.transform.matrix3D == a.transform.matrix3D);\n"
                // Changes through the bound matrix reach the object; the object's reach the matrix.
                "m.appendTranslation(1, 0, 0);\n"
                "a.y = 60;\n"
                "trace(a.x, m.position.y);\n"
                "m.copyRowFrom(3, new Vector3D(0, 0, 0, 1));\n"
                "m.copyColumnFrom(3, new Vector3D(9, 9, 9, 1));\n"
                "trace(a.x);\n"
                "m.appendTranslation(0, 0, 0);\n"
                "trace(a.x);\n"
                "var flat: Vector.<Number> = new Vector.<Number>(16);\n"
                "flat[15] = 1;\n"
                "trace(err(function(): void { b.transform.matrix3D = m; }),\n"
                "      err(function(): void { b.transform.matrix3D = new Matrix3D(flat); }),\n"
                "      err(function(): void { m.rawData = flat; }));\n"
                "trace(m.position.x, a.x, b.transform.matrix3D == null);\n"
                // Back to 2D: the matrix keeps the last values and is on its own again.
                "a.transform.matrix3D = null;\n"
                "trace(a.transform.matrix3D == null, a.z, m.position.z);\n"
                "m.appendTranslation(1, 1, 1);\n"
                "trace(a.x, m.position.x);\n"
                "b.transform.matrix3D = m;\n"
                "trace(b.x, b.z);\n");
    ASSERT_TRUE(run.booted);
    ASSERT_EQ(run.uncaught, 0);
    const std::vector<std::string> want = {
        "5 6 7 true true", "6 60", "6", "9", "2189 2188 2188", "9 9 true", "true 0 9", "0 10", "10 10",
    };
    EXPECT_EQ(run.lines, want);
}

// Handing another object's transform over takes its 3D matrix, or else its own projection.
TEST(DisplayObject3D, AnAssignedTransformBringsItsThreeDState) {
    ScriptRun run =
        RunBody("var a: Sprite = new Sprite();\n"
                "a.x = 3; a.z = 50;\n"
                "var b: Sprite = new Sprite();\n"
                "b.transform = a.transform;\n"
                "trace(b.x, b.z, b.transform.matrix == null);\n"
                "var c: Sprite = new Sprite();\n"
                "var p: PerspectiveProjection = new PerspectiveProjection();\n"
                "p.fieldOfView = 70;\n"
                "c.transform.perspectiveProjection = p;\n"
                "var d: Sprite = new Sprite();\n"
                "d.transform = c.transform;\n"
                "trace(d.transform.perspectiveProjection != null ? r(d.transform.perspectiveProjection.fieldOfView)"
                " : 'none', d.z);\n");
    ASSERT_TRUE(run.booted);
    ASSERT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (std::vector<std::string>{"3 50 true", "70 0"}));
}

TEST(DisplayObject3D, ANullMatrixTurnsNewerContent3DWithItsPlacement) {
    const std::string body = "var s: Sprite = new Sprite();\n"
                             "s.transform.matrix = new Matrix(2, 0, 0, 1, 10, 20);\n"
                             "trace(err(function(): void { s.transform.matrix = null; }));\n"
                             "var m: Matrix3D = s.transform.matrix3D;\n"
                             "trace(m == null ? 'none' : m.rawData.join(','));\n";
    ScriptRun old = RunBody(body, 9);
    ASSERT_TRUE(old.booted);
    EXPECT_EQ(old.lines, (std::vector<std::string>{"2007", "none"}));
    ScriptRun newer = RunBody(body, 10);
    ASSERT_TRUE(newer.booted);
    EXPECT_EQ(newer.lines, (std::vector<std::string>{"none", "2,0,0,0,0,1,0,0,0,0,1,0,10,20,0,1"}));
}

TEST(DisplayObject3D, PointsGoToTheStageThroughTheProjectionAbove) {
    ScriptRun run =
        RunBody("var scene: Sprite = new Sprite();\n"
                "var s: Sprite = new Sprite();\n"
                "scene.addChild(s);\n"
                "trace(s.transform.perspectiveProjection == null);\n"
                "var p: PerspectiveProjection = new PerspectiveProjection();\n"
                "p.projectionCenter = new Point(0, 0);\n"
                "scene.transform.perspectiveProjection = p;\n"
                "var f: Number = scene.transform.perspectiveProjection.focalLength;\n"
                "trace(r(f));\n"
                "var g: Point = s.local3DToGlobal(new Vector3D(100, 50, 0));\n"
                "trace(r(g.x), r(g.y));\n"
                // One focal length farther away, everything is half as far from the centre.
                "s.z = f;\n"
                "g = s.local3DToGlobal(new Vector3D(100, 50, 0));\n"
                "trace(r(g.x), r(g.y));\n"
                "p.projectionCenter = new Point(250, 250);\n"
                "scene.transform.perspectiveProjection = p;\n"
                "g = s.local3DToGlobal(new Vector3D(100, 50, 0));\n"
                "trace(r(g.x), r(g.y));\n"
                // A projection a transform hands out is bound: its changes reach the object.
                "var bound: PerspectiveProjection = scene.transform.perspectiveProjection;\n"
                "bound.projectionCenter = new Point(0, 0);\n"
                "g = s.local3DToGlobal(new Vector3D(100, 50, 0));\n"
                "trace(r(g.x), r(g.y));\n"
                "scene.transform.perspectiveProjection = null;\n"
                "trace(scene.transform.perspectiveProjection == null, s.local3DToGlobal(new Vector3D(1, 1, 1)));\n"
                "trace(err(function(): void { s.local3DToGlobal(null); }),\n"
                "      err(function(): void { scene.globalToLocal3D(new Point(1, 2)); }),\n"
                "      err(function(): void { s.globalToLocal3D(null); }));\n");
    ASSERT_TRUE(run.booted);
    ASSERT_EQ(run.uncaught, 0);
    const std::vector<std::string> want = {
        "true", "480.246", "100 50", "50 25", "175 150", "50 25", "true (x=0, y=0)", "2007 2004 2007",
    };
    EXPECT_EQ(run.lines, want);
}

TEST(DisplayObject3D, StagePointsMeetTheTurnedPlaneWhereItShows) {
    ScriptRun run = RunBody("var scene: Sprite = new Sprite();\n"
                            "var s: Sprite = new Sprite();\n"
                            "var inner: Shape = new Shape();\n"
                            "scene.addChild(s); s.addChild(inner);\n"
                            "inner.x = 10;\n"
                            "var p: PerspectiveProjection = new PerspectiveProjection();\n"
                            "p.projectionCenter = new Point(0, 0);\n"
                            "scene.transform.perspectiveProjection = p;\n"
                            "s.z = scene.transform.perspectiveProjection.focalLength;\n"
                            // Half as far from the centre, on the stage and back.
                            "var g: Point = s.localToGlobal(new Point(100, 50));\n"
                            "var l: Point = s.globalToLocal(new Point(50, 25));\n"
                            "var v: Vector3D = s.globalToLocal3D(new Point(50, 25));\n"
                            "trace(g.x, g.y, l.x, l.y, v.x, v.y, v.z);\n"
                            // A child of the 3D object converts through it.
                            "g = inner.localToGlobal(new Point(90, 50));\n"
                            "trace(g.x, g.y);\n"
                            // Turned, every point comes back where it started (to the twip).
                            "s.rotationY = 50; s.rotationX = -20;\n"
                            "var back: Array = [];\n"
                            "var points: Array = [new Point(0, 0), new Point(37, -12), new Point(-80, 64)];\n"
                            "for (var i: int = 0; i < points.length; i++) {\n"
                            "    var q: Point = points[i];\n"
                            "    var there: Point = s.globalToLocal(s.localToGlobal(q));\n"
                            "    back.push(Math.abs(there.x - q.x) <= 0.1 && Math.abs(there.y - q.y) <= 0.1);\n"
                            "}\n"
                            "trace(back.join(' '));\n"
                            "var seen: Point = s.localToGlobal(new Point(37, -12));\n"
                            "var shown: Point = s.local3DToGlobal(new Vector3D(37, -12, 0));\n"
                            "trace(Math.abs(seen.x - shown.x) <= 0.1, Math.abs(seen.y - shown.y) <= 0.1);\n");
    ASSERT_TRUE(run.booted);
    ASSERT_EQ(run.uncaught, 0);
    const std::vector<std::string> want = {"50 25 100 50 100 50 0", "50 25", "true true true", "true true"};
    EXPECT_EQ(run.lines, want);
}

TEST(DisplayObject3D, RelativeMatricesOfTwo3DObjects) {
    ScriptRun run = RunBody("var scene: Sprite = new Sprite();\n"
                            "var a: Sprite = new Sprite();\n"
                            "var b: Sprite = new Sprite();\n"
                            "scene.addChild(a); scene.addChild(b);\n"
                            "a.x = 30; a.z = 10; b.x = 10; b.z = 4;\n"
                            "var m: Matrix3D = a.transform.getRelativeMatrix3D(b);\n"
                            "trace(m.position.x, m.position.z);\n"
                            "m = a.transform.getRelativeMatrix3D(scene);\n"
                            "trace(m.position.x, m.position.z);\n"
                            "trace(scene.transform.getRelativeMatrix3D(a),\n"
                            "      err(function(): void { a.transform.getRelativeMatrix3D(null); }));\n");
    ASSERT_TRUE(run.booted);
    ASSERT_EQ(run.uncaught, 0);
    const std::vector<std::string> want = {"20 6", "30 10", "null 2007"};
    EXPECT_EQ(run.lines, want);
}

}  // namespace
