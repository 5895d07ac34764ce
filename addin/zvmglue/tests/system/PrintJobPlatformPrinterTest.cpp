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

TEST(PrintJobPlatformPrinter, AScriptsPageReachesThePrintOperation) {
    quenth::testpeers::TempDirectory folder("printjob_platform");
    const std::filesystem::path printed = folder.Path() / "printed.pdf";
    int32_t operations = 0;
    MacPrint::s_host.runPageLayout = [](NSPrintInfo&) { return true; };
    MacPrint::s_host.runPrintPanel = [](NSPrintInfo&) { return true; };
    MacPrint::s_host.runOperation = [&](ZV_PlayerPrintView& view, const NSPrintInfo&) {
        ++operations;
        std::filesystem::copy_file(view.document(), printed);
        return true;
    };
    MacPrint print(nullptr);
    MovieRun run = Play(
        DocumentMovie(kPrintingMovie, "Printing", 1), 2,
        [&](CorePlayer* player, PlayerZvmCore*, int32_t tick) {
            if (tick == 0) player->printer = &print;
        },
        true, nullptr, {}, LegacyEngine);
    MacPrint::s_host = {};
    EXPECT_EQ(run.uncaught, 0);
    ASSERT_GE(run.lines.size(), 2u);
    EXPECT_EQ(run.lines[0], "start true 612 792 612 792");
    EXPECT_EQ(run.lines[1], "sent");
    ASSERT_EQ(operations, 1);
    printedpage::Ppm page;
    ASSERT_TRUE(printedpage::RenderFirstPage(printed, folder.Path(), &page));
    ASSERT_EQ(page.width, 612);
    // The 40 x 20 px sprite across the page's width, 306 points high.
    EXPECT_EQ(printedpage::At(page, 150, 150), 0xFF0000u);
    EXPECT_EQ(printedpage::At(page, 460, 150), 0x0000FFu);
    EXPECT_EQ(printedpage::At(page, 300, 500), 0xFFFFFFu);
}

}  // namespace
