// The player's printer: paper sizes in 360-dot units, the chosen range clamped, cancelled and
// abandoned panels, and a movie's page printed through the print view and read back by poppler's
// pdftoppm against the stage.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/raster/RFill.h"
#include "core/sdisplay/testing/EditTextTesting.h"
#include "core/sdisplay/testing/MovieOnCanvas.h"
#include "core/sdisplay/testing/PrivateFontconfigEnvironment.h"
#include "core/sdoactions/testing/CorePlayerHooksEnvironment.h"
#include "core/sobject/SBitmap.h"
#include "core/splay/DwzTags.h"
#include "platform/osx/device/MacTextDevice.h"
#include "platformplayer/player/PlatformPlayerBase.h"
#include "platformplayer/print/MacPrint.h"
#include "platformplayer/print/testing/PrintedPage.h"
#include "testpeers/tempdirectory.h"

namespace {

namespace fs = std::filesystem;

// Hosts that accept both panels with the given range; the operation prints nothing.
struct AcceptingHost {
    AcceptingHost(int32_t first, int32_t last) {
        MacPrint::s_host.runPageLayout = [](NSPrintInfo&) { return true; };
        MacPrint::s_host.runPrintPanel = [first, last](NSPrintInfo& info) {
            info.firstPage = first;
            info.lastPage = last;
            return true;
        };
        MacPrint::s_host.runOperation = [](ZV_PlayerPrintView&, const NSPrintInfo&) { return true; };
    }
    ~AcceptingHost() {
        MacPrint::s_host = {};
        MacPrint::SharedPrintInfo() = NSPrintInfo{};
    }
};

// Accepts both panels for page 1 and keeps the printed document in `folder` as "printed.pdf".
struct PdfCapture : AcceptingHost {
    explicit PdfCapture(const fs::path& folder) : AcceptingHost(1, 1), printed(folder / "printed.pdf") {
        MacPrint::s_host.runOperation = [this](ZV_PlayerPrintView& view, const NSPrintInfo&) {
            fs::copy_file(view.document(), printed);
            return true;
        };
    }
    const fs::path printed;
};

TEST(MacPrint, PaperAndPrintableSizesAreCountedIn360DotUnits) {
    struct Case {
        double paperWidth, paperHeight, imageableWidth, imageableHeight;
        int32_t pageWidth, pageHeight, printWidth, printHeight;
    };
    const Case cases[] = {
        {612, 792, 612, 792, 3060, 3960, 3060, 3960},              // US Letter to its edges
        {595.28, 841.89, 559.28, 805.89, 2976, 4209, 2796, 4029},  // A4 with 18-point margins
        {612, 792, 0.05, 0.15, 3060, 3960, 0, 1},                  // rounded to the nearest dot
    };
    AcceptingHost host(1, 1);
    for (const Case& c : cases) {
        auto job = std::make_shared<MacPrintJob>();
        job->BeginJob();
        job->printInfo.paperWidth = c.paperWidth;
        job->printInfo.paperHeight = c.paperHeight;
        job->printInfo.imageableWidth = c.imageableWidth;
        job->printInfo.imageableHeight = c.imageableHeight;
        job->printInfo.leftMargin = 20;
        MacPdfPrinter printer(job);
        EXPECT_EQ(printer.pageWidth, c.pageWidth) << c.paperWidth;
        EXPECT_EQ(printer.pageHeight, c.pageHeight) << c.paperHeight;
        EXPECT_EQ(printer.PageWidth(), static_cast<uint32_t>(c.printWidth)) << c.imageableWidth;
        EXPECT_EQ(printer.PageHeight(), static_cast<uint32_t>(c.printHeight)) << c.imageableHeight;
        EXPECT_EQ(printer.ResolutionX(), 360);
        EXPECT_EQ(job->printInfo.leftMargin, 0);
        SRECT page;
        ASSERT_TRUE(printer.BeginPage(&page));
        EXPECT_EQ(page.xmax, c.printWidth);
        EXPECT_EQ(page.ymax, c.printHeight);
        printer.EndPage();
        EXPECT_TRUE(fs::exists(printer.TemporaryPath()));
    }
}

TEST(MacPrint, TheChosenRangeIsClampedIntoTheAllowedPages) {
    struct Case {
        int32_t first, last, minPage, maxPage, from, to;
    };
    const Case cases[] = {
        {0, 99, 1, 5, 1, 5},
        {2, 3, 1, 5, 2, 3},
        {7, 9, 1, 5, 5, 5},
        {1, 2147483647, 3, 3, 3, 3},  // "all pages" of a single-page job
    };
    for (const Case& c : cases) {
        AcceptingHost host(c.first, c.last);
        MacPrint print(nullptr);
        PlatformPrintInfo info;
        info.minPage = c.minPage;
        info.maxPage = c.maxPage;
        ASSERT_TRUE(print.RunPrintDialog(&info));
        EXPECT_EQ(info.fromPage, c.from) << c.first << ".." << c.last;
        EXPECT_EQ(info.toPage, c.to) << c.first << ".." << c.last;
        std::unique_ptr<PrintJob> job(print.CreateJob(&info));
        EXPECT_NE(job, nullptr);
    }
}

// A script's job still open when the player asks for another keeps its own print info and view.
TEST(MacPrint, AnOpenJobOutlivesTheNextDialog) {
    AcceptingHost host(1, 1);
    int32_t operations = 0;
    MacPrint::s_host.runOperation = [&](ZV_PlayerPrintView& view, const NSPrintInfo&) {
        int32_t first = 0, pages = 0;
        EXPECT_TRUE(view.knowsPageRange(&first, &pages));
        EXPECT_EQ(pages, 1);
        return ++operations > 0;
    };
    MacPrint print(nullptr);
    PlatformPrintInfo info;
    ASSERT_TRUE(print.RunPrintDialog(&info));
    std::unique_ptr<PrintJob> open(print.CreateJob(&info));
    PlatformPrintInfo next;
    ASSERT_TRUE(print.RunPrintDialog(&next));
    SRECT page;
    ASSERT_TRUE(open->BeginPage(&page));
    open->EndPage();
    open->EndDocument();
    EXPECT_EQ(operations, 1);
}

// Cancelling either panel, or having no panels at all, ends the job: no operation stays current
// and no printer is made. The page layout panel's choice stays for the next job.
TEST(MacPrint, CancelledPanelsEndTheJob) {
    enum Cancel { kNoHost, kLayout, kPanel };
    for (Cancel cancel : {kNoHost, kLayout, kPanel}) {
        AcceptingHost host(1, 1);
        int32_t panels = 0;
        if (cancel == kNoHost) MacPrint::s_host = {};
        if (cancel == kLayout) MacPrint::s_host.runPageLayout = [](NSPrintInfo&) { return false; };
        if (cancel == kPanel) {
            MacPrint::s_host.runPageLayout = [](NSPrintInfo& info) {
                info.paperWidth = 595;
                return true;
            };
            MacPrint::s_host.runPrintPanel = [&panels](NSPrintInfo& info) {
                ++panels;
                EXPECT_EQ(info.paperWidth, 595);
                EXPECT_NE(CurrentPrintOperation(), nullptr);
                return false;
            };
        }
        MacPrint print(nullptr);
        PlatformPrintInfo info;
        EXPECT_FALSE(print.RunPrintDialog(&info)) << cancel;
        EXPECT_EQ(CurrentPrintOperation(), nullptr) << cancel;
        EXPECT_EQ(print.CreateJob(&info), nullptr) << cancel;
        EXPECT_EQ(panels, cancel == kPanel ? 1 : 0);
        EXPECT_EQ(MacPrint::SharedPrintInfo().paperWidth, cancel == kPanel ? 595 : 612) << cancel;
    }
}

// The player shut down from within the print panel's loop: the call ends at once with false.
TEST(MacPrint, APlayerShutDownWhileThePanelIsOpenEndsTheCall) {
    TestCollector collector;
    PlatformPlayerBase player(nullptr, collector.gc(), nullptr);
    AcceptingHost host(1, 1);
    int32_t operations = 0;
    MacPrint::s_host.runPrintPanel = [&](NSPrintInfo&) {
        player.Shutdown();
        return true;
    };
    MacPrint::s_host.runOperation = [&](ZV_PlayerPrintView&, const NSPrintInfo&) { return ++operations > 0; };
    MacPrint print(&player);
    PlatformPrintInfo info;
    EXPECT_FALSE(print.RunPrintDialog(&info));
    EXPECT_EQ(print.CreateJob(&info), nullptr);
    EXPECT_EQ(operations, 0);
}

// A band prints its premultiplied pixels over the page: where it is not painted (an object's band
// starts clear) the paper stays white, or the page keeps its background; black text in it stays
// black and half-covered pixels blend with what is beneath.
TEST(MacPrint, ABandLeavesThePageWhereItIsNotPainted) {
    for (const uint32_t background : {0xFFFFFFu, 0x0000FFu}) {
        SCOPED_TRACE(testing::Message() << std::hex << "page background " << background);
        quenth::testpeers::TempDirectory folder("macprintband");
        const PdfCapture capture(folder.Path());
        const fs::path& printed = capture.printed;
        auto job = std::make_shared<MacPrintJob>();
        ASSERT_TRUE(job->BeginJob());
        {
            MacPdfPrinter printer(job);
            SRECT page;
            ASSERT_TRUE(printer.BeginPage(&page));
            if (background != 0xFFFFFFu) printer.FillPageBackground(background);
            // Four columns of 16 pixels: unpainted, black, half-covered red, opaque green; over
            // the page's top 360 dots.
            const uint32_t columns[4] = {0x00000000, 0xFF000000, 0x80800000, 0xFF00FF00};
            constexpr int32_t kW = 64, kH = 16;
            std::vector<uint32_t> band(kW * kH);
            for (size_t i = 0; i < band.size(); ++i) band[i] = columns[(i % kW) / 16];
            printer.PrintBitmapBand(band.data(), kW, kH, SRECT{0, 1440, 0, 360});
            printer.EndPage();
            printer.EndDocument();
        }
        printedpage::Ppm page;
        ASSERT_TRUE(printedpage::RenderFirstPage(printed, folder.Path(), &page));
        const auto at = [&](int32_t x, int32_t y) { return printedpage::At(page, x, y); };
        EXPECT_EQ(at(36, 36), background);
        EXPECT_EQ(at(108, 36), 0x000000u);
        // Half red over what is beneath: 0x80 plus half of each channel beneath.
        const uint32_t half = at(180, 36);
        for (const int shift : {16, 8, 0}) {
            const int beneath = static_cast<int>((background >> shift) & 0xFF);
            const int expected = (shift == 16 ? 0x80 : 0) + beneath * 127 / 255;
            EXPECT_NEAR(static_cast<int>((half >> shift) & 0xFF), expected, 3) << std::hex << half;
        }
        EXPECT_EQ(at(252, 36), 0x00FF00u);
        EXPECT_EQ(at(300, 300), background);
    }
}

// Only bitmap fills of indexed bitmaps with pixels and wholly opaque or clear colours print as a
// masked bitmap.
TEST(MacPrint, AMaskBitmapFillIsAnIndexedBitmapOfOpaqueAndClearColours) {
    AcceptingHost host(1, 1);
    auto job = std::make_shared<MacPrintJob>();
    ASSERT_TRUE(job->BeginJob());
    MacPdfPrinter printer(job);
    printer.SetPrintOptions(CorePlayer::kPrintAll);
    struct Case {
        uint32_t format;
        std::vector<uint32_t> colors;
        bool mask;
    };
    const Case cases[] = {
        {SBitmap::kFormat8BitIndexed, {0xFF102030, 0x00000000, 0xFFFFFFFF}, true},
        {SBitmap::kFormat1Bit, {0xFF000000, 0x00FFFFFF}, true},
        {SBitmap::kFormat8BitIndexed, {0xFF102030, 0x80102030}, false},  // a half-clear colour
        {SBitmap::kFormat32Bit, {}, false},
    };
    for (const Case& c : cases) {
        SBitmap bitmap;
        ASSERT_TRUE(bitmap.AllocBits(c.format, 4, 4));
        if (!c.colors.empty())
            ASSERT_TRUE(bitmap.SetColorTable(c.colors.data(), static_cast<int32_t>(c.colors.size())));
        RFill fill;
        fill.SetBitmap(&bitmap, true, false);
        EXPECT_EQ(printer.IsMaskBitmapFill(&fill), c.mask) << "format " << c.format;
    }
    RFill solid;
    solid.SetColor(1, 2, 3, 255);
    EXPECT_FALSE(printer.IsMaskBitmapFill(&solid));
    EXPECT_FALSE(printer.IsMaskBitmapFill(nullptr));
}

// A masked bitmap prints where its print mask's bits show the black entry and leaves the page as
// it is elsewhere, whatever the band's own alpha: its pixels show their own colours, or the solid
// colour given.
TEST(MacPrint, AMaskedBitmapPrintsOnlyWhereItsMaskIsSet) {
    quenth::testpeers::TempDirectory folder("macprintmask");
    const PdfCapture capture(folder.Path());
    const fs::path& printed = capture.printed;
    auto job = std::make_shared<MacPrintJob>();
    ASSERT_TRUE(job->BeginJob());
    {
        MacPdfPrinter printer(job);
        printer.SetPrintOptions(CorePlayer::kPrintAll);
        SRECT page;
        ASSERT_TRUE(printer.BeginPage(&page));
        printer.FillPageBackground(0x0000FF);
        // An opaque green band whose mask has its right half set; 40 columns so that the mask's
        // rows span two of cairo's 32-bit words.
        constexpr int32_t kW = 40, kH = 2;
        const std::vector<uint32_t> band(kW * kH, 0xFF00FF00);
        // onBit: the bit value whose colour entry is black (the one that prints).
        const auto makeMask = [&](SBitmap& mask, int32_t onBit) {
            EXPECT_TRUE(mask.AllocBits(SBitmap::kFormat1Bit, kW, kH));
            const uint32_t colors[2] = {onBit == 0 ? 0xFF000000u : 0xFFFFFFFFu, onBit == 1 ? 0xFF000000u : 0xFFFFFFFFu};
            mask.SetColorTable(colors, 2);
            mask.LockBits(false);
            for (int32_t y = 0; y < kH; ++y)
                for (int32_t x = 0; x < kW; ++x) {
                    const bool on = x >= kW / 2;
                    uint8_t& byte = mask.GetBits()[y * mask.GetRowBytes() + x / 8];
                    const auto bit = static_cast<uint8_t>(0x80 >> (x % 8));
                    byte = (on ? onBit == 1 : onBit == 0) ? byte | bit : byte & static_cast<uint8_t>(~bit);
                }
            mask.UnlockBits();
        };
        SBitmap setBits, clearBits;
        makeMask(setBits, 1);
        makeMask(clearBits, 0);
        printer.DrawMaskedBitmap(setBits, band.data(), kW, kH, SRECT{0, 720, 0, 360}, nullptr);
        const uint32_t red = 0xFFFF0000;
        printer.DrawMaskedBitmap(clearBits, band.data(), kW, kH, SRECT{0, 720, 720, 1080}, &red);
        printer.EndPage();
        printer.EndDocument();
    }
    printedpage::Ppm page;
    ASSERT_TRUE(printedpage::RenderFirstPage(printed, folder.Path(), &page));
    const auto at = [&](int32_t x, int32_t y) { return printedpage::At(page, x, y); };
    EXPECT_EQ(at(20, 36), 0x0000FFu) << "the unmasked half keeps the page";
    EXPECT_EQ(at(120, 36), 0x00FF00u);
    EXPECT_EQ(at(20, 180), 0x0000FFu);
    EXPECT_EQ(at(120, 180), 0xFF0000u) << "the solid colour colours the mask";
    EXPECT_EQ(at(300, 300), 0x0000FFu);
}

// A stroked figure from (360, 360) over (1800, 360) to (1800, 1800) dots, then a second one: its
// closing side (the diagonal) shows only when the figure closes at the next MoveTo.
TEST(MacPrint, StrokedFiguresCloseAtMoveToUnlessOpenPathModeKeepsThemOpen) {
    struct Case {
        bool openPathMode;
        int32_t closeFigures;
        bool closed;
    };
    for (const Case& c : {Case{false, 0, true}, Case{true, 0, false}, Case{true, 1, true}}) {
        SCOPED_TRACE(testing::Message() << "open path mode " << c.openPathMode << ", closeFigures " << c.closeFigures);
        quenth::testpeers::TempDirectory folder("macprintstroke");
        const PdfCapture capture(folder.Path());
        const fs::path& printed = capture.printed;
        auto job = std::make_shared<MacPrintJob>();
        ASSERT_TRUE(job->BeginJob());
        {
            MacPdfPrinter printer(job);
            SRECT page;
            ASSERT_TRUE(printer.BeginPage(&page));
            printer.openPathMode = c.openPathMode;
            printer.BeginPath(c.closeFigures);
            printer.MoveTo(360, 360);
            printer.LineTo(1800, 360);
            printer.LineTo(1800, 1800);
            printer.MoveTo(2000, 2000);
            printer.LineTo(2400, 2000);
            printer.StrokePath(36, 0xFF0000FF);
            printer.EndPage();
            printer.EndDocument();
        }
        printedpage::Ppm rendered;
        ASSERT_TRUE(printedpage::RenderFirstPage(printed, folder.Path(), &rendered));
        const auto at = [&](int32_t x, int32_t y) { return printedpage::At(rendered, x, y); };
        // 72 dots per inch: a fifth of the dots, the line 7 px wide.
        EXPECT_EQ(at(216, 72), 0x0000FFu);   // the first side
        EXPECT_EQ(at(360, 216), 0x0000FFu);  // the second side
        EXPECT_EQ(at(440, 400), 0x0000FFu);  // the second figure
        EXPECT_EQ(at(216, 216), c.closed ? 0x0000FFu : 0xFFFFFFu);
        EXPECT_EQ(at(216, 84), 0xFFFFFFu);  // beside the first side: the stroke is as wide as asked
    }
}

// Bitmap pages are asked for by their flag; every other job prints vector pages.
TEST(MacPrint, OnlyTheBitmapFlagTurnsVectorPagesOff) {
    AcceptingHost host(1, 1);
    auto job = std::make_shared<MacPrintJob>();
    ASSERT_TRUE(job->BeginJob());
    MacPdfPrinter printer(job);
    printer.SetPrintOptions(CorePlayer::kPrintAll | CorePlayer::kPrintBitmap);
    EXPECT_FALSE(printer.vectorMode);
    printer.SetPrintOptions(CorePlayer::kPrintAll | CorePlayer::kPrintAreaFrame);
    EXPECT_TRUE(printer.vectorMode);
}

// The platform player prints through its printer: the page goes into the temporary PDF at 360
// dots per inch, which the print view hands to the operation (here a copy of the test's), and the
// temporary file is gone with the printer.
TEST(MacPrint, AMoviesPageReachesThePrintOperationAsTheStageShowsIt) {
    quenth::testpeers::TempDirectory folder("macprint");
    TestCollector collector;
    PlatformPlayerBase player(nullptr, collector.gc(), nullptr);
    ASSERT_EQ(player.printer != nullptr, true);
    ASSERT_TRUE(printedpage::LoadMovie(&player, printedpage::BoxMovie()));
    player.timelineStarted = true;
    AcceptingHost host(1, 1);
    const fs::path printed = folder.Path() / "printed.pdf";
    std::string temporary;
    int32_t pages = 0;
    MacPrint::s_host.runOperation = [&](ZV_PlayerPrintView& view, const NSPrintInfo& info) {
        int32_t first = 0;
        EXPECT_TRUE(view.knowsPageRange(&first, &pages));
        EXPECT_EQ(first, 1);
        double x, y, width, height;
        view.rectForPage(first, &x, &y, &width, &height);
        EXPECT_EQ(width, info.paperWidth);
        EXPECT_EQ(height, info.paperHeight);
        temporary = view.document();
        fs::copy_file(temporary, printed);
        return true;
    };
    player.PrintTimeline(nullptr, CorePlayer::kPrintAll);
    ASSERT_EQ(player.printedPages, 1);
    EXPECT_EQ(pages, 1);
    ASSERT_FALSE(temporary.empty());
    EXPECT_FALSE(fs::exists(temporary));

    printedpage::Ppm page;
    ASSERT_TRUE(printedpage::RenderFirstPage(printed, folder.Path(), &page));
    EXPECT_EQ(page.width, 612);
    EXPECT_EQ(page.height, 792);
    EXPECT_GE(printedpage::PsnrAgainstStage(page, printedpage::Printable{}), 40);
    // Vector pages have the stage's colour over the whole printable area.
    EXPECT_EQ(printedpage::At(page, 300, 700), printedpage::kBackground);
}

// A shape filled by an indexed bitmap of opaque and clear colours prints through the one-bit mask
// of its opaque pixels: the box beneath shows through its clear cells, as on the stage. A 2 x 2
// checker of green and clear, 100 px a cell, over a red box; pdftoppm's points are the page's.
TEST(MacPrint, AShapeFilledByAMaskBitmapLetsThePageShowThroughItsClearPixels) {
    quenth::testpeers::TempDirectory folder("macprintmask");
    TestCollector collector;
    PlatformPlayerBase player(nullptr, collector.gc(), nullptr);
    constexpr uint16_t kUnder = 1, kBitmap = 2, kChecker = 3;
    constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00;
    constexpr int32_t kCell = 100 * 20;  // twips
    DwzWriter movie(8, SRECT{0, 11000, 0, 8000}, 12 << 8);
    movie.SetBackgroundColor(printedpage::kBackground);
    movie.DefineSolidBox(kUnder, 2 * kCell, 2 * kCell, 0xFF000000u | kRed);
    movie.DefineBitsIndexed(kBitmap, 2, 2, {0xFF000000u | kGreen, 0}, {0, 1, 1, 0});
    DwzShapeWriter checker(kTagDefineShape3);
    GeomMatrix cells;
    cells.a = cells.d = kCell << 16;
    checker.SetFill0(checker.AddBitmapFill(kBitmap, cells, true, false));
    checker.MoveTo(0, 0);
    checker.LineTo(2 * kCell, 0);
    checker.LineTo(2 * kCell, 2 * kCell);
    checker.LineTo(0, 2 * kCell);
    checker.LineTo(0, 0);
    movie.DefineShape(kTagDefineShape3, kChecker, SRECT{0, 2 * kCell, 0, 2 * kCell}, checker);
    GeomMatrix at;
    at.a = at.d = 0x10000;
    at.tx = at.ty = kCell;
    movie.PlaceObject2(1, kUnder, &at, nullptr, nullptr);
    movie.PlaceObject2(2, kChecker, &at, nullptr, nullptr);
    movie.ShowFrame();
    ASSERT_TRUE(printedpage::LoadMovie(&player, movie.Finish(false)));
    player.timelineStarted = true;
    const PdfCapture capture(folder.Path());
    const fs::path& printed = capture.printed;
    player.PrintTimeline(nullptr, CorePlayer::kPrintAll);
    ASSERT_EQ(player.printedPages, 1);
    printedpage::Ppm page;
    ASSERT_TRUE(printedpage::RenderFirstPage(printed, folder.Path(), &page));
    // The stage's 550 px span the page's 612 points; each cell's middle.
    constexpr double kScale = 612.0 / 550.0;
    const auto cell = [&](int32_t column, int32_t row) {
        return printedpage::At(page, static_cast<int32_t>((150 + 100 * column) * kScale),
                               static_cast<int32_t>((150 + 100 * row) * kScale));
    };
    // The bitmap's colours come through the renderer's sampling, a step or two off.
    const auto near = [](uint32_t seen, uint32_t expected) {
        for (int32_t shift = 16; shift >= 0; shift -= 8) {
            if (std::abs(static_cast<int32_t>((seen >> shift) & 0xFF) -
                         static_cast<int32_t>((expected >> shift) & 0xFF)) > 4)
                return false;
        }
        return true;
    };
    EXPECT_PRED2(near, cell(0, 0), kGreen);
    EXPECT_EQ(cell(1, 0), kRed);
    EXPECT_EQ(cell(0, 1), kRed);
    EXPECT_PRED2(near, cell(1, 1), kGreen);
    EXPECT_EQ(printedpage::At(page, 40, 40), printedpage::kBackground);
}

const auto* const kFontEnvironment = ::testing::AddGlobalTestEnvironment(new PrivateFontconfigEnvironment);

// A field in a device font prints as text of the PDF, which poppler's pdftotext reads back; the
// field's pixels alone would print nothing it could read.
TEST(MacPrint, AFieldsDeviceTextPrintsAsText) {
    quenth::testpeers::TempDirectory folder("macprinttext");
    // The program's fields: the platform's text device, which can draw into a caller's context.
    struct ProgramFields : DeviceFieldHost {
        RichEdit::DeviceFactory GetDeviceFactory() override { return &MacTextDevice::Make; }
    } fields;
    EditTextObject::Install(&fields);
    TestCollector collector;
    {
        PlatformPlayerBase player(nullptr, collector.gc(), nullptr);
        DwzWriter movie(8, SRECT{0, 11000, 0, 8000}, 12 << 8);
        movie.SetBackgroundColor(0xFFFFFF);
        DwzEditText field;
        field.flags = RichEdit::kReadOnly;
        field.height = 24 * 20;
        field.rgba = 0x202080FFu;
        field.initialText = "Quenth prints words";
        movie.DefineEditText(1, SRECT{0, 6000, 0, 800}, field);
        GeomMatrix at;
        at.a = at.d = 0x10000;
        at.tx = at.ty = 1000;
        movie.PlaceObject2(1, 1, &at, nullptr, nullptr);
        movie.ShowFrame();
        ASSERT_TRUE(printedpage::LoadMovie(&player, movie.Finish(false)));
        player.timelineStarted = true;
        const PdfCapture capture(folder.Path());
        const fs::path& printed = capture.printed;
        player.PrintTimeline(nullptr, CorePlayer::kPrintAll);
        ASSERT_EQ(player.printedPages, 1);
        const std::string command = "/usr/bin/pdftotext " + printed.string() + " -";
        FILE* out = ::popen(command.c_str(), "r");
        ASSERT_NE(out, nullptr);
        std::string text;
        std::array<char, 256> chunk{};
        for (size_t n; (n = std::fread(chunk.data(), 1, chunk.size(), out)) > 0;) text.append(chunk.data(), n);
        EXPECT_EQ(::pclose(out), 0);
        EXPECT_NE(text.find("Quenth prints words"), std::string::npos) << text;
    }
    EditTextObject::Uninstall();
}

}  // namespace
