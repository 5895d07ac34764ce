#include "dwz/DwzScenes.h"

#include "core/splay/DwzTags.h"
#include "dwz/ActionAssembler.h"
#include "dwz/DwzWriter.h"

namespace {

GeomMatrix Translate(int32_t tx, int32_t ty) {
    GeomMatrix m;
    m.a = 0x10000;
    m.d = 0x10000;
    m.tx = tx;
    m.ty = ty;
    return m;
}

// Three frames at 12 per second on a 550 x 400 pixel stage: a square placed, moved and removed,
// the labels "intro", "middle" and "end", and an action block in frames 0 and 2.
std::vector<uint8_t> ThreeFrames(bool compressed) {
    DwzWriter movie(8, SRECT{0, 11000, 0, 8000}, 12 << 8);
    movie.FileAttributes(0);
    movie.SetBackgroundColor(0x336699);
    DwzShapeWriter square(kTagDefineShape3);
    square.AddSolidFill(0xFFCC0000u);
    square.MoveTo(0, 0);
    square.SetFill0(1);
    square.LineTo(2000, 0);
    square.LineTo(2000, 2000);
    square.LineTo(0, 2000);
    square.LineTo(0, 0);
    movie.DefineShape(kTagDefineShape3, 1, SRECT{0, 2000, 0, 2000}, square);

    GeomMatrix at = Translate(1000, 1000);
    movie.FrameLabel("intro");
    movie.PlaceObject2(1, 1, &at, nullptr, nullptr);
    movie.DoAction(AssembleActions("gotoFrame 1").bytes);
    movie.ShowFrame();

    GeomMatrix moved = Translate(5000, 3000);
    movie.FrameLabel("middle");
    movie.PlaceObject2(1, -1, &moved, nullptr, nullptr, true);
    movie.ShowFrame();

    movie.FrameLabel("end");
    movie.RemoveObject2(1);
    movie.DoAction(AssembleActions("goToLabel \"intro\"").bytes);
    movie.ShowFrame();
    return movie.Finish(compressed);
}

}  // namespace

std::vector<std::string> DwzSceneNames() { return {"three-frames"}; }

std::vector<uint8_t> MakeDwzScene(const std::string& name, bool compressed) {
    if (name == "three-frames") return ThreeFrames(compressed);
    return {};
}
