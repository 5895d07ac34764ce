// The legacy PrintJob on a movie made with the movie writer: the job's life from the constructor
// to send, its page sizes in points, print areas and frames, the one-job rule, and the pages
// cairo writes into a PDF file.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "CollectedRounds.h"
#include "LegacyCode.h"
#include "MoviePlay.h"
#include "core/player/CairoPdfPrinter.h"
#include "core/sdoactions/NativePrintJob.h"
#include "core/sdoactions/testing/CorePlayerHooksEnvironment.h"
#include "core/sobject/testing/ScriptedView.h"
#include "platform/PlayerTrace.h"
#include "platform/testing/TempFolder.h"

namespace {

using namespace legacycode;
using Lines = std::vector<std::string>;

std::vector<uint8_t> TwoFrameMovie() {
    DwzWriter movie(9, SRECT{0, 11000, 0, 8000}, 12 << 8);
    movie.ShowFrame();
    movie.ShowFrame();
    return movie.Finish(false);
}

int32_t PdfPages(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string pdf((std::istreambuf_iterator<char>(in)), {});
    const std::regex page("/Type /Page[^s]");
    return static_cast<int32_t>(std::distance(std::sregex_iterator(pdf.begin(), pdf.end(), page), {}));
}

// A job of a 300 dpi printer with a US Letter page: 2550 by 3300 device units, printable inside
// a quarter-inch margin, landscape; or a dialog the user cancels.
class DotsJob : public PrintJob {
public:
    bool Failed() override { return false; }
    bool BeginPage(SRECT* page) override {
        *page = SRECT{0, 612, 0, 792};
        ++pages;
        return true;
    }
    void EndPage() override {}
    void EndDocument() override { ++ended; }
    int32_t ResolutionX() override { return 300; }
    int32_t ResolutionY() override { return 300; }
    uint32_t PaperWidth() override { return 2550; }
    uint32_t PaperHeight() override { return 3300; }
    uint32_t PageWidth() override { return 2400; }
    uint32_t PageHeight() override { return 3150; }
    int32_t Orientation() override { return kLandscape; }
    void SaveState() override {}
    void RestoreState() override {}
    void ClipToRect(const SRECT&) override {}
    void FillPageBackground(uint32_t) override {}
    static inline int32_t pages = 0;
    static inline int32_t ended = 0;
};

class DotsPrinter : public PlatformPrinter {
public:
    bool RunPrintDialog(PlatformPrintInfo*) override { return confirm; }
    PrintJob* CreateJob(PlatformPrintInfo*) override { return new DotsJob; }
    bool confirm = true;
};

struct TraceLog {
    TraceLog() {
        SetPlayerTraceObserver([this](const char* line) { lines.emplace_back(line); });
    }
    ~TraceLog() { SetPlayerTraceObserver(nullptr); }
    bool Has(const std::string& line) const {
        for (const std::string& l : lines)
            if (l == line) return true;
        return false;
    }
    Lines lines;
};

std::string Area(double xMin, double xMax, double yMin, double yMax) {
    return Var("area", New("Object")) + SetMember("area", "xMin", Num(xMin)) + SetMember("area", "xMax", Num(xMax)) +
           SetMember("area", "yMin", Num(yMin)) + SetMember("area", "yMax", Num(yMax));
}

TEST(PrintJobTest, AJobPrintsItsPagesIntoAPdfAndEnds) {
    TempFolder folder;
    CairoPdfPrinter printer(folder.path());
    MoviePlay play(TwoFrameMovie());
    play.player.printer = &printer;
    TraceLog log;
    EXPECT_EQ(play.Run("", Var("pj", New("PrintJob")) + Trace(Get("pj.paperWidth")) +
                               Trace(CallMethod("pj", "start", {})) + Trace(Get("pj.paperWidth")) +
                               Trace(Get("pj.pageHeight")) + Trace(Get("pj.orientation")) + Area(0, 100.9, 0, 50) +
                               Trace(CallMethod("pj", "addPage", {Str("_level0"), Get("area")})) +
                               Var("opts", New("Object")) + SetMember("opts", "printAsBitmap", Bool(true)) +
                               Trace(CallMethod("pj", "addPage", {Num(0), Str("none"), Get("opts"), Num(2)})) +
                               CallMethod("pj", "send", {}) + "pop\n" + Trace(Get("pj.paperWidth"))),
              (Lines{"0", "true", "612", "792", "portrait", "true", "true", "undefined"}));
    EXPECT_TRUE(log.Has("frameArea in screen pixels is xmin=0, xmax=100, ymin=0, ymax=50\n"));
    EXPECT_TRUE(log.Has("Author has requested printAsBitmap.\n"));
    EXPECT_TRUE(log.Has("Sending as bits.\n"));
    EXPECT_TRUE(log.Has("Sending as vectors.\n"));
    EXPECT_EQ(play.player.printJob, nullptr);
    EXPECT_EQ(PdfPages(printer.LastFile()), 2);
    // The printed timeline is back on the frame it showed.
    EXPECT_EQ(play.movie().CurrentFrame(), 0);
}

TEST(PrintJobTest, SizesAreDeviceUnitsTurnedIntoPoints) {
    DotsPrinter printer;
    MoviePlay play(TwoFrameMovie());
    play.player.printer = &printer;
    EXPECT_EQ(play.Run("", Var("pj", New("PrintJob")) + CallMethod("pj", "start", {}) + "pop\n" +
                               Trace(Get("pj.paperWidth")) + Trace(Get("pj.paperHeight")) + Trace(Get("pj.pageWidth")) +
                               Trace(Get("pj.pageHeight")) + Trace(Get("pj.orientation")) +
                               SetMember("pj", "paperWidth", Num(1)) + Trace(Get("pj.paperWidth"))),
              (Lines{"612", "792", "576", "756", "landscape", "612"}));
}

TEST(PrintJobTest, OneJobAtATimeAndEveryFailureEndsIt) {
    DotsPrinter printer;
    MoviePlay play(TwoFrameMovie());
    play.player.printer = &printer;
    TraceLog log;
    // A second job is refused while the first exists; its members answer false from version 9.
    EXPECT_EQ(play.Run("", Var("a", New("PrintJob")) + Var("b", New("PrintJob")) + Trace(CallMethod("b", "start", {})) +
                               Trace(CallMethod("b", "addPage", {Num(0)})) + Trace(Get("b.paperWidth"))),
              (Lines{"false", "false", "undefined"}));
    EXPECT_TRUE(log.Has("Print job NOT created -- one already exists!\n"));
    // A page before start fails and ends the job, after which a new one may begin.
    EXPECT_EQ(play.Run("", Trace(CallMethod("a", "addPage", {Num(0)})) + Var("c", New("PrintJob")) +
                               Trace(CallMethod("c", "start", {})) +
                               Trace(CallMethod("c", "addPage", {Str("nowhere")})) +
                               Trace(CallMethod("c", "start", {}))),
              (Lines{"false", "true", "false", "false"}));
    EXPECT_EQ(play.player.printJob, nullptr);
    // A cancelled dialog leaves no job either.
    printer.confirm = false;
    EXPECT_EQ(play.Run("", Var("d", New("PrintJob")) + Trace(CallMethod("d", "start", {}))), Lines{"false"});
    EXPECT_EQ(play.player.printJob, nullptr);
    // Completing twice finds nothing the second time.
    PrintJobComplete(&play.player, false);
    EXPECT_EQ(play.player.printJob, nullptr);
}

TEST(PrintJobTest, AnUnsentJobEndsWithThePlayer) {
    DotsPrinter printer;
    const int32_t endedBefore = DotsJob::ended;
    {
        MoviePlay play(TwoFrameMovie());
        play.player.printer = &printer;
        EXPECT_EQ(play.Run("", Var("pj", New("PrintJob")) + Trace(CallMethod("pj", "start", {}))), Lines{"true"});
        ASSERT_NE(play.player.printJob, nullptr);
    }
    EXPECT_EQ(DotsJob::ended, endedBefore + 1);
}

// A player that records the print contexts handed to it when jobs end.
class FinishingPlayer : public ActionPlayer {
public:
    void PrintFinished(PlatformPrintInfo* context) override { finished.push_back(context); }
    std::vector<PlatformPrintInfo*> finished;
};

// A sent job hands its print context to the player once and ends on the frame it started on; a
// job that never started has no context to hand over.
TEST(PrintJobTest, AnEndedJobHandsItsPrintContextToThePlayer) {
    DotsPrinter printer;
    MoviePlayOf<FinishingPlayer> play(TwoFrameMovie());
    play.player.printer = &printer;
    ScriptedViewOf<> shown(&play.player, play.player.GetDisplayList());
    play.player.SetView(&shown.view);
    EXPECT_EQ(play.Run("", Var("pj", New("PrintJob")) + Trace(CallMethod("pj", "start", {})) +
                               Trace(CallMethod("pj", "addPage", {Num(0)}))),
              (Lines{"true", "true"}));
    // The page rebuilt the view's buffer.
    EXPECT_GT(shown.client.bufferUpdates, 0);
    EXPECT_EQ(play.Run("", CallMethod("pj", "send", {}) + "pop\n"), Lines{});
    play.player.SetView(nullptr);
    ASSERT_EQ(play.player.finished.size(), 1u);
    EXPECT_NE(play.player.finished[0], nullptr);
    EXPECT_EQ(play.movie().CurrentFrame(), 0);
    EXPECT_EQ(play.Run("", Var("never", New("PrintJob")) + CallMethod("never", "send", {}) + "pop\n"), Lines{});
    EXPECT_EQ(play.player.finished.size(), 1u);
}

// The printed clip may go between addPage and send: the job ends without going back to its frame.
TEST(PrintJobTest, APrintedClipRemovedBeforeSendIsNotTouched) {
    DotsPrinter printer;
    MoviePlayOf<FinishingPlayer> play(TwoFrameMovie());
    play.player.printer = &printer;
    const int32_t endedBefore = DotsJob::ended;
    EXPECT_EQ(play.Run("", CallMethod("_root", "createEmptyMovieClip", {Str("c"), Num(1)}) + "pop\n" +
                               Var("pj", New("PrintJob")) + Trace(CallMethod("pj", "start", {})) +
                               Trace(CallMethod("pj", "addPage", {Str("_root.c")})) +
                               CallMethod("c", "removeMovieClip", {}) + "pop\n" + CallMethod("pj", "send", {}) +
                               "pop\n"),
              (Lines{"true", "true"}));
    EXPECT_EQ(DotsJob::ended, endedBefore + 1);
    EXPECT_EQ(play.player.printJob, nullptr);
    ASSERT_EQ(play.player.finished.size(), 1u);
}

// A job adds a page each round, and each round a second job is refused; the areas, options and
// refused objects go while the job's pages all print.
TEST(PrintJobTest, WhatPagesAreGivenAndRefusedJobsAreCollected) {
    constexpr int kRounds = 1000;
    DotsPrinter printer;
    MoviePlay play(TwoFrameMovie());
    play.player.printer = &printer;
    EXPECT_EQ(play.Run("", Var("pj", New("PrintJob")) + Trace(CallMethod("pj", "start", {}))), Lines{"true"});
    const int32_t pagesBefore = DotsJob::pages;
    const std::string round = Area(0, 100, 0, 50) + Var("opts", New("Object")) +
                              SetMember("opts", "printAsBitmap", Bool(false)) +
                              CallMethod("pj", "addPage", {Num(0), Get("area"), Get("opts"), Num(1)}) + "pop\n" +
                              Var("refused", New("PrintJob")) + CallMethod("refused", "addPage", {Num(0)}) + "pop\n" +
                              Get("pj.paperWidth") + "pop\n";
    const size_t grown =
        ObjectsKeptBy(play.in().Heap(), [&] { EXPECT_EQ(play.Run("", Rounds(round, kRounds)), Lines{}); });
    // Kept for good, each round would leave four objects.
    EXPECT_LT(grown, static_cast<size_t>(kRounds / 2));
    EXPECT_EQ(DotsJob::pages, pagesBefore + kRounds);
    const int32_t endedBefore = DotsJob::ended;
    EXPECT_EQ(play.Run("", CallMethod("pj", "send", {}) + "pop\n"), Lines{});
    EXPECT_EQ(DotsJob::ended, endedBefore + 1);
    EXPECT_EQ(play.player.printJob, nullptr);
}

// A player whose millisecond clock the test sets.
class ClockPlayer : public ActionPlayer {
public:
    int32_t GetTime() override { return now; }
    int32_t now = 1000;
};

TEST(PrintJobTest, ABridgedJobLeftStartedIsEndedByTheIdleStep) {
    DotsPrinter printer;
    MoviePlayOf<ClockPlayer> play(TwoFrameMovie());
    ClockPlayer& player = play.player;
    player.printer = &printer;
    TraceLog log;
    EXPECT_FALSE(MarkPrintJobBridged(&player));
    // The legacy engine's own jobs are never ended by the idle step.
    EXPECT_EQ(play.Run("", Var("own", New("PrintJob")) + Trace(CallMethod("own", "start", {}))), Lines{"true"});
    player.now += 60000;
    player.ServiceIdleClients();
    ASSERT_NE(player.printJob, nullptr);
    PrintJobComplete(&player, false);

    play.Run("", Var("pj", New("PrintJob")));
    ASSERT_TRUE(MarkPrintJobBridged(&player));
    EXPECT_EQ(player.idleClients.Count(), 1u);
    // Not started yet: left alone however long it waits.
    player.now += 60000;
    player.ServiceIdleClients();
    ASSERT_NE(player.printJob, nullptr);
    const int32_t endedBefore = DotsJob::ended;
    // Each page restarts the wait; a print in progress holds it.
    EXPECT_EQ(play.Run("", Trace(CallMethod("pj", "start", {}))), Lines{"true"});
    player.now += 14999;
    player.ServiceIdleClients();
    EXPECT_EQ(play.Run("", Trace(CallMethod("pj", "addPage", {Num(0)}))), Lines{"true"});
    player.now += 14999;
    player.ServiceIdleClients();
    ASSERT_NE(player.printJob, nullptr);
    player.now += 1;
    player.printing = true;
    player.ServiceIdleClients();
    ASSERT_NE(player.printJob, nullptr);
    EXPECT_FALSE(log.Has("Cleanup unfinished AS3 PrintJob\n"));
    player.printing = false;
    player.ServiceIdleClients();
    EXPECT_EQ(player.printJob, nullptr);
    EXPECT_TRUE(log.Has("Cleanup unfinished AS3 PrintJob\n"));
    EXPECT_EQ(DotsJob::ended, endedBefore + 1);
    EXPECT_EQ(player.idleClients.Count(), 0u);
    EXPECT_EQ(play.Run("", Trace(Get("pj.paperWidth"))), Lines{"undefined"});
}

}  // namespace
