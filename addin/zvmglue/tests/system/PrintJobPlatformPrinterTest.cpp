// A script movie's PrintJob on the platform player's printer: the page goes through the print
// panels (here the test's host) into the printer's 360-dot PDF and on to the print operation,
// which poppler's pdftoppm reads back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "LegacyEnginePlayer.h"
#include "StageMovieRun.h"
#include "core/CorePlayer/CorePlayer.h"
#include "platformplayer/print/MacPrint.h"
#include "platformplayer/print/testing/PrintedPage.h"
#include "testpeers/tempdirectory.h"
#include "zvmglue/host/PlayerZvmCore.h"

namespace {

using namespace stagemovie;

// The program's player: the legacy engine holds the print job of the script's PrintJob.
CorePlayer* LegacyEngine(zvm::GC* gc, const int32_t* clock) {
    return NewLegacyEnginePlayer(gc, clock, [](const std::string&) {});
}

// A 40 x 20 px sprite: its left half red, its right half blue; one job of one page.
const char* const kPrintingMovie = R"(
package {
import zorvel.display.Sprite;
import zorvel.events.Event;
import zorvel.printing.PrintJob;
public class Printing extends Sprite {
    private var box: Sprite = new Sprite();
    public function Printing() {
        super();
        this.box.graphics.beginFill(0xFF0000);
        this.box.graphics.drawRect(0, 0, 20, 20);
        this.box.graphics.endFill();
        this.box.graphics.beginFill(0x0000FF);
        this.box.graphics.drawRect(20, 0, 20, 20);
        this.box.graphics.endFill();
        this.addChild(this.box);
        this.addEventListener(Event.ENTER_FRAME, this.onEnter);
    }
    private function onEnter(e: Event): void {
        this.removeEventListener(Event.ENTER_FRAME, this.onEnter);
        var job: PrintJob = new PrintJob();
        trace("start", job.start(), job.paperWidth, job.paperHeight, job.pageWidth, job.pageHeight);
        job.addPage(this.box);
        job.send();
        trace("sent");
    }
}
}
)";

// Plays the movie whose document class is `documentClass` until it printed its page, which the
// print operation keeps; the page as pdftoppm reads it back.
struct PrintedMovie {
    MovieRun run;
    int32_t operations = 0;
    printedpage::Ppm page;
    bool rendered = false;
};
PrintedMovie PrintMovie(const char* source, const char* documentClass) {
    PrintedMovie out;
    quenth::testpeers::TempDirectory folder("printjob_platform");
    const std::filesystem::path printed = folder.Path() / "printed.pdf";
    MacPrint::s_host.runPageLayout = [](NSPrintInfo&) { return true; };
    MacPrint::s_host.runPrintPanel = [](NSPrintInfo&) { return true; };
    MacPrint::s_host.runOperation = [&](ZV_PlayerPrintView& view, const NSPrintInfo&) {
        ++out.operations;
        std::filesystem::copy_file(view.document(), printed);
        return true;
    };
    MacPrint print(nullptr);
    out.run = Play(
        DocumentMovie(source, documentClass, 1), 2,
        [&](CorePlayer* player, PlayerZvmCore*, int32_t tick) {
            if (tick == 0) player->printer = &print;
        },
        true, nullptr, {}, LegacyEngine);
    MacPrint::s_host = {};
    out.rendered = out.operations == 1 && printedpage::RenderFirstPage(printed, folder.Path(), &out.page);
    return out;
}

TEST(PrintJobPlatformPrinter, AScriptsPageReachesThePrintOperation) {
    const PrintedMovie printed = PrintMovie(kPrintingMovie, "Printing");
    const MovieRun& run = printed.run;
    EXPECT_EQ(run.uncaught, 0);
    ASSERT_GE(run.lines.size(), 2u);
    EXPECT_EQ(run.lines[0], "start true 612 792 612 792");
    EXPECT_EQ(run.lines[1], "sent");
    ASSERT_EQ(printed.operations, 1);
    ASSERT_TRUE(printed.rendered);
    const printedpage::Ppm& page = printed.page;
    ASSERT_EQ(page.width, 612);
    // The 40 x 20 px sprite across the page's width, 306 points high.
    EXPECT_EQ(printedpage::At(page, 150, 150), 0xFF0000u);
    EXPECT_EQ(printedpage::At(page, 460, 150), 0x0000FFu);
    EXPECT_EQ(printedpage::At(page, 300, 500), 0xFFFFFFu);
}

// A 40 x 20 px sprite with black bars at its ends and nothing painted between them, under a filter
// (so it prints through its pixels): the gap stays paper white (a band printed opaque turned it
// black, hiding black text).
const char* const kBitmapPrintingMovie = R"(
package {
import zorvel.display.Sprite;
import zorvel.events.Event;
import zorvel.filters.ColorMatrixFilter;
import zorvel.printing.PrintJob;
public class BitmapPrinting extends Sprite {
    private var box: Sprite = new Sprite();
    public function BitmapPrinting() {
        super();
        this.box.graphics.beginFill(0x000000);
        this.box.graphics.drawRect(0, 0, 10, 20);
        this.box.graphics.drawRect(30, 0, 10, 20);
        this.box.graphics.endFill();
        this.box.filters = [new ColorMatrixFilter()];
        this.addChild(this.box);
        this.addEventListener(Event.ENTER_FRAME, this.onEnter);
    }
    private function onEnter(e: Event): void {
        this.removeEventListener(Event.ENTER_FRAME, this.onEnter);
        var job: PrintJob = new PrintJob();
        trace("start", job.start());
        job.addPage(this.box);
        job.send();
        trace("sent");
    }
}
}
)";

TEST(PrintJobPlatformPrinter, AFilteredSpritePrintedThroughItsPixelsLeavesItsUnpaintedPartsWhite) {
    const PrintedMovie printed = PrintMovie(kBitmapPrintingMovie, "BitmapPrinting");
    EXPECT_EQ(printed.run.uncaught, 0);
    ASSERT_GE(printed.run.lines.size(), 2u);
    EXPECT_EQ(printed.run.lines[1], "sent");
    ASSERT_TRUE(printed.rendered);
    // Across the page's 612 points: the bars over the first and last quarter, the gap between.
    EXPECT_EQ(printedpage::At(printed.page, 70, 150), 0x000000u);
    // (The soft mask's rounding may leave a channel a step below full.)
    const uint32_t gap = printedpage::At(printed.page, 306, 150);
    for (const int shift : {16, 8, 0}) EXPECT_GE((gap >> shift) & 0xFF, 0xFDu) << std::hex << gap;
    EXPECT_EQ(printedpage::At(printed.page, 540, 150), 0x000000u);
}

}  // namespace
