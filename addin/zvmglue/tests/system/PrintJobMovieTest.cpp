// A script movie prints its sprites on the player's printer through the print job of the legacy
// engine the program's player runs: a PDF made by cairo, read back by poppler's pdftoppm. One job
// a player at a time; a refused page ends the job.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "LegacyEnginePlayer.h"
#include "StageMovieRun.h"
#include "core/CorePlayer/CorePlayer.h"
#include "core/mcbmpcache/BitmapDrawing.h"
#include "core/player/CairoPdfPrinter.h"
#include "core/player/PlatformPrinter.h"
#include "platform/PlatformClock.h"
#include "testpeers/tempdirectory.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/system/PrintJobClassGlue.h"

namespace {

using namespace stagemovie;

// The program's player: the legacy engine holds the print job of the script's PrintJob.
CorePlayer* LegacyEngine(zvm::GC* gc, const int32_t* clock) {
    return NewLegacyEnginePlayer(gc, clock, [](const std::string&) {});
}

// A 40 x 20 px sprite at (5, 5): its left half red, its right half blue.
const char* const kPrintingMovie = R"(
package {
import zorvel.display.Sprite;
import zorvel.events.Event;
import zorvel.geom.Rectangle;
import zorvel.printing.PrintJob;
import zorvel.printing.PrintJobOptions;
public class Printing extends Sprite {
    private var box: Sprite = new Sprite();
    private var ticks: int = 0;
    private var left: PrintJob = null;
    public function Printing() {
        super();
        this.box.graphics.beginFill(0xFF0000);
        this.box.graphics.drawRect(0, 0, 20, 20);
        this.box.graphics.endFill();
        this.box.graphics.beginFill(0x0000FF);
        this.box.graphics.drawRect(20, 0, 20, 20);
        this.box.graphics.endFill();
        this.box.x = 5;
        this.box.y = 5;
        this.box.visible = false;
        this.addChild(this.box);
        this.addEventListener(Event.ENTER_FRAME, this.onEnter);
    }
    private function attempt(what: String, f: Function): void {
        try {
            f();
            trace(what, "ok");
        } catch (e: Error) {
            trace(what, "refused", e.errorID);
        }
    }
    private function onEnter(e: Event): void {
        if (++this.ticks > 1) {
            this.attempt("new at tick " + this.ticks, function(): void { new PrintJob().send(); });
            return;
        }
        var job: PrintJob = new PrintJob();
        this.attempt("second", function(): void { new PrintJob(); });
        trace("before start", job.paperWidth, job.orientation);
        trace("start", job.start(), job.paperWidth, job.paperHeight, job.pageWidth, job.pageHeight, job.orientation);
        var b: Sprite = this.box;
        this.attempt("whole", function(): void { job.addPage(b); });
        this.attempt("right half", function(): void {
            job.addPage(b, new Rectangle(20, 0, 20, 20), new PrintJobOptions(true));
        });
        job.send();
        var next: PrintJob = new PrintJob();
        this.attempt("unstarted", function(): void { next.addPage(b); });
        // The refusal ended that job: another may begin.
        var last: PrintJob = new PrintJob();
        trace("last", last.start());
        this.attempt("inverted", function(): void { last.addPage(b, new Rectangle(10, 0, -5, 5)); });
        this.attempt("after refusal", function(): void { new PrintJob().send(); });
        // Started, one page, never sent.
        this.left = new PrintJob();
        trace("left", this.left.start());
        this.left.addPage(b);
    }
}
}
)";

struct Ppm {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> bytes;
    uint32_t At(int32_t x, int32_t y) const {
        const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3;
        return (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    }
};

bool ReadPpm(const std::filesystem::path& file, Ppm* out) {
    std::ifstream in(file, std::ios::binary);
    std::string magic;
    int32_t maxValue = 0;
    in >> magic >> out->width >> out->height >> maxValue;
    if (!in || magic != "P6" || maxValue != 255 || out->width <= 0 || out->height <= 0) return false;
    in.get();
    out->bytes.resize(static_cast<size_t>(out->width) * static_cast<size_t>(out->height) * 3);
    in.read(reinterpret_cast<char*>(out->bytes.data()), static_cast<std::streamsize>(out->bytes.size()));
    return static_cast<bool>(in);
}

TEST(PrintJobMovie, SpritesPrintAsVectorAndBitmapPagesThatPopplerReadsBack) {
    quenth::testpeers::TempDirectory folder("printjob_movie");
    CairoPdfPrinter printer(folder.Path().string());
    MovieRun run = Play(
        DocumentMovie(kPrintingMovie, "Printing", 1), 3,
        [&](CorePlayer* player, PlayerZvmCore*, int32_t tick) {
            // Bitmap pages are drawn by the drawing into bitmaps, which the script host installs.
            if (tick == 0) EXPECT_EQ(CorePlayer::s_hooks.drawPrintBand, &DrawPrintBand);
            if (tick == 0) player->printer = &printer;
            // The job left alone for 15 seconds is ended.
            if (tick == 2) AdvanceClock(player, PrintJobObject::kUnsentJobMs);
        },
        true, nullptr, {}, LegacyEngine);
    EXPECT_EQ(run.uncaught, 0);
    const Lines expected = {
        "second refused 2141",
        // The legacy job answers 0 for each size and the orientation before it starts.
        "before start 0 0",
        // US Letter in points, printable to its edges.
        "start true 612 792 612 792 portrait",
        "whole ok",
        "right half ok",
        "unstarted refused 2057",
        "last true",
        "inverted refused 2057",
        "after refusal ok",
        "left true",
        "-- tick",
        "new at tick 2 refused 2141",
        "-- tick",
        "new at tick 3 ok",
        "-- tick",
    };
    EXPECT_EQ(run.lines, expected);
    // Ending the left job spooled its page.
    EXPECT_TRUE(std::filesystem::exists(folder.Path() / "job-3.pdf"));

    // The first job's file; the last job began a second one, with no page.
    const std::filesystem::path first = folder.Path() / "job-1.pdf";
    ASSERT_TRUE(std::filesystem::exists(first));
    const std::string command = "/usr/bin/pdftoppm -r 72 " + first.string() + " " + (folder.Path() / "page").string();
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    Ppm whole, right;
    ASSERT_TRUE(ReadPpm(folder.Path() / "page-1.ppm", &whole));
    ASSERT_TRUE(ReadPpm(folder.Path() / "page-2.ppm", &right));
    EXPECT_FALSE(std::filesystem::exists(folder.Path() / "page-3.ppm"));
    ASSERT_EQ(whole.width, 612);
    ASSERT_EQ(whole.height, 792);
    // The 40 x 20 px sprite fills the page's width, 306 points high; the hidden sprite prints.
    EXPECT_EQ(whole.At(150, 150), 0xFF0000u);
    EXPECT_EQ(whole.At(460, 150), 0x0000FFu);
    EXPECT_EQ(whole.At(300, 500), 0xFFFFFFu);
    // Only the blue half, as a bitmap over the whole width, 612 points high.
    ASSERT_EQ(right.width, 612);
    EXPECT_EQ(right.At(50, 50), 0x0000FFu);
    EXPECT_EQ(right.At(560, 560), 0x0000FFu);
    EXPECT_EQ(right.At(300, 700), 0xFFFFFFu);
}

}  // namespace

namespace {

const char* const kLeftJobMovie = R"(
package {
import zorvel.display.Sprite;
import zorvel.events.Event;
import zorvel.printing.PrintJob;
public class Leaving extends Sprite {
    private var job: PrintJob = new PrintJob();
    public function Leaving() {
        super();
        this.graphics.beginFill(0x00FF00);
        this.graphics.drawRect(0, 0, 10, 10);
        this.graphics.endFill();
        this.addEventListener(Event.ENTER_FRAME, this.onEnter);
    }
    private function onEnter(e: Event): void {
        this.removeEventListener(Event.ENTER_FRAME, this.onEnter);
        trace("start", this.job.start());
        this.job.addPage(this);
    }
}
}
)";

// A job still open when the movie's player goes is ended with it: its page is spooled, and the
// job object, collected later, touches nothing of the player.
TEST(PrintJobMovie, AJobOpenWhenThePlayerGoesIsSpooled) {
    quenth::testpeers::TempDirectory folder("printjob_left");
    CairoPdfPrinter printer(folder.Path().string());
    MovieRun run = Play(
        DocumentMovie(kLeftJobMovie, "Leaving", 1), 1,
        [&](CorePlayer* player, PlayerZvmCore*, int32_t) { player->printer = &printer; }, true, nullptr, {},
        LegacyEngine);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (Lines{"start true", "-- tick"}));
    const std::filesystem::path file = folder.Path() / "job-1.pdf";
    ASSERT_TRUE(std::filesystem::exists(file));
    const std::string command = "/usr/bin/pdftoppm -r 72 " + file.string() + " " + (folder.Path() / "page").string();
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    Ppm page;
    ASSERT_TRUE(ReadPpm(folder.Path() / "page-1.ppm", &page));
    EXPECT_EQ(page.At(300, 300), 0x00FF00u);
}

}  // namespace

namespace {

// The document clip shows a red 20 x 20 px box on frame 1, a blue 40 x 20 px box on frame 2 and
// stops on frame 1; its pages ask for frames by number.
const char* const kFramesMovie = R"(
package {
import zorvel.display.MovieClip;
import zorvel.events.Event;
import zorvel.geom.Rectangle;
import zorvel.printing.PrintJob;
public class Frames extends MovieClip {
    public function Frames() {
        super();
        this.stop();
        this.addEventListener(Event.ENTER_FRAME, this.onEnter);
    }
    private function onEnter(e: Event): void {
        this.removeEventListener(Event.ENTER_FRAME, this.onEnter);
        var job: PrintJob = new PrintJob();
        trace("start", job.start());
        var area: Rectangle = new Rectangle(0, 0, 40, 20);
        job.addPage(this, area);
        job.addPage(this, area, null, 2);
        job.addPage(this, area, null, 0);
        job.addPage(this, null, null, 2);
        job.addPage(this, area, null, 9);
        job.send();
        trace("shown", this.currentFrame, this.width, this.numChildren, this.getChildAt(0).width);
    }
}
}
)";

std::vector<uint8_t> FramesMovie() {
    DwzWriter writer(12, SRECT{0, kWidth * 20, 0, kHeight * 20}, kRate);
    writer.FileAttributes(kDwzAttrScriptVM);
    writer.SetBackgroundColor(0xFFFFFF);
    writer.DoAbc(0, "main", Compile(kFramesMovie));
    writer.Tag(kTagSymbolClass, SymbolClassBody({{0, "Frames"}}));
    writer.DefineSolidBox(1, 20 * 20, 20 * 20, 0xFFFF0000);
    writer.DefineSolidBox(2, 40 * 20, 20 * 20, 0xFF0000FF);
    writer.PlaceObject2(1, 1, nullptr, nullptr, nullptr);
    writer.ShowFrame();
    writer.RemoveObject2(1);
    writer.PlaceObject2(1, 2, nullptr, nullptr, nullptr);
    writer.ShowFrame();
    return writer.Finish(false);
}

// A clip prints the frame a page names (1-based; 0 is the frame it shows; past the end its last)
// with that frame's bounds, and goes on showing its own frame, whose children script reaches.
TEST(PrintJobMovie, AClipPrintsTheFrameAPageNames) {
    quenth::testpeers::TempDirectory folder("printjob_frames");
    CairoPdfPrinter printer(folder.Path().string());
    MovieRun run = Play(
        FramesMovie(), 1, [&](CorePlayer* player, PlayerZvmCore*, int32_t) { player->printer = &printer; }, true,
        nullptr, {}, LegacyEngine);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (Lines{"start true", "shown 1 20 1 20", "-- tick"}));
    const std::filesystem::path file = folder.Path() / "job-1.pdf";
    ASSERT_TRUE(std::filesystem::exists(file));
    const std::string command = "/usr/bin/pdftoppm -r 72 " + file.string() + " " + (folder.Path() / "page").string();
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::vector<Ppm> pages(5);
    for (size_t i = 0; i < pages.size(); ++i)
        ASSERT_TRUE(ReadPpm(folder.Path() / ("page-" + std::to_string(i + 1) + ".ppm"), &pages[i])) << i;
    // The 40 x 20 px area fills the page's width, 306 points high: red on its left half only, or
    // blue over both halves.
    struct Row {
        size_t page;
        uint32_t left, right;
    };
    const Row rows[] = {{0, 0xFF0000, 0xFFFFFF},
                        {1, 0x0000FF, 0x0000FF},
                        {2, 0xFF0000, 0xFFFFFF},
                        {3, 0x0000FF, 0x0000FF},
                        {4, 0x0000FF, 0x0000FF}};
    for (const Row& row : rows) {
        EXPECT_EQ(pages[row.page].At(150, 150), row.left) << row.page;
        EXPECT_EQ(pages[row.page].At(460, 150), row.right) << row.page;
        EXPECT_EQ(pages[row.page].At(300, 500), 0xFFFFFFu) << row.page;
    }
}

// Two print dialogs in one frame script, each declined after the clock moved on.
const char* const kDeclinedDialogsMovie = R"(
package {
import zorvel.display.Sprite;
import zorvel.events.Event;
import zorvel.printing.PrintJob;
public class Declined extends Sprite {
    public function Declined() {
        super();
        this.addEventListener(Event.ENTER_FRAME, this.onEnter);
    }
    private function onEnter(e: Event): void {
        this.removeEventListener(Event.ENTER_FRAME, this.onEnter);
        trace("first", new PrintJob().start());
        trace("second", new PrintJob().start());
    }
}
}
)";

// A print dialog that reads the script host's deadline as it opens and stays open 20 ms.
class SlowDecliningPrinter : public PlatformPrinter {
public:
    PlayerZvmCore* core = nullptr;
    std::vector<int32_t> deadlines;
    bool RunPrintDialog(PlatformPrintInfo*) override {
        if (core != nullptr) deadlines.push_back(core->deadline());
        const int32_t opened = GetTickMillis();
        while (GetTickMillis() - opened < kOpenMs) {
        }
        return false;
    }
    PrintJob* CreateJob(PlatformPrintInfo*) override { return nullptr; }
    static constexpr int32_t kOpenMs = 20;
};

TEST(PrintJobMovie, TheTimeAPrintDialogIsOpenDoesNotCountTowardTheScriptTimeOut) {
    SlowDecliningPrinter printer;
    MovieRun run = Play(
        DocumentMovie(kDeclinedDialogsMovie, "Declined", 1), 2,
        [&](CorePlayer* player, PlayerZvmCore* core, int32_t tick) {
            if (tick != 0) return;
            player->printer = &printer;
            printer.core = core;
        },
        true, nullptr, {}, LegacyEngine);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (Lines{"first false", "second false", "-- tick", "-- tick"}));
    // One script entry: the first dialog's time moved its deadline on.
    ASSERT_EQ(printer.deadlines.size(), 2u);
    EXPECT_GE(printer.deadlines[1] - printer.deadlines[0], SlowDecliningPrinter::kOpenMs);
}

}  // namespace
