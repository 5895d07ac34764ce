#include "dwz/DwzScenes.h"

#include <cmath>

#include "core/splay/DwzTags.h"
#include "dwz/ActionAssembler.h"
#include "dwz/DwzPlacedScene.h"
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

DwzShapeWriter FilledRect(int32_t width, int32_t height, uint32_t argb) { return DwzFilledRect(width, height, argb); }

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

// The render-layers scene (DwzRenderLayers).
std::vector<uint8_t> RenderLayers(bool compressed) {
    using S = DwzRenderLayers;
    DwzWriter movie(8, SRECT{0, S::kStageWidth, 0, S::kStageHeight}, 12 << 8);
    movie.FileAttributes(0);
    movie.SetBackgroundColor(S::kBackground & 0xFFFFFFu);

    DwzShapeWriter strokedPanel(kTagDefineShape3);
    strokedPanel.AddSolidFill(S::kPanelColor);
    strokedPanel.AddLineStyle(S::kPanelLine, S::kPanelLineColor);
    strokedPanel.MoveTo(0, 0);
    strokedPanel.SetFill0(1);
    strokedPanel.SetLine(1);
    strokedPanel.LineTo(S::kPanelWidth, 0);
    strokedPanel.LineTo(S::kPanelWidth, S::kPanelHeight);
    strokedPanel.LineTo(0, S::kPanelHeight);
    strokedPanel.LineTo(0, 0);
    const int32_t halfLine = S::kPanelLine / 2;
    movie.DefineShape(kTagDefineShape3, S::kPanelId,
                      SRECT{-halfLine, S::kPanelWidth + halfLine, -halfLine, S::kPanelHeight + halfLine}, strokedPanel);

    DwzShapeWriter disc(kTagDefineShape3);
    disc.AddSolidFill(0xFFFFFFFFu);
    const int32_t r = S::kDiscRadius;
    // Control points of eight arcs at 45-degree steps: on the tangents' crossings.
    const int32_t k = static_cast<int32_t>(r * 0.41421356 + 0.5);  // r tan(22.5)
    const int32_t d = static_cast<int32_t>(r * 0.70710678 + 0.5);  // r cos(45)
    disc.MoveTo(r, 0);
    disc.SetFill0(1);
    disc.CurveTo(r, k, d, d);
    disc.CurveTo(k, r, 0, r);
    disc.CurveTo(-k, r, -d, d);
    disc.CurveTo(-r, k, -r, 0);
    disc.CurveTo(-r, -k, -d, -d);
    disc.CurveTo(-k, -r, 0, -r);
    disc.CurveTo(k, -r, d, -d);
    disc.CurveTo(r, -k, r, 0);
    movie.DefineShape(kTagDefineShape3, S::kDiscId, SRECT{-r, r, -r, r}, disc);

    DwzShapeWriter square = FilledRect(S::kSquareSize, S::kSquareSize, S::kSquareColor);
    movie.DefineShape(kTagDefineShape3, S::kSquareId, SRECT{0, S::kSquareSize, 0, S::kSquareSize}, square);
    DwzShapeWriter bar = FilledRect(S::kBarWidth, S::kBarHeight, S::kBarColor);
    movie.DefineShape(kTagDefineShape3, S::kBarId, SRECT{0, S::kBarWidth, 0, S::kBarHeight}, bar);

    DwzWriter sprite(8, SRECT{}, 0);
    GeomMatrix left = Translate(0, 0);
    sprite.PlaceObject2(1, S::kBarId, &left, nullptr, nullptr);
    sprite.ShowFrame();
    GeomMatrix right = Translate(S::kBarStep, 0);
    sprite.PlaceObject2(1, -1, &right, nullptr, nullptr, true);
    sprite.ShowFrame();
    movie.DefineSprite(S::kSpriteId, sprite);

    DwzShapeWriter knob(kTagDefineShape3);
    knob.AddSolidFill(S::kKnobColor);
    knob.AddLineStyle(S::kKnobLine, S::kKnobLineColor);
    knob.MoveTo(0, 0);
    knob.SetFill0(1);
    knob.SetLine(1);
    knob.LineTo(S::kKnobSize, 0);
    knob.LineTo(S::kKnobSize, S::kKnobSize);
    knob.LineTo(0, S::kKnobSize);
    knob.LineTo(0, 0);
    const int32_t halfKnob = S::kKnobLine / 2;
    movie.DefineShape(kTagDefineShape3, S::kKnobId, SRECT{-halfKnob, S::kKnobSize + halfKnob, -halfKnob,
                                                          S::kKnobSize + halfKnob},
                      knob);
    DwzButtonRecord face;
    face.states = kButtonStateUp | kButtonStateOver | kButtonStateDown | kButtonStateHitTest;
    face.id = S::kKnobId;
    face.depth = 1;
    movie.DefineButton2(S::kButtonId, false, {face}, {});

    DwzShapeWriter wedge(kTagDefineShape3);
    wedge.AddSolidFill(S::kWedgeColor);
    wedge.MoveTo(0, 0);
    wedge.SetFill1(1);
    wedge.LineTo(S::kWedgeSize, 0);
    wedge.CurveTo(S::kWedgeSize, S::kWedgeSize, 0, S::kWedgeSize);
    wedge.LineTo(0, 0);
    movie.DefineShape(kTagDefineShape3, S::kWedgeId, SRECT{0, S::kWedgeSize, 0, S::kWedgeSize}, wedge);

    // The gradient square (-16384 to 16384) scaled onto each shape.
    DwzShapeWriter linear(kTagDefineShape3);
    GeomMatrix along = Translate(S::kLinearWidth / 2, S::kLinearHeight / 2);
    along.a = along.d = S::kLinearWidth * 2;  // width / 32768 in 16.16
    linear.AddGradientFill(kFillLinearGradient, along, {{0, S::kLinearFrom}, {255, S::kLinearTo}});
    linear.MoveTo(0, 0);
    linear.SetFill0(1);
    linear.LineTo(S::kLinearWidth, 0);
    linear.LineTo(S::kLinearWidth, S::kLinearHeight);
    linear.LineTo(0, S::kLinearHeight);
    linear.LineTo(0, 0);
    movie.DefineShape(kTagDefineShape3, S::kLinearId, SRECT{0, S::kLinearWidth, 0, S::kLinearHeight}, linear);
    DwzShapeWriter radial(kTagDefineShape3);
    GeomMatrix around = Translate(S::kRadialSize / 2, S::kRadialSize / 2);
    around.a = around.d = S::kRadialSize * 2;
    radial.AddGradientFill(kFillRadialGradient, around, {{0, S::kRadialInner}, {255, S::kRadialOuter}});
    radial.MoveTo(0, 0);
    radial.SetFill0(1);
    radial.LineTo(S::kRadialSize, 0);
    radial.LineTo(S::kRadialSize, S::kRadialSize);
    radial.LineTo(0, S::kRadialSize);
    radial.LineTo(0, 0);
    movie.DefineShape(kTagDefineShape3, S::kRadialId, SRECT{0, S::kRadialSize, 0, S::kRadialSize}, radial);

    GeomMatrix panelAt = Translate(S::kPanelX, S::kPanelY);
    movie.PlaceObject2(1, S::kPanelId, &panelAt, nullptr, nullptr);
    DwzPlacement clip;
    clip.depth = 2;
    clip.id = S::kDiscId;
    clip.matrix = Translate(S::kDiscX, S::kDiscY);
    clip.clipDepth = S::kClipDepth;
    movie.PlaceObject2(clip);
    DwzPlacement tinted;
    tinted.depth = 3;
    tinted.id = S::kSquareId;
    tinted.matrix = Translate(S::kSquareX, S::kSquareY);
    ColorTransformRecord cx;
    cx.kind = ColorTransformRecord::kHasMultiply | ColorTransformRecord::kHasAdd;
    cx.aMul = S::kSquareAlphaMul;
    cx.gAdd = S::kSquareGreenAdd;
    tinted.cxform = cx;
    movie.PlaceObject2(tinted);
    DwzPlacement turned;
    turned.depth = 4;
    turned.id = S::kSpriteId;
    GeomMatrix turn = Translate(S::kSpriteX, S::kSpriteY);
    const double angle = S::kSpriteDegrees * 3.14159265358979323846 / 180.0;
    turn.a = static_cast<int32_t>(std::lround(std::cos(angle) * 65536.0));
    turn.b = static_cast<int32_t>(std::lround(std::sin(angle) * 65536.0));
    turn.c = -turn.b;
    turn.d = turn.a;
    turned.matrix = turn;
    turned.name = "turned";
    movie.PlaceObject2(turned);
    GeomMatrix buttonAt = Translate(S::kButtonX, S::kButtonY);
    movie.PlaceObject2(5, S::kButtonId, &buttonAt, nullptr, nullptr);
    GeomMatrix linearAt = Translate(S::kLinearX, S::kLinearY);
    movie.PlaceObject2(7, S::kLinearId, &linearAt, nullptr, nullptr);
    GeomMatrix radialAt = Translate(S::kRadialX, S::kRadialY);
    movie.PlaceObject2(8, S::kRadialId, &radialAt, nullptr, nullptr);
    for (int32_t f = 0; f < S::kFrames; ++f) {
        GeomMatrix wedgeAt = Translate(S::kWedgeX + f * S::kWedgeStep, S::kWedgeY);
        movie.PlaceObject2(6, f == 0 ? S::kWedgeId : -1, &wedgeAt, nullptr, nullptr, f != 0);
        movie.ShowFrame();
    }
    return movie.Finish(compressed);
}

// The bitmap-fills scene (DwzBitmapFills).
std::vector<uint8_t> BitmapFills(bool compressed) {
    using S = DwzBitmapFills;
    DwzWriter movie(8, SRECT{0, S::kStageWidth, 0, S::kStageHeight}, 12 << 8);
    movie.SetBackgroundColor(S::kBackground & 0xFFFFFFu);
    std::vector<uint32_t> pixels;
    for (int32_t y = 0; y < S::kBitmapSize; ++y) {
        for (int32_t x = 0; x < S::kBitmapSize; ++x) pixels.push_back(S::Pixel(x, y));
    }
    movie.DefineBitsLossless2(S::kBitmapId, S::kBitmapSize, S::kBitmapSize, pixels);
    auto rectangle = [&](uint16_t id, int32_t width, int32_t height, const GeomMatrix& bits, bool clipped,
                         bool smoothed) {
        DwzShapeWriter shape(kTagDefineShape3);
        shape.AddBitmapFill(S::kBitmapId, bits, clipped, smoothed);
        shape.MoveTo(0, 0);
        shape.SetFill0(1);
        shape.LineTo(width, 0);
        shape.LineTo(width, height);
        shape.LineTo(0, height);
        shape.LineTo(0, 0);
        movie.DefineShape(kTagDefineShape3, id, SRECT{0, width, 0, height}, shape);
    };
    GeomMatrix repeated;
    repeated.a = repeated.d = S::kRepeatedScale << 16;
    rectangle(S::kRepeatedId, S::kRepeatedWidth, S::kRepeatedHeight, repeated, false, false);
    GeomMatrix clipped = Translate(S::kClippedInX, S::kClippedInY);
    clipped.a = clipped.d = S::kClippedScale << 16;
    rectangle(S::kClippedId, S::kClippedWidth, S::kClippedHeight, clipped, true, false);
    GeomMatrix turned = Translate(S::kSmoothInX, 0);
    const double angle = S::kSmoothDegrees * 3.14159265358979323846 / 180.0;
    turned.a = static_cast<int32_t>(std::lround(std::cos(angle) * S::kSmoothScale * 65536.0));
    turned.b = static_cast<int32_t>(std::lround(std::sin(angle) * S::kSmoothScale * 65536.0));
    turned.c = -turned.b;
    turned.d = turned.a;
    rectangle(S::kSmoothId, S::kSmoothWidth, S::kSmoothHeight, turned, true, true);

    GeomMatrix repeatedAt = Translate(S::kRepeatedX, S::kRepeatedY);
    movie.PlaceObject2(1, S::kRepeatedId, &repeatedAt, nullptr, nullptr);
    GeomMatrix clippedAt = Translate(S::kClippedX, S::kClippedY);
    movie.PlaceObject2(2, S::kClippedId, &clippedAt, nullptr, nullptr);
    for (int32_t f = 0; f < S::kFrames; ++f) {
        GeomMatrix smoothAt = Translate(S::kSmoothX + f * S::kSmoothStep, S::kSmoothY);
        movie.PlaceObject2(3, f == 0 ? S::kSmoothId : -1, &smoothAt, nullptr, nullptr, f != 0);
        movie.ShowFrame();
    }
    return movie.Finish(compressed);
}

}  // namespace

std::vector<std::string> DwzRenderSceneNames() { return {"render-layers", "bitmap-fills"}; }

std::vector<std::string> DwzSceneNames() { return {"three-frames", "sprite-clips"}; }

namespace {
struct SceneMaker {
    const char* name;
    std::vector<uint8_t> (*make)(bool compressed);
};
constexpr SceneMaker kSceneMakers[] = {
    {"three-frames", ThreeFrames},           {"sprite-clips", SpriteClips},
    {"render-layers", RenderLayers},         {"bitmap-fills", BitmapFills},
    {"placed-filters", DwzPlacedFiltersMovie}, {"sound-tags", DwzSoundTagsScene},
};
}  // namespace

std::vector<std::string> DwzWrittenSceneNames() {
    std::vector<std::string> names;
    for (const SceneMaker& maker : kSceneMakers) names.emplace_back(maker.name);
    return names;
}

std::vector<uint8_t> MakeDwzScene(const std::string& name, bool compressed) {
    for (const SceneMaker& maker : kSceneMakers)
        if (name == maker.name) return maker.make(compressed);
    return {};
}
