// Display objects turned in 3D are drawn through the stage's perspective: the pixels of a turned
// square are cairo's fill of the quadrilateral its corners project to, and a new angle leaves
// nothing of the old one behind.
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "StageMovieRun.h"
#include "core/sdisplay/DisplayHitTest.h"

namespace {

using namespace stagemovie;

std::string TurnedClass() {
    return R"(
package {
import zorvel.display.Sprite;
public class Turned extends Sprite {
    public function Turned() {
        super();
        var s: Sprite = new Sprite();
        s.graphics.beginFill(0xFF0000);
        s.graphics.drawRect(0, 0, 40, 30);
        s.x = 20;
        s.y = 15;
        s.rotationY = 40;
        this.addChild(s);
        trace(s.transform.matrix3D.rawData.join(" "));
        var ticks: int = 0;
        this.addEventListener("enterFrame", function (e: Object): void {
            if (++ticks != 2) return;
            s.rotationY = -60;
            s.rotationX = 20;
            trace(s.transform.matrix3D.rawData.join(" "));
        });
    }
}
}
)";
}

struct Corner {
    double x, y;
};

// The 16 values of a Matrix3D as script traced them (column by column).
std::vector<double> ReadMatrix(const std::string& rawData) {
    std::istringstream in(rawData);
    std::vector<double> m(16);
    for (double& v : m) in >> v;
    return m;
}

// Plays the movie for ticks ticks, pressing and releasing the mouse at each stage pixel of
// presses on the first tick, with the display list's hit test in place.
MovieRun PlayWithPresses(const std::vector<uint8_t>& movie, int32_t ticks,
                         const std::vector<std::pair<int, int>>& presses) {
    DisplayHitTest hits;
    return Play(movie, ticks, [&](CorePlayer* player, PlayerZvmCore*, int32_t tick) {
        player->hitTest = &hits;
        if (tick != 1) return;
        for (const auto& [x, y] : presses) {
            player->HandlePointerEvent(CorePlayer::kMouseDown, x * 20, y * 20, 0);
            player->HandlePointerEvent(CorePlayer::kMouseUp, x * 20, y * 20, -1);
        }
    });
}

// The stage's default projection (55 degrees over the stage's width, centred on it) of the
// rectangle's corners under the 16 values of a Matrix3D (pixels, column by column).
std::vector<Corner> ProjectPoints(const std::string& rawData, const std::vector<Corner>& points) {
    const std::vector<double> m = ReadMatrix(rawData);
    const double kPi = 3.14159265358979323846;
    const double focal = kWidth / 2.0 / std::tan(55.0 / 2 * kPi / 180);
    const double cx = kWidth / 2.0, cy = kHeight / 2.0;
    std::vector<Corner> out;
    for (const Corner& c : points) {
        const double x = m[0] * c.x + m[4] * c.y + m[12];
        const double y = m[1] * c.x + m[5] * c.y + m[13];
        const double z = m[2] * c.x + m[6] * c.y + m[14];
        const double k = focal / (z + focal);
        out.push_back({(x - cx) * k + cx, (y - cy) * k + cy});
    }
    return out;
}

std::vector<Corner> RectCorners(double w, double h) { return {{0, 0}, {w, 0}, {w, h}, {0, h}}; }

std::vector<Corner> Project(const std::string& rawData, double w, double h) {
    return ProjectPoints(rawData, RectCorners(w, h));
}

// The rectangle's corners under a Matrix3D with their depth dropped (pixels).
std::vector<Corner> Flatten(const std::string& rawData, double w, double h) {
    const std::vector<double> m = ReadMatrix(rawData);
    std::vector<Corner> out;
    for (const Corner& c : RectCorners(w, h))
        out.push_back({m[0] * c.x + m[4] * c.y + m[12], m[1] * c.x + m[5] * c.y + m[13]});
    return out;
}

// Cairo's fill of each quadrilateral over white, in order.
std::vector<uint32_t> CairoQuads(const std::vector<std::pair<std::vector<Corner>, uint32_t>>& quads) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    for (const auto& [q, rgb] : quads) {
        cairo_set_source_rgb(cr, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0);
        cairo_move_to(cr, q[0].x, q[0].y);
        for (size_t i = 1; i < q.size(); ++i) cairo_line_to(cr, q[i].x, q[i].y);
        cairo_close_path(cr);
        cairo_fill(cr);
    }
    cairo_destroy(cr);
    return CairoPixels(surface);
}

std::vector<uint32_t> CairoQuad(const std::vector<Corner>& q, uint32_t rgb) { return CairoQuads({{q, rgb}}); }

// Distance from the pixel's centre to the nearest side of the quadrilateral.
double DistanceToSides(const std::vector<Corner>& q, double px, double py) {
    double best = 1e9;
    for (size_t i = 0; i < q.size(); ++i) {
        const Corner a = q[i], b = q[(i + 1) % q.size()];
        const double dx = b.x - a.x, dy = b.y - a.y;
        const double t = std::clamp(((px - a.x) * dx + (py - a.y) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
        best = std::min(best, std::hypot(px - (a.x + t * dx), py - (a.y + t * dy)));
    }
    return best;
}

// Pixels away from the sides (where the two antialiasings may differ) that are not cairo's.
int32_t CountDifferentInside(const std::vector<uint32_t>& got, const std::vector<uint32_t>& want,
                             const std::vector<std::vector<Corner>>& quads) {
    int32_t differ = 0;
    for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
            if (std::any_of(quads.begin(), quads.end(),
                            [&](const std::vector<Corner>& q) { return DistanceToSides(q, x + 0.5, y + 0.5) < 1.0; }))
                continue;
            const size_t i = static_cast<size_t>(y) * kWidth + x;
            if (CountDifferent({got[i]}, {want[i]}) != 0) ++differ;
        }
    }
    return differ;
}

TEST(ThreeDDrawing, ATurnedSquareIsDrawnThroughTheStagesPerspective) {
    MovieRun run = Play(DocumentMovie(TurnedClass(), "Turned", 1), 3);
    EXPECT_EQ(run.uncaught, 0);
    // Each matrix the script traced, and a line a tick.
    ASSERT_EQ(run.lines, (Lines{run.lines[0], "-- tick", run.lines[2], "-- tick", "-- tick"}));
    ASSERT_EQ(run.frames.size(), 3u);
    const std::vector<Corner> first = Project(run.lines[0], 40, 30);
    // The turn narrows the square: its right side lies farther or nearer than its left.
    EXPECT_GT(std::fabs((first[2].y - first[1].y) - 30), 1.0);
    EXPECT_EQ(CountDifferentInside(run.frames[0].pixels, CairoQuad(first, 0xFF0000), {first}), 0);
    const std::vector<Corner> second = Project(run.lines[2], 40, 30);
    // Only the new place shows: what the old angle covered and the new one does not is white again.
    EXPECT_EQ(CountDifferentInside(run.frames[2].pixels, CairoQuad(second, 0xFF0000), {second}), 0);
}

// A turned object inside a turned parent shows through both turns and one projection: its
// quadrilateral comes from its matrix relative to the stage, not from the parent's pixels turned
// a second time. It takes the pointer where it shows: inside its quadrilateral but off its flat
// rectangle, and not on the flat rectangle off the quadrilateral.
TEST(ThreeDDrawing, ATurnedChildOfATurnedParentIsProjectedThroughBothTurnsOnce) {
    const std::string source = R"(
package {
import zorvel.display.Sprite;
import zorvel.events.MouseEvent;
public class Nested extends Sprite {
    public function Nested() {
        super();
        var p: Sprite = new Sprite();
        p.graphics.beginFill(0x00FF00);
        p.graphics.drawRect(0, 0, 20, 20);
        p.x = 10;
        p.y = 10;
        p.rotationY = 30;
        this.addChild(p);
        var c: Sprite = new Sprite();
        c.graphics.beginFill(0x0000FF);
        c.graphics.drawRect(0, 0, 40, 30);
        c.x = 40;
        c.y = 20;
        c.rotationX = 45;
        p.addChild(c);
        c.addEventListener(MouseEvent.MOUSE_DOWN, function (e: MouseEvent): void { trace(e.type, "child"); });
        trace(p.transform.getRelativeMatrix3D(this).rawData.join(" "));
        trace(c.transform.getRelativeMatrix3D(this).rawData.join(" "));
    }
}
}
)";
    MovieRun run = PlayWithPresses(DocumentMovie(source, "Nested", 1), 2, {{110, 40}, {70, 58}});
    EXPECT_EQ(run.uncaught, 0);
    ASSERT_EQ(run.lines.size(), 5u);
    EXPECT_EQ(run.lines[3], "mouseDown child");
    ASSERT_EQ(run.frames.size(), 2u);
    const std::vector<Corner> parent = Project(run.lines[0], 20, 20);
    const std::vector<Corner> child = Project(run.lines[1], 40, 30);
    // The child's own turn shows: its far side is shorter than its near one.
    EXPECT_GT(std::fabs((child[1].x - child[0].x) - (child[2].x - child[3].x)), 1.0);
    const std::vector<uint32_t> want = CairoQuads({{parent, 0x00FF00}, {child, 0x0000FF}});
    EXPECT_EQ(CountDifferentInside(run.frames[0].pixels, want, {parent, child}), 0);
}

// A blend mode acts on the whole of a turned parent: a turned child is flattened into the parent's
// plane (its depth dropped) and the whole is projected once. Multiplying over white keeps the
// colours, so the drawing is cairo's fill of the parent's quadrilateral and of the child's
// flattened rectangle through the parent's projection; the pointer meets the child there too.
TEST(ThreeDDrawing, AParentWithABlendModeFlattensItsTurnedChild) {
    const std::string source = R"(
package {
import zorvel.display.Sprite;
import zorvel.events.MouseEvent;
public class Flat extends Sprite {
    public function Flat() {
        super();
        var p: Sprite = new Sprite();
        p.graphics.beginFill(0x00FF00);
        p.graphics.drawRect(0, 0, 20, 20);
        p.x = 10;
        p.y = 10;
        p.rotationY = 30;
        p.blendMode = "multiply";
        this.addChild(p);
        var c: Sprite = new Sprite();
        c.graphics.beginFill(0x0000FF);
        c.graphics.drawRect(0, 0, 40, 30);
        c.x = 40;
        c.y = 20;
        c.rotationX = 45;
        p.addChild(c);
        c.addEventListener(MouseEvent.MOUSE_DOWN, function (e: MouseEvent): void { trace(e.type, "child"); });
        trace(p.transform.getRelativeMatrix3D(this).rawData.join(" "));
        trace(c.transform.getRelativeMatrix3D(p).rawData.join(" "));
    }
}
}
)";
    // Inside the flattened quadrilateral, below where the child would show projected on its own;
    // then below the quadrilateral.
    MovieRun run = PlayWithPresses(DocumentMovie(source, "Flat", 1), 2, {{100, 65}, {60, 75}});
    EXPECT_EQ(run.uncaught, 0);
    ASSERT_EQ(run.lines.size(), 5u);
    EXPECT_EQ(run.lines[3], "mouseDown child");
    ASSERT_EQ(run.frames.size(), 2u);
    const std::vector<Corner> parent = Project(run.lines[0], 20, 20);
    const std::vector<Corner> child = ProjectPoints(run.lines[0], Flatten(run.lines[1], 40, 30));
    const std::vector<uint32_t> want = CairoQuads({{parent, 0x00FF00}, {child, 0x0000FF}});
    EXPECT_EQ(CountDifferentInside(run.frames[0].pixels, want, {parent, child}), 0);
}

// Scrolling a container moves what a turned child shows by the scroll, whole pixels, perspective
// and all: the projection's centre moves with the content.
TEST(ThreeDDrawing, AScrolledContainerMovesItsTurnedChildsPixels) {
    const std::string source = R"(
package {
import zorvel.display.Sprite;
import zorvel.geom.Rectangle;
public class Scrolled extends Sprite {
    public function Scrolled() {
        super();
        var box: Sprite = new Sprite();
        box.scrollRect = new Rectangle(0, 0, 80, 60);
        this.addChild(box);
        var s: Sprite = new Sprite();
        s.graphics.beginFill(0xFF0000);
        s.graphics.drawRect(0, 0, 40, 30);
        s.x = 20;
        s.y = 15;
        s.rotationY = 40;
        box.addChild(s);
        var ticks: int = 0;
        this.addEventListener("enterFrame", function (e: Object): void {
            if (++ticks == 2) box.scrollRect = new Rectangle(10, 0, 80, 60);
        });
    }
}
}
)";
    MovieRun run = Play(DocumentMovie(source, "Scrolled", 1), 3);
    EXPECT_EQ(run.uncaught, 0);
    ASSERT_EQ(run.frames.size(), 3u);
    const std::vector<uint32_t>& before = run.frames[0].pixels;
    const std::vector<uint32_t>& after = run.frames[2].pixels;
    int32_t differ = 0, red = 0;
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x + 10 < kWidth; ++x) {
            const uint32_t want = before[static_cast<size_t>(y) * kWidth + x + 10];
            differ += after[static_cast<size_t>(y) * kWidth + x] != want ? 1 : 0;
            red += want == 0xFFFF0000u ? 1 : 0;
        }
    EXPECT_GT(red, 500);
    EXPECT_EQ(differ, 0);
}

// A turned square drawn round its own origin (half of it left of and above it, as content that
// turns about its centre is) shows whole: its flat pixels are not cut where they would lie off
// the canvas. It takes the pointer on that half too.
TEST(ThreeDDrawing, ASquareDrawnRoundItsOriginShowsWhole) {
    const std::string source = R"(
package {
import zorvel.display.Sprite;
import zorvel.events.MouseEvent;
public class Centred extends Sprite {
    public function Centred() {
        super();
        var s: Sprite = new Sprite();
        s.addEventListener(MouseEvent.MOUSE_DOWN, function (e: MouseEvent): void {
            trace(e.type, e.localX < 0 && e.localX > -20);
        });
        s.graphics.beginFill(0xFF0000);
        s.graphics.drawRect(-20, -15, 40, 30);
        s.x = 40;
        s.y = 30;
        s.rotationY = 40;
        this.addChild(s);
        trace(s.transform.matrix3D.rawData.join(" "));
    }
}
}
)";
    // On the half left of the origin, then off the square.
    MovieRun run = PlayWithPresses(DocumentMovie(source, "Centred", 1), 2, {{30, 30}, {5, 30}});
    EXPECT_EQ(run.uncaught, 0);
    ASSERT_EQ(run.lines.size(), 4u);
    EXPECT_EQ(run.lines[2], "mouseDown true");
    ASSERT_EQ(run.frames.size(), 2u);
    const std::vector<Corner> quad = ProjectPoints(run.lines[0], {{-20, -15}, {20, -15}, {20, 15}, {-20, 15}});
    EXPECT_EQ(CountDifferentInside(run.frames[0].pixels, CairoQuad(quad, 0xFF0000), {quad}), 0);
}

// The turned square of the first test takes the pointer where it shows: a press inside its
// projected quadrilateral but off the flat rectangle reaches it, with a place on the square, and
// one on the flat rectangle but off the quadrilateral does not.
TEST(ThreeDDrawing, TheTurnedSquareTakesThePointerWhereItShows) {
    const std::string source = R"(
package {
import zorvel.display.Sprite;
import zorvel.events.MouseEvent;
import zorvel.geom.Point;
public class Pressed extends Sprite {
    public function Pressed() {
        super();
        var s: Sprite = new Sprite();
        s.name = "s";
        s.graphics.beginFill(0xFF0000);
        s.graphics.drawRect(0, 0, 40, 30);
        s.x = 20;
        s.y = 15;
        s.rotationY = 40;
        this.addChild(s);
        s.addEventListener(MouseEvent.MOUSE_DOWN, function (e: MouseEvent): void {
            var p: Point = s.globalToLocal(new Point(e.stageX, e.stageY));
            trace(e.type, e.target.name, e.localX > 0 && e.localX < 40 && e.localY > 0 && e.localY < 30,
                  Math.abs(p.x - e.localX) < 0.1 && Math.abs(p.y - e.localY) < 0.1);
        });
    }
}
}
)";
    MovieRun run = PlayWithPresses(DocumentMovie(source, "Pressed", 1), 2, {{58, 30}, {50, 10}});
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (Lines{"-- tick", "mouseDown s true true", "-- tick"}));
}

// A square swung towards the viewer until one side passes the eye shows the part in front of the
// near plane (a nineteenth of the focal length from the eye), cut along it, and takes the pointer
// there.
TEST(ThreeDDrawing, ASquarePassingTheViewerShowsItsPartInFrontOfTheNearPlane) {
    const std::string source = R"(
package {
import zorvel.display.Sprite;
import zorvel.events.MouseEvent;
public class Passing extends Sprite {
    public function Passing() {
        super();
        var s: Sprite = new Sprite();
        s.graphics.beginFill(0xFF0000);
        s.graphics.drawRect(0, 0, 100, 30);
        s.x = 10;
        s.y = 15;
        s.z = -20;
        s.rotationY = 40;
        this.addChild(s);
        s.addEventListener(MouseEvent.MOUSE_DOWN, function (e: MouseEvent): void {
            trace(e.type, e.localX > 0 && e.localX < 100 && e.localY > 0 && e.localY < 30);
        });
        trace(s.transform.matrix3D.rawData.join(" "));
    }
}
}
)";
    MovieRun run = PlayWithPresses(DocumentMovie(source, "Passing", 1), 2, {{30, 30}});
    EXPECT_EQ(run.uncaught, 0);
    ASSERT_EQ(run.lines.size(), 4u);
    EXPECT_EQ(run.lines[2], "mouseDown true");
    ASSERT_EQ(run.frames.size(), 2u);
    // The corners in front of the eye and behind it, clipped as the player must.
    const std::vector<double> m = ReadMatrix(run.lines[0]);
    const double kPi = 3.14159265358979323846;
    const double focal = kWidth / 2.0 / std::tan(55.0 / 2 * kPi / 180);
    const double nearZ = focal / 20, cx = kWidth / 2.0, cy = kHeight / 2.0;
    struct Eye {
        double x, y, z;
    };
    std::vector<Eye> eye;
    for (const Corner& c : RectCorners(100, 30))
        eye.push_back({m[0] * c.x + m[4] * c.y + m[12] - cx, m[1] * c.x + m[5] * c.y + m[13] - cy,
                       m[2] * c.x + m[6] * c.y + m[14] + focal});
    ASSERT_TRUE(std::any_of(eye.begin(), eye.end(), [&](const Eye& e) { return e.z < nearZ; }));
    ASSERT_TRUE(std::any_of(eye.begin(), eye.end(), [&](const Eye& e) { return e.z > nearZ; }));
    std::vector<Corner> polygon;
    for (size_t i = 0; i < eye.size(); ++i) {
        const Eye a = eye[i], b = eye[(i + 1) % eye.size()];
        if (a.z >= nearZ) polygon.push_back({a.x * focal / a.z + cx, a.y * focal / a.z + cy});
        if ((a.z >= nearZ) != (b.z >= nearZ)) {
            const double t = (a.z - nearZ) / (a.z - b.z);
            polygon.push_back({(a.x + (b.x - a.x) * t) * 20 + cx, (a.y + (b.y - a.y) * t) * 20 + cy});
        }
    }
    const std::vector<uint32_t> want = CairoQuad(polygon, 0xFF0000);
    EXPECT_GT(CountDifferent(want, std::vector<uint32_t>(want.size(), 0xFFFFFFFFu)), 500) << "most of the stage";
    EXPECT_EQ(CountDifferentInside(run.frames[0].pixels, want, {polygon}), 0);
}

}  // namespace

namespace {

// The smallest rectangle around the points: left, top, width, height.
std::vector<double> Around(const std::vector<Corner>& points) {
    double left = 1e9, top = 1e9, right = -1e9, bottom = -1e9;
    for (const Corner& p : points) {
        left = std::min(left, p.x), right = std::max(right, p.x);
        top = std::min(top, p.y), bottom = std::max(bottom, p.y);
    }
    return {left, top, right - left, bottom - top};
}

std::vector<double> ReadNumbers(const std::string& line) {
    std::istringstream in(line);
    std::vector<double> numbers;
    for (double v; in >> v;) numbers.push_back(v);
    return numbers;
}

}  // namespace

// A container's bounds hold its turned child where the projection shows it, not the child's flat
// rectangle; the flat sibling counts as before.
TEST(ThreeDDrawing, AContainersBoundsHoldItsTurnedChildWhereItShows) {
    const std::string source = R"(
package {
import zorvel.display.Sprite;
import zorvel.geom.Rectangle;
public class Holder extends Sprite {
    public function Holder() {
        super();
        var box: Sprite = new Sprite();
        this.addChild(box);
        var s: Sprite = new Sprite();
        s.graphics.beginFill(0xFF0000);
        s.graphics.drawRect(0, 0, 40, 30);
        s.x = 20;
        s.y = 15;
        s.rotationY = 40;
        s.z = 30;
        box.addChild(s);
        var flat: Sprite = new Sprite();
        flat.graphics.beginFill(0x00FF00);
        flat.graphics.drawRect(0, 0, 2, 2);
        flat.x = 70;
        flat.y = 70;
        this.addChild(flat);
        trace(s.transform.matrix3D.rawData.join(" "));
        var me: Sprite = this;
        // On the stage, under its perspective.
        this.addEventListener("enterFrame", function (e: Object): void {
            var b: Rectangle = box.getBounds(me);
            trace(b.x, b.y, b.width, b.height);
            b = me.getBounds(me);
            trace(b.x, b.y, b.width, b.height);
            me.removeEventListener("enterFrame", arguments.callee);
        });
    }
}
}
)";
    MovieRun run = Play(DocumentMovie(source, "Holder", 1), 2);
    EXPECT_EQ(run.uncaught, 0);
    ASSERT_GE(run.lines.size(), 3u);
    const std::vector<double> expected = Around(Project(run.lines[0], 40, 30));
    const std::vector<double> box = ReadNumbers(run.lines[1]);
    ASSERT_EQ(box.size(), 4u) << run.lines[1];
    // Twips round each corner: a twentieth of a pixel either way.
    for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(box[i], expected[i], 0.1) << i << ": " << run.lines[1];
    const std::vector<double> whole = ReadNumbers(run.lines[2]);
    ASSERT_EQ(whole.size(), 4u) << run.lines[2];
    EXPECT_NEAR(whole[0], expected[0], 0.1);
    EXPECT_NEAR(whole[1], expected[1], 0.1);
    EXPECT_DOUBLE_EQ(whole[0] + whole[2], 72);
    EXPECT_DOUBLE_EQ(whole[1] + whole[3], 72);
}
