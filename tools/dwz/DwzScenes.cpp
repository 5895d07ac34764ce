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

DwzShapeWriter FilledRect(int32_t width, int32_t height, uint32_t argb) {
    DwzShapeWriter shape(kTagDefineShape3);
    shape.AddSolidFill(argb);
    shape.MoveTo(0, 0);
    shape.SetFill0(1);
    shape.LineTo(width, 0);
    shape.LineTo(width, height);
    shape.LineTo(0, height);
    shape.LineTo(0, 0);
    return shape;
}

// Three frames at 12 per second on a 550 x 400 pixel stage: a square placed, moved and removed,
// the labels "intro", "middle" and "end", and an action block in frames 0 and 2.
std::vector<uint8_t> ThreeFrames(bool compressed) {
    DwzWriter movie(8, SRECT{0, 11000, 0, 8000}, 12 << 8);
    movie.FileAttributes(0);
    movie.SetBackgroundColor(0x336699);
    DwzShapeWriter square = FilledRect(2000, 2000, 0xFFCC0000u);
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

// A square at depth 1; a sprite "clip" at depth 2 whose bar moves between its two frames, with clip
// actions for load and the key K; a button at depth 3 whose hit state has a glow; bytecode tags in
// frames 0 (lazy) and 1; frame 2 removes the sprite.
std::vector<uint8_t> SpriteClips(bool compressed) {
    using S = DwzSpriteClips;
    DwzWriter movie(8, SRECT{0, S::kStageWidth, 0, S::kStageHeight}, 12 << 8);
    movie.FileAttributes(0);
    movie.SetBackgroundColor(S::kBackground & 0xFFFFFFu);
    DwzShapeWriter square = FilledRect(S::kSquareSize, S::kSquareSize, S::kSquareColor);
    movie.DefineShape(kTagDefineShape3, S::kSquareId, SRECT{0, S::kSquareSize, 0, S::kSquareSize}, square);
    DwzShapeWriter bar = FilledRect(S::kBarWidth, S::kBarHeight, S::kBarColor);
    movie.DefineShape(kTagDefineShape3, S::kBarId, SRECT{0, S::kBarWidth, 0, S::kBarHeight}, bar);

    DwzWriter sprite(8, SRECT{}, 0);
    GeomMatrix left = Translate(0, 0);
    sprite.FrameLabel("left");
    sprite.PlaceObject2(1, S::kBarId, &left, nullptr, nullptr);
    sprite.ShowFrame();
    GeomMatrix right = Translate(S::kBarStep, 0);
    sprite.FrameLabel("right");
    sprite.PlaceObject2(1, -1, &right, nullptr, nullptr, true);
    sprite.ShowFrame();
    movie.DefineSprite(S::kSpriteId, sprite);

    DwzButtonRecord face;
    face.states = kButtonStateUp | kButtonStateOver | kButtonStateDown;
    face.id = S::kSquareId;
    face.depth = 1;
    DwzButtonRecord hit;
    hit.states = kButtonStateHitTest;
    hit.id = S::kSquareId;
    hit.depth = 2;
    hit.hasFilters = true;
    DwzFilter glow;
    glow.kind = kFilterGlow;
    glow.color = 0xFFFFFF00u;
    hit.filters = {glow};
    movie.DefineButton2(S::kButtonId, false, {face, hit},
                        {{static_cast<uint16_t>('A' << kButtonKeyCodeShift), AssembleActions("stop").bytes}});

    movie.DoAbc(kAbcLazyInitialize, "frame0", {0x10, 0x00, 0x2E, 0x00});
    GeomMatrix squareAt = Translate(S::kSquareX, S::kSquareY);
    movie.PlaceObject2(1, S::kSquareId, &squareAt, nullptr, nullptr);
    DwzPlacement clip;
    clip.depth = 2;
    clip.id = S::kSpriteId;
    clip.matrix = Translate(S::kSpriteX, S::kSpriteY);
    clip.name = "clip";
    clip.clipActions = {{S::kClipEventLoad, 0, AssembleActions("play").bytes},
                        {S::kClipEventKeyPress, 'K', AssembleActions("stop").bytes}};
    movie.PlaceObject2(clip);
    GeomMatrix buttonAt = Translate(S::kButtonX, S::kButtonY);
    movie.PlaceObject2(3, S::kButtonId, &buttonAt, nullptr, nullptr);
    movie.ShowFrame();

    movie.DoAbc(0, "frame1", {0x10, 0x00, 0x2E, 0x00});
    movie.ShowFrame();

    movie.RemoveObject2(2);
    movie.ShowFrame();
    return movie.Finish(compressed);
}

}  // namespace

std::vector<std::string> DwzSceneNames() { return {"three-frames", "sprite-clips"}; }

std::vector<uint8_t> MakeDwzScene(const std::string& name, bool compressed) {
    if (name == "three-frames") return ThreeFrames(compressed);
    if (name == "sprite-clips") return SpriteClips(compressed);
    return {};
}
