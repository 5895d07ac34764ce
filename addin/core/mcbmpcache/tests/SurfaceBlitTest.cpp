// A cached object's pixels put on the canvas directly: a movie made by the movie writer places a
// cached sprite over a rectangle; with and without the direct copy the frames agree within a level,
// and only settings that leave nothing for the rasterizer to do (no clip, blend layer or colour
// transform still to apply) take it.
#include "SurfaceTestSupport.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "core/mcbmpcache/CachedDisplaySurface.h"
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
    void SetUp() override { CachedDisplaySurface::InstallPlacementSettings(); }
    void TearDown() override { CachedDisplaySurface::UninstallPlacementSettings(); }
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
