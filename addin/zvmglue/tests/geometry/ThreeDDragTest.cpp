// A Sprite turned in 3D and dragged with the pointer moves along its own plane: the point it was
// grabbed at (or, with the centre locked, its origin) stays under the pointer, and a bounded drag
// stops at its bounds.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "StageMovieRun.h"
#include "core/CorePlayer/CorePlayer.h"
#include "core/sdisplay/DisplayHitTest.h"

namespace {

using namespace stagemovie;

constexpr int32_t kTwips = 20;

// The square of the drawing tests, turned 40 degrees about y, with a flat child square on it; a
// press on the dragged one (the square, or its child when child is set) starts its drag with the
// given arguments, and each frame traces whether the grabbed point and the origin are under the
// pointer, where the dragged object is against the bounds of the bounded case, and whether the
// square's bound matrix reads its place.
std::string DraggedClass(const std::string& dragArguments, bool child) {
    return R"(
package {
import zorvel.display.Sprite;
import zorvel.events.MouseEvent;
import zorvel.geom.Matrix3D;
import zorvel.geom.Rectangle;
public class Dragged extends Sprite {
    public function Dragged() {
        super();
        var s: Sprite = new Sprite();
        s.graphics.beginFill(0xFF0000);
        s.graphics.drawRect(0, 0, 40, 30);
        s.x = 20;
        s.y = 15;
        s.rotationY = 40;
        this.addChild(s);
        var c: Sprite = new Sprite();
        c.graphics.beginFill(0x00FF00);
        c.graphics.drawRect(0, 0, 12, 12);
        c.x = 25;
        c.y = 10;
        s.addChild(c);
        // Read once, the matrix stays bound to the square and must follow its drag.
        var bound: Matrix3D = s.transform.matrix3D;
        var d: Sprite = )" +
           std::string(child ? "c" : "s") + R"(;
        var gx: Number = 0, gy: Number = 0;
        var near: Function = function (x: Number, y: Number): Boolean {
            return Math.abs(d.mouseX - x) < 0.2 && Math.abs(d.mouseY - y) < 0.2;
        };
        d.addEventListener(MouseEvent.MOUSE_DOWN, function (e: MouseEvent): void {
            gx = d.mouseX;
            gy = d.mouseY;
            d.startDrag()" +
           dragArguments + R"();
            trace("down");
        });
        this.addEventListener("enterFrame", function (e: Object): void {
            var place: String = d.x == 30 ? "bound" : d.x < 30 ? "inside" : "outside";
            trace(near(gx, gy), near(0, 0), place, d.y == 15, Math.abs(bound.rawData[12] - s.x) < 0.01);
        });
    }
}
}
)";
}

struct DragCase {
    const char* name;
    const char* arguments;
    bool child;
    // Where the pointer goes before each frame after the press, in pixels.
    std::vector<std::pair<int32_t, int32_t>> moves;
    // What each frame after a move traces.
    Lines expected;
};

constexpr int32_t kPressX = 45, kPressY = 30;

TEST(ThreeDDrag, ATurnedSpriteMovesAlongItsOwnPlane) {
    const std::vector<DragCase> cases = {
        {"free", "", false, {{64, 34}, {52, 40}}, {"true false outside false true", "true false inside false true"}},
        {"locked centre",
         "true",
         false,
         {{64, 34}, {52, 40}},
         {"false true outside false true", "false true outside false true"}},
        // x is held at 30 pixels, y at 15; back at the press point the square stays at the
        // bound (the anchor stayed where the bound held it), and past it the square comes back.
        {"bounded",
         "false, new Rectangle(20, 15, 10, 0)",
         false,
         {{75, 30}, {kPressX, kPressY}, {38, 30}},
         {"false false bound true true", "false false bound true true", "false false inside true true"}},
        // A flat object on the turned square moves in the square's plane.
        {"flat child",
         "",
         true,
         {{50, 26}, {42, 36}},
         {"true false inside false true", "true false inside false true"}},
    };
    for (const DragCase& c : cases) {
        SCOPED_TRACE(c.name);
        DisplayHitTest hits;
        const int32_t ticks = static_cast<int32_t>(c.moves.size()) + 2;
        MovieRun run =
            Play(DocumentMovie(DraggedClass(c.arguments, c.child), "Dragged", 1), ticks,
                 [&](CorePlayer* player, PlayerZvmCore*, int32_t tick) {
                     player->hitTest = &hits;
                     if (tick == 1)
                         player->HandlePointerEvent(CorePlayer::kMouseDown, kPressX * kTwips, kPressY * kTwips, 0);
                     if (tick < 2) return;
                     const auto [x, y] = c.moves[static_cast<size_t>(tick - 2)];
                     player->HandlePointerEvent(CorePlayer::kMouseMove, x * kTwips, y * kTwips, 0);
                 });
        EXPECT_EQ(run.uncaught, 0);
        // The frames after the press's frame.
        Lines after;
        bool pressed = false;
        int32_t frames = 0;
        for (const std::string& line : run.lines) {
            if (line == "down") pressed = true;
            if (!pressed || line == "-- tick" || line == "down" || ++frames == 1) continue;
            after.push_back(line);
        }
        EXPECT_EQ(after, c.expected);
    }
}

}  // namespace
