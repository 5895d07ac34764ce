// Bitmap display objects put on the canvas without the rasterizer: the same pixels as the
// rasterized bitmap fill and as cairo's drawing of the bitmap, and the rasterizer still used
// wherever the fast path does not apply.
#include <gtest/gtest.h>

#include <cairo.h>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core/CorePlayer/CorePlayer.h"
#include "core/GeomMatrix.h"
#include "core/player/testing/PlayerHooksEnvironment.h"
#include "core/raster/MemoryCanvas.h"
#include "core/sdisplay/BitmapFastPath.h"
#include "core/sdisplay/DisplayRenderer.h"
#include "core/sdisplay/DrawingCommandList.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SBitmap.h"
#include "core/sobject/SCharacter.h"
#include "core/sobject/SObject.h"
#include "core/splay/DwzTags.h"

namespace {

constexpr int32_t kSize = 64;  // pixels
constexpr uint32_t kBackground = 0xFFFFFF;
constexpr int32_t kQuality = 2;  // supersampling factor 4

// A 32-bit bitmap character shown by a display object, twenty twips a pixel; translucent ones
// have a gradient of alpha (premultiplied pixels).
std::unique_ptr<SCharacter> BitmapCharacter(int32_t width, int32_t height, bool translucent, uint8_t snapping = 2) {
    auto ch = std::make_unique<SCharacter>();
    ch->type = SCharacter::kBitmapObject;
    ch->bitmap = std::make_unique<SBitmap>();
    EXPECT_TRUE(ch->bitmap->AllocBits(SBitmap::kFormat32Bit, width, height));
    ch->bitmap->m_hasTransparency = translucent;
    for (int32_t y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(ch->bitmap->GetBits() + y * ch->bitmap->GetRowBytes());
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t a = translucent ? static_cast<uint32_t>(40 + 200 * x / width) : 255u;
            const uint32_t r = (x * 255 / width) * a / 255, g = (y * 255 / height) * a / 255, b = 128 * a / 255;
            row[x] = a << 24 | r << 16 | g << 8 | b;
        }
    }
    ch->bounds = SRECT{0, width * 20, 0, height * 20};
    ch->pixelSnapping = snapping;
    return ch;
}

class BitmapFastPathTest : public ::testing::Test {
protected:
    BitmapFastPathTest() : display(&player), renderer(&display) {
        display.SetCamera(SRECT{0, kSize * 20, 0, kSize * 20}, SRECT{0, kSize, 0, kSize}, kQuality,
                          DisplayList::kShowAll);
        canvas.Allocate(kSize, kSize);
    }

    SObject* Place(int32_t depth, SCharacter* ch, const GeomMatrix& m) {
        PlaceObject p;
        p.flags = kPlaceHasCharacter | kPlaceHasMatrix;
        p.depth = depth;
        p.character = ch;
        p.matrix = m;
        return display.PlaceObjectAt(p);
    }
    // A shape under the bitmaps: a filled rectangle drawn with the drawing commands.
    void Under(int32_t depth, uint32_t rgb) {
        auto* ch = new SCharacter();
        shapes.emplace_back(ch);
        ch->type = SCharacter::kShape;
        SObject* o = Place(depth, ch, Translate(0, 0));
        DrawingCommandList* list = DrawingCommandList::Ensure(o);
        list->BeginFill(o, rgb, false, 100);
        list->MoveTo(o, 100, 100);
        list->LineTo(o, 1100, 100);
        list->LineTo(o, 1100, 900);
        list->LineTo(o, 100, 900);
        list->EndFill(o);
    }
    static GeomMatrix Translate(int32_t tx, int32_t ty) {
        GeomMatrix m;
        m.a = 0x10000, m.d = 0x10000, m.tx = tx, m.ty = ty;
        return m;
    }
    // The whole stage drawn with the fast path or without.
    std::vector<uint8_t> Draw(bool fast) {
        renderer.SetBitmapFastPath(fast);
        display.InvalidateStage();
        EXPECT_TRUE(renderer.UpdateScreen(&canvas, kBackground));
        return std::vector<uint8_t>(canvas.Bits(), canvas.Bits() + canvas.RowBytes() * kSize);
    }
    static int32_t Worst(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
        int32_t worst = 0;
        for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
        return worst;
    }

    CorePlayer player;
    DisplayList display;
    DisplayRenderer renderer;
    MemoryCanvas canvas;
    std::vector<std::unique_ptr<SCharacter>> shapes;
};

TEST(BitmapFastPathRules, TranslationsSnapToWholePixels) {
    struct Case {
        uint8_t snapping;
        bool oneToOne;
        int32_t tx, want;
    };
    const Case cases[] = {
        {1, false, 41, 40}, {1, false, 42, 44}, {1, false, 43, 44}, {1, true, -3, -4},
        {2, true, 41, 40},  {2, true, 43, 44},  {2, false, 43, 43}, {0, true, 43, 43},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "snapping " << int{c.snapping} << " tx " << c.tx);
        GeomMatrix m;
        m.tx = c.tx, m.ty = c.tx;
        SnapBitmapTranslation(&m, c.snapping, c.oneToOne, 4);
        EXPECT_EQ(m.tx, c.want);
        EXPECT_EQ(m.ty, c.want);
    }
    // Factor 1 never snaps; a scale within 2^-16 of one pixel a pixel is 1:1.
    GeomMatrix m;
    m.tx = 41;
    SnapBitmapTranslation(&m, 1, true, 1);
    EXPECT_EQ(m.tx, 41);
    GeomMatrix unit;
    GeomMatrix::SetScaleFloat(&unit, 0.2f, 0.2f);
    EXPECT_TRUE(IsOneToOneBitmapMatrix(unit, 4));
    GeomMatrix::SetScaleFloat(&unit, 0.2f, -0.2f);
    EXPECT_FALSE(IsOneToOneBitmapMatrix(unit, 4));
    GeomMatrix::SetScaleFloat(&unit, 0.21f, 0.2f);
    EXPECT_FALSE(IsOneToOneBitmapMatrix(unit, 4));
}

// Translucent and opaque bitmaps at whole pixels (and one snapped from between them) over a
// shape: blitted, and the same pixels as the rasterized fill and as cairo.
TEST_F(BitmapFastPathTest, UnscaledBitmapsDrawAsTheRasterizedFill) {
    Under(1, 0x3080D0);
    auto translucent = BitmapCharacter(20, 16, true);
    auto opaque = BitmapCharacter(12, 10, false);
    auto snapped = BitmapCharacter(10, 10, true, 1);
    Place(2, translucent.get(), Translate(8 * 20, 6 * 20));
    Place(3, opaque.get(), Translate(30 * 20, 30 * 20));
    Place(4, snapped.get(), Translate(40 * 20 + 4, 8 * 20 + 7));  // a fifth and a third of a pixel off
    const std::vector<uint8_t> fast = Draw(true);
    EXPECT_EQ(renderer.BitmapsBlitted(), 3);
    const std::vector<uint8_t> slow = Draw(false);
    EXPECT_EQ(renderer.BitmapsBlitted(), 0);
    EXPECT_LE(Worst(fast, slow), 1);
    // Blitted pixels compose as cached pixels do: s + ((256 - sa) * d >> 8) over the opaque shape.
    SBitmap* shown = translucent->bitmap.get();
    int32_t differing = 0;
    for (int32_t y = 0; y < shown->GetHeight(); ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(shown->GetBits() + y * shown->GetRowBytes());
        for (int32_t x = 0; x < shown->GetWidth(); ++x) {
            const uint32_t sa = row[x] >> 24;
            const uint8_t* got = &fast[(6 + y) * canvas.RowBytes() + (8 + x) * 4];
            for (int c = 0; c < 3; ++c) {
                const uint32_t d = (0x3080D0u >> (8 * c)) & 0xFF;
                const uint32_t want = std::min<uint32_t>(255, ((row[x] >> (8 * c)) & 0xFF) + ((256 - sa) * d >> 8));
                differing += got[c] != want ? 1 : 0;
            }
        }
    }
    EXPECT_EQ(differing, 0);

    // cairo puts the same pixels over its drawing of the shape.
    cairo_surface_t* scene = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSize, kSize);
    cairo_t* cr = cairo_create(scene);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0x30 / 255.0, 0x80 / 255.0, 0xD0 / 255.0);
    cairo_rectangle(cr, 5, 5, 50, 40);
    cairo_fill(cr);
    const struct {
        SCharacter* ch;
        int32_t x, y;
    } placed[] = {{translucent.get(), 8, 6}, {opaque.get(), 30, 30}, {snapped.get(), 40, 8}};
    for (const auto& p : placed) {
        SBitmap* b = p.ch->bitmap.get();
        cairo_surface_t* image = cairo_image_surface_create_for_data(b->GetBits(), CAIRO_FORMAT_ARGB32, b->GetWidth(),
                                                                     b->GetHeight(), b->GetRowBytes());
        cairo_set_source_surface(cr, image, p.x, p.y);
        cairo_paint(cr);
        cairo_surface_destroy(image);
    }
    cairo_destroy(cr);
    cairo_surface_flush(scene);
    const uint8_t* ref = cairo_image_surface_get_data(scene);
    const int32_t stride = cairo_image_surface_get_stride(scene);
    std::vector<uint8_t> expected(fast.size());
    for (int32_t y = 0; y < kSize; ++y)
        std::copy(ref + y * stride, ref + y * stride + kSize * 4, expected.begin() + y * canvas.RowBytes());
    cairo_surface_destroy(scene);
    EXPECT_LE(Worst(fast, expected), 1);
}

// Scaled, colour-transformed or blended bitmaps, and bitmaps under a clip other than whole-pixel
// rectangles, are rasterized.
TEST_F(BitmapFastPathTest, OtherBitmapsAreRasterized) {
    auto ch = BitmapCharacter(16, 16, true);
    GeomMatrix scaled = Translate(100, 100);
    scaled.a = scaled.d = 0x18000;
    SObject* o = Place(1, ch.get(), scaled);
    Draw(true);
    EXPECT_EQ(renderer.BitmapsBlitted(), 0);
    o->m_matrix = Translate(100, 100);
    o->m_cxform.kind = ColorTransformRecord::kHasMultiply;
    o->m_cxform.rMul = 128;
    o->Modify(SObject::kChangedDrawing);
    Draw(true);
    EXPECT_EQ(renderer.BitmapsBlitted(), 0);
    o->m_cxform = ColorTransformRecord();
    o->m_blendMode = 3;  // multiply
    o->Modify(SObject::kChangedDrawing);
    Draw(true);
    EXPECT_EQ(renderer.BitmapsBlitted(), 0);
    o->m_blendMode = 0;
    o->Modify(SObject::kChangedDrawing);
    Draw(true);
    EXPECT_EQ(renderer.BitmapsBlitted(), 1);
}

// An opaque bitmap over the whole stage hides the shape under it: what was queued is dropped and
// the stage shows the bitmap alone, while a shape above still draws.
TEST_F(BitmapFastPathTest, AnOpaqueBitmapOverTheClipHidesWhatLiesUnder) {
    Under(1, 0xFF0000);
    auto cover = BitmapCharacter(kSize, kSize, false);
    Place(2, cover.get(), Translate(0, 0));
    Under(3, 0x00FF00);
    const std::vector<uint8_t> fast = Draw(true);
    EXPECT_EQ(renderer.BitmapsBlitted(), 1);
    EXPECT_LE(Worst(fast, Draw(false)), 1);
    EXPECT_EQ(canvas.Pixel(2, 2),
              reinterpret_cast<const uint32_t*>(cover->bitmap->GetBits())[2 * kSize + 2] | 0xFF000000u);
    EXPECT_EQ(canvas.Pixel(20, 20), 0xFF00FF00u);
    EXPECT_EQ(canvas.Pixel(60, 60) & 0xFF000000u, 0xFF000000u);
}

}  // namespace
