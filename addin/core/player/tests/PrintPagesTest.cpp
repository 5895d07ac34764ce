// Bitmap pages as the renderer draws them: a printed PDF read back by poppler's pdftoppm, and the
// bands of a high-resolution printer checked against one whole-page band.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "PdfPages.h"
#include "PlayerFixture.h"
#include "core/GeomMatrix.h"
#include "core/mcbmpcache/BitmapDrawing.h"
#include "core/mcbmpcache/CachedSurfaceHooks.h"
#include "core/player/CairoPdfPrinter.h"
#include "core/player/testing/PlayerHooksEnvironment.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SBitmap.h"
#include "core/splay/DwzTags.h"

namespace {

constexpr uint32_t kBackground = 0x336699;
constexpr uint32_t kBox = 0xFFE02010;

// A 550 x 400 px stage; a 100 x 50 px box at (100, 100) px in frame 0 and at (300, 200) px in frame 1.
std::vector<uint8_t> MovingBoxMovie() {
    DwzWriter movie(8, SRECT{0, 11000, 0, 8000}, 12 << 8);
    movie.SetBackgroundColor(kBackground);
    movie.DefineSolidBox(1, 2000, 1000, kBox);
    GeomMatrix at;
    at.a = at.d = 0x10000;
    at.tx = at.ty = 2000;
    movie.PlaceObject2(1, 1, &at, nullptr, nullptr);
    movie.ShowFrame();
    movie.RemoveObject2(1);
    at.tx = 6000;
    at.ty = 4000;
    movie.PlaceObject2(1, 1, &at, nullptr, nullptr);
    movie.ShowFrame();
    return movie.Finish(false);
}

class PrintPagesTest : public PlayerTest {
protected:
    void SetUp() override {
        PlayerTest::SetUp();
        InstallCachedSurfaceHooks();  // bitmap pages are drawn as an engine's player has them drawn
        folder = FreshTestFolder(PLAYER_TEST_OUTPUT);
        // The drawing into bitmaps draws the bands once it is linked.
        ASSERT_EQ(CorePlayer::s_hooks.drawPrintBand, &DrawPrintBand);
    }
    std::filesystem::path folder;
};

// Each frame becomes a page drawn by the renderer: poppler sees the box where the frame has it,
// the stage's background over the area the stage maps to, and the page's white below it.
TEST_F(PrintPagesTest, BitmapPagesShowEachFramesObjectsWherePopplerReadsThem) {
    ClockPlayer player(gc());
    LoadAndStart(&player, MovingBoxMovie());
    CairoPdfPrinter printer(folder.string());
    player.printer = &printer;
    player.PrintTimeline(nullptr, CorePlayer::kPrintAll | CorePlayer::kPrintBitmap);
    ASSERT_EQ(player.printedPages, 2);

    const std::string command = "/usr/bin/pdftoppm -r 72 " + printer.LastFile() + " " + (folder / "page").string();
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    // 612 / 11000 points a twip: the 550 x 400 px stage fills the page's width, 445 points high.
    struct Probe {
        int32_t page, x, y;
        uint32_t rgb;
    };
    const Probe probes[] = {
        {1, 167, 139, kBox & 0xFFFFFF}, {1, 20, 20, kBackground},   {1, 389, 250, kBackground}, {1, 300, 600, 0xFFFFFF},
        {2, 389, 250, kBox & 0xFFFFFF}, {2, 167, 139, kBackground}, {2, 600, 440, kBackground}, {2, 10, 460, 0xFFFFFF},
    };
    Ppm pages[2];
    for (int32_t n = 1; n <= 2; ++n) {
        ASSERT_TRUE(ReadPpm(folder / ("page-" + std::to_string(n) + ".ppm"), &pages[n - 1])) << n;
        EXPECT_EQ(pages[n - 1].width, 612);
        EXPECT_EQ(pages[n - 1].height, 792);
    }
    for (const Probe& p : probes) {
        const Rgb seen = pages[p.page - 1].At(p.x, p.y);
        EXPECT_TRUE(Near(seen, p.rgb, 3))
            << "page " << p.page << " at " << p.x << "," << p.y << ": " << seen.r << " " << seen.g << " " << seen.b;
    }
    // The box's edges fall where the page's scale puts them (100 px at 612/550 points a pixel).
    int32_t left = -1, right = -1;
    for (int32_t x = 0; x < 612; ++x) {
        if (Near(pages[0].At(x, 139), kBox & 0xFFFFFF, 40)) {
            if (left < 0) left = x;
            right = x;
        }
    }
    EXPECT_NEAR(left, 111, 1);
    EXPECT_NEAR(right, 222, 1);
}

// A red box at (100, 100) px, and a green square at (300, 100) px seen only through a square mask
// at (350, 150) px, 100 px a side.
std::vector<uint8_t> MaskedMovie() {
    DwzWriter movie(8, SRECT{0, 11000, 0, 8000}, 12 << 8);
    movie.SetBackgroundColor(kBackground);
    movie.DefineSolidBox(1, 2000, 1000, kBox);
    movie.DefineSolidBox(2, 4000, 4000, 0xFF10C020);
    movie.DefineSolidBox(3, 2000, 2000, 0xFF000000);
    const auto at = [](int32_t x, int32_t y) {
        GeomMatrix m;
        m.a = m.d = 0x10000;
        m.tx = x, m.ty = y;
        return m;
    };
    GeomMatrix box = at(2000, 2000);
    movie.PlaceObject2(1, 1, &box, nullptr, nullptr);
    DwzPlacement mask;
    mask.depth = 2;
    mask.id = 3;
    mask.matrix = at(7000, 3000);
    mask.clipDepth = 3;
    movie.PlaceObject2(mask);
    GeomMatrix square = at(6000, 2000);
    movie.PlaceObject2(3, 2, &square, nullptr, nullptr);
    movie.ShowFrame();
    return movie.Finish(false);
}

// A blue outline 4 px wide, without fill, around (100, 250)-(200, 300) px beside a red box at (100,
// 100) px.
std::vector<uint8_t> OutlineMovie() {
    DwzWriter movie(8, SRECT{0, 11000, 0, 8000}, 12 << 8);
    movie.SetBackgroundColor(kBackground);
    movie.DefineSolidBox(1, 2000, 1000, kBox);
    DwzShapeWriter outline(kTagDefineShape3);
    outline.SetLine(outline.AddLineStyle(80, 0xFF2040E0));
    outline.MoveTo(2000, 5000);
    outline.LineTo(4000, 5000);
    outline.LineTo(4000, 6000);
    outline.LineTo(2000, 6000);
    outline.LineTo(2000, 5000);
    movie.DefineShape(kTagDefineShape3, 2, SRECT{1960, 4040, 4960, 6040}, outline);
    GeomMatrix identity;
    identity.a = identity.d = 0x10000;
    GeomMatrix box = identity;
    box.tx = box.ty = 2000;
    movie.PlaceObject2(1, 1, &box, nullptr, nullptr);
    movie.PlaceObject2(2, 2, &identity, nullptr, nullptr);
    movie.ShowFrame();
    return movie.Finish(false);
}

// A vector page holds solid shapes as filled paths and a mask as a clip; what paths cannot draw
// (here a line) goes as the object's own bitmap at its place; the same frame printed as a bitmap
// reads the same at every probe over the stage.
TEST_F(PrintPagesTest, VectorPagesFillTheShapesAndClipToMasksAsBitmapPagesDraw) {
    struct Probe {
        int32_t x, y;
        uint32_t rgb;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> movie;
        int32_t vectorImages;
        std::vector<Probe> probes;
    };
    // 612 / 11000 points a twip.
    const Case cases[] = {
        {"masked",
         MaskedMovie(),
         0,
         {
             {167, 139, kBox & 0xFFFFFF},  // the box
             {445, 222, 0x10C020},         // the square inside the mask
             {361, 139, kBackground},      // the square outside it
             {473, 306, kBackground},      // the mask's own pixels are not drawn
             {20, 20, kBackground},
         }},
        {"outline",
         OutlineMovie(),
         2,  // the outline's pixels and their alpha
         {
             {167, 139, kBox & 0xFFFFFF},
             {111, 306, 0x2040E0},  // the outline's left side, 4.5 points wide
             {167, 278, 0x2040E0},  // its top
             {167, 306, kBackground},
             {230, 306, kBackground},
         }},
    };
    for (const Case& c : cases) {
        for (const bool asBitmap : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (asBitmap ? " bitmap" : " vector"));
            ClockPlayer player(gc());
            LoadAndStart(&player, c.movie);
            const std::filesystem::path jobFolder = folder / (std::string(c.name) + (asBitmap ? "-bitmap" : "-vector"));
            std::filesystem::create_directories(jobFolder);
            CairoPdfPrinter printer(jobFolder.string());
            player.printer = &printer;
            player.PrintTimeline(nullptr, CorePlayer::kPrintAll | (asBitmap ? CorePlayer::kPrintBitmap : 0));
            ASSERT_EQ(player.printedPages, 1);
            EXPECT_EQ(PdfImages(printer.LastFile()), asBitmap ? 1 : c.vectorImages);
            const std::string command =
                "/usr/bin/pdftoppm -r 72 " + printer.LastFile() + " " + (jobFolder / "page").string();
            ASSERT_EQ(std::system(command.c_str()), 0) << command;
            Ppm page;
            ASSERT_TRUE(ReadPpm(jobFolder / "page-1.ppm", &page));
            for (const Probe& p : c.probes) {
                const Rgb seen = page.At(p.x, p.y);
                EXPECT_TRUE(Near(seen, p.rgb, 3))
                    << "at " << p.x << "," << p.y << ": " << seen.r << " " << seen.g << " " << seen.b;
            }
            // Below the area a vector page keeps the background it was given whole, a bitmap page's
            // bands end with the area.
            EXPECT_TRUE(Near(page.At(300, 600), asBitmap ? 0xFFFFFF : kBackground, 3));
        }
    }
}

// A job at 600 dots per inch, its page 8.5 x 11 inches in dots.
class DotsJob : public PrintJob {
public:
    struct Band {
        int32_t width, height;
        SRECT at;
        std::vector<uint32_t> pixels;
    };
    bool Failed() override { return false; }
    bool BeginPage(SRECT* page) override {
        *page = SRECT{0, 5100, 0, 6600};
        return true;
    }
    void EndPage() override {}
    void EndDocument() override {}
    int32_t ResolutionX() override { return 600; }
    int32_t ResolutionY() override { return 600; }
    void SaveState() override {}
    void RestoreState() override {}
    void ClipToRect(const SRECT&) override {}
    void FillPageBackground(uint32_t) override {}
    void PrintBitmapBand(const uint32_t* pixels, int32_t width, int32_t height, const SRECT& at) override {
        bands.push_back(
            {width, height, at, std::vector<uint32_t>(pixels, pixels + static_cast<size_t>(width) * height)});
    }
    std::vector<Band> bands;
};

class DotsPrinter : public PlatformPrinter {
public:
    bool RunPrintDialog(PlatformPrintInfo*) override { return true; }
    PrintJob* CreateJob(PlatformPrintInfo*) override { return new Recorder(this); }
    std::vector<DotsJob::Band> bands;

private:
    class Recorder : public DotsJob {
    public:
        explicit Recorder(DotsPrinter* printer) : m_printer(printer) {}
        ~Recorder() override { m_printer->bands = std::move(bands); }

    private:
        DotsPrinter* m_printer;
    };
};

// A player that refuses print bands wider or taller than a limit.
class BandLimitPlayer : public ClockPlayer {
public:
    BandLimitPlayer(zvm::GC* gc, int64_t limit) : ClockPlayer(gc), m_limit(limit) {}
    bool CanAllocatePrintBand(int64_t width, int64_t height) override { return width <= m_limit && height <= m_limit; }

private:
    int64_t m_limit;
};

std::vector<DotsJob::Band> PrintFirstFrame(zvm::GC* gc, int64_t bandLimit) {
    BandLimitPlayer player(gc, bandLimit);
    LoadAndStart(&player, MovingBoxMovie());
    DotsPrinter printer;
    player.printer = &printer;
    player.PrintTimeline(nullptr, CorePlayer::kPrintCurrent | CorePlayer::kPrintBitmap);
    return printer.bands;
}

// The 600 dpi page is drawn at 200 dpi (1700 x 1236 dots for the stage's aspect); bands the player
// refuses above 700 a side split it 3 x 3; the bands cover the page's area once, edge to edge, and
// joined they are the one band a player without the limit draws; bands it refuses at every cut are
// left out.
TEST_F(PrintPagesTest, HighResolutionPagesAreDrawnAt200DpiInBandsThatJoinWithoutSeams) {
    const std::vector<DotsJob::Band> whole = PrintFirstFrame(gc(), 1 << 20);
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_EQ(whole[0].width, 1700);
    EXPECT_EQ(whole[0].height, 1236);
    EXPECT_EQ(whole[0].at, (SRECT{0, 5100, 0, 3709}));
    const auto pixel = [&](int32_t x, int32_t y) {
        return whole[0].pixels[static_cast<size_t>(y) * 1700 + x] & 0xFFFFFF;
    };
    EXPECT_EQ(pixel(463, 386), kBox & 0xFFFFFF);  // the box's centre, (3000, 2500) twips
    EXPECT_EQ(pixel(100, 100), kBackground);

    const std::vector<DotsJob::Band> bands = PrintFirstFrame(gc(), 700);
    ASSERT_EQ(bands.size(), 9u);
    std::vector<uint32_t> joined(static_cast<size_t>(1700) * 1236, 0);
    int32_t originX = 0, originY = 0;
    int64_t covered = 0;
    for (size_t i = 0; i < bands.size(); ++i) {
        const DotsJob::Band& band = bands[i];
        EXPECT_LE(band.width, 700);
        EXPECT_LE(band.height, 700);
        if (i % 3 == 0) originX = 0;
        // Row by row, left to right; each band's place starts where its neighbour's ends.
        if (i % 3 != 0) EXPECT_EQ(band.at.xmin, bands[i - 1].at.xmax) << i;
        if (i >= 3) EXPECT_EQ(band.at.ymin, bands[i - 3].at.ymax) << i;
        covered += int64_t{band.at.xmax - band.at.xmin} * (band.at.ymax - band.at.ymin);
        for (int32_t y = 0; y < band.height; ++y)
            for (int32_t x = 0; x < band.width; ++x)
                joined[static_cast<size_t>(originY + y) * 1700 + originX + x] =
                    band.pixels[static_cast<size_t>(y) * band.width + x];
        originX += band.width;
        if (i % 3 == 2) originY += band.height;
    }
    EXPECT_EQ(originY, 1236);
    EXPECT_EQ(covered, int64_t{5100} * 3709);
    int32_t differing = 0;
    for (size_t i = 0; i < joined.size(); ++i) differing += joined[i] != whole[0].pixels[i] ? 1 : 0;
    EXPECT_EQ(differing, 0);

    // Bands still refused after the last cut (7 x 8) are left out, not made.
    EXPECT_TRUE(PrintFirstFrame(gc(), 10).empty());
}

// A job on vector pages that keeps what it is asked to print through masks.
class MaskJob : public DotsJob {
public:
    struct Masked {
        uint32_t solid;  // 0: the band's own colours
        int32_t maskBitsSet, opaquePixels, bandPixels;
    };
    void DrawMaskedBitmap(SBitmap& mask, const uint32_t* pixels, int32_t width, int32_t height, const SRECT&,
                          const uint32_t* solidColor) override {
        Masked m{solidColor != nullptr ? *solidColor : 0, 0, 0, width * height};
        mask.LockBits(false);
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) {
                m.maskBitsSet += (mask.GetBits()[y * mask.GetRowBytes() + x / 8] >> (7 - x % 8)) & 1;
                m.opaquePixels += (pixels[static_cast<size_t>(y) * width + x] >> 24) == 0xFF ? 1 : 0;
            }
        mask.UnlockBits();
        masked.push_back(m);
    }
    std::vector<Masked> masked;
};

class MaskPrinter : public PlatformPrinter {
public:
    bool RunPrintDialog(PlatformPrintInfo*) override { return true; }
    PrintJob* CreateJob(PlatformPrintInfo*) override { return new Recorder(this); }
    std::vector<MaskJob::Masked> masked;
    size_t bands = 0;

private:
    class Recorder : public MaskJob {
    public:
        explicit Recorder(MaskPrinter* printer) : m_printer(printer) {}
        ~Recorder() override {
            m_printer->masked = std::move(masked);
            m_printer->bands = bands.size();
        }

    private:
        MaskPrinter* m_printer;
    };
};

// On a vector page a placed bitmap of one opaque colour over clear pixels prints as that colour
// through the band's print mask (its opaque pixels, bit for bit); a bitmap of other colours
// prints as its band.
TEST_F(PrintPagesTest, AOneColourBitmapPrintsAsItsColourThroughItsMask) {
    struct Case {
        const char* name;
        std::vector<uint32_t> colors;
        uint32_t solid;  // 0: printed as a band
    };
    const Case cases[] = {
        {"opaque over clear", {0xFFC02040u, 0x00000000u}, 0xFFC02040u},
        {"clear over opaque", {0x00000000u, 0xFF10E030u}, 0xFF10E030u},
        {"half-transparent", {0x80600000u, 0x00000000u}, 0},
        {"two opaque", {0xFFC02040u, 0xFF10E030u}, 0},
        {"three colours", {0xFFC02040u, 0x00000000u, 0xFF10E030u}, 0},
    };
    for (const Case& c : cases) {
        DwzWriter movie(8, SRECT{0, 11000, 0, 8000}, 12 << 8);
        std::vector<uint8_t> indices(16 * 8);
        for (size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<uint8_t>((i % 16) * c.colors.size() / 16);
        movie.DefineBitsIndexed(2, 16, 8, c.colors, indices, true);
        GeomMatrix at;
        at.a = at.d = 0x100000;  // 16 times: 256 x 128 px
        at.tx = at.ty = 2000;
        movie.PlaceObject2(1, 2, &at, nullptr, nullptr);
        movie.ShowFrame();
        ClockPlayer player(gc());
        LoadAndStart(&player, movie.Finish(false));
        MaskPrinter printer;
        player.printer = &printer;
        player.PrintTimeline(nullptr, CorePlayer::kPrintCurrent);
        if (c.solid == 0) {
            EXPECT_TRUE(printer.masked.empty()) << c.name;
            EXPECT_EQ(printer.bands, 1u) << c.name;
            continue;
        }
        ASSERT_EQ(printer.masked.size(), 1u) << c.name;
        EXPECT_EQ(printer.bands, 0u) << c.name;
        const MaskJob::Masked& m = printer.masked[0];
        EXPECT_EQ(m.solid, c.solid) << c.name;
        EXPECT_EQ(m.maskBitsSet, m.opaquePixels) << c.name;
        EXPECT_GT(m.opaquePixels, 0) << c.name;
        EXPECT_LT(m.opaquePixels, m.bandPixels) << c.name;
    }
}

}  // namespace
