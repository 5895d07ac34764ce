// Legacy movies' interval timers as the player runs them: a movie written by the movie writer plays
// in a legacy player with its script host, on a clock the test moves frame by frame. The library
// movie's setInterval, setTimeout and clearInterval reach the interval class, the timers fire from
// the player's frame and idle steps, a clip they move is drawn at its new place (beside cairo), and
// timers still running go with their player.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "LegacyPlayerHost.h"
#include "core/IntervalMgr.h"
#include "core/Security/SecurityContext.h"
#include "core/raster/MemoryCanvas.h"
#include "core/sdisplay/DisplayRenderer.h"
#include "core/sdisplay/testing/SceneCompare.h"
#include "core/sdoactions/ActionPlayer.h"
#include "core/sobject/DisplayList.h"
#include "core/splay/ScriptPlayer.h"
#include "dwz/ActionAssembler.h"
#include "dwz/DwzWriter.h"
#include "vm/memory/GC.h"
#include "vm/memory/GCHeap.h"
#include "vm/memory/GCThreadScope.h"
#include "vm/memory/PlayerTelemetry.h"
#include "zvmglue/catalog/ScriptHostInstall.h"

namespace {

constexpr int32_t kWidth = 100;
constexpr int32_t kHeight = 60;
constexpr int32_t kTwips = 20;
constexpr int32_t kFrameMs = 100;  // 10 frames a second
constexpr uint16_t kBoxShape = 1;
constexpr uint16_t kBoxClip = 2;
constexpr int32_t kBoxSize = 20;
constexpr uint32_t kBoxColour = 0xFFCC2200;

using Lines = std::vector<std::string>;

// A legacy player whose clock the test moves.
class LegacyMoviePlayer : public ActionPlayer {
public:
    explicit LegacyMoviePlayer(zvm::GC* gc) : ActionPlayer(nullptr, gc, nullptr) {}
    int32_t GetTime() override { return now; }
    void UpdateScreen(DisplayList*) override { ++redraws; }
    int32_t now = 1000;
    int32_t redraws = 0;
};

void Sink(void* context, const std::string& line) { static_cast<Lines*>(context)->push_back(line); }

// One frame that places the clip "box" at (0, 10) and runs the script, then stops; with
// removeInFrame2, a second frame without the clip.
std::vector<uint8_t> LegacyMovie(const std::string& script, bool removeInFrame2 = false) {
    ActionAssembly actions = AssembleActions(script + "stop\n");
    EXPECT_EQ(actions.error, "");
    DwzWriter movie(8, SRECT{0, kWidth * kTwips, 0, kHeight * kTwips}, (1000 / kFrameMs) << 8);
    movie.SetBackgroundColor(0xFFFFFF);
    movie.DefineSolidBox(kBoxShape, kBoxSize * kTwips, kBoxSize * kTwips, kBoxColour);
    DwzWriter clip(8, SRECT{0, 0, 0, 0}, 0);
    clip.PlaceObject2(1, kBoxShape, nullptr, nullptr, nullptr);
    clip.ShowFrame();
    movie.DefineSprite(kBoxClip, clip);
    const std::string name = "box";
    GeomMatrix at;
    GeomMatrix::SetIdentity(&at, nullptr);
    at.ty = 10 * kTwips;
    movie.PlaceObject2(1, kBoxClip, &at, nullptr, &name);
    movie.DoAction(actions.bytes);
    movie.ShowFrame();
    if (removeInFrame2) {
        movie.RemoveObject2(1);
        movie.ShowFrame();
    }
    return movie.Finish(false);
}

// The player set-up of a legacy movie (a player with its script host); after runs with the movie
// loaded, and the player goes at the end of the run with whatever timers still run.
void PlayLegacyMovie(const std::vector<uint8_t>& bytes, Lines* lines,
                     const std::function<void(LegacyMoviePlayer*)>& after, const char* url = nullptr) {
    zvm::GCHeapConfig heapConfig;
    heapConfig.initialSize = 0;
    zvm::GCHeap::init(heapConfig);
    {
        zvm::GC gc(zvm::GCHeap::instance(), zvm::GCConfig{});
        zvm::GCThreadScope scope(&gc);
        InstallScriptHostHooks();  // what the code that makes the player does first
        auto* player = new LegacyMoviePlayer(&gc);
        player->Interpreter().SetTraceSink(&Sink, lines);
        PlayerZvmCore* host = AttachLegacyPlayerHost(player, &gc);
        player->GetDisplayList()->SetCamera(SRECT{0, kWidth * kTwips, 0, kHeight * kTwips},
                                            SRECT{0, kWidth, 0, kHeight}, 2, DisplayList::kShowAll);
        ScriptPlayer* movie = player->RootMovie();
        if (url != nullptr) movie->SetURL(url);
        movie->SetExpectedLength(static_cast<int32_t>(bytes.size()));
        EXPECT_TRUE(movie->PushData(bytes.data(), static_cast<int32_t>(bytes.size()), 1));
        movie->FinishData();
        movie->SetDataComplete(true, movie->Version());
        player->timelineStarted = true;
        player->OnMovieStart();
        after(player);
        DetachLegacyPlayerHost(player, host);
        delete player;
    }
    zvm::GCHeap::destroy();
}

// The clip box at x pixels from the left, as cairo draws it.
cairo_surface_t* CairoBox(int32_t x) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0xCC / 255.0, 0x22 / 255.0, 0);
    cairo_rectangle(cr, x, 10, kBoxSize, kBoxSize);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    return surface;
}

// tick(what) counts its calls and clears its own interval at the third; mover.step(dx) moves the
// box; once() runs from a timeout.
const char* const kTimers =
    // function tick(what) { n = n + 1; trace("tick " + what + " " + n); if (n == 3) { clearInterval(id1);
    // trace("cleared"); } }
    "push \"n\" 0\nsetVariable\n"
    "defineFunction \"tick\" \"what\" tickEnd\n"
    "push \"n\" \"n\"\ngetVariable\npush 1\nadd2\nsetVariable\n"
    "push \"tick \" \"what\"\ngetVariable\nadd2\npush \" \"\nadd2\npush \"n\"\ngetVariable\nadd2\ntrace\n"
    "push \"n\"\ngetVariable\npush 3\nequals2\nnot\nif tickKeep\n"
    "push \"id1\"\ngetVariable\npush 1 \"clearInterval\"\ncallFunction\npop\npush \"cleared\"\ntrace\n"
    "tickKeep:\n"
    "tickEnd:\n"
    // function once() { trace("once"); }
    "defineFunction \"once\" onceEnd\npush \"once\"\ntrace\nonceEnd:\n"
    // mover = new Object(); mover.step = function (dx) { box._x = box._x + dx; trace("moved " + box._x); }
    "push \"mover\" 0 \"Object\"\nnewObject\nsetVariable\n"
    "push \"mover\"\ngetVariable\npush \"step\"\n"
    "defineFunction \"\" \"dx\" stepEnd\n"
    "push \"box\"\ngetVariable\npush \"_x\" \"box\"\ngetVariable\npush \"_x\"\ngetMember\npush \"dx\"\ngetVariable\n"
    "add2\nsetMember\n"
    "push \"moved \" \"box\"\ngetVariable\npush \"_x\"\ngetMember\nadd2\ntrace\n"
    "stepEnd:\n"
    "setMember\n"
    // id1 = setInterval(tick, 100, "f"); id2 = setInterval(mover, "step", 200, 10); id3 = setTimeout(once, 250);
    "push \"id1\" \"f\" 100 \"tick\"\ngetVariable\npush 3 \"setInterval\"\ncallFunction\nsetVariable\n"
    "push \"id2\" 10 200 \"step\" \"mover\"\ngetVariable\npush 4 \"setInterval\"\ncallFunction\nsetVariable\n"
    "push \"id3\" 250 \"once\"\ngetVariable\npush 2 \"setTimeout\"\ncallFunction\nsetVariable\n"
    // trace("ids " + id1 + " " + id2 + " " + id3);
    "push \"ids \" \"id1\"\ngetVariable\nadd2\npush \" \"\nadd2\npush \"id2\"\ngetVariable\nadd2\npush \" \"\nadd2\n"
    "push \"id3\"\ngetVariable\nadd2\ntrace\n";

TEST(LegacyInterval, MovieTimersFireFromThePlayersFramesAndMoveAClip) {
    Lines lines;
    PlayLegacyMovie(LegacyMovie(kTimers), &lines, [&](LegacyMoviePlayer* player) {
        ASSERT_NE(player->GetDisplayList(), nullptr);
        DisplayRenderer renderer(player->GetDisplayList());
        MemoryCanvas canvas;
        ASSERT_TRUE(canvas.Allocate(kWidth, kHeight));
        const auto drawnAt = [&](int32_t x) {
            (void)renderer.UpdateScreen(&canvas, 0xFFFFFF);
            cairo_surface_t* reference = CairoBox(x);
            const FrameComparison c = CompareWithCairo(canvas, reference);
            if (c.closeShare < 1.0) WriteCanvasPng(canvas, "legacy_interval_box_" + std::to_string(x) + ".png");
            EXPECT_EQ(c.closeShare, 1.0) << "box at " << x << ", psnr " << c.psnr;
            cairo_surface_destroy(reference);
        };
        // Frame by frame on the player's clock: each step a frame is due.
        Lines timeline;
        for (int32_t step = 1; step <= 7; ++step) {
            player->now += kFrameMs;
            lines.clear();
            player->DoPlay(true);
            timeline.push_back("@" + std::to_string(step));
            timeline.insert(timeline.end(), lines.begin(), lines.end());
            if (step == 1) drawnAt(0);
            if (step == 5) drawnAt(20);
        }
        EXPECT_EQ(timeline, (Lines{"@1", "ids 1 2 3",                    //
                                   "@2", "tick f 1",                     //
                                   "@3", "tick f 2", "moved 10",         //
                                   "@4", "tick f 3", "cleared", "once",  //
                                   "@5", "moved 20",                     //
                                   "@6",                                 //
                                   "@7", "moved 30"}));
        drawnAt(30);
        // The mover still runs; the cleared interval and the timeout are gone after their pass.
        ASSERT_NE(player->intervals, nullptr);
        EXPECT_EQ(player->intervals->count(), 1);
    });
}

// Calls that make no timer answer undefined and clear nothing; a timer shorter than a frame fires
// from the idle steps between frames too, with its extra arguments, until clearTimeout clears it.
const char* const kShortTimer =
    // function fast(a, b) { k = k + 1; trace("fast " + a + b); if (k == 2) clearTimeout(id); }
    "push \"k\" 0\nsetVariable\n"
    "defineFunction \"fast\" \"a\" \"b\" fastEnd\n"
    "push \"k\" \"k\"\ngetVariable\npush 1\nadd2\nsetVariable\n"
    "push \"fast \" \"a\"\ngetVariable\nadd2\npush \"b\"\ngetVariable\nadd2\ntrace\n"
    "push \"k\"\ngetVariable\npush 2\nequals2\nnot\nif fastKeep\n"
    "push \"id\"\ngetVariable\npush 1 \"clearTimeout\"\ncallFunction\npop\n"
    "fastKeep:\n"
    "fastEnd:\n"
    // trace(setInterval(fast)); o = new Object(); trace(setInterval(o, "m")); trace(setTimeout(5, 100));
    "push \"fast\"\ngetVariable\npush 1 \"setInterval\"\ncallFunction\ntrace\n"
    "push \"o\" 0 \"Object\"\nnewObject\nsetVariable\n"
    "push \"m\" \"o\"\ngetVariable\npush 2 \"setInterval\"\ncallFunction\ntrace\n"
    "push 100 5 2 \"setTimeout\"\ncallFunction\ntrace\n"
    // trace(setInterval(fast, undefined)); clearInterval(99); clearInterval();
    "push undefined \"fast\"\ngetVariable\npush 2 \"setInterval\"\ncallFunction\ntrace\n"
    "push 99 1 \"clearInterval\"\ncallFunction\npop\npush 0 \"clearInterval\"\ncallFunction\npop\n"
    // id = setInterval(fast, 50, "x", "y"); trace(id);
    "push \"id\" \"y\" \"x\" 50 \"fast\"\ngetVariable\npush 4 \"setInterval\"\ncallFunction\nsetVariable\n"
    "push \"id\"\ngetVariable\ntrace\n";

TEST(LegacyInterval, RefusedCallsAndTimersBetweenFrames) {
    Lines lines;
    PlayLegacyMovie(LegacyMovie(kShortTimer), &lines, [&](LegacyMoviePlayer* player) {
        player->now += kFrameMs;
        player->DoPlay(true);
        EXPECT_EQ(lines, (Lines{"undefined", "undefined", "undefined", "undefined", "1"}));
        // Ten milliseconds a step for two frames: frames are due only every tenth step.
        Lines timeline;
        for (int32_t step = 1; step <= 20; ++step) {
            player->now += 10;
            lines.clear();
            player->DoPlay(true);
            if (!lines.empty()) timeline.push_back("+" + std::to_string(step * 10));
            timeline.insert(timeline.end(), lines.begin(), lines.end());
        }
        EXPECT_EQ(timeline, (Lines{"+50", "fast xy", "+100", "fast xy"}));
        ASSERT_NE(player->intervals, nullptr);
        EXPECT_EQ(player->intervals->count(), 0);
    });
}

// A timer on a clip's method stops when the clip goes: the clip's second call moves the main
// timeline to a frame without the clip.
const char* const kClipTimer =
    // box.go = function () { c = c + 1; trace("clip tick " + c); if (c == 2) _root.nextFrame(); }
    "push \"c\" 0\nsetVariable\n"
    "push \"box\"\ngetVariable\npush \"go\"\n"
    "defineFunction \"\" goEnd\n"
    "push \"c\" \"c\"\ngetVariable\npush 1\nadd2\nsetVariable\n"
    "push \"clip tick \" \"c\"\ngetVariable\nadd2\ntrace\n"
    "push \"c\"\ngetVariable\npush 2\nequals2\nnot\nif goKeep\n"
    "push 0 \"_root\"\ngetVariable\npush \"nextFrame\"\ncallMethod\npop\n"
    "goKeep:\n"
    "goEnd:\n"
    "setMember\n"
    // setInterval(box, "go", 100);
    "push 100 \"go\" \"box\"\ngetVariable\npush 3 \"setInterval\"\ncallFunction\npop\n";

TEST(LegacyInterval, ATimerOnAClipStopsWhenTheClipGoes) {
    Lines lines;
    PlayLegacyMovie(LegacyMovie(kClipTimer, true), &lines, [&](LegacyMoviePlayer* player) {
        for (int32_t step = 1; step <= 6; ++step) {
            player->now += kFrameMs;
            player->DoPlay(true);
        }
        EXPECT_EQ(lines, (Lines{"clip tick 1", "clip tick 2"}));
        ASSERT_NE(player->intervals, nullptr);
        EXPECT_EQ(player->intervals->count(), 0);
    });
}

// clearInterval from code of another domain leaves a timer of version-8 content running; code of
// the creator's domain clears it.
const char* const kTicking =
    // function tick() { n = n + 1; trace("tick " + n); } id = setInterval(tick, 100);
    "push \"n\" 0\nsetVariable\n"
    "defineFunction \"tick\" tickEnd\n"
    "push \"n\" \"n\"\ngetVariable\npush 1\nadd2\nsetVariable\n"
    "push \"tick \" \"n\"\ngetVariable\nadd2\ntrace\n"
    "tickEnd:\n"
    "push \"id\" 100 \"tick\"\ngetVariable\npush 2 \"setInterval\"\ncallFunction\nsetVariable\n";

// The context code runs in: the root movie's (url null), else that of a movie of the url, kept
// in other.
SecurityContext* ContextOfCode(LegacyMoviePlayer* player, const char* url, std::unique_ptr<ScriptPlayer>* other) {
    if (url == nullptr) return player->MovieSecurityContext(player->RootMovie());
    const std::vector<uint8_t> bytes = LegacyMovie("");
    *other = std::make_unique<ScriptPlayer>(player);
    (*other)->SetURL(url);
    (*other)->SetExpectedLength(static_cast<int32_t>(bytes.size()));
    if (!(*other)->PushData(bytes.data(), static_cast<int32_t>(bytes.size()), 1)) return nullptr;
    (*other)->FinishData();
    (*other)->SetDataComplete(true, (*other)->Version());
    return player->MovieSecurityContext(other->get());
}

// Code of a movie that may not access a function's movie gets no timer on it; code that may
// does.
TEST(LegacyInterval, ATimerNeedsAccessToItsTarget) {
    const struct {
        const char* url;
        Lines expected;
    } cases[] = {
        {"http://www.owner.example/other.dwz", {"t function", "made number", "tick 1"}},
        {"http://www.guest.example/guest.dwz", {"t function", "made undefined"}},
    };
    for (const auto& c : cases) {
        Lines lines;
        PlayLegacyMovie(
            LegacyMovie("defineFunction \"tick\" tickEnd\n"
                        "push \"n\" \"n\"\ngetVariable\npush 1\nadd2\nsetVariable\n"
                        "push \"tick \" \"n\"\ngetVariable\nadd2\ntrace\n"
                        "tickEnd:\n"
                        "push \"n\" 0\nsetVariable\n"),
            &lines,
            [&](LegacyMoviePlayer* player) {
                player->now += kFrameMs;
                player->DoPlay(true);
                ActionInterpreter& in = player->Interpreter();
                ScriptAtom tick;
                ASSERT_TRUE(in.GetVariableAt(nullptr, "tick", &tick));
                std::unique_ptr<ScriptPlayer> other;
                SecurityContext* context = ContextOfCode(player, c.url, &other);
                ASSERT_NE(context, nullptr);
                // The other movie's code is handed the function.
                in.SetSecurityContext(context, nullptr);
                in.SetMember(ScriptAtom::FromObjectPtr(in.Global()), "tick", tick);
                const ActionAssembly make =
                    AssembleActions("push \"t \" \"tick\"\ngetVariable\ntypeOf\nadd2\ntrace\npush \"made\" 150 "
                                    "\"tick\"\ngetVariable\npush 2 \"setInterval\"\ncallFunction\nsetVariable\n"
                                    "push \"made \" \"made\"\ngetVariable\ntypeOf\nadd2\ntrace\n");
                ASSERT_EQ(make.error, "");
                in.DoActions(make.bytes.data(), static_cast<int32_t>(make.bytes.size()), 8);
                in.SetSecurityContext(&player->MovieContext(), nullptr);
                for (int32_t step = 1; step <= 2; ++step) {
                    player->now += kFrameMs;
                    player->DoPlay(true);
                }
            },
            "http://www.owner.example/root.dwz");
        EXPECT_EQ(lines, c.expected) << c.url;
    }
}

TEST(LegacyInterval, OnlyCodeThatMayAccessTheCreatorClearsItsTimer) {
    const struct {
        const char* clearingUrl;  // null: the creator's own code
        Lines expected;
    } cases[] = {
        {nullptr, {"tick 1", "tick 2"}},
        {"http://www.owner.example/other.dwz", {"tick 1", "tick 2"}},
        {"http://www.guest.example/guest.dwz", {"tick 1", "tick 2", "tick 3", "tick 4"}},
    };
    for (const auto& c : cases) {
        Lines lines;
        PlayLegacyMovie(
            LegacyMovie(kTicking), &lines,
            [&](LegacyMoviePlayer* player) {
                for (int32_t step = 1; step <= 3; ++step) {
                    player->now += kFrameMs;
                    player->DoPlay(true);
                }
                ASSERT_EQ(lines.size(), 2u);
                // clearInterval(id) as code of the clearing movie (of no timeline: the root's code
                // would run in the root's context).
                ActionInterpreter& in = player->Interpreter();
                ScriptAtom id;
                ASSERT_TRUE(in.GetVariableAt(nullptr, "id", &id));
                std::unique_ptr<ScriptPlayer> other;
                SecurityContext* context = ContextOfCode(player, c.clearingUrl, &other);
                ASSERT_NE(context, nullptr);
                in.SetSecurityContext(context, nullptr);
                const ActionAssembly clear = AssembleActions("push " + std::to_string(in.ToInt32(id)) +
                                                             " 1 \"clearInterval\"\ncallFunction\npop\n");
                ASSERT_EQ(clear.error, "");
                in.DoActions(clear.bytes.data(), static_cast<int32_t>(clear.bytes.size()), 8);
                in.SetSecurityContext(&player->MovieContext(), nullptr);
                for (int32_t step = 1; step <= 2; ++step) {
                    player->now += kFrameMs;
                    player->DoPlay(true);
                }
            },
            "http://www.owner.example/root.dwz");
        EXPECT_EQ(lines, c.expected) << (c.clearingUrl != nullptr ? c.clearingUrl : "own code");
    }
}

// The player's telemetry as its marks.
struct Marks final : zvm::PlayerTelemetry {
    Marks() { active = true; }
    uint64_t GetTime() override { return 0; }
    void WriteStringMetric(const char*, const char*) override {}
    void WriteSpan(const char*, uint64_t, bool) override {}
    void WriteMark(const char* name) override { names.emplace_back(name); }
    Lines names;
};

// A callback that asks for updateAfterEvent has the view redrawn at once, each time, with the
// mark ".rend.forceUpdate".
TEST(LegacyInterval, UpdateAfterEventInACallbackRedrawsAtOnce) {
    Marks marks;
    const auto redrawsOverThreeTicks = [&marks](bool ask) {
        // function tick() { trace("tick"); if (ask) updateAfterEvent(); } setInterval(tick, 100);
        const std::string script = std::string("push \"ask\" ") + (ask ? "true" : "false") +
                                   "\nsetVariable\n"
                                   "defineFunction \"tick\" tickEnd\npush \"tick\"\ntrace\n"
                                   "push \"ask\"\ngetVariable\nnot\nif tickKeep\n"
                                   "push 0 \"updateAfterEvent\"\ncallFunction\npop\n"
                                   "tickKeep:\ntickEnd:\n"
                                   "push 100 \"tick\"\ngetVariable\npush 2 \"setInterval\"\ncallFunction\npop\n";
        Lines lines;
        int32_t redraws = 0;
        PlayLegacyMovie(LegacyMovie(script), &lines, [&](LegacyMoviePlayer* player) {
            player->telemetry = &marks;
            player->now += kFrameMs;
            player->DoPlay(true);
            const int32_t before = player->redraws;
            for (int32_t step = 1; step <= 3; ++step) {
                player->now += kFrameMs;
                player->DoPlay(true);
            }
            redraws = player->redraws - before;
            EXPECT_FALSE(player->updateAfterEventRequested);
            player->telemetry = nullptr;
        });
        EXPECT_EQ(lines, (Lines{"tick", "tick", "tick"}));
        return redraws;
    };
    EXPECT_EQ(redrawsOverThreeTicks(true) - redrawsOverThreeTicks(false), 3);
    // Each tick also marks its own entry (".enter"); the forced redraws are the ones asked for.
    Lines forced;
    for (const std::string& name : marks.names)
        if (name.rfind(".rend.", 0) == 0) forced.push_back(name);
    EXPECT_EQ(forced, Lines(3, ".rend.forceUpdate"));
}

// A timer keeps the values it was given: the frame's script makes garbage enough for collections
// after setting it, and the callback still gets a string and a number made at run time.
const std::string kTimerArguments =
    // function show(a, b) { trace(a + b); } setTimeout(show, 100, "ar" + "g", 0.25 + 0.5);
    "defineFunction \"show\" \"a\" \"b\" showEnd\n"
    "push \"a\"\ngetVariable\npush \"b\"\ngetVariable\nadd2\ntrace\n"
    "showEnd:\n"
    "push double:0.25 double:0.5\nadd2\npush \"ar\" \"g\"\nadd2\n"
    "push 100 \"show\"\ngetVariable\npush 4 \"setTimeout\"\ncallFunction\npop\n"
    // for (i = 0; i < 60000; i++) { "s" + i; i + 0.5; }
    "push 0\nstoreRegister 3\npop\nchurn:\npush \"s\" reg:3\nadd2\npop\npush reg:3 double:0.5\nadd2\npop\n"
    "push reg:3\nincrement\nstoreRegister 3\npush 60000\nless2\nif churn\n";

TEST(LegacyInterval, ATimerKeepsItsArgumentsThroughCollections) {
    Lines lines;
    PlayLegacyMovie(LegacyMovie(kTimerArguments), &lines, [&](LegacyMoviePlayer* player) {
        for (int32_t step = 1; step <= 4; ++step) {
            player->now += kFrameMs;
            player->DoPlay(true);
        }
        EXPECT_GT(player->Interpreter().Heap().Collections(), 0u);
        EXPECT_EQ(lines, (Lines{"arg0.75"}));
    });
}

// A timer's callback runs with nothing above it keeping values, so its own loop collects: a text
// built a character at a time to 30,000 (450 MB of strings on the way) is far past the heap's limit
// otherwise.
const char* const kLongTextTimer =
    // function build() { var s = ""; for (i = 0; i < 30000; i++) s += "x"; trace(s.length); }
    "defineFunction \"build\" buildEnd\n"
    "push \"\"\nstoreRegister 1\npop\npush 0\nstoreRegister 2\npop\nloop:\npush reg:1 \"x\"\nadd2\nstoreRegister 1\n"
    "pop\npush reg:2\nincrement\nstoreRegister 2\npush 30000\nless2\nif loop\npush reg:1\npush \"length\"\n"
    "getMember\ntrace\n"
    "buildEnd:\n"
    // setTimeout(build, 100);
    "push 100 \"build\"\ngetVariable\npush 2 \"setTimeout\"\ncallFunction\npop\n";

TEST(LegacyInterval, ATimersCallbackCollectsWhileItRuns) {
    Lines lines;
    PlayLegacyMovie(LegacyMovie(kLongTextTimer), &lines, [&](LegacyMoviePlayer* player) {
        for (int32_t step = 1; step <= 3; ++step) {
            player->now += kFrameMs;
            player->DoPlay(true);
        }
        EXPECT_EQ(lines, (Lines{"30000"}));
        EXPECT_FALSE(player->Interpreter().ScriptStopped());
    });
}

// A movie that hands a new closure to setTimeout a thousand times a frame: each closure lives
// while its timer waits (the timer marks it, and it fires), and goes once the timer has, so the
// heap stops growing.
const std::string kClosureTimers =
    // fired = 0; onEnterFrame = function() { for (i = 0; i < 1000; i++)
    //     setTimeout(function() { _root.fired++; }, 0); };
    "push \"fired\" 0\nsetVariable\npush \"_root\"\ngetVariable\npush \"onEnterFrame\"\n"
    "defineFunction \"\" frameEnd\npush 0\nstoreRegister 1\npop\nloop:\npush 0\n"
    "defineFunction \"\" timerEnd\npush \"_root\"\ngetVariable\npush \"fired\" \"_root\"\ngetVariable\npush "
    "\"fired\"\ngetMember\nincrement\nsetMember\ntimerEnd:\n"
    "push 2 \"setTimeout\"\ncallFunction\npop\npush reg:1\nincrement\nstoreRegister 1\npush 1000\nless2\nif loop\n"
    "frameEnd:\nsetMember\n";

TEST(LegacyInterval, ClosuresGivenToTimersGoOnceTheirTimersHaveFired) {
    constexpr int32_t kTimersPerFrame = 1000;
    constexpr int32_t kFrames = 40;
    Lines lines;
    PlayLegacyMovie(LegacyMovie(kClosureTimers), &lines, [&](LegacyMoviePlayer* player) {
        ActionInterpreter& in = player->Interpreter();
        in.Heap().SetMinCollectBytes(size_t{64} << 10);
        const auto frame = [&] {
            player->now += kFrameMs;
            player->DoPlay(true);
        };
        for (int32_t i = 0; i < 5; ++i) frame();
        const size_t objects = in.Heap().ObjectCount();
        const size_t collections = in.Heap().Collections();
        const double firedBefore = in.ToNumber(in.GetMember(ScriptAtom::FromObjectPtr(in.Root()), "fired"));
        for (int32_t i = 0; i < kFrames; ++i) frame();
        const double fired = in.ToNumber(in.GetMember(ScriptAtom::FromObjectPtr(in.Root()), "fired"));
        EXPECT_EQ(fired - firedBefore, kFrames * kTimersPerFrame);
        EXPECT_GT(in.Heap().Collections(), collections + kFrames / 2);
        // Kept for good, each frame would leave 2,000 more objects (closure and prototype).
        EXPECT_LT(in.Heap().ObjectCount(), objects + kTimersPerFrame);
        EXPECT_FALSE(in.ScriptStopped());
    });
}

}  // namespace
