// Workers end to end: a movie starts itself as a worker in a background player, gives it a start
// argument and shared properties, hears its "workerState" changes, talks to it over two message
// channels and terminates it; the errors of the worker natives along the way.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "core/CorePlayer/CorePlayer.h"
#include "core/Security/SecurityContext.h"
#include "core/Security/SecurityContextTable.h"
#include "core/splay/ScriptPlayer.h"
#include "vm/core/builtins/ByteArrayBuffer.h"
#include "vm/core/workers/ChannelItem.h"
#include "vm/memory/GC.h"
#include "vm/memory/GCHeap.h"
#include "vm/memory/GCThreadScope.h"
#include "zvmglue/catalog/ScriptHostInstall.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/workers/WorkerPlatformFactory.h"
#include "zvmglue/workers/ZorvelRuntimeIsolate.h"

namespace {

using Lines = std::vector<std::string>;

// Runs work with a fresh page heap and a collector entered on this thread.
void WithHeap(const std::function<void(zvm::GC&)>& work) {
    zvm::GCHeapConfig heapConfig;
    heapConfig.initialSize = 0;
    zvm::GCHeap::init(heapConfig);
    {
        zvm::GC gc(zvm::GCHeap::instance(), zvm::GCConfig{});
        zvm::GCThreadScope scope(&gc);
        work(gc);
    }
    zvm::GCHeap::destroy();
}

// A bound for a run that has gone wrong, not a pace: every step waits for the next event.
constexpr uint32_t kGiveUpMs = 20000;
// The id the group gives its first worker (the first world's is 1).
constexpr int32_t kFirstWorkerId = 2;

// A committed movie of the data folder (its README says how it was made).
std::vector<uint8_t> WorkerMovie(const std::string& name) {
    std::ifstream in(std::string(ZVMGLUE_WORKER_DATA "/") + name, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    EXPECT_FALSE(bytes.empty()) << name;
    return bytes;
}

struct WorkerRun {
    Lines main;
    Lines worker;
    bool finished = false;
};

bool Has(const Lines& lines, const std::string& line) {
    for (const std::string& l : lines)
        if (l == line) return true;
    return false;
}

// Plays the movie in a first world whose host hands it its own bytes as the shared property
// "movie", until it traces "done"; the workers' lines are kept apart.
// before runs once the first world's engine exists, before its movie plays; heard sees each line
// the first world traces, as it traces it; between runs on the player's thread before each piece of
// its work, outside script.
using HeardLine = std::function<void(PlayerZvmCore*, const std::string&)>;
WorkerRun PlayWorkerMovie(const std::vector<uint8_t>& bytes, const std::function<void(PlayerZvmCore*)>& before = {},
                          const HeardLine& heard = {}, const std::function<void(PlayerZvmCore*)>& between = {}) {
    WorkerRun run;
    std::mutex workerLock;
    ZorvelRuntimeIsolate::SetTraceObserver([&](int32_t, const std::string& line) {
        std::lock_guard<std::mutex> hold(workerLock);
        run.worker.push_back(line);
    });
    WithHeap([&](zvm::GC& gc) {
        auto* player = new CorePlayer(nullptr, &gc, nullptr);
        PlayerZvmSettings settings;
        settings.mainPlayer = false;
        InstallScriptHostHooks();
        auto* core = new PlayerZvmCore(player, &gc, settings);
        core->SetTraceSink([&run, &heard, core](const std::string& line) {
            if (heard) heard(core, line);
            run.main.push_back(line);
        });
        EXPECT_TRUE(core->Init());
        ByteArrayBuffer* buffer = ByteArrayBuffer::create();
        buffer->setLength(static_cast<uint32_t>(bytes.size()));
        std::memcpy(buffer->data(), bytes.data(), bytes.size());
        Isolate* primordial = zvmglue::WorkerGroupOf(core).isolate();
        primordial->setSharedProperty("movie", 5, new ByteArrayItem(buffer, false));
        ScriptPlayer* movie = player->RootMovie();
        if (before) before(core);
        movie->SetScriptHost(core);
        movie->SetExpectedLength(static_cast<int32_t>(bytes.size()));
        EXPECT_TRUE(movie->PushData(bytes.data(), static_cast<int32_t>(bytes.size()), 1));
        movie->FinishData();
        movie->SetDataComplete(true, movie->Version());
        player->timelineStarted = true;
        player->OnMovieStart();
        player->DoPlay(true);
        run.finished = player->RunPlayerThread(
            [&] {
                if (between) between(core);
                return Has(run.main, "done");
            },
            kGiveUpMs);
        if (ScriptPlayer* root = player->RootMovie()) root->SetScriptHost(nullptr);
        // Waits for every worker to end.
        delete core;
        delete player;
    });
    ZorvelRuntimeIsolate::SetTraceObserver({});
    return run;
}

std::string Seen(const WorkerRun& run) {
    std::string seen;
    for (const std::string& line : run.main) seen += "main: " + line + "\n";
    for (const std::string& line : run.worker) seen += "worker: " + line + "\n";
    return seen;
}

// The lines that begin with the prefix, in their order.
Lines Starting(const Lines& lines, const std::string& prefix) {
    Lines kept;
    for (const std::string& line : lines)
        if (line.rfind(prefix, 0) == 0) kept.push_back(line);
    return kept;
}

TEST(WorkerGlueTest, AMovieRunsItselfAsAWorkerTalksToItAndTerminatesIt) {
    const WorkerRun run = PlayWorkerMovie(WorkerMovie("worker_movie.dwz"));
    ASSERT_TRUE(run.finished) << Seen(run);
    const Lines expected = {
        "created new false true",
        "shared hello undefined",
        "lone aborted undefined false",
        "null receiver error 2007",
        "terminate primordial error 3732",
        "receive on sender error 3737",
        "closed closed false [object MessageChannel]",
        "send after close error 3738",
        "unbound closed false",
        "unbound send error 3736",
        "unbound receive error 3737",
        "second start error 1511",
        "workerState running",
        "main got worker says hello",
        "main got echo ping",
        "burst a",
        "burst b",
        "burst c",
        "terminate true",
        "workerState terminated",
        "after false 1",
        "done",
    };
    EXPECT_EQ(run.main, expected);
    const Lines worker = {
        "worker sees hello running false",
        "spare start error 1521",
        "send on receiver error 3736",
    };
    EXPECT_EQ(run.worker, worker);
}

// Termination reaches a worker busy in its script and one blocked in a receive; a worker that
// terminates itself runs nothing after the call; a worker started from bytes that are no movie reports the damage and
// ends by itself. Each is told as "terminated" to the world listening.
TEST(WorkerGlueTest, BusySelfEndingAndDamagedWorkersEndTerminated) {
    const WorkerRun run = PlayWorkerMovie(WorkerMovie("worker_stop_movie.dwz"));
    ASSERT_TRUE(run.finished) << Seen(run);
    EXPECT_EQ(Starting(run.main, "spinner"), (Lines{"spinner running", "spinner says spinning", "spinner terminated"}))
        << Seen(run);
    EXPECT_EQ(Starting(run.main, "broken"), (Lines{"broken running", "broken terminated"})) << Seen(run);
    EXPECT_EQ(Starting(run.main, "quitter"), (Lines{"quitter running", "quitter terminated"})) << Seen(run);
    EXPECT_EQ(Starting(run.main, "waiter"), (Lines{"waiter running", "waiter says waiting", "waiter terminated"}))
        << Seen(run);
    // The two workers' news arrive in either order.
    Lines terminations = Starting(run.main, "terminate");
    std::sort(terminations.begin(), terminations.end());
    EXPECT_EQ(terminations, (Lines{"terminate spinner true", "terminate waiter true"})) << Seen(run);
    EXPECT_EQ(run.worker, (Lines{"quitting"})) << Seen(run);
}

// Ten thousand numbers go to a worker that blocks on each receive and come back doubled while
// more still arrive, all of them, in order; a receive blocked on a channel that the other world
// closes ends with the closed-channel error.
TEST(WorkerGlueTest, TenThousandMessagesBothWaysAndACloseThatEndsABlockedReceive) {
    const WorkerRun run = PlayWorkerMovie(WorkerMovie("worker_volume_movie.dwz"));
    ASSERT_TRUE(run.finished) << Seen(run);
    EXPECT_EQ(Starting(run.main, "echoed"), (Lines{"echoed 10000 true 99990000"})) << Seen(run);
    EXPECT_EQ(Starting(run.main, "blocked"),
              (Lines{"blocked says blocking", "blocked says closed 3738", "blocked terminated"}))
        << Seen(run);
    EXPECT_EQ(Starting(run.main, "echo terminated"), (Lines{"echo terminated"})) << Seen(run);
    EXPECT_TRUE(run.worker.empty()) << Seen(run);
}

// A worker runs at its creator's URL in its creator's sandbox held to its cap: remote unless the
// cap was raised before it started. Only a local-trusted worker may end itself through
// System.exit; elsewhere the refusal is an error its script catches and runs on after.
TEST(WorkerGlueTest, AWorkerRunsAtItsCreatorsUrlInItsCreatorsSandboxUpToItsCap) {
    const std::string url = "file:///movies/creator.dwz";
    struct Case {
        int32_t creatorSandbox;
        int32_t cap;  // negative: left as made
        Lines worker;
    };
    const Case cases[] = {
        {SecurityContext::kLocalTrusted, -1, {"worker sandbox remote", "worker url " + url, "exit error 2017"}},
        {SecurityContext::kLocalTrusted,
         SecurityContext::kLocalTrusted,
         {"worker sandbox localTrusted", "worker url " + url}},
        {SecurityContext::kLocalWithFile,
         SecurityContext::kLocalTrusted,
         {"worker sandbox localWithFile", "worker url " + url, "exit error 2017"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "creator " << c.creatorSandbox << " cap " << c.cap);
        auto before = [&](PlayerZvmCore* core) {
            ScriptPlayer* root = core->player()->RootMovie();
            root->SetURL(url.c_str());
            core->SetContentSecurityContext(
                core->player()->SecurityContexts().NewContext(url, c.creatorSandbox, root, 10, true, false));
        };
        // The first worker of the group is made just before its creator traces "created".
        auto heard = [&](PlayerZvmCore* core, const std::string& line) {
            if (line != "created" || c.cap < 0) return;
            Isolate* isolate = zvmglue::WorkerGroupOf(core).aggregate()->getIsolate(kFirstWorkerId);
            static_cast<ZorvelRuntimeIsolate*>(isolate)->setSandboxCap(c.cap);
        };
        const WorkerRun run = PlayWorkerMovie(WorkerMovie("worker_security_movie.dwz"), before, heard);
        ASSERT_TRUE(run.finished) << Seen(run);
        EXPECT_EQ(Starting(run.main, "main sandbox"),
                  (Lines{std::string("main sandbox ") +
                         (c.creatorSandbox == SecurityContext::kLocalTrusted ? "localTrusted" : "localWithFile")}))
            << Seen(run);
        EXPECT_EQ(run.worker, c.worker) << Seen(run);
    }
}

// A running worker that no script variable holds (made in a function with a "workerState"
// listener, counted once and let go, then collections): its listener keeps it alive, so its
// creator still hears it run and, once it has ended itself, end.
TEST(WorkerGlueTest, AListenedWorkerOutlivesTheScriptsLastReference) {
    // Once the function has returned, before the worker's first event arrives.
    bool letGo = false;
    bool collected = false;
    auto heard = [&](PlayerZvmCore*, const std::string& line) { letGo = letGo || line == "let go"; };
    auto collect = [&](PlayerZvmCore* core) {
        if (collected || !letGo) return;
        collected = true;
        for (int i = 0; i < 3; ++i) core->gc()->collect(false, true);
    };
    const WorkerRun run = PlayWorkerMovie(WorkerMovie("worker_unheld_movie.dwz"), {}, heard, collect);
    EXPECT_TRUE(collected);
    ASSERT_TRUE(run.finished) << Seen(run);
    EXPECT_EQ(run.main, (Lines{"let go", "state running", "state terminated", "done"})) << Seen(run);
    EXPECT_EQ(run.worker, (Lines{"worker up"})) << Seen(run);
}

// Workers terminated while they start, at once or as soon as their creator sees them running
// (their engine still loads its libraries then): each ends terminated, and the process goes on.
// Several rounds, as where a termination lands depends on the worker threads' pace.
TEST(WorkerGlueTest, WorkersTerminatedWhileTheyStartEndTerminated) {
    constexpr int kRounds = 3;
    constexpr int kWorkers = 12;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        const WorkerRun run = PlayWorkerMovie(WorkerMovie("worker_abrupt_movie.dwz"));
        ASSERT_TRUE(run.finished) << Seen(run);
        EXPECT_EQ(Starting(run.main, "ended"), Lines(kWorkers, "ended terminated")) << Seen(run);
        EXPECT_TRUE(Starting(run.main, "terminate refused").empty()) << Seen(run);
    }
}

// A worker's player goes on after its first frame: later frames reach its enterFrame listener and
// its timer fires, so it can end itself once it has seen both.
TEST(WorkerGlueTest, AWorkersPlayerPlaysLaterFramesAndFiresItsTimers) {
    const WorkerRun run = PlayWorkerMovie(WorkerMovie("worker_frames_movie.dwz"));
    ASSERT_TRUE(run.finished) << Seen(run);
    EXPECT_EQ(run.main, (Lines{"done"})) << Seen(run);
    Lines worker = run.worker;
    std::sort(worker.begin(), worker.end());
    EXPECT_EQ(worker, (Lines{"three frames", "timer 2"})) << Seen(run);
}

// A worker's player ends its worker through the host's hook; a top-level player has no worker to
// end, and a damaged movie in a worker's player ends the worker with the damage's exit code.
TEST(WorkerGlueTest, OnlyAWorkersPlayerEndsAWorker) {
    static std::vector<int32_t> ended;
    ended.clear();
    auto* saved = CorePlayer::s_hooks.terminateWorker;
    CorePlayer::s_hooks.terminateWorker = [](CorePlayer*, int32_t code) { ended.push_back(code); };
    WithHeap([](zvm::GC& gc) {
        auto* top = new CorePlayer(nullptr, &gc, nullptr);
        auto* worker = new CorePlayer(nullptr, &gc, top);
        top->TerminateWorker(3);
        top->ReportCorruptMovie();
        EXPECT_TRUE(ended.empty());
        worker->TerminateWorker(4);
        worker->ReportCorruptMovie();
        EXPECT_TRUE(worker->abortStatus());
        delete worker;
        delete top;
    });
    CorePlayer::s_hooks.terminateWorker = saved;
    EXPECT_EQ(ended, (std::vector<int32_t>{4, CorePlayer::kCorruptMovieExit}));
}

// A worker's window-less view keeps only its size, from the origin; a second view replaces the
// first one's factory.
TEST(WorkerGlueTest, AWorkersViewHasAWindowWithOnlyASize) {
    WithHeap([](zvm::GC& gc) {
        auto* player = new CorePlayer(nullptr, &gc, nullptr);
        WorkerWindow* window = zvmglue::CreateWorkerView(player);
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->GetBounds(), (WorkerWindow::Bounds{0, 0, 0, 0}));
        window->SetSize(320, 240);
        EXPECT_EQ(window->GetBounds(), (WorkerWindow::Bounds{0, 0, 320, 240}));
        window->SetBounds(WorkerWindow::Bounds{10, 20, 110, 220});
        EXPECT_EQ(window->GetBounds(), (WorkerWindow::Bounds{0, 0, 100, 200}));
        EXPECT_TRUE(window->HasCapability(7));
        PlatformFactory* first = player->GetPlatformFactory();
        EXPECT_NE(zvmglue::CreateWorkerView(player), nullptr);
        EXPECT_NE(player->GetPlatformFactory(), first);
        delete player;
    });
}

}  // namespace
