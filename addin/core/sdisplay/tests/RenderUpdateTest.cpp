// The render update end to end: movies made by the movie writer, loaded and played by the player,
// drawn by the renderer into a memory canvas and compared frame by frame with cairo's drawing of
// the same scene; and what a pass draws again when little changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cairo.h>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/CorePlayer/CorePlayer.h"
#include "core/player/testing/PlayerHooksEnvironment.h"
#include "core/raster/Gradient.h"
#include "core/raster/MemoryCanvas.h"
#include "core/raster/RFill.h"
#include "core/sdisplay/DisplayHitTest.h"
#include "core/sdisplay/DisplayRenderer.h"
#include "core/sdisplay/SObjectAuxiliaryData.h"
#include "core/sdisplay/testing/MovieOnCanvas.h"
#include "core/sdisplay/testing/SceneCompare.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SObject.h"
#include "core/splay/DwzTags.h"
#include "core/splay/ScriptPlayer.h"
#include "core/splay/ScriptThread.h"
#include "dwz/DwzSceneDrawing.h"
#include "dwz/DwzScenes.h"
#include "dwz/DwzWriter.h"
#include "vm/memory/GC.h"
#include "vm/memory/GCHeap.h"

namespace {

constexpr int32_t kQuality = 2;  // antialias factor 4

// A player on a clock the test moves whose screen updates go through the renderer.
class RenderingPlayer : public CorePlayer {
public:
    explicit RenderingPlayer(zvm::GC* gc) : CorePlayer(nullptr, gc, nullptr), renderer(GetDisplayList()) {}
    int32_t GetTime() override { return now; }
    void UpdateScreen(DisplayList*) override {
        ++screenUpdates;
        renderer.UpdateScreen(&canvas, RootMovie()->BackgroundColor() & 0xFFFFFF);
    }
    int32_t now = 1000;
    int32_t screenUpdates = 0;
    MemoryCanvas canvas;
    DisplayRenderer renderer;
};

class RenderUpdateTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_collector = std::make_unique<TestCollector>();
        // What the code that makes a player installs: placed characters' scale-9 grids.
        SObjectAuxiliaryData::InstallCharacterGrids();
    }
    void TearDown() override { m_collector.reset(); }
    zvm::GC* gc() { return m_collector->gc(); }

    // Loads the scene's movie into the player, shown at one pixel for 20 twips.
    static void Load(RenderingPlayer* player, const std::string& scene) {
        int32_t width = 0;
        int32_t height = 0;
        ASSERT_TRUE(DwzSceneStageSize(scene, &width, &height));
        LoadBytes(player, MakeDwzScene(scene, false), width, height);
    }
    static void LoadBytes(RenderingPlayer* player, const std::vector<uint8_t>& bytes, int32_t width, int32_t height) {
        ASSERT_TRUE(LoadMovieOnCanvas(player, &player->canvas, bytes, width, height, kQuality));
    }

private:
    std::unique_ptr<TestCollector> m_collector;
};

std::filesystem::path OutputFolder() {
    std::filesystem::path out = std::filesystem::path(SDISPLAY_TEST_OUTPUT) / "frames";
    std::filesystem::create_directories(out);
    return out;
}

// The canvas beside cairo's drawing (which this destroys) of a whole stage: at least 40 dB and the
// share of pixels within 2 levels; both images are kept when they differ.
void ExpectCanvasLikeCairo(const MemoryCanvas& canvas, cairo_surface_t* expected, const std::string& name,
                           double closeShare) {
    cairo_surface_flush(expected);
    const FrameComparison cmp = CompareWithCairo(canvas, expected);
    const std::string stem = (OutputFolder() / name).string();
    if (cmp.psnr < 40.0 || cmp.closeShare < closeShare) {
        WriteCanvasPng(canvas, stem + "-rendered.png");
        cairo_surface_write_to_png(expected, (stem + "-cairo.png").c_str());
    }
    cairo_surface_destroy(expected);
    std::printf("%s: PSNR %.1f dB, %.2f %% of pixels within 2 levels\n", name.c_str(), cmp.psnr, cmp.closeShare * 100);
    EXPECT_GE(cmp.psnr, 40.0) << stem;
    EXPECT_GE(cmp.closeShare, closeShare) << stem;
}

// Every frame of the scene as the player shows it, drawn and compared; both images of a frame
// that differs are kept.
void PlayAndCompare(RenderingPlayer* player, const std::string& scene) {
    ScriptPlayer* movie = player->RootMovie();
    const int32_t frames = DwzSceneFrameCount(scene);
    ASSERT_GT(frames, 0);
    const double interval = player->RootFrameInterval();
    for (int32_t shown = 0; shown < frames; ++shown) {
        SCOPED_TRACE(scene + " frame " + std::to_string(shown));
        if (shown > 0) {
            // Ticks until the player has run the next frame.
            const int32_t before = movie->CurrentFrame();
            for (int32_t i = 0; i < 8 && movie->CurrentFrame() == before; ++i) {
                player->now += static_cast<int32_t>(interval);
                player->DoPlay(true);
            }
        }
        ASSERT_EQ(movie->CurrentFrame(), shown);
        player->UpdateScreen(player->GetDisplayList());
        cairo_surface_t* expected = DwzSceneImage(scene, shown);
        ASSERT_NE(expected, nullptr);
        const FrameComparison cmp = CompareWithCairo(player->canvas, expected);
        const std::string stem = (OutputFolder() / (scene + "-" + std::to_string(shown))).string();
        WriteCanvasPng(player->canvas, stem + "-rendered.png");
        if (cmp.psnr < 40.0 || cmp.closeShare < 0.99)
            cairo_surface_write_to_png(expected, (stem + "-cairo.png").c_str());
        cairo_surface_destroy(expected);
        std::printf("%s frame %d: PSNR %.1f dB, %.2f %% of pixels within 2 levels\n", scene.c_str(), shown, cmp.psnr,
                    cmp.closeShare * 100);
        EXPECT_GE(cmp.psnr, 40.0) << stem;
        EXPECT_GE(cmp.closeShare, 0.99) << stem;
    }
}

TEST_F(RenderUpdateTest, PlayedScenesDrawWhatCairoDraws) {
    std::vector<std::string> scenes = DwzSceneNames();
    for (const std::string& name : DwzRenderSceneNames()) scenes.push_back(name);
    for (const std::string& scene : scenes) {
        RenderingPlayer player(gc());
        Load(&player, scene);
        PlayAndCompare(&player, scene);
        EXPECT_FALSE(player.renderer.NestingRefused());
    }
}

SObject* AtDepth(SObject* parent, int32_t depth) { return parent != nullptr ? parent->FindChild(depth) : nullptr; }

// A sprite of one frame showing the character at depth 1 where the sprite is.
void DefineSpriteOf(DwzWriter* movie, uint16_t spriteId, uint16_t characterId) {
    DwzWriter sprite(8, SRECT{}, 0);
    GeomMatrix identity;
    identity.a = identity.d = 0x10000;
    sprite.PlaceObject2(1, characterId, &identity, nullptr, nullptr);
    sprite.ShowFrame();
    movie->DefineSprite(spriteId, sprite);
}

// Hit tests at chosen points of the played scene name what a person would click: the button, and
// no mouse target elsewhere (no clip takes mouse events); the objects under a point respect the
// clip layer.
TEST_F(RenderUpdateTest, HitTestsNameWhatAPersonWouldClick) {
    using S = DwzRenderLayers;
    RenderingPlayer player(gc());
    Load(&player, "render-layers");
    DisplayHitTest hits;
    player.hitTest = &hits;
    DisplayList* display = player.GetDisplayList();
    SObject* root = display->Root();
    SObject* panel = AtDepth(root, 1);
    SObject* square = AtDepth(root, 3);
    SObject* sprite = AtDepth(root, 4);
    SObject* button = AtDepth(root, 5);
    ASSERT_NE(panel, nullptr);
    ASSERT_NE(square, nullptr);
    ASSERT_NE(sprite, nullptr);
    ASSERT_NE(button, nullptr);

    EXPECT_EQ(hits.HitTestPoint(display, S::kButtonX + S::kKnobSize / 2, S::kButtonY + S::kKnobSize / 2), button);
    // On the knob's stroke, just outside its fill.
    EXPECT_EQ(hits.HitTestPoint(display, S::kButtonX - S::kKnobLine / 4, S::kButtonY + 300), button);
    EXPECT_EQ(hits.HitTestPoint(display, S::kButtonX - 200, S::kButtonY + 300), nullptr);
    EXPECT_EQ(hits.HitTestPoint(display, S::kPanelX + 200, S::kPanelY + 200), nullptr);

    struct Case {
        const char* what;
        int32_t x, y;
        SObject* expected;
    };
    const Case cases[] = {
        {"square inside the disc", S::kDiscX - 200, S::kDiscY - 1000, square},
        {"square's corner outside the disc: the clip hides it", S::kSquareX + 100, S::kSquareY + 100, panel},
        {"bar inside the disc gives its clip", S::kSpriteX + 400, S::kSpriteY + 400, sprite},
        {"wedge inside its curve", S::kWedgeX + 200, S::kWedgeY + 200, AtDepth(root, 6)},
        {"wedge's corner beyond its curve", S::kWedgeX + S::kWedgeSize - 100, S::kWedgeY + S::kWedgeSize - 100, panel},
        {"off the panel", 100, 100, nullptr},
    };
    for (const Case& c : cases) EXPECT_EQ(hits.FindObjectAtPoint(display, c.x, c.y), c.expected) << c.what;

    // The display list's own point test by bounds would give the square there; by shape the panel.
    const SPOINT corner{S::kSquareX + 100, S::kSquareY + 100};
    display->m_stageRect = SRECT{0, S::kStageWidth, 0, S::kStageHeight};
    EXPECT_EQ(display->HitTestPoint(corner, 0), square);
    DisplayHitTest::Install();
    display->ClearHitCache();
    EXPECT_EQ(display->HitTestPoint(corner, 0), panel);
    DisplayHitTest::Uninstall();
}

// An unchanged frame draws nothing; a frame where one object moves redraws around it only.
TEST_F(RenderUpdateTest, OnlyWhatChangedIsDrawnAgain) {
    using S = DwzRenderLayers;
    RenderingPlayer player(gc());
    Load(&player, "render-layers");
    DisplayList* display = player.GetDisplayList();
    DisplayRenderer& renderer = player.renderer;
    SRECT drawn;
    ASSERT_TRUE(renderer.UpdateScreen(&player.canvas, S::kBackground & 0xFFFFFF, &drawn));
    EXPECT_EQ(drawn, (SRECT{0, player.canvas.Width(), 0, player.canvas.Height()}));
    const std::vector<uint8_t> before(player.canvas.Bits(),
                                      player.canvas.Bits() + player.canvas.RowBytes() * player.canvas.Height());
    EXPECT_FALSE(renderer.UpdateScreen(&player.canvas, S::kBackground & 0xFFFFFF, &drawn));
    EXPECT_TRUE(SRECT::IsEmpty(drawn));
    EXPECT_EQ(renderer.ObjectsDrawn(), 0);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), player.canvas.Bits()));

    // The wedge moves right by 20 pixels: what it left and where it went, with a pixel around.
    SObject* wedge = display->Root()->FindChild(6);
    ASSERT_NE(wedge, nullptr);
    wedge->m_matrix.tx += S::kWedgeStep;
    wedge->Modify(SObject::kChangedDrawing);
    ASSERT_TRUE(renderer.UpdateScreen(&player.canvas, S::kBackground & 0xFFFFFF, &drawn));
    const int32_t x0 = S::kWedgeX / 20;
    const int32_t y0 = S::kWedgeY / 20;
    EXPECT_LE(drawn.xmin, x0);
    EXPECT_GE(drawn.xmin, x0 - 3);
    EXPECT_GE(drawn.xmax, (S::kWedgeX + S::kWedgeStep + S::kWedgeSize) / 20);
    EXPECT_LE(drawn.xmax, (S::kWedgeX + S::kWedgeStep + S::kWedgeSize) / 20 + 3);
    EXPECT_LE(drawn.ymin, y0);
    EXPECT_GE(drawn.ymin, y0 - 3);
    EXPECT_LE(drawn.ymax, (S::kWedgeY + S::kWedgeSize) / 20 + 3);
    // The panel lies under it; the button and the clipped objects are elsewhere.
    EXPECT_EQ(renderer.ObjectsDrawn(), 2);
    EXPECT_TRUE(wedge->m_flags & SObject::kDrawnThisPass);
    EXPECT_FALSE(display->Root()->FindChild(5)->m_flags & SObject::kDrawnThisPass);
    // Outside the drawn rectangle nothing changed.
    for (int32_t y = 0; y < player.canvas.Height(); ++y) {
        for (int32_t x = 0; x < player.canvas.Width(); ++x) {
            if (x >= drawn.xmin && x < drawn.xmax && y >= drawn.ymin && y < drawn.ymax) continue;
            const size_t at = static_cast<size_t>(y) * player.canvas.RowBytes() + static_cast<size_t>(x) * 4;
            ASSERT_EQ(std::memcmp(&before[at], player.canvas.Bits() + at, 4), 0) << x << "," << y;
        }
    }
}

// Gradients of equal stops paint from one shared ramp, whatever their matrices and however many
// objects show them. The renderer goes before the objects (it is a member of the player), so
// their fills give their ramps back to a table that must still be there.
TEST_F(RenderUpdateTest, EqualGradientsShareOneRamp) {
    DwzWriter movie(8, SRECT{0, 2000, 0, 1000}, 12 << 8);
    const std::vector<std::pair<uint8_t, uint32_t>> stops = {{0, 0xFFFF0000u}, {255, 0xFF0000FFu}};
    auto square = [&](uint16_t id, int32_t scale, const std::vector<std::pair<uint8_t, uint32_t>>& with) {
        DwzShapeWriter shape(kTagDefineShape3);
        GeomMatrix m;
        m.a = m.d = scale;
        m.tx = m.ty = 200;
        shape.AddGradientFill(kFillLinearGradient, m, with);
        shape.MoveTo(0, 0);
        shape.SetFill0(1);
        shape.LineTo(400, 0);
        shape.LineTo(400, 400);
        shape.LineTo(0, 400);
        shape.LineTo(0, 0);
        movie.DefineShape(kTagDefineShape3, id, SRECT{0, 400, 0, 400}, shape);
    };
    square(1, 800, stops);
    square(2, 1600, stops);
    square(3, 800, {{0, 0xFF00FF00u}, {255, 0xFF000000u}});
    for (int32_t depth = 1; depth <= 4; ++depth) {
        GeomMatrix at;
        at.a = at.d = 0x10000;
        at.tx = (depth - 1) * 500;
        movie.PlaceObject2(static_cast<uint16_t>(depth), depth <= 2 ? 1 : depth - 1, &at, nullptr, nullptr);
    }
    movie.ShowFrame();
    RenderingPlayer player(gc());
    LoadBytes(&player, movie.Finish(false), 100, 50);
    ASSERT_TRUE(player.renderer.UpdateScreen(&player.canvas, 0xFFFFFF));
    const GradRampHashTable& ramps = player.renderer.GradRamps();
    EXPECT_EQ(ramps.size(), 2u);
    auto rampOf = [&](int32_t depth) -> const uint32_t* {
        SObject* o = player.GetDisplayList()->Root()->FindChild(depth);
        if (o == nullptr || o->m_fills == nullptr || o->m_fills->type != RFill::kGradient) return nullptr;
        return static_cast<GradientFillData*>(o->m_fills->typeData)->ramp;
    };
    ASSERT_NE(rampOf(1), nullptr);
    EXPECT_EQ(rampOf(2), rampOf(1));
    EXPECT_EQ(rampOf(3), rampOf(1));
    EXPECT_NE(rampOf(4), rampOf(1));
    EXPECT_EQ(ramps.UseCount(rampOf(1)), 3);
    EXPECT_EQ(ramps.UseCount(rampOf(4)), 1);
    // Drawn again (a moved object rebuilds its fills), the counts stay.
    SObject* moved = player.GetDisplayList()->Root()->FindChild(2);
    moved->m_matrix.tx += 100;
    moved->Modify(SObject::kChangedDrawing);
    ASSERT_TRUE(player.renderer.UpdateScreen(&player.canvas, 0xFFFFFF));
    EXPECT_EQ(ramps.UseCount(rampOf(1)), 3);
    // Painted from the shared ramp: near the first stop at the left.
    const uint32_t left = player.canvas.Pixel(1, 1);
    EXPECT_GT((left >> 16) & 0xFF, 0xD0u);
    EXPECT_LT(left & 0xFF, 0x30u);
}

// A bitmap fill takes its object's colour transform; a fill of a bitmap that is missing (an id that
// is no bitmap, a bitmap whose record could not be read) paints nothing, though the shape is still
// hit where it lies.
TEST_F(RenderUpdateTest, BitmapFillsTakeTheColourTransformAndMissingBitmapsPaintNothing) {
    DwzWriter movie(8, SRECT{0, 2000, 0, 1000}, 12 << 8);
    movie.DefineBitsLossless2(1, 2, 1, {0xFFC00000u, 0xFF00C000u});
    DwzBitWriter broken;
    broken.PutU16(2);
    broken.PutU8(kBitsFormat32);
    broken.PutU16(4);
    broken.PutU16(4);
    broken.PutU8(0x78);  // a stream that stops after its header
    movie.Tag(kTagDefineBitsLossless2, broken.Take());
    // Squares of 20 pixels, one bitmap pixel 10 pixels wide, repeated.
    auto square = [&](uint16_t id, uint16_t bitmap) {
        DwzShapeWriter shape(kTagDefineShape3);
        GeomMatrix m;
        m.a = m.d = 200 << 16;
        shape.AddBitmapFill(bitmap, m, false, false);
        shape.MoveTo(0, 0);
        shape.SetFill0(1);
        shape.LineTo(400, 0);
        shape.LineTo(400, 400);
        shape.LineTo(0, 400);
        shape.LineTo(0, 0);
        movie.DefineShape(kTagDefineShape3, id, SRECT{0, 400, 0, 400}, shape);
    };
    square(10, 1);
    square(11, 2);
    square(12, 10);  // a shape's id, not a bitmap's
    DwzPlacement tinted;
    tinted.depth = 1;
    tinted.id = 10;
    GeomMatrix unit;
    unit.a = unit.d = 0x10000;
    tinted.matrix = unit;
    ColorTransformRecord cx;
    cx.kind = ColorTransformRecord::kHasMultiply | ColorTransformRecord::kHasAdd;
    cx.rMul = 128;
    cx.bAdd = 64;
    tinted.cxform = cx;
    movie.PlaceObject2(tinted);
    for (int32_t depth = 2; depth <= 3; ++depth) {
        GeomMatrix at;
        at.a = at.d = 0x10000;
        at.tx = (depth - 1) * 500;
        movie.PlaceObject2(static_cast<uint16_t>(depth), 9 + depth, &at, nullptr, nullptr);
    }
    movie.ShowFrame();
    RenderingPlayer player(gc());
    LoadBytes(&player, movie.Finish(false), 100, 50);
    ASSERT_TRUE(player.renderer.UpdateScreen(&player.canvas, 0xFFFFFF));
    EXPECT_EQ(player.canvas.Pixel(5, 5), 0xFF600040u);   // red halved, blue added
    EXPECT_EQ(player.canvas.Pixel(15, 5), 0xFF00C040u);  // the second bitmap pixel
    EXPECT_EQ(player.canvas.Pixel(25, 5), 0xFFFFFFFFu);  // a gap between the squares
    EXPECT_EQ(player.canvas.Pixel(35, 10), 0xFFFFFFFFu);
    EXPECT_EQ(player.canvas.Pixel(60, 10), 0xFFFFFFFFu);
    DisplayHitTest hits;
    SObject* root = player.GetDisplayList()->Root();
    EXPECT_EQ(hits.FindObjectAtPoint(player.GetDisplayList(), 100, 100), root->FindChild(1));
    EXPECT_EQ(hits.FindObjectAtPoint(player.GetDisplayList(), 700, 100), root->FindChild(2));
}

// Style arrays that a shape's records bring later paint their bitmaps and gradients as the first
// arrays do (not their solid stand-ins).
TEST_F(RenderUpdateTest, LaterStyleArraysPaintTheirBitmapsAndGradients) {
    DwzWriter movie(8, SRECT{0, 2000, 0, 1000}, 12 << 8);
    movie.DefineBitsLossless2(1, 1, 1, {0xFF20C040u});
    DwzShapeWriter shape(kTagDefineShape3);
    shape.AddSolidFill(0xFFFF0000u);
    auto square = [&](int32_t x, int32_t fill) {
        shape.MoveTo(x, 0);
        shape.SetFill0(fill);
        shape.LineTo(x + 400, 0);
        shape.LineTo(x + 400, 400);
        shape.LineTo(x, 400);
        shape.LineTo(x, 0);
    };
    square(0, 1);
    DwzShapeWriter later(kTagDefineShape3);
    GeomMatrix bits;
    bits.a = bits.d = 400 << 16;
    later.AddBitmapFill(1, bits, true, false);
    GeomMatrix along;
    along.a = along.d = 800;
    along.tx = 1200;
    along.ty = 200;
    later.AddGradientFill(kFillLinearGradient, along, {{0, 0xFF0000FFu}, {255, 0xFFFFFF00u}});
    shape.NewStyles(later);
    square(500, 1);
    square(1000, 2);
    movie.DefineShape(kTagDefineShape3, 2, SRECT{0, 1400, 0, 400}, shape);
    GeomMatrix at;
    at.a = at.d = 0x10000;
    movie.PlaceObject2(1, 2, &at, nullptr, nullptr);
    movie.ShowFrame();
    RenderingPlayer player(gc());
    LoadBytes(&player, movie.Finish(false), 100, 50);
    ASSERT_TRUE(player.renderer.UpdateScreen(&player.canvas, 0xFFFFFF));
    EXPECT_EQ(player.canvas.Pixel(10, 10), 0xFFFF0000u);
    EXPECT_EQ(player.canvas.Pixel(35, 10), 0xFF20C040u);
    // The gradient: blue at its left, yellow at its right.
    const uint32_t left = player.canvas.Pixel(51, 10), right = player.canvas.Pixel(68, 10);
    EXPECT_GT(left & 0xFF, 0xD0u) << std::hex << left;
    EXPECT_LT((left >> 16) & 0xFF, 0x30u) << std::hex << left;
    EXPECT_GT((right >> 16) & 0xFF, 0xD0u) << std::hex << right;
    EXPECT_LT(right & 0xFF, 0x30u) << std::hex << right;
}

// A movie's scale-9 grids slice what the timeline places: a sprite holding a rounded box and a
// shape of the same box, each with a grid 20 pixels in from its sides, stretched unevenly, beside
// cairo's boxes of the stretched sizes with corners of the drawn size. A grid without area is
// ignored, and a grid naming no character is skipped.
TEST_F(RenderUpdateTest, ScalingGridsOfTheMovieSliceWhatTheTimelinePlaces) {
    constexpr int32_t kWidth = 340, kHeight = 170;
    constexpr int32_t kBox = 100, kTall = 60, kRadius = 10;  // pixels
    constexpr uint32_t kColour = 0xFF2050C0u;
    DwzWriter movie(8, SRECT{0, kWidth * 20, 0, kHeight * 20}, 12 << 8);
    auto box = [&](uint16_t id) {
        DwzShapeWriter shape(kTagDefineShape3);
        shape.AddSolidFill(kColour);
        const int32_t x1 = kBox * 20, y1 = kTall * 20, r = kRadius * 20;
        shape.MoveTo(r, 0);
        shape.SetFill0(1);
        shape.LineTo(x1 - r, 0);
        shape.CurveTo(x1, 0, x1, r);
        shape.LineTo(x1, y1 - r);
        shape.CurveTo(x1, y1, x1 - r, y1);
        shape.LineTo(r, y1);
        shape.CurveTo(0, y1, 0, y1 - r);
        shape.LineTo(0, r);
        shape.CurveTo(0, 0, r, 0);
        movie.DefineShape(kTagDefineShape3, id, SRECT{0, x1, 0, y1}, shape);
    };
    const SRECT grid{20 * 20, (kBox - 20) * 20, 20 * 20, (kTall - 20) * 20};
    box(1);
    DefineSpriteOf(&movie, 2, 1);
    movie.DefineScalingGrid(2, grid);
    box(3);
    movie.DefineScalingGrid(3, SRECT{20 * 20, 20 * 20, 20 * 20, 40 * 20});  // no width: ignored
    movie.DefineScalingGrid(3, grid);
    movie.DefineScalingGrid(9, grid);  // no such character
    struct Placed {
        uint16_t id;
        double x, sx, sy;
    };
    const Placed placed[] = {{2, 10, 2, 1.5}, {3, 220, 1.1, 2.5}};
    for (uint16_t depth = 1; depth <= 2; ++depth) {
        const Placed& p = placed[depth - 1];
        GeomMatrix at;
        at.a = static_cast<int32_t>(p.sx * 0x10000);
        at.d = static_cast<int32_t>(p.sy * 0x10000);
        at.tx = static_cast<int32_t>(p.x * 20);
        at.ty = 10 * 20;
        movie.PlaceObject2(depth, p.id, &at, nullptr, nullptr);
    }
    movie.ShowFrame();
    RenderingPlayer player(gc());
    LoadBytes(&player, movie.Finish(false), kWidth, kHeight);
    for (uint16_t depth = 1; depth <= 2; ++depth) {
        SObject* o = player.GetDisplayList()->Root()->FindChild(depth);
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(SObjectAuxiliaryData::Read(o).scale9Grid, grid) << depth;
    }
    ASSERT_TRUE(player.renderer.UpdateScreen(&player.canvas, 0xFFFFFF));

    cairo_surface_t* expected = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    cairo_t* cr = cairo_create(expected);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    for (const Placed& p : placed) CairoRoundedBox(cr, p.x, 10, p.x + kBox * p.sx, 10 + kTall * p.sy, kRadius);
    cairo_set_source_rgb(cr, 0x20 / 255.0, 0x50 / 255.0, 0xC0 / 255.0);
    cairo_fill(cr);
    cairo_destroy(cr);
    ExpectCanvasLikeCairo(player.canvas, expected, "scaling-grids", 0.995);
}

// A player whose script gives the clips in withHandlers mouse handlers; asked first about the
// clip at depth 1, its "getter" can remove the clip at removeDepth (a script that runs while the
// question is asked).
class HandlerPlayer : public RenderingPlayer {
public:
    using RenderingPlayer::RenderingPlayer;
    bool HasMouseHandlers(SObject* object) override {
        if (removeDepth != 0 && object->m_depth == 1) {
            SObject* root = GetDisplayList()->Root();
            root->m_thread->RemoveClip(root->FindChild(removeDepth));
            removeDepth = 0;
        }
        return withHandlers.count(object) != 0;
    }
    std::unordered_set<const SObject*> withHandlers;
    int32_t removeDepth = 0;
};

// Clips whose script set mouse handlers are mouse targets over their whole subtree, as clips with
// mouse clip actions are; a plain shape above one does not hide it; a clip without handlers is
// no target. A question that removes a clip leaves the walk sound and the clip unhit.
TEST_F(RenderUpdateTest, ClipsWithScriptHandlersTakeTheMouse) {
    constexpr int32_t kBox = 40 * 20;
    DwzWriter movie(8, SRECT{0, 200 * 20, 0, 60 * 20}, 12 << 8);
    DwzShapeWriter shape(kTagDefineShape3);
    shape.AddSolidFill(0xFF2050C0u);
    shape.MoveTo(0, 0);
    shape.SetFill0(1);
    shape.LineTo(kBox, 0);
    shape.LineTo(kBox, kBox);
    shape.LineTo(0, kBox);
    shape.LineTo(0, 0);
    movie.DefineShape(kTagDefineShape3, 1, SRECT{0, kBox, 0, kBox}, shape);
    DefineSpriteOf(&movie, 2, 1);
    const int32_t xs[] = {10 * 20, 60 * 20, 110 * 20, 30 * 20};  // a, b, c, the shape over a
    for (uint16_t depth = 1; depth <= 4; ++depth) {
        GeomMatrix at;
        GeomMatrix::SetTranslation(xs[depth - 1], 10 * 20, &at, nullptr);
        movie.PlaceObject2(depth, depth == 4 ? 1 : 2, &at, nullptr, nullptr);
    }
    movie.ShowFrame();
    HandlerPlayer player(gc());
    LoadBytes(&player, movie.Finish(false), 200, 60);
    DisplayHitTest hits;
    player.hitTest = &hits;
    DisplayList* display = player.GetDisplayList();
    SObject* a = AtDepth(display->Root(), 1);
    SObject* b = AtDepth(display->Root(), 2);
    SObject* c = AtDepth(display->Root(), 3);
    ASSERT_TRUE(a != nullptr && b != nullptr && c != nullptr);
    ASSERT_TRUE(a->m_thread != nullptr && c->m_thread != nullptr);
    player.withHandlers = {a, b};
    const int32_t y = 30 * 20;
    struct Case {
        const char* what;
        int32_t x;
        SObject* expected;
    };
    const Case cases[] = {
        {"a", 15 * 20, a}, {"the shape above a", 45 * 20, a},        {"the shape beside a", 65 * 20, b},
        {"b", 90 * 20, b}, {"c has no handlers", 120 * 20, nullptr}, {"nothing", 180 * 20, nullptr},
    };
    for (const Case& k : cases) EXPECT_EQ(hits.HitTestPoint(display, k.x, y), k.expected) << k.what;
    player.withHandlers = {a};
    EXPECT_EQ(hits.HitTestPoint(display, 90 * 20, y), nullptr) << "b without handlers";

    player.withHandlers = {a, b};
    player.removeDepth = 2;
    EXPECT_EQ(hits.HitTestPoint(display, 90 * 20, y), nullptr) << "b removed while asked";
    EXPECT_EQ(AtDepth(display->Root(), 2), nullptr);
    EXPECT_EQ(hits.HitTestPoint(display, 15 * 20, y), a);
    player.hitTest = nullptr;
}

// A stroked box of the timeline inside a sprite with a grid: its line keeps its width under the
// sprite's scale, beside cairo's box stroked at that width.
TEST_F(RenderUpdateTest, ScalingGridsKeepTheWidthOfTheirShapesLines) {
    constexpr int32_t kWidth = 360, kHeight = 140;
    constexpr int32_t kBox = 100, kTall = 60, kLine = 4;  // pixels
    constexpr double kSx = 3, kSy = 1.5;
    DwzWriter movie(8, SRECT{0, kWidth * 20, 0, kHeight * 20}, 12 << 8);
    DwzShapeWriter shape(kTagDefineShape3);
    shape.AddSolidFill(0xFFE0E0A0u);
    shape.AddLineStyle(kLine * 20, 0xFF802020u);
    shape.MoveTo(0, 0);
    shape.SetFill0(1);
    shape.SetLine(1);
    shape.LineTo(kBox * 20, 0);
    shape.LineTo(kBox * 20, kTall * 20);
    shape.LineTo(0, kTall * 20);
    shape.LineTo(0, 0);
    constexpr int32_t h = kLine * 10;  // half the line in twips
    movie.DefineShape(kTagDefineShape3, 1, SRECT{-h, kBox * 20 + h, -h, kTall * 20 + h}, shape);
    DefineSpriteOf(&movie, 2, 1);
    movie.DefineScalingGrid(2, SRECT{20 * 20, (kBox - 20) * 20, 20 * 20, (kTall - 20) * 20});
    GeomMatrix at;
    at.a = static_cast<int32_t>(kSx * 0x10000);
    at.d = static_cast<int32_t>(kSy * 0x10000);
    at.tx = at.ty = 20 * 20;
    movie.PlaceObject2(1, 2, &at, nullptr, nullptr);
    movie.ShowFrame();
    RenderingPlayer player(gc());
    LoadBytes(&player, movie.Finish(false), kWidth, kHeight);
    ASSERT_TRUE(player.renderer.UpdateScreen(&player.canvas, 0xFFFFFF));

    cairo_surface_t* expected = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    cairo_t* cr = cairo_create(expected);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    const double fill[3] = {0xE0 / 255.0, 0xE0 / 255.0, 0xA0 / 255.0},
                 line[3] = {0x80 / 255.0, 0x20 / 255.0, 0x20 / 255.0};
    CairoScaleNineStrokedBox(cr, 20, 20, kBox, kTall, kLine, kSx, kSy, fill, line);
    cairo_destroy(cr);
    ExpectCanvasLikeCairo(player.canvas, expected, "scaling-grid-lines", 0.99);
}

// DefineShape4's line styles beside cairo's strokes of the same paths: a thick line stroked with a
// linear gradient, without caps and with a miter join, and a solid one with square caps and a
// bevel join. The character keeps both its bounds: with strokes and of the edges alone.
TEST_F(RenderUpdateTest, NewerLineStylesStrokeWithTheirFillsJoinsAndCaps) {
    constexpr int32_t kWidth = 200, kHeight = 150;
    DwzWriter movie(8, SRECT{0, kWidth * 20, 0, kHeight * 20}, 12 << 8);
    DwzShapeWriter shape(kTagDefineShape4);
    GeomMatrix across;  // the gradient square over x from 0 to 200 pixels
    across.a = across.d = 4000 * 2;
    across.tx = 2000;
    constexpr uint16_t kNoCaps = 1 << kLineStartCapShift | 1, kSquareCaps = 2 << kLineStartCapShift | 2;
    shape.AddGradientLineStyle(20 * 20, kNoCaps | kLineJoinMiter << kLineJoinShift, 3 << 8, kFillLinearGradient, across,
                               {{0, 0xFFFF0000u}, {255, 0xFF0000FFu}});
    shape.AddLineStyle2(10 * 20, kSquareCaps | 1 << kLineJoinShift, 0, 0xFF20A040u);
    shape.SetLine(1);
    shape.MoveTo(20 * 20, 30 * 20);
    shape.LineTo(150 * 20, 30 * 20);
    shape.LineTo(150 * 20, 120 * 20);
    shape.SetLine(2);
    shape.MoveTo(30 * 20, 70 * 20);
    shape.LineTo(100 * 20, 70 * 20);
    shape.LineTo(60 * 20, 120 * 20);
    const SRECT edges{20 * 20, 150 * 20, 30 * 20, 120 * 20};
    const SRECT withStrokes{10 * 20, 160 * 20, 20 * 20, 130 * 20};
    movie.DefineShape4(1, withStrokes, edges, kShape4ScalingStrokes, shape);
    GeomMatrix identity;
    identity.a = identity.d = 0x10000;
    movie.PlaceObject2(1, 1, &identity, nullptr, nullptr);
    movie.ShowFrame();
    RenderingPlayer player(gc());
    LoadBytes(&player, movie.Finish(false), kWidth, kHeight);
    SObject* placed = player.GetDisplayList()->Root()->FindChild(1);
    ASSERT_NE(placed, nullptr);
    EXPECT_EQ(placed->m_character->bounds, edges);
    EXPECT_EQ(placed->m_character->strokeBounds, withStrokes);
    EXPECT_EQ(placed->m_character->shapeFlags, kShape4ScalingStrokes);
    ASSERT_TRUE(player.renderer.UpdateScreen(&player.canvas, 0xFFFFFF));

    cairo_surface_t* expected = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    cairo_t* cr = cairo_create(expected);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_pattern_t* gradient = cairo_pattern_create_linear(0, 0, 200, 0);
    cairo_pattern_add_color_stop_rgb(gradient, 0, 1, 0, 0);
    cairo_pattern_add_color_stop_rgb(gradient, 1, 0, 0, 1);
    cairo_move_to(cr, 20, 30);
    cairo_line_to(cr, 150, 30);
    cairo_line_to(cr, 150, 120);
    cairo_set_line_width(cr, 20);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    cairo_set_source(cr, gradient);
    cairo_stroke(cr);
    cairo_pattern_destroy(gradient);
    cairo_move_to(cr, 30, 70);
    cairo_line_to(cr, 100, 70);
    cairo_line_to(cr, 60, 120);
    cairo_set_line_width(cr, 10);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_BEVEL);
    cairo_set_source_rgb(cr, 0x20 / 255.0, 0xA0 / 255.0, 0x40 / 255.0);
    cairo_stroke(cr);
    cairo_destroy(cr);
    ExpectCanvasLikeCairo(player.canvas, expected, "line-styles-2", 0.99);
}

}  // namespace
