// A movie played end to end by the legacy player through the display list and the rasterizer: a
// gradient panel with its stroke, a repeated bitmap fill, a clip nested in a clip with matrices and a colour transform,
// masked by a clip that script moves, a button, and a drawing made by script with the drawing
// commands that moves each frame. Every frame beside cairo's drawing of the same scene (written
// beside the test binary), and hit tests name what a person would click.
#include <gtest/gtest.h>

#include <cairo.h>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "LoadedMovies.h"
#include "core/sdisplay/DisplayHitTest.h"
#include "core/sdisplay/testing/SceneCompare.h"
#include "core/splay/DwzTags.h"

namespace {

using namespace loadedmovies;

constexpr uint16_t kPanel = 10, kGreenBox = 11, kInner = 12, kOuter = 13, kMaskBox = 14, kMask = 15, kBlueBox = 16,
                   kButton = 17, kChecker = 18, kTiles = 19;
// A 2 x 2 bitmap repeated over a 30 x 20 px rectangle at (10, 76) px, 5 px a bitmap pixel.
constexpr uint32_t kCheckerPixels[] = {0xFFE02020u, 0xFFF0E040u, 0xFF4040C0u, 0xFF20A0A0u};
constexpr int32_t kTilesX = 10, kTilesY = 76, kTilesWidth = 30, kTilesHeight = 20, kTile = 5;
constexpr int32_t kFrames = 3;
constexpr int32_t kMaskStep = 10, kDrawingStep = 40;  // pixels a frame

std::vector<uint8_t> SceneMovie() {
    const int32_t side = kStagePixels * kTwips;
    DwzWriter movie(8, SRECT{0, side, 0, side}, 12 << 8);
    // The panel: (10, 10) to (190, 70) px, a red to blue gradient across, a 4 px dark line.
    DwzShapeWriter panel(kTagDefineShape3);
    GeomMatrix across = At(100, 40);  // the gradient square (32768 units) over the panel, in 16.16
    across.a = 180 * kTwips * 2;
    across.d = 60 * kTwips * 2;
    panel.AddGradientFill(kFillLinearGradient, across, {{0, 0xFFFF0000u}, {255, 0xFF0000FFu}});
    panel.AddLineStyle(4 * kTwips, 0xFF202020u);
    panel.MoveTo(10 * kTwips, 10 * kTwips);
    panel.SetFill0(1);
    panel.SetLine(1);
    panel.LineTo(190 * kTwips, 10 * kTwips);
    panel.LineTo(190 * kTwips, 70 * kTwips);
    panel.LineTo(10 * kTwips, 70 * kTwips);
    panel.LineTo(10 * kTwips, 10 * kTwips);
    movie.DefineShape(kTagDefineShape3, kPanel, SRECT{8 * kTwips, 192 * kTwips, 8 * kTwips, 72 * kTwips}, panel);
    // inner: a 20 px green box; outer holds inner at (10, 0) scaled twice.
    movie.DefineSolidBox(kGreenBox, 20 * kTwips, 20 * kTwips, 0xFF20A040u);
    DwzWriter inner(8, SRECT{}, 0);
    inner.PlaceObject2(1, kGreenBox, nullptr, nullptr, nullptr);
    inner.ShowFrame();
    movie.DefineSprite(kInner, inner);
    DwzWriter outer(8, SRECT{}, 0);
    GeomMatrix twice = At(10, 0);
    twice.a = twice.d = 0x20000;
    const std::string innerName = "inner";
    outer.PlaceObject2(1, kInner, &twice, nullptr, &innerName);
    outer.ShowFrame();
    movie.DefineSprite(kOuter, outer);
    // The mask: a 30 x 60 px box.
    movie.DefineSolidBox(kMaskBox, 30 * kTwips, 60 * kTwips, 0xFF000000u);
    DwzWriter mask(8, SRECT{}, 0);
    mask.PlaceObject2(1, kMaskBox, nullptr, nullptr, nullptr);
    mask.ShowFrame();
    movie.DefineSprite(kMask, mask);
    movie.DefineSolidBox(kBlueBox, 40 * kTwips, 40 * kTwips, 0xFF3366CCu);
    DwzButtonRecord shown;
    shown.states = kButtonStateUp | kButtonStateOver | kButtonStateDown | kButtonStateHitTest;
    shown.id = kBlueBox;
    shown.depth = 1;
    movie.DefineButton(kButton, {shown}, {});

    movie.DefineBitsLossless2(kChecker, 2, 2,
                              std::vector<uint32_t>(std::begin(kCheckerPixels), std::end(kCheckerPixels)));
    DwzShapeWriter tiles(kTagDefineShape3);
    GeomMatrix tile;
    tile.a = tile.d = (kTile * kTwips) << 16;
    tiles.AddBitmapFill(kChecker, tile, false, false);
    tiles.MoveTo(0, 0);
    tiles.SetFill0(1);
    tiles.LineTo(kTilesWidth * kTwips, 0);
    tiles.LineTo(kTilesWidth * kTwips, kTilesHeight * kTwips);
    tiles.LineTo(0, kTilesHeight * kTwips);
    tiles.LineTo(0, 0);
    movie.DefineShape(kTagDefineShape3, kTiles, SRECT{0, kTilesWidth * kTwips, 0, kTilesHeight * kTwips}, tiles);

    GeomMatrix identity = At(0, 0);
    movie.PlaceObject2(1, kPanel, &identity, nullptr, nullptr);
    GeomMatrix tilesAt = At(kTilesX, kTilesY);
    movie.PlaceObject2(5, kTiles, &tilesAt, nullptr, nullptr);
    // outer at (40, 110): red halved, blue raised by 64.
    ColorTransformRecord tint;
    tint.kind = ColorTransformRecord::kHasMultiply | ColorTransformRecord::kHasAdd;
    tint.rMul = 128;
    tint.bAdd = 64;
    GeomMatrix outerAt = At(40, 110);
    const std::string n = "n", m = "m", b = "b";
    movie.PlaceObject2(2, kOuter, &outerAt, &tint, &n);
    GeomMatrix maskAt = At(60, 100);
    movie.PlaceObject2(3, kMask, &maskAt, nullptr, &m);
    GeomMatrix buttonAt = At(130, 110);
    movie.PlaceObject2(4, kButton, &buttonAt, nullptr, &b);
    // The drawing: an orange triangle, 80 % opaque, with a 2 px black line.
    const std::string draw = CallMethod("_root", "createEmptyMovieClip", {Str("d"), Num(20)}) + "pop\n" +
                             CallMethod("d", "lineStyle", {Num(2), Num(0x000000), Num(100)}) + "pop\n" +
                             CallMethod("d", "beginFill", {Num(0xFF8000), Num(80)}) + "pop\n" +
                             CallMethod("d", "moveTo", {Num(10), Num(160)}) + "pop\n" +
                             CallMethod("d", "lineTo", {Num(60), Num(160)}) + "pop\n" +
                             CallMethod("d", "lineTo", {Num(35), Num(195)}) + "pop\n" +
                             CallMethod("d", "lineTo", {Num(10), Num(160)}) + "pop\n" + CallMethod("d", "endFill", {}) +
                             "pop\n" + CallMethod("n", "setMask", {Get("m")}) + "pop\n";
    movie.DoAction(Assemble(draw));
    movie.ShowFrame();
    return movie.Finish(false);
}

void Rgba(cairo_t* cr, uint32_t rgb, double alpha = 1) {
    cairo_set_source_rgba(cr, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0, alpha);
}

// The scene at frame k as cairo draws it.
cairo_surface_t* Expected(int32_t k) {
    cairo_surface_t* frame = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kStagePixels, kStagePixels);
    cairo_t* cr = cairo_create(frame);
    Rgba(cr, kBackground);
    cairo_paint(cr);
    cairo_rectangle(cr, 10, 10, 180, 60);
    cairo_pattern_t* gradient = cairo_pattern_create_linear(10, 0, 190, 0);
    cairo_pattern_add_color_stop_rgb(gradient, 0, 1, 0, 0);
    cairo_pattern_add_color_stop_rgb(gradient, 1, 0, 0, 1);
    cairo_set_source(cr, gradient);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(gradient);
    Rgba(cr, 0x202020);
    cairo_set_line_width(cr, 4);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(cr);
    for (int32_t y = 0; y < kTilesHeight / kTile; ++y)
        for (int32_t x = 0; x < kTilesWidth / kTile; ++x) {
            Rgba(cr, kCheckerPixels[(x % 2) + (y % 2) * 2] & 0xFFFFFFu);
            cairo_rectangle(cr, kTilesX + x * kTile, kTilesY + y * kTile, kTile, kTile);
            cairo_fill(cr);
        }
    // The tinted green box (50, 110) to (90, 150) inside the mask's box.
    cairo_save(cr);
    cairo_rectangle(cr, 60 + kMaskStep * k, 100, 30, 60);
    cairo_clip(cr);
    Rgba(cr, 0x10A080);
    cairo_rectangle(cr, 50, 110, 40, 40);
    cairo_fill(cr);
    cairo_restore(cr);
    Rgba(cr, 0x3366CC);
    cairo_rectangle(cr, 130, 110, 40, 40);
    cairo_fill(cr);
    const double dx = kDrawingStep * k;
    cairo_move_to(cr, 10 + dx, 160);
    cairo_line_to(cr, 60 + dx, 160);
    cairo_line_to(cr, 35 + dx, 195);
    cairo_close_path(cr);
    Rgba(cr, 0xFF8000, 0.8);
    cairo_fill_preserve(cr);
    Rgba(cr, 0x000000);
    cairo_set_line_width(cr, 2);
    cairo_stroke(cr);
    cairo_destroy(cr);
    cairo_surface_flush(frame);
    return frame;
}

TEST(DisplayListMovieTest, EveryFrameDrawsWhatCairoDrawsAndHitsNameWhatIsClicked) {
    Stage stage("http://www.owner.example/scene.dwz", SceneMovie());
    for (int32_t k = 0; k < kFrames; ++k) {
        if (k > 0)
            stage.Run(SetMember("m", "_x", Num(60 + kMaskStep * k)) + SetMember("d", "_x", Num(kDrawingStep * k)));
        stage.player.PixelAt(0, 0);  // draws the frame
        cairo_surface_t* expected = Expected(k);
        const FrameComparison cmp = CompareWithCairo(stage.player.canvas, expected);
        const std::string stem = std::string("display-list-movie-") + std::to_string(k);
        WriteCanvasPng(stage.player.canvas, stem + ".png");
        if (cmp.psnr < 40 || cmp.closeShare < 0.99) cairo_surface_write_to_png(expected, (stem + "-cairo.png").c_str());
        cairo_surface_destroy(expected);
        std::printf("display list movie, frame %d: PSNR %.1f dB, %.2f %% of pixels within 2 levels\n", k, cmp.psnr,
                    cmp.closeShare * 100);
        EXPECT_GE(cmp.psnr, 40.0) << "frame " << k;
        EXPECT_GE(cmp.closeShare, 0.99) << "frame " << k;
    }

    // At the last frame: the mask's box spans x 80 to 110, the drawing stands 80 px right.
    DisplayHitTest hits;
    stage.player.hitTest = &hits;
    stage.Run(SetMember("n", "onPress", Function("pn", {}, "")) + SetMember("d", "onPress", Function("pd", {}, "")));
    DisplayList* display = stage.player.GetDisplayList();
    SObject* root = display->Root();
    struct Case {
        const char* what;
        int32_t x, y;  // pixels
        SObject* expected;
    };
    const Case cases[] = {
        {"the button", 150, 130, root->FindChild(4)},
        {"the tinted box inside the mask", 85, 130, root->FindChild(2)},
        {"the tinted box where the mask hides it", 55, 130, nullptr},
        {"the drawing", 115, 165, stage.Clip("d")->RootObject()},
        {"where the drawing was", 35, 165, nullptr},
        {"the panel", 100, 40, nullptr},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(c.expected != nullptr || c.what[0] != 0);
        EXPECT_EQ(hits.HitTestPoint(display, c.x * kTwips, c.y * kTwips), c.expected) << c.what;
    }
    stage.player.hitTest = nullptr;
}

}  // namespace

namespace {

// A clip whose script names a hit area is hit where that area is (shown or not), no longer over
// its own drawing; naming nothing gives its own drawing back; a getter for the name that removes
// a clip leaves the hit test sound.
TEST(DisplayListMovieTest, AHitAreaTakesTheClipsPlace) {
    Stage stage("http://www.owner.example/scene.dwz", SceneMovie());
    DisplayHitTest hits;
    stage.player.hitTest = &hits;
    stage.Run(CallMethod("_root", "createEmptyMovieClip", {Str("area"), Num(30)}) + "pop\n" +
              CallMethod("area", "beginFill", {Num(0x000000), Num(100)}) + "pop\n" +
              CallMethod("area", "moveTo", {Num(150), Num(160)}) + "pop\n" +
              CallMethod("area", "lineTo", {Num(190), Num(160)}) + "pop\n" +
              CallMethod("area", "lineTo", {Num(190), Num(195)}) + "pop\n" +
              CallMethod("area", "lineTo", {Num(150), Num(195)}) + "pop\n" + CallMethod("area", "endFill", {}) +
              "pop\n" + SetMember("area", "_visible", Bool(false)) + SetMember("d", "onPress", Function("pd", {}, "")));
    DisplayList* display = stage.player.GetDisplayList();
    SObject* d = stage.Clip("d")->RootObject();
    auto at = [&](int32_t x, int32_t y) { return hits.HitTestPoint(display, x * kTwips, y * kTwips); };
    EXPECT_EQ(at(35, 170), d) << "its own drawing";
    EXPECT_EQ(at(170, 180), nullptr) << "the area before it is named";
    stage.Run(SetMember("d", "hitArea", Get("area")));
    EXPECT_EQ(at(170, 180), d) << "inside the hidden area";
    EXPECT_EQ(at(35, 170), nullptr) << "its own drawing, once it has an area";
    stage.Run(SetMember("d", "hitArea", "push null\n"));
    EXPECT_EQ(at(35, 170), d) << "no area again";
    // The name read through a getter that removes the area clip.
    stage.Run(CallMethod("d", "addProperty",
                         {Str("hitArea"),
                          Function("getArea", {},
                                   CallMethod("area", "removeMovieClip", {}) + "pop\n" + Get("area") + "return\n"),
                          "push null\n"}) +
              "pop\n");
    EXPECT_EQ(at(170, 180), nullptr) << "the area removed while its name is read";
    EXPECT_EQ(stage.Clip("area"), nullptr);
    stage.player.hitTest = nullptr;
}

}  // namespace
