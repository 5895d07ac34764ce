// Static texts of movies written by the movie writer, placed by the timeline and drawn by the
// render update with the movie's glyph outlines, beside cairo filling FreeType's outlines of the
// same glyphs at the pens the records give; their characters read back through the font's code
// table, and a selection redraws the selected glyphs in the selection colour.
#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/CorePlayer/CorePlayer.h"
#include "core/player/testing/PlayerHooksEnvironment.h"
#include "core/raster/MemoryCanvas.h"
#include "core/raster/testing/RasterCompare.h"
#include "core/sdisplay/DisplayBounds.h"
#include "core/sdisplay/DisplayRenderer.h"
#include "core/sdisplay/SObjectAuxiliaryData.h"
#include "core/sdisplay/StaticTextNode.h"
#include "core/sdisplay/TextSnapshot.h"
#include "core/sdisplay/testing/EditTextTesting.h"
#include "core/sdisplay/testing/MovieOnCanvas.h"
#include "core/sdisplay/testing/PrivateFontconfigEnvironment.h"
#include "core/sdisplay/testing/SceneCompare.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SCharacter.h"
#include "core/sobject/SObject.h"
#include "core/splay/DwzTags.h"
#include "core/splay/FontGlyphTable.h"
#include "core/splay/SShapeParser.h"
#include "core/splay/ScriptPlayer.h"
#include "dwz/DwzFontWriter.h"
#include "dwz/DwzWriter.h"
#include "platform/PlayerTrace.h"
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

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new PrivateFontconfigEnvironment);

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
        m_collector = std::make_unique<TestCollector>();
        player = std::make_unique<RenderingPlayer>(m_collector->gc());
    }
    void TearDown() override {
        player.reset();
        m_collector.reset();
    }
    SObject* Load(const std::vector<uint8_t>& bytes, int32_t quality = kQuality) {
        EXPECT_TRUE(LoadMovieOnCanvas(player.get(), &player->canvas, bytes, kStageWidth, kStageHeight, quality));
        return player->GetDisplayList()->Root()->FindChild(1);
    }
    bool Draw(SRECT* drawn = nullptr) { return player->renderer.UpdateScreen(&player->canvas, 0xFFFFFF, drawn); }
    uint32_t Pixel(int32_t x, int32_t y) const {
        return *reinterpret_cast<const uint32_t*>(player->canvas.Bits() +
                                                  static_cast<ptrdiff_t>(y) * player->canvas.RowBytes() + x * 4);
    }

    std::unique_ptr<RenderingPlayer> player;

private:
    std::unique_ptr<TestCollector> m_collector;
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
    StaticTextNode::VisitGlyphs(text, [&](const StaticTextNode::Glyph& g) {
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
    ASSERT_TRUE(StaticTextNode::IsStaticText(text));
    EXPECT_EQ(StaticTextNode::CharCount(text), 10);
    std::u16string chars;
    ASSERT_TRUE(StaticTextNode::GetText(text, 0, 99, u"", &chars));
    EXPECT_EQ(chars, u"Helloworld");
    ASSERT_TRUE(StaticTextNode::GetText(text, 3, 6, u"\n", &chars));
    EXPECT_EQ(chars, u"lo\nwo") << "the separator goes between records";
    ASSERT_TRUE(StaticTextNode::GetText(text, 5, 9, u"\n", &chars));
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
    // where cairo puts them, within a quarter of a pixel (the supersampling grid's step). cairo's
    // image back end puts each glyph at its pen rounded to a whole pixel, ours at the pen itself:
    // across, our ink lies that rounding's mean to the left of cairo's.
    double rounding = 0;
    for (double x : pens.xs) rounding += std::round(x) - x;
    rounding /= static_cast<double>(std::max<size_t>(pens.xs.size(), 1));
    EXPECT_GE(cmp.psnr, 35);
    EXPECT_GE(cmp.closeShare, 0.94);
    EXPECT_NEAR(ours.first + rounding, theirs.first, 0.25);
    EXPECT_NEAR(ours.second, theirs.second, 0.25);
}

// The glyphs' own outlines, read from the movie's font, given to cairo through each glyph's matrix
// and the text's place (without antialiasing at the same factor, box-downsampled): the outline's
// points keep their precision below the sample grid, as a shape's do.
TEST_F(StaticTextRenderTest, GlyphOutlinesMatchCairoGivenTheSamePoints) {
    std::string error;
    const std::vector<uint8_t> movie = TextMovie(HelloWorld(&error));
    ASSERT_EQ(error, "");
    const uint8_t white[3] = {255, 255, 255};
    const struct { int32_t quality, factor, maxDiff; } bounds[] = {{2, 4, 28}, {4, 16, 3}};
    for (const auto& q : bounds) {
        // A player of its own for each quality.
        TearDown();
        SetUp();
        SObject* text = Load(movie, q.quality);
        ASSERT_NE(text, nullptr);
        ASSERT_TRUE(Draw());
        MemoryCanvas ours;
        ASSERT_TRUE(ours.Allocate(kStageWidth, kStageHeight));
        for (int32_t y = 0; y < kStageHeight; ++y)
            std::copy_n(player->canvas.Bits() + static_cast<ptrdiff_t>(y) * player->canvas.RowBytes(), kStageWidth * 4,
                        ours.Bits() + static_cast<ptrdiff_t>(y) * ours.RowBytes());
        const MemoryCanvas cairo =
            rastertest::DrawCairoWith(kStageWidth, kStageHeight, white, q.factor, false, [&](cairo_t* cr) {
                cairo_scale(cr, q.factor / 20.0, q.factor / 20.0);
                cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
                StaticTextNode::VisitGlyphs(text, [&](const StaticTextNode::Glyph& g) {
                    FontGlyphTable table;
                    size_t begin = 0, end = 0;
                    if (!table.Attach(g.font) || !table.GlyphShape(g.glyph, &begin, &end)) return true;
                    const GeomMatrix& m = g.matrix;
                    auto x = [&](double px, double py) { return kTextX * 20 + m.GetA() * px + m.GetC() * py + m.tx; };
                    auto y = [&](double px, double py) { return kTextY * 20 + m.GetB() * px + m.GetD() * py + m.ty; };
                    SShapeParser shape;
                    shape.Init(g.font->player, player.get(), table.Data(), static_cast<int32_t>(begin),
                               static_cast<int32_t>(end - begin), nullptr);
                    cairo_new_path(cr);
                    double penX = 0, penY = 0;
                    cairo_move_to(cr, x(0, 0), y(0, 0));
                    SShapeEdge edge;
                    for (int32_t r = shape.GetEdge(&edge); r != SShapeParser::kShapeEnd; r = shape.GetEdge(&edge)) {
                        if (r != 0) {
                            if (r & kShapeStateMoveTo) {
                                penX = shape.PenX(), penY = shape.PenY();
                                cairo_move_to(cr, x(penX, penY), y(penX, penY));
                            }
                            continue;
                        }
                        const double x0 = x(penX, penY), y0 = y(penX, penY);
                        const double x2 = x(edge.anchorX, edge.anchorY), y2 = y(edge.anchorX, edge.anchorY);
                        if (edge.curved) {
                            const double x1 = x(edge.controlX, edge.controlY), y1 = y(edge.controlX, edge.controlY);
                            cairo_curve_to(cr, x0 + 2.0 / 3 * (x1 - x0), y0 + 2.0 / 3 * (y1 - y0),
                                           x2 + 2.0 / 3 * (x1 - x2), y2 + 2.0 / 3 * (y1 - y2), x2, y2);
                        } else {
                            cairo_line_to(cr, x2, y2);
                        }
                        penX = edge.anchorX, penY = edge.anchorY;
                    }
                    cairo_set_source_rgb(cr, ((kInk >> 16) & 0xFF) / 255.0, ((kInk >> 8) & 0xFF) / 255.0,
                                         (kInk & 0xFF) / 255.0);
                    cairo_fill(cr);
                    return true;
                });
            });
        const std::string name = "glyph_outlines_aa" + std::to_string(q.factor);
        const rastertest::Comparison cmp = rastertest::CompareAndReport(ours, cairo, name, 45, q.maxDiff);
        EXPECT_GE(cmp.psnr, 45) << name;
        EXPECT_LE(cmp.maxDiff, q.maxDiff) << name;
    }
}

// Selecting characters redraws the text with those glyphs in the selection colour, and only the
// text; clearing the selection draws the ink again.
TEST_F(StaticTextRenderTest, SelectionRedrawsTheSelectedGlyphsInItsColour) {
    std::string error;
    SObject* text = Load(TextMovie(HelloWorld(&error)));
    ASSERT_NE(text, nullptr);
    ASSERT_TRUE(Draw());
    EXPECT_FALSE(Draw()) << "an unchanged text draws nothing";
    EXPECT_EQ(StaticTextNode::Selection(text), nullptr);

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
    ASSERT_TRUE(StaticTextNode::EnsureSelection(text, 10));
    StaticTextNode::Selection(text)->color = kSelection;
    StaticTextNode::SetSelection(text, 10, 3, 6, true);
    EXPECT_TRUE(StaticTextNode::Selection(text)->anySelected);
    SRECT drawn;
    ASSERT_TRUE(Draw(&drawn));
    EXPECT_GE(drawn.xmin, kTextX - 2);
    EXPECT_LE(drawn.ymax, kTextY + 24);
    for (size_t i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(glyphColour(i), i >= 3 && i <= 6 ? kSelection : kInk);
    }
    StaticTextNode::ClearSelection(text);
    EXPECT_EQ(StaticTextNode::Selection(text), nullptr);
    ASSERT_TRUE(Draw());
    for (size_t i = 0; i < 10; ++i) EXPECT_EQ(glyphColour(i), kInk) << i;
    EXPECT_FALSE(StaticTextNode::EnsureSelection(player->GetDisplayList()->Root(), 1)) << "a clip is no text";
}

}  // namespace

namespace {

GeomMatrix At(int32_t x, int32_t y) {
    GeomMatrix m;
    GeomMatrix::SetScaleFixed(0x10000, 0x10000, &m);
    m.tx = x, m.ty = y;
    return m;
}

constexpr uint16_t kFirstTextId = 2, kSecondTextId = 3, kSpriteId = 10;

// The clip "holder" on the stage holding "Hello" (depth 1, at the clip's origin) and
// "Helloworld" (depth 2, 40 pixels lower), nested levels deep in clips of their own.
std::vector<uint8_t> SnapshotMovie(int32_t levels = 1) {
    DwzWriter writer(10, SRECT{0, kStageWidth * 20, 0, kStageHeight * 20}, 12 << 8);
    std::string error;
    writer.Tag(kTagDefineFont3, DwzFontBody(kFontId, kDejaVuSansPath, "DejaVu Sans", 0, kFontCharacters, &error));
    std::vector<DwzTextRecord> hello = HelloWorld(&error);
    EXPECT_EQ(error, "");
    writer.DefineText(kSecondTextId, SRECT{0, 2400, 0, 400}, At(0, 0), hello);
    hello.resize(1);
    writer.DefineText(kFirstTextId, SRECT{0, 1200, 0, 400}, At(0, 0), hello);
    DwzWriter inner(10, SRECT{0, 0, 0, 0}, 12 << 8);
    const GeomMatrix origin = At(0, 0), lower = At(0, 800);
    inner.PlaceObject2(1, kFirstTextId, &origin, nullptr, nullptr);
    inner.PlaceObject2(2, kSecondTextId, &lower, nullptr, nullptr);
    inner.ShowFrame();
    writer.DefineSprite(kSpriteId, inner);
    for (int32_t level = 1; level < levels; ++level) {
        DwzWriter outer(10, SRECT{0, 0, 0, 0}, 12 << 8);
        outer.PlaceObject2(1, kSpriteId + level - 1, &origin, nullptr, nullptr);
        outer.ShowFrame();
        writer.DefineSprite(static_cast<uint16_t>(kSpriteId + level), outer);
    }
    const std::string name = "holder";
    const GeomMatrix placed = At(kTextX * 20, kTextY * 20);
    writer.PlaceObject2(1, kSpriteId + levels - 1, &placed, nullptr, &name);
    writer.ShowFrame();
    return writer.Finish(false);
}

using TextSnapshotTest = StaticTextRenderTest;

TEST_F(TextSnapshotTest, RangesSelectionsAndSearch) {
    SObject* holder = Load(SnapshotMovie());
    ASSERT_NE(holder, nullptr);
    SObject* first = holder->FindChild(1);
    SObject* second = holder->FindChild(2);
    ASSERT_TRUE(StaticTextNode::IsStaticText(first));
    ASSERT_TRUE(StaticTextNode::IsStaticText(second));
    for (bool byName : {false, true}) {
        SCOPED_TRACE(byName ? "by name" : "by depth");
        auto snapshot = TextSnapshot::Create(holder, byName);
        ASSERT_NE(snapshot, nullptr);
        EXPECT_EQ(snapshot->GetCharCount(), 15);
        EXPECT_EQ(snapshot->Text(), u"HelloHelloworld");

        // [3, 7] over entries of 5 and 10: 3-4 of the first, 0-2 of the second.
        snapshot->SetSelected(3, 7, true);
        ASSERT_NE(StaticTextNode::Selection(first), nullptr);
        ASSERT_NE(StaticTextNode::Selection(second), nullptr);
        EXPECT_EQ(StaticTextNode::Selection(first)->selected, (std::vector<uint8_t>{0, 0, 0, 1, 1}));
        EXPECT_EQ(StaticTextNode::Selection(second)->selected, (std::vector<uint8_t>{1, 1, 1, 0, 0, 0, 0, 0, 0, 0}));
        struct Query {
            int32_t first, last;
            bool selected;
        } queries[] = {{0, 2, false},  {3, 3, true},    {3, 2, true}, {8, 14, false},
                       {-5, 0, false}, {14, 99, false}, {6, 8, true}};
        for (const Query& q : queries)
            EXPECT_EQ(snapshot->GetSelected(q.first, q.last), q.selected) << q.first << ".." << q.last;
        EXPECT_EQ(snapshot->GetText(3, 7, false), u"loHel");
        EXPECT_EQ(snapshot->GetText(3, 7, true), u"lo\nHel") << "one line feed at the border";
        EXPECT_EQ(snapshot->GetText(-4, 99, false), u"HelloHelloworld");
        EXPECT_EQ(snapshot->GetText(9, 2, false), u"o") << "a last before the first reads the first";
        EXPECT_EQ(snapshot->GetSelectedText(false), u"loHel");
        EXPECT_EQ(snapshot->GetSelectedText(true), u"lo\nHel");

        struct Search {
            int32_t start;
            const char16_t* text;
            bool caseSensitive;
            int32_t found;
        } searches[] = {{0, u"Hello", true, 0},  {1, u"Hello", true, 5}, {1, u"hello", true, -1},
                        {1, u"hELLO", false, 5}, {0, u"", true, -1},     {15, u"d", true, -1},
                        {-1, u"H", true, -1},    {14, u"d", true, 14},   {12, u"rldx", true, -1}};
        for (const Search& s : searches)
            EXPECT_EQ(snapshot->FindText(s.start, s.text, s.caseSensitive), s.found) << s.start;

        snapshot->SetSelectColor(0xFF00FF00u);
        EXPECT_EQ(StaticTextNode::Selection(first)->color, 0xFF00FF00u);
        EXPECT_EQ(StaticTextNode::Selection(second)->color, 0xFF00FF00u);
        snapshot->Destroy(false);
        EXPECT_EQ(StaticTextNode::Selection(first), nullptr) << "destroying clears the selections";
        EXPECT_EQ(StaticTextNode::Selection(second), nullptr);
    }
}

// Texts come in tab order, texts of one tab index in their order on the timeline, and the
// characters follow the same order as the entries.
TEST_F(TextSnapshotTest, TextsComeInTabOrder) {
    SObject* holder = Load(SnapshotMovie());
    ASSERT_NE(holder, nullptr);
    struct Case {
        int32_t firstTab, secondTab;
        const char16_t* text;
    } cases[] = {{5, 2, u"HelloworldHello"}, {2, 5, u"HelloHelloworld"}, {3, 3, u"HelloHelloworld"}};
    for (const Case& c : cases) {
        SObjectAuxiliaryData::SetTabIndex(holder->FindChild(1), c.firstTab);
        SObjectAuxiliaryData::SetTabIndex(holder->FindChild(2), c.secondTab);
        auto snapshot = TextSnapshot::Create(holder, false);
        ASSERT_NE(snapshot, nullptr);
        EXPECT_EQ(snapshot->Text(), c.text) << c.firstTab << " " << c.secondTab;
        snapshot->SetSelected(0, 0, true);
        const SObject* selectedIn = c.firstTab > c.secondTab ? holder->FindChild(2) : holder->FindChild(1);
        ASSERT_NE(StaticTextNode::Selection(selectedIn), nullptr);
        EXPECT_EQ(StaticTextNode::Selection(selectedIn)->selected[0], 1);
        snapshot->Destroy(false);
    }
}

// Hit tests find the glyph under the point at once, else the nearest glyph centre within the
// distance (at most 32767 twips however far it is asked).
TEST_F(TextSnapshotTest, HitTestsNearAPoint) {
    SObject* holder = Load(SnapshotMovie());
    ASSERT_NE(holder, nullptr);
    auto snapshot = TextSnapshot::Create(holder, false);
    ASSERT_NE(snapshot, nullptr);
    // The "H" of the first text: its stem near the pen, 14 pixels down is the baseline.
    std::vector<double> pens = StagePens(holder->FindChild(1)).xs;
    const double h = pens[0] - kTextX + 2;
    // About the centre of the second text's last glyph, the "d", in the clip's pixels.
    const std::vector<double> second = StagePens(holder->FindChild(2)).xs;
    const std::pair<double, double> d{second[9] - kTextX + 5, 40 + 8};
    struct Probe {
        const char* what;
        double x, y, maxDistance;
        int32_t index;
    } probes[] = {
        {"on the H's stem", h, 8, 0, 0},
        {"on the second text's H", h, 48, 0, 5},
        {"beside the texts, no distance", -30, 8, 0, -1},
        {"beside the texts, within reach", -30, 8, 40, 0},
        {"beside the texts, out of reach", -30, 8, 10, -1},
        // From the last glyph's centre: 1000 pixels across and down lie within 32767 twips, 1250
        // do not, however far the distance asked reaches.
        {"1000 pixels off both ways, asked for 5000", d.first + 1000, d.second + 1000, 5000, 14},
        {"1250 pixels off both ways, asked for 5000", d.first + 1250, d.second + 1250, 5000, -1},
        {"1700 pixels across, asked for 5000", d.first + 1700, d.second, 5000, -1},
        {"NaN distance", -30, 8, std::nan(""), -1},
    };
    for (const Probe& p : probes) EXPECT_EQ(snapshot->HitTestTextNearPos(p.x, p.y, p.maxDistance), p.index) << p.what;
}

// A clip nested 33 levels below its root gives no snapshot (32 do); once the clip is gone every
// operation answers its empty result, and destroying touches no text.
TEST_F(TextSnapshotTest, DeepClipsAndClipsThatGo) {
    for (int32_t levels : {32, 33}) {
        TearDown();
        SetUp();
        SObject* clip = Load(SnapshotMovie(levels));
        ASSERT_NE(clip, nullptr);
        for (int32_t level = 1; level < levels; ++level) clip = clip->FindChild(1);
        ASSERT_TRUE(StaticTextNode::IsStaticText(clip->FindChild(1)));
        EXPECT_EQ(TextSnapshot::Create(clip, false) != nullptr, levels == 32) << levels;
    }
    TearDown();
    SetUp();
    SObject* holder = Load(SnapshotMovie());
    ASSERT_NE(holder, nullptr);
    auto snapshot = TextSnapshot::Create(holder, true);
    ASSERT_NE(snapshot, nullptr);
    snapshot->SetSelected(0, 2, true);
    std::vector<std::string> traces;
    SetPlayerTraceObserver([&](const char* line) { traces.emplace_back(line); });
    // A clip of another name in its place is not the clip.
    player->GetDisplayList()->Root()->FindChild(1)->m_name[0] = 'H';
    EXPECT_EQ(snapshot->FindClip(), nullptr);
    EXPECT_FALSE(snapshot->GetSelected(0, 2));
    EXPECT_EQ(snapshot->GetText(0, 4, true), u"");
    EXPECT_EQ(snapshot->GetSelectedText(false), u"");
    EXPECT_EQ(snapshot->HitTestTextNearPos(2, 8, 100), -1);
    std::vector<TextSnapshot::GlyphRun> runs;
    EXPECT_TRUE(snapshot->GetTextRunInfo(0, 4, &runs));
    EXPECT_TRUE(runs.empty());
    snapshot->SetSelectColor(0xFF0000FFu);
    snapshot->Destroy(false);
    SetPlayerTraceObserver(nullptr);
    EXPECT_GE(traces.size(), 5u) << "each operation reports the missing clip";
    EXPECT_NE(StaticTextNode::Selection(holder->FindChild(1)), nullptr) << "destroying touched no text";
    EXPECT_NE(StaticTextNode::Selection(holder->FindChild(1))->color, 0xFF0000FFu);
}

TEST_F(TextSnapshotTest, RunInformationOfARange) {
    SObject* holder = Load(SnapshotMovie());
    ASSERT_NE(holder, nullptr);
    auto snapshot = TextSnapshot::Create(holder, false);
    ASSERT_NE(snapshot, nullptr);
    snapshot->SetSelected(4, 5, true);
    std::vector<TextSnapshot::GlyphRun> runs;
    ASSERT_TRUE(snapshot->GetTextRunInfo(3, 6, &runs));
    ASSERT_EQ(runs.size(), 4u);
    const bool selected[] = {false, true, true, false};
    for (size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(runs[i].index, static_cast<int32_t>(3 + i));
        EXPECT_EQ(runs[i].selected, selected[i]);
        EXPECT_EQ(runs[i].font, "DejaVu Sans");
        EXPECT_EQ(runs[i].argb, kInk);
        EXPECT_EQ(runs[i].height, kFontPixels);
        // The advance box: baseline 14 pixels below its text, the em's height above it.
        EXPECT_EQ(runs[i].corners[3], runs[i].corners[1]);
        EXPECT_DOUBLE_EQ(runs[i].corners[5] - runs[i].corners[3], kFontPixels);
    }
    EXPECT_DOUBLE_EQ(runs[1].corners[5], 14) << "the first text's baseline";
    EXPECT_DOUBLE_EQ(runs[2].corners[5], 54) << "the second text's, 40 pixels lower";
    EXPECT_DOUBLE_EQ(runs[2].corners[0], 0) << "the second text's first pen";
}

}  // namespace

namespace {

// A clip its caller holds is found as itself, whether or not it stands on a display list.
TEST_F(TextSnapshotTest, HeldClipsNeedNoPath) {
    SObject* holder = Load(SnapshotMovie());
    ASSERT_NE(holder, nullptr);
    EXPECT_TRUE(TextSnapshot::TreeHolds(player->GetDisplayList(), holder));
    auto snapshot = TextSnapshot::CreateForHeldClip(holder, true);
    ASSERT_NE(snapshot, nullptr);
    EXPECT_EQ(snapshot->Text(), u"HelloHelloworld");
    // Off the tree: still the same clip.
    SObject* root = player->GetDisplayList()->Root();
    ASSERT_EQ(root->m_bottomChild, holder);
    root->m_bottomChild = holder->m_above;
    EXPECT_FALSE(TextSnapshot::TreeHolds(player->GetDisplayList(), holder));
    snapshot->SetSelected(5, 6, true);
    EXPECT_EQ(snapshot->GetSelectedText(false), u"He");
    snapshot->Destroy(false);
    EXPECT_EQ(StaticTextNode::Selection(holder->FindChild(2)), nullptr);
    root->m_bottomChild = holder;
    EXPECT_EQ(TextSnapshot::CreateForHeldClip(holder->FindChild(1), true), nullptr) << "a text holds no texts";
}

}  // namespace
