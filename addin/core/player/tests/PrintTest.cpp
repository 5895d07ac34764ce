// Printing frames as pages: "#p" frames, page ranges and selections, print areas, and the pages
// written as PDF through cairo into the test's folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include "PlayerFixture.h"
#include "core/Security/SecurityContext.h"
#include "core/URLRequest.h"
#include "core/player/CairoPdfPrinter.h"
#include "core/player/PrintPathBuilder.h"
#include "core/sobject/DisplayList.h"

namespace {

// frames frames, the ones in pageFrames labelled "#p".
std::vector<uint8_t> LabelledMovie(int32_t frames, const std::vector<int32_t>& pageFrames) {
    DwzWriter movie(8, SRECT{0, 11000, 0, 8000}, 12 << 8);
    movie.SetBackgroundColor(0x336699);
    for (int32_t i = 0; i < frames; ++i) {
        if (std::find(pageFrames.begin(), pageFrames.end(), i) != pageFrames.end()) movie.FrameLabel("#p");
        movie.ShowFrame();
    }
    return movie.Finish(false);
}

// A printer whose dialog can choose "selection", writing into the test's folder.
class TestPrinter : public CairoPdfPrinter {
public:
    using CairoPdfPrinter::CairoPdfPrinter;
    bool RunPrintDialog(PlatformPrintInfo* info) override {
        if (selection) info->printSelection = true;
        seen = *info;
        ++dialogs;
        if (info->timeline != nullptr && info->timeline->GetDisplayList() != nullptr)
            targetWhilePrinting = info->timeline->GetDisplayList()->printTarget;
        return accept;
    }
    bool selection = false;
    bool accept = true;
    PlatformPrintInfo seen;
    int32_t dialogs = 0;
    std::string targetWhilePrinting;
};

int32_t PdfPages(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string pdf((std::istreambuf_iterator<char>(in)), {});
    const std::regex page("/Type /Page[^s]");
    return static_cast<int32_t>(std::distance(std::sregex_iterator(pdf.begin(), pdf.end(), page), {}));
}

class PrintTest : public PlayerTest {
protected:
    void SetUp() override {
        PlayerTest::SetUp();
        folder = FreshTestFolder(PLAYER_TEST_OUTPUT);
        printer = std::make_unique<TestPrinter>(folder.string());
    }
    std::filesystem::path folder;
    std::unique_ptr<TestPrinter> printer;
};

TEST_F(PrintTest, EveryFrameWithoutPageLabels) {
    ClockPlayer player(gc());
    LoadAndStart(&player, LabelledMovie(4, {}));
    player.printer = printer.get();
    player.PrintTimeline(nullptr, CorePlayer::kPrintAll);
    EXPECT_EQ(printer->seen.fromPage, 1);
    EXPECT_EQ(printer->seen.toPage, 4);
    EXPECT_EQ(player.printedPages, 4);
    EXPECT_EQ(PdfPages(printer->LastFile()), 4);
    EXPECT_FALSE(player.printing);
    EXPECT_FALSE(player.modal);
}

TEST_F(PrintTest, PageLabelsAndSelections) {
    struct Case {
        int32_t current;
        bool selection;
        int32_t pages;
    };
    const Case cases[] = {{7, true, 1}, {12, true, 1}, {0, false, 3}};
    for (const Case& c : cases) {
        ClockPlayer player(gc());
        LoadAndStart(&player, LabelledMovie(14, {0, 5, 10}));
        player.printer = printer.get();
        printer->selection = c.selection;
        player.RootMovie()->GotoFrame(c.current);
        player.PrintTimeline(player.RootMovie(), 0);
        EXPECT_EQ(printer->seen.printFrames, 3);
        EXPECT_EQ(player.printedPages, c.pages) << c.current;
        EXPECT_EQ(PdfPages(printer->LastFile()), c.pages) << c.current;
        EXPECT_EQ(player.RootMovie()->CurrentFrame(), c.current);  // back where it was
    }
}

TEST_F(PrintTest, CurrentFrameOnlyAndARefusedDialog) {
    ClockPlayer player(gc());
    LoadAndStart(&player, LabelledMovie(6, {}));
    player.printer = printer.get();
    player.RootMovie()->GotoFrame(2);
    player.PrintTimeline(nullptr, CorePlayer::kPrintCurrent);
    EXPECT_EQ(printer->seen.fromPage, 3);
    EXPECT_EQ(printer->seen.toPage, 3);
    EXPECT_TRUE(printer->seen.noPageNumbers);
    EXPECT_EQ(player.printedPages, 1);
    printer->accept = false;
    player.PrintTimeline(nullptr, CorePlayer::kPrintAll);
    EXPECT_EQ(player.printedPages, 1);
}

TEST(PrintTilesTest, BandsSplitRowsThenColumns) {
    struct Case {
        int64_t width, height;
        int32_t maxSide;
        int32_t columns, rows;
    };
    const Case cases[] = {
        {1000, 1000, 8192, 1, 1}, {500, 1000, 600, 1, 2},     {1000, 1000, 600, 2, 2},    {1000, 1000, 501, 2, 2},
        {1000, 1500, 501, 2, 3},  {9000, 9000, 100000, 2, 2}, {100000, 100000, 10, 7, 8},
    };
    for (const Case& c : cases) {
        int32_t columns = 0, rows = 0;
        CorePlayer::ChooseBitmapTiles(c.width, c.height, c.maxSide, &columns, &rows);
        EXPECT_EQ(columns, c.columns) << c.width << "x" << c.height << " " << c.maxSide;
        EXPECT_EQ(rows, c.rows) << c.width << "x" << c.height << " " << c.maxSide;
    }
}

// A job that writes down the path operations it is given.
class PathRecorder : public PrintJob {
public:
    bool Failed() override { return false; }
    bool BeginPage(SRECT*) override { return true; }
    void EndPage() override {}
    void EndDocument() override {}
    void SaveState() override {}
    void RestoreState() override {}
    void ClipToRect(const SRECT&) override {}
    void FillPageBackground(uint32_t) override {}
    void BeginPath() override { ops += "begin;"; }
    void MoveTo(double x, double y) override { ops += "M" + Point(x, y); }
    void LineTo(double x, double y) override { ops += "L" + Point(x, y); }
    void CurveTo(double cx, double cy, double x, double y) override { ops += "Q" + Point(cx, cy) + Point(x, y); }
    void ClosePath() override { ops += "Z;"; }
    void FillPath(uint32_t argb) override { ops += "fill " + std::to_string(argb >> 24) + ";"; }
    void ClipPath() override { ops += "clip;"; }
    static std::string Point(double x, double y) {
        return std::to_string(static_cast<int>(x)) + "," + std::to_string(static_cast<int>(y)) + " ";
    }
    std::string ops;
};

// Edges come in any order and either way round; each fill's figures are chained from them with the
// fill kept on one side, lowest fill first, and a mask's figures all go into one clip.
TEST(PrintPathBuilderTest, EdgesChainIntoClosedFiguresPerFill) {
    struct Case {
        const char* name;
        bool clipping;
        std::string ops;
    };
    // Fill 2 is a square 0..10 whose edges are given out of order, one with the fill on its other
    // side; fill 1 a curved wedge beside it sharing the edge x = 10; a colourless fill 3 is left out.
    PrintPathBuilder builder;
    const auto edge = [&](SPOINT a, SPOINT b, int32_t f0, int32_t f1) { builder.AddEdge(a, a, b, false, f0, f1); };
    edge({10, 10}, {0, 10}, 2, 0);
    edge({0, 0}, {10, 0}, 2, 0);
    edge({10, 10}, {10, 0}, 1, 2);  // fill 2 on its second side: used reversed
    edge({0, 10}, {0, 0}, 2, 0);
    builder.AddEdge({10, 0}, {20, 5}, {10, 10}, true, 1, 0);
    edge({30, 0}, {40, 0}, 3, 0);
    edge({5, 5}, {6, 6}, 2, 2);  // the same fill on both sides: no edge at all
    builder.SetFillColor(1, 0x80FF0000);
    builder.SetFillColor(2, 0xFF00FF00);
    const Case cases[] = {
        {"fill", false, "begin;M10,10 L10,0 Q20,5 10,10 Z;fill 128;begin;M10,10 L0,10 L0,0 L10,0 L10,10 Z;fill 255;"},
        {"clip", true, "begin;M10,10 L10,0 Q20,5 10,10 Z;M10,10 L0,10 L0,0 L10,0 L10,10 Z;M30,0 L40,0 Z;clip;"},
    };
    for (const Case& c : cases) {
        PathRecorder job;
        builder.Emit(
            &job,
            [](const SPOINT& in, double* x, double* y) {
                *x = in.x;
                *y = in.y;
            },
            c.clipping);
        EXPECT_EQ(job.ops, c.ops) << c.name;
    }
}

// Legacy content's print pseudo-URLs go through the request queue to the printer, never to the
// network; the area suffixes are read whole and without regard to case, and a named target is
// held in the display list's print-target slot only while it prints.
TEST_F(PrintTest, PrintURLsFromTheRequestQueue) {
    struct Case {
        const char* url;
        const char* target;
        bool prints;
        const char* targetWhilePrinting;
    };
    const Case cases[] = {
        {"print:", "/", true, ""},
        {"PRINT:#BFRAME", "_root.pages", true, ""},
        {"PrintAsBitmap:#bmax", "/", true, ""},
        {"printasbitmap:", "_root.pages", true, "_root.pages"},
        {"print:#bframes", "pages", true, "pages"},
        {"printer:", "/", false, ""},
        {"http://example.test/print:", "/", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        ClockPlayer player(gc());
        LoadAndStart(&player, LabelledMovie(2, {}));
        player.printer = printer.get();
        printer->dialogs = 0;
        printer->targetWhilePrinting.clear();
        SecurityContext context;
        auto* request = new URLRequest;
        request->url = c.url;
        request->hasTarget = true;
        request->target = c.target;
        request->requestorContext = &context;
        ASSERT_TRUE(player.QueueURLRequest(request));
        player.DoURLRequests(0);
        EXPECT_EQ(printer->dialogs, c.prints ? 1 : 0);
        const bool fetched =
            std::find(player.events.begin(), player.events.end(), std::string("get ") + c.url) != player.events.end();
        EXPECT_EQ(fetched, !c.prints);
        if (c.prints) {
            EXPECT_EQ(printer->targetWhilePrinting, c.targetWhilePrinting);
            EXPECT_EQ(player.printedPages, 2);
        }
        EXPECT_TRUE(player.displayList->printTarget.empty());
        EXPECT_FALSE(player.printing);
    }
}

}  // namespace
