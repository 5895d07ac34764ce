// Static texts of movies written by the movie writer, placed by the timeline and drawn by the
// render update with the movie's glyph outlines, beside cairo filling FreeType's outlines of the
// same glyphs at the pens the records give; their characters read back through the font's code
// table, and a selection redraws the selected glyphs in the selection colour.
#include <gtest/gtest.h>

#include <cairo.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/CorePlayer.h"
#include "core/raster/MemoryCanvas.h"
#include "core/sdisplay/DisplayBounds.h"
#include "core/sdisplay/DisplayRenderer.h"
#include "core/sdisplay/StaticTextObject.h"
#include "core/sdisplay/testing/EditTextTesting.h"
#include "core/sdisplay/testing/SceneCompare.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SObject.h"
#include "core/splay/DwzTags.h"
#include "core/splay/SCharacter.h"
#include "core/splay/ScriptPlayer.h"
#include "dwz/DwzFontWriter.h"
#include "dwz/DwzWriter.h"
#include "platform/testing/TempFolder.h"
#include "vm/memory/GC.h"
#include "vm/memory/GCHeap.h"

namespace {

constexpr int32_t kQuality = 2;  // antialias factor 4
constexpr int32_t kStageWidth = 200, kStageHeight = 60;
constexpr uint16_t kFontId = 1, kTextId = 2;
constexpr int32_t kTextX = 20, kTextY = 10;  // pixels
constexpr int32_t kFontPixels = 18;
constexpr uint32_t kInk = 0xFF202080u;
const std::u16string kFontCharacters = u"Helowrd";

class PrivateFontconfig : public ::testing::Environment {
public:
    void SetUp() override { UsePrivateFontconfig(m_folder.path()); }

private:
    TempFolder m_folder;
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new PrivateFontconfig);

class RenderingPlayer : public CorePlayer {
public:
    explicit RenderingPlayer(zvm::GC* gc) : CorePlayer(nullptr, gc, nullptr), renderer(GetDisplayList()) {}
    MemoryCanvas canvas;
    DisplayRenderer renderer;
};

// "Hello" and "world" as two records on one baseline 14 pixels below the text's origin, the
// second starting where the first's pen ends (it gives no x of its own).
std::vector<DwzTextRecord> HelloWorld(std::string* error) {
    std::vector<DwzTextRecord> records(2);
    records[0].fontId = kFontId;
    records[0].height = kFontPixels * 20;
    records[0].argb = kInk;
    records[0].x = 0;
    records[0].y = 14 * 20;
    records[0].glyphs = DwzTextGlyphs(kDejaVuSansPath, kFontCharacters, u"Hello", kFontPixels * 20, error);
    records[1].glyphs = DwzTextGlyphs(kDejaVuSansPath, kFontCharacters, u"world", kFontPixels * 20, error);
    return records;
}

std::vector<uint8_t> TextMovie(const std::vector<DwzTextRecord>& records) {
    DwzWriter writer(10, SRECT{0, kStageWidth * 20, 0, kStageHeight * 20}, 12 << 8);
    writer.SetBackgroundColor(0xFFFFFF);
    std::string error;
    writer.Tag(kTagDefineFont3, DwzFontBody(kFontId, kDejaVuSansPath, "DejaVu Sans", 0, kFontCharacters, &error));
    EXPECT_EQ(error, "");
    GeomMatrix recordsMatrix;
    GeomMatrix::SetScaleFixed(0x10000, 0x10000, &recordsMatrix);
    writer.DefineText(kTextId, SRECT{0, 2400, 0, 400}, recordsMatrix, records);
    GeomMatrix at;
    GeomMatrix::SetScaleFixed(0x10000, 0x10000, &at);
    at.tx = kTextX * 20, at.ty = kTextY * 20;
    writer.PlaceObject2(1, kTextId, &at, nullptr, nullptr);
    writer.ShowFrame();
    return writer.Finish(false);
}

class StaticTextRenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (zvm::GCHeap::instance() == nullptr) {
            zvm::GCHeap::init(zvm::GCHeapConfig());
            m_ownsHeap = true;
        }
        m_gc = std::make_unique<zvm::GC>(zvm::GCHeap::instance(), zvm::GCConfig());
        player = std::make_unique<RenderingPlayer>(m_gc.get());
    }
    void TearDown() override {
        player.reset();
        m_gc.reset();
        if (m_ownsHeap) zvm::GCHeap::destroy();
    }
    SObject* Load(const std::vector<uint8_t>& bytes) {
        ScriptPlayer* movie = player->RootMovie();
        movie->SetExpectedLength(static_cast<int32_t>(bytes.size()));
        EXPECT_TRUE(movie->PushData(bytes.data(), static_cast<int32_t>(bytes.size()), 1));
        movie->FinishData();
        movie->SetDataComplete(true, movie->Version());
        EXPECT_TRUE(player->canvas.Allocate(kStageWidth, kStageHeight));
        player->GetDisplayList()->SetCamera(movie->FrameRect(), SRECT{0, kStageWidth, 0, kStageHeight}, kQuality,
                                            DisplayList::kShowAll);
        player->timelineStarted = true;
        player->OnMovieStart();
        return player->GetDisplayList()->Root()->FindChild(1);
    }
    bool Draw(SRECT* drawn = nullptr) { return player->renderer.UpdateScreen(&player->canvas, 0xFFFFFF, drawn); }
    uint32_t Pixel(int32_t x, int32_t y) const {
        return *reinterpret_cast<const uint32_t*>(player->canvas.Bits() +
                                                  static_cast<ptrdiff_t>(y) * player->canvas.RowBytes() + x * 4);
    }

    std::unique_ptr<RenderingPlayer> player;

private:
    bool m_ownsHeap = false;
    std::unique_ptr<zvm::GC> m_gc;
};

std::string OutputPath(const std::string& name) { return std::string(SDISPLAY_TEST_OUTPUT) + "/" + name; }

// The centre of the ink (darkness-weighted) of 32-bit pixels, in pixels.
std::pair<double, double> InkCentre(const uint8_t* bits, int32_t stride, int32_t width, int32_t height) {
    double sx = 0, sy = 0, total = 0;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t* p = bits + static_cast<ptrdiff_t>(y) * stride + x * 4;
            const double ink = 765.0 - p[0] - p[1] - p[2];
            sx += ink * x, sy += ink * y, total += ink;
        }
    }
    return total > 0 ? std::make_pair(sx / total, sy / total) : std::make_pair(0.0, 0.0);
}

// The pens of the records' glyphs on the stage, in pixels.
TextPens StagePens(SObject* text) {
    TextPens pens;
    StaticTextObject::VisitGlyphs(text, [&](const StaticTextObject::Glyph& g) {
        pens.xs.push_back(kTextX + g.x / 20.0);
        pens.baseline = kTextY + g.y / 20.0;
        return true;
    });
    return pens;
}

TEST_F(StaticTextRenderTest, PlacedTextDrawsLikeCairoAndReadsBack) {
    std::string error;
    SObject* text = Load(TextMovie(HelloWorld(&error)));
    ASSERT_EQ(error, "");
    ASSERT_NE(text, nullptr);
    ASSERT_TRUE(StaticTextObject::IsStaticText(text));
    EXPECT_EQ(StaticTextObject::CharCount(text), 10);
    std::u16string chars;
    ASSERT_TRUE(StaticTextObject::GetText(text, 0, 99, u"", &chars));
    EXPECT_EQ(chars, u"Helloworld");
    ASSERT_TRUE(StaticTextObject::GetText(text, 3, 6, u"\n", &chars));
    EXPECT_EQ(chars, u"lo\nwo") << "the separator goes between records";
    ASSERT_TRUE(StaticTextObject::GetText(text, 5, 9, u"\n", &chars));
    EXPECT_EQ(chars, u"world") << "a range inside one record takes no separator";
    SRECT bounds;
    text->CalcBounds(&bounds, false);
    EXPECT_EQ(bounds, (SRECT{400, 2800, 200, 600}));

    ASSERT_TRUE(Draw());
    EXPECT_EQ(player->renderer.ObjectsDrawn(), 1);
    CairoTextScene scene;
    scene.stageWidth = kStageWidth;
    scene.stageHeight = kStageHeight;
    scene.text = "Helloworld";
    scene.fontPixels = kFontPixels;
    scene.rgb = kInk & 0xFFFFFF;
    const TextPens pens = StagePens(text);
    scene.pens = &pens;
    cairo_surface_t* expected = DrawCairoTextScene(scene);
    ASSERT_NE(expected, nullptr);
    const FrameComparison cmp = CompareWithCairo(player->canvas, expected);
    const auto ours = InkCentre(player->canvas.Bits(), player->canvas.RowBytes(), kStageWidth, kStageHeight);
    const auto theirs = InkCentre(cairo_image_surface_get_data(expected), cairo_image_surface_get_stride(expected),
                                  kStageWidth, kStageHeight);
    WriteCanvasPng(player->canvas, OutputPath("statictext-rendered.png"));
    cairo_surface_write_to_png(expected, OutputPath("statictext-cairo.png").c_str());
    cairo_surface_destroy(expected);
    std::printf("static text: PSNR %.1f dB, %.2f %% of pixels within 2 levels, ink centre off by (%.3f, %.3f) px\n",
                cmp.psnr, cmp.closeShare * 100, ours.first - theirs.first, ours.second - theirs.second);
    // The rasterizer's coverage is supersampled 4 x 4 where cairo's is exact: the glyphs' edge
    // pixels differ by a few levels (ink covers much of this small stage), while the glyphs stand
    // where cairo puts them, within a quarter of a pixel (the supersampling grid's step).
    EXPECT_GE(cmp.psnr, 35);
    EXPECT_GE(cmp.closeShare, 0.94);
    EXPECT_NEAR(ours.first, theirs.first, 0.25);
    EXPECT_NEAR(ours.second, theirs.second, 0.25);
}

// Selecting characters redraws the text with those glyphs in the selection colour, and only the
// text; clearing the selection draws the ink again.
TEST_F(StaticTextRenderTest, SelectionRedrawsTheSelectedGlyphsInItsColour) {
    std::string error;
    SObject* text = Load(TextMovie(HelloWorld(&error)));
    ASSERT_NE(text, nullptr);
    ASSERT_TRUE(Draw());
    EXPECT_FALSE(Draw()) << "an unchanged text draws nothing";
    EXPECT_EQ(StaticTextObject::Selection(text), nullptr);

    const uint32_t kSelection = 0xFF10C010u;
    // The darkest pixel inside each glyph's column: blue for the ink, green for the selection
    // (thin strokes cover no whole pixel, so the colour is blended with the white stage).
    std::vector<double> pens = StagePens(text).xs;
    pens.push_back(kTextX + 120);
    auto glyphColour = [&](size_t i) {
        uint32_t darkest = 0xFFFFFFFFu;
        int32_t least = 3 * 255 + 1;
        for (int32_t x = static_cast<int32_t>(pens[i]) + 1; x < static_cast<int32_t>(pens[i + 1]); ++x) {
            for (int32_t y = kTextY; y < kTextY + 20; ++y) {
                const uint32_t p = Pixel(x, y);
                const int32_t sum = static_cast<int32_t>((p & 0xFF) + ((p >> 8) & 0xFF) + ((p >> 16) & 0xFF));
                if (sum < least) least = sum, darkest = p;
            }
        }
        const uint32_t green = (darkest >> 8) & 0xFF, blue = darkest & 0xFF;
        return least > 600 ? 0u : green > blue ? kSelection : kInk;
    };
    ASSERT_TRUE(StaticTextObject::EnsureSelection(text, 10));
    StaticTextObject::Selection(text)->color = kSelection;
    StaticTextObject::SetSelection(text, 10, 3, 6, true);
    EXPECT_TRUE(StaticTextObject::Selection(text)->anySelected);
    SRECT drawn;
    ASSERT_TRUE(Draw(&drawn));
    EXPECT_GE(drawn.xmin, kTextX - 2);
    EXPECT_LE(drawn.ymax, kTextY + 24);
    for (size_t i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(glyphColour(i), i >= 3 && i <= 6 ? kSelection : kInk);
    }
    StaticTextObject::ClearSelection(text);
    EXPECT_EQ(StaticTextObject::Selection(text), nullptr);
    ASSERT_TRUE(Draw());
    for (size_t i = 0; i < 10; ++i) EXPECT_EQ(glyphColour(i), kInk) << i;
    EXPECT_FALSE(StaticTextObject::EnsureSelection(player->GetDisplayList()->Root(), 1)) << "a clip is no text";
}

}  // namespace
