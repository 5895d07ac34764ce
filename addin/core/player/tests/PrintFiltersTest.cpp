// Filtered objects on vector pages: a drop shadow and a blur print as the renderer draws them,
// over their bounds grown by the filters, read back from the PDF by poppler's pdftoppm beside the
// same frame printed as a bitmap page.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "PdfPages.h"
#include "PlayerFixture.h"
#include "core/GeomMatrix.h"
#include "core/mcbmpcache/BitmapDrawing.h"
#include "core/mcbmpcache/CachedSurfaceHooks.h"
#include "core/player/CairoPdfPrinter.h"
#include "core/splay/DwzTags.h"
#include "dwz/DwzPlacedScene.h"

namespace {

constexpr uint32_t kBackground = 0x336699;
constexpr uint32_t kRed = 0xFFE02010;
constexpr uint32_t kGreen = 0xFF10C020;
constexpr uint32_t kBlue = 0xFF2040E0;
// The 550 x 400 px stage across the 612-point page, 445 points high.
constexpr int32_t kStageHeightOnPage = 445;

GeomMatrix AtPixels(int32_t x, int32_t y, int32_t scale) {
    GeomMatrix m;
    m.a = m.d = scale << 16;
    m.tx = x * 20, m.ty = y * 20;
    return m;
}

// 100 x 50 px boxes on a 550 x 400 px stage: a red one at (100, 100) px with a black drop shadow
// 20 px away at 45 degrees, a green one at (300, 100) px blurred by 16 px, a plain blue one at
// (100, 250) px; each box drawn at 1/scale of its size and placed scaled up by scale (filters keep
// their stage size).
std::vector<uint8_t> FilteredBoxesMovie(uint8_t version, int32_t scale, int32_t shadowDistance = 20) {
    DwzWriter movie(version, SRECT{0, 11000, 0, 8000}, 12 << 8);
    movie.FileAttributes(0);
    movie.SetBackgroundColor(kBackground);
    const SRECT box{0, 2000 / scale, 0, 1000 / scale};
    const uint32_t colors[] = {kRed, kGreen, kBlue};
    for (uint16_t id = 1; id <= 3; ++id) {
        DwzShapeWriter shape = DwzFilledRect(2000 / scale, 1000 / scale, colors[id - 1]);
        movie.DefineShape(kTagDefineShape3, id, box, shape);
    }
    const struct {
        int32_t x, y;
        std::vector<DwzFilter> filters;
    } places[] = {
        {100, 100, {DwzDropShadowFilter(0xFF000000u, shadowDistance)}},
        {300, 100, {DwzBlurFilter(16, 1)}},
        {100, 250, {}},
    };
    for (uint16_t depth = 1; depth <= 3; ++depth) {
        DwzPlacement p;
        p.depth = depth;
        p.id = depth;
        p.matrix = AtPixels(places[depth - 1].x, places[depth - 1].y, scale);
        if (!places[depth - 1].filters.empty()) p.filters = places[depth - 1].filters;
        movie.PlaceObject2(p);
    }
    movie.ShowFrame();
    return movie.Finish(false);
}

class PrintFiltersTest : public PlayerTest {
protected:
    void SetUp() override {
        PlayerTest::SetUp();
        InstallCachedSurfaceHooks();  // bitmap pages are drawn as an engine's player has them drawn
        folder = FreshTestFolder(PLAYER_TEST_OUTPUT);
        ASSERT_EQ(CorePlayer::s_hooks.filteredBounds, &FilteredPrintBounds);
    }
    // The movie's one frame printed and read back; the number of images the PDF holds.
    void PrintPage(uint8_t version, int32_t scale, bool asBitmap, Ppm* page, int32_t* images,
                   int32_t shadowDistance = 20) {
        ClockPlayer player(gc());
        LoadAndStart(&player, FilteredBoxesMovie(version, scale, shadowDistance));
        const std::filesystem::path jobFolder =
            folder / (std::to_string(version) + "-" + std::to_string(scale) + "-" + std::to_string(shadowDistance) +
                      (asBitmap ? "-bitmap" : "-vector"));
        std::filesystem::create_directories(jobFolder);
        CairoPdfPrinter printer(jobFolder.string());
        player.printer = &printer;
        player.PrintTimeline(nullptr, CorePlayer::kPrintAll | (asBitmap ? CorePlayer::kPrintBitmap : 0));
        ASSERT_EQ(player.printedPages, 1);
        *images = PdfImages(printer.LastFile());
        const std::string command =
            "/usr/bin/pdftoppm -r 72 " + printer.LastFile() + " " + (jobFolder / "page").string();
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        ASSERT_TRUE(ReadPpm(jobFolder / "page-1.ppm", page));
    }
    std::filesystem::path folder;
};

int32_t Gap(const Rgb& a, const Rgb& b) {
    return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

// The shadow lies beside the red box and the blur spreads the green one past its edges on the
// vector page as on the bitmap page, also for objects scaled up; the plain box stays a path; over
// the whole stage the two pages read nearly alike.
TEST_F(PrintFiltersTest, VectorPagesPrintFiltersAsBitmapPagesDrawThem) {
    for (const int32_t scale : {1, 2}) {
        SCOPED_TRACE("scale " + std::to_string(scale));
        Ppm vector, bitmap;
        int32_t vectorImages = 0, bitmapImages = 0;
        ASSERT_NO_FATAL_FAILURE(PrintPage(10, scale, false, &vector, &vectorImages));
        ASSERT_NO_FATAL_FAILURE(PrintPage(10, scale, true, &bitmap, &bitmapImages));
        EXPECT_EQ(bitmapImages, 1);
        // Each filtered object is one image with its alpha; the plain box is none.
        EXPECT_EQ(vectorImages, 4);

        // 612 / 550 points a pixel.
        const Rgb background{0x33, 0x66, 0x99};
        const struct {
            const char* what;
            int32_t x, y;
        } outside[] = {
            {"shadow below the red box's corner", 230, 175},
            {"shadow right of the red box", 232, 150},
            {"blur above the green box", 389, 107},
            {"blur left of the green box", 329, 139},
        };
        for (const auto& p : outside) {
            SCOPED_TRACE(p.what);
            const Rgb seen = vector.At(p.x, p.y);
            EXPECT_GT(Gap(seen, background), 24) << seen.r << " " << seen.g << " " << seen.b;
            EXPECT_LE(Gap(seen, bitmap.At(p.x, p.y)), 24);
        }
        EXPECT_TRUE(Near(vector.At(167, 139), kRed & 0xFFFFFF, 3));
        EXPECT_TRUE(Near(vector.At(167, 306), kBlue & 0xFFFFFF, 3));
        EXPECT_TRUE(Near(vector.At(389, 139), kGreen & 0xFFFFFF, 24));
        EXPECT_TRUE(Near(vector.At(20, 20), kBackground, 3));

        int32_t differing = 0;
        for (int32_t y = 0; y < kStageHeightOnPage; ++y)
            for (int32_t x = 0; x < vector.width; ++x) differing += Gap(vector.At(x, y), bitmap.At(x, y)) > 24 ? 1 : 0;
        EXPECT_LT(differing, vector.width * kStageHeightOnPage / 200) << differing;
    }
}

// Movies older than version 10 print their filtered objects as plain paths, as their players did.
TEST_F(PrintFiltersTest, OlderMoviesPrintFilteredObjectsWithoutTheirFilters) {
    Ppm vector;
    int32_t images = 0;
    ASSERT_NO_FATAL_FAILURE(PrintPage(9, 1, false, &vector, &images));
    EXPECT_EQ(images, 0);
    EXPECT_TRUE(Near(vector.At(167, 139), kRed & 0xFFFFFF, 3));
    EXPECT_TRUE(Near(vector.At(230, 175), kBackground, 3));  // no shadow
    EXPECT_TRUE(Near(vector.At(389, 107), kBackground, 3));  // no blur
    EXPECT_TRUE(Near(vector.At(389, 139), kGreen & 0xFFFFFF, 3));
}

// A shadow cast 30000 px away, far off the page, leaves the box it belongs to printed as sharp as
// without it (the band covers the page, not the shadow's reach).
TEST_F(PrintFiltersTest, AShadowFarOffThePageLeavesItsObjectSharp) {
    Ppm vector;
    int32_t images = 0;
    ASSERT_NO_FATAL_FAILURE(PrintPage(10, 1, false, &vector, &images, 30000));
    // The box spans 111.3 to 222.5 points across, 111.3 to 166.9 down.
    for (const int32_t x : {113, 167, 221}) EXPECT_TRUE(Near(vector.At(x, 139), kRed & 0xFFFFFF, 3)) << x;
    for (const int32_t x : {109, 224}) EXPECT_TRUE(Near(vector.At(x, 139), kBackground, 3)) << x;
    EXPECT_TRUE(Near(vector.At(230, 175), kBackground, 3));  // the shadow is far away
}

}  // namespace
