// A clip given an opaque background and a scroll rectangle by legacy script, drawn by the renderer
// beside cairo's drawing of the same scene: the clip's content moved by the scroll position and
// cut to the rectangle's box at the clip's place, over the background colour.
#include <gtest/gtest.h>

#include <cairo.h>
#include <string>
#include <vector>

#include "LoadedMovies.h"
#include "core/sdisplay/testing/SceneCompare.h"

namespace {

using namespace loadedmovies;

constexpr uint16_t kRedBox = 1, kBlueBox = 2, kSprite = 3;
constexpr int32_t kPlaceAt = 30;                  // pixels
constexpr int32_t kRedSide = 40, kBlueSide = 20;  // the red box at the sprite's origin, the blue one at (50, 50)
constexpr int32_t kBlueAt = 50;
constexpr uint32_t kRedArgb = 0xFFFF0000u, kBlueArgb = 0xFF0000FFu;

std::vector<uint8_t> SpriteMovie() {
    const int32_t side = kStagePixels * kTwips;
    DwzWriter movie(8, SRECT{0, side, 0, side}, 12 << 8);
    movie.DefineSolidBox(kRedBox, kRedSide * kTwips, kRedSide * kTwips, kRedArgb);
    movie.DefineSolidBox(kBlueBox, kBlueSide * kTwips, kBlueSide * kTwips, kBlueArgb);
    DwzWriter sprite(8, SRECT{}, 0);
    sprite.PlaceObject2(1, kRedBox, nullptr, nullptr, nullptr);
    GeomMatrix blueAt = At(kBlueAt, kBlueAt);
    sprite.PlaceObject2(2, kBlueBox, &blueAt, nullptr, nullptr);
    sprite.ShowFrame();
    movie.DefineSprite(kSprite, sprite);
    const std::string a = "a";
    GeomMatrix at = At(kPlaceAt, kPlaceAt);
    movie.PlaceObject2(1, kSprite, &at, nullptr, &a);
    movie.ShowFrame();
    return movie.Finish(false);
}

void Fill(cairo_t* cr, double x, double y, double w, double h, uint32_t argb) {
    cairo_set_source_rgba(cr, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0,
                          (argb >> 24) / 255.0);
    cairo_rectangle(cr, x, y, w, h);
    cairo_fill(cr);
}

struct Scroll {
    int32_t x, y, width, height;  // pixels
};

// The stage: white, the clip's box over its background (when it has one), the boxes moved by the
// scroll position inside it.
cairo_surface_t* Expected(const Scroll& s, const uint32_t* background) {
    cairo_surface_t* frame = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kStagePixels, kStagePixels);
    cairo_t* cr = cairo_create(frame);
    Fill(cr, 0, 0, kStagePixels, kStagePixels, 0xFF000000u | kBackground);
    cairo_translate(cr, kPlaceAt, kPlaceAt);
    cairo_rectangle(cr, 0, 0, s.width, s.height);
    cairo_clip(cr);
    if (background != nullptr) Fill(cr, 0, 0, s.width, s.height, 0xFF000000u | *background);
    cairo_translate(cr, -s.x, -s.y);
    Fill(cr, 0, 0, kRedSide, kRedSide, kRedArgb);
    Fill(cr, kBlueAt, kBlueAt, kBlueSide, kBlueSide, kBlueArgb);
    cairo_destroy(cr);
    cairo_surface_flush(frame);
    return frame;
}

TEST(ClipSurfaceDrawingTest, ScriptsBackgroundAndScrollRectangleAreDrawn) {
    Stage stage("http://www.owner.example/root.dwz", SpriteMovie());
    struct Case {
        const char* name;
        std::string code;
        Scroll scroll;
        bool background;
    };
    const uint32_t green = 0x20C040;
    const std::string rect = Var("r", New("Object", {})) + SetMember("r", "x", Num(10)) + SetMember("r", "y", Num(5)) +
                             SetMember("r", "width", Num(60)) + SetMember("r", "height", Num(50));
    const Case cases[] = {
        {"scrolled", rect + SetMember("a", "scrollRect", Get("r")), {10, 5, 60, 50}, false},
        {"scrolled-background", SetMember("a", "opaqueBackground", Num(green)), {10, 5, 60, 50}, true},
        // Scrolled to where the blue box is cut by the rectangle's bottom edge.
        {"scrolled-further",
         SetMember("r", "x", Num(30)) + SetMember("r", "y", Num(12)) + SetMember("a", "scrollRect", Get("r")),
         {30, 12, 60, 50},
         true},
        // Without the rectangle the background lies under the clip's own box.
        {"background-only",
         SetMember("a", "scrollRect", "push null\n"),
         {0, 0, kBlueAt + kBlueSide, kBlueAt + kBlueSide},
         true},
    };
    for (const Case& c : cases) {
        stage.Run(c.code);
        stage.player.PixelAt(0, 0);  // draws the frame
        cairo_surface_t* expected = Expected(c.scroll, c.background ? &green : nullptr);
        const FrameComparison cmp = CompareWithCairo(stage.player.canvas, expected);
        // The surface draws a background one pixel past the box's right and bottom edges (as its
        // own tests allow), so the frames are compared by the share of equal pixels: a scroll
        // position or size off by a pixel moves far more of them.
        EXPECT_GE(cmp.closeShare, 0.995) << c.name;
        if (cmp.closeShare < 0.995) {
            WriteCanvasPng(stage.player.canvas, std::string("clip-surface-") + c.name + "-drawn.png");
            cairo_surface_write_to_png(expected, (std::string("clip-surface-") + c.name + "-cairo.png").c_str());
        }
        cairo_surface_destroy(expected);
    }
}

}  // namespace
