// A cached object's pixels put on the canvas directly: a movie made by the movie writer places a
// cached sprite over a rectangle; with and without the direct copy the frames agree within a level,
// and only settings that leave nothing for the rasterizer to do (no clip, blend layer or colour
// transform still to apply) take it.
#include "SurfaceTestSupport.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/mcbmpcache/CachedDisplaySurface.h"
#include "core/mcbmpcache/CachedSurfaceHooks.h"
#include "core/player/testing/PlayerHooksEnvironment.h"
#include "core/raster/MemoryCanvas.h"
#include "core/sdisplay/DisplayRenderer.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SBitmap.h"
#include "core/sobject/SCharacter.h"
#include "core/sobject/SObject.h"

namespace {

constexpr int32_t kWidth = 90, kHeight = 70;  // pixels
constexpr uint32_t kStage = 0xFFFFFF;

struct Setting {
    const char* name;
    std::vector<DwzFilter> filters;
    int32_t blendMode;  // 0: none
    bool translucent;   // a colour transform halving the alpha
    bool background;
    bool blits;
};

std::vector<uint8_t> Movie(const Setting& s) {
    DwzWriter movie(10, SRECT{0, kWidth * 20, 0, kHeight * 20}, 12 << 8);
    movie.FileAttributes(0);
    movie.SetBackgroundColor(kStage);
    DwzShapeWriter under = FilledRect(50 * 20, 30 * 20, 0xFF30A050u);
    movie.DefineShape(kTagDefineShape3, 1, SRECT{0, 50 * 20, 0, 30 * 20}, under);
    DwzShapeWriter body = FilledRect(30 * 20, 25 * 20, 0xC02040C0u);
    movie.DefineShape(kTagDefineShape3, 2, SRECT{0, 30 * 20, 0, 25 * 20}, body);
    DwzWriter sprite(10, SRECT{}, 0);
    GeomMatrix inside = Translate(30, 50);  // between pixels inside the sprite
    sprite.PlaceObject2(1, 2, &inside, nullptr, nullptr);
    sprite.ShowFrame();
    movie.DefineSprite(3, sprite);
    GeomMatrix underAt = Translate(10 * 20, 10 * 20);
    movie.PlaceObject2(1, 1, &underAt, nullptr, nullptr);
    DwzPlacement placed;
    placed.depth = 2;
    placed.id = 3;
    placed.matrix = Translate(25 * 20, 20 * 20);
    placed.cacheAsBitmap = true;
    if (!s.filters.empty()) placed.filters = s.filters;
    if (s.blendMode != 0) placed.blendMode = s.blendMode;
    if (s.background) placed.opaqueBackground = 0x00E0C040u;
    movie.PlaceObject2(placed);
    movie.ShowFrame();
    return movie.Finish(false);
}

class SurfaceBlitTest : public ::testing::Test {
protected:
    // What making an engine's player installs; these bare players ask for it themselves.
    void SetUp() override { InstallCachedSurfaceHooks(); }
};

TEST_F(SurfaceBlitTest, UnscaledResultsArePutOnTheCanvasAsPixels) {
    constexpr int32_t kMultiply = 3;
    const Setting settings[] = {
        {"plain", {}, 0, false, false, true},
        {"shadow", {DropShadow(0xC0000000u, 4)}, 0, false, false, true},
        {"background", {}, 0, false, true, true},
        // The filter pass applies the colour transform; without filters the fill does.
        {"translucent-blurred", {Blur(3, 1)}, 0, true, false, true},
        {"translucent", {}, 0, true, false, false},
        {"multiply", {}, kMultiply, false, false, false},
    };
    for (const Setting& s : settings) {
        SCOPED_TRACE(s.name);
        std::vector<uint8_t> frames[2];
        for (const bool fast : {true, false}) {
            PlayedMovie played;
            played.Play(Movie(s), kWidth, kHeight, kStage);
            ASSERT_NE(played.player, nullptr);
            played.player->renderer.SetBitmapFastPath(fast);
            SObject* sprite = played.player->GetDisplayList()->Root()->FindChild(2);
            ASSERT_NE(sprite, nullptr);
            auto* surface = static_cast<CachedDisplaySurface*>(sprite->m_cachedSurface);
            ASSERT_NE(surface, nullptr);
            if (s.translucent) {
                sprite->m_cxform.kind = ColorTransformRecord::kHasMultiply;
                sprite->m_cxform.aMul = 128;
            }
            sprite->Modify(SObject::kChangedDrawing);
            const int32_t blits = surface->Blits();
            played.player->GetDisplayList()->InvalidateStage();
            played.player->UpdateScreen(played.player->GetDisplayList());
            EXPECT_EQ(surface->Blits() - blits, fast && s.blits ? 1 : 0);
            const MemoryCanvas& canvas = played.player->canvas;
            frames[fast ? 0 : 1].assign(canvas.Bits(), canvas.Bits() + canvas.RowBytes() * kHeight);
        }
        ASSERT_EQ(frames[0].size(), frames[1].size());
        int32_t worst = 0;
        for (size_t i = 0; i < frames[0].size(); ++i) worst = std::max(worst, std::abs(frames[0][i] - frames[1][i]));
        EXPECT_LE(worst, 1);
    }
}

}  // namespace

namespace {

// A bitmap display object with a scroll rectangle: at whole pixels its pixels are copied cut to
// the rectangle, between pixels the rasterizer draws them; both as the rasterized fill.
TEST(SurfaceBlitScrollTest, ABitmapCutByAWholePixelScrollRectangleIsCopied) {
    constexpr int32_t kSize = 64;
    CorePlayer player;
    DisplayList display(&player);
    display.SetCamera(SRECT{0, kSize * 20, 0, kSize * 20}, SRECT{0, kSize, 0, kSize}, 2, DisplayList::kShowAll);
    DisplayRenderer renderer(&display);
    MemoryCanvas canvas;
    ASSERT_TRUE(canvas.Allocate(kSize, kSize));
    SCharacter ch;
    ch.type = SCharacter::kBitmapObject;
    ch.bitmap = std::make_unique<SBitmap>();
    ASSERT_TRUE(ch.bitmap->AllocBits(SBitmap::kFormat32Bit, 40, 30));
    ch.bitmap->m_hasTransparency = true;
    for (int32_t y = 0; y < 30; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(ch.bitmap->GetBits() + y * ch.bitmap->GetRowBytes());
        for (int32_t x = 0; x < 40; ++x) {
            const uint32_t a = 60 + 4 * static_cast<uint32_t>(x);
            row[x] = a << 24 | (x * 6 * a / 255) << 16 | (y * 8 * a / 255) << 8 | (100 * a / 255);
        }
    }
    ch.bounds = SRECT{0, 40 * 20, 0, 30 * 20};
    PlaceObject p;
    p.flags = kPlaceHasCharacter | kPlaceHasMatrix;
    p.depth = 1;
    p.character = &ch;
    p.matrix = Translate(10 * 20, 12 * 20);
    SObject* object = display.PlaceObjectAt(p);
    ASSERT_NE(object, nullptr);
    CachedDisplaySurface* surface = CachedDisplaySurface::Attach(object);
    struct Case {
        const char* name;
        int32_t placeX;  // twips
        int32_t x, y;    // scroll position, twips
        bool copied;
    };
    // The bitmap snaps to whole pixels by itself; a rectangle between pixels has soft edges.
    const Case cases[] = {{"whole pixels", 10 * 20, 5 * 20, 3 * 20, true},
                          {"content between pixels", 10 * 20, 5 * 20 + 10, 3 * 20, true},
                          {"rectangle between pixels", 10 * 20 + 10, 5 * 20, 3 * 20, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        object->m_matrix.tx = c.placeX;
        object->Modify(SObject::kChangedDrawing);
        surface->SetScrollRect(object, true, c.x, c.y, 25 * 20, 18 * 20);
        std::vector<uint8_t> frames[2];
        for (const bool fast : {true, false}) {
            renderer.SetBitmapFastPath(fast);
            display.InvalidateStage();
            ASSERT_TRUE(renderer.UpdateScreen(&canvas, 0xFFFFFF));
            EXPECT_EQ(renderer.BitmapsBlitted(), fast && c.copied ? 1 : 0);
            frames[fast ? 0 : 1].assign(canvas.Bits(), canvas.Bits() + canvas.RowBytes() * kSize);
        }
        int32_t worst = 0;
        for (size_t i = 0; i < frames[0].size(); ++i) worst = std::max(worst, std::abs(frames[0][i] - frames[1][i]));
        EXPECT_LE(worst, 1);
        // Cut at the rectangle: its last whole column shows the bitmap, the one after the next the stage.
        EXPECT_NE(canvas.Pixel(10 + 24, 20), 0xFFFFFFFFu);
        EXPECT_EQ(canvas.Pixel(10 + 26, 20), 0xFFFFFFFFu);
    }
}

}  // namespace
