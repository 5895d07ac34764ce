// Asynchronous targets: events for deleted targets, the trash of one player or of all, and a
// player's shutdown that waits for its busy targets and leaves one that stays busy for later.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/CorePlayer/CorePlayer.h"
#include "core/PlayerHost/AsyncTarget.h"
#include "platform/testing/TraceRecorder.h"

namespace {

const std::string kFreedOutsideTheTrash =
    "we assume that all nodes are deleted from within EmptyTrash for linked list management\n";

// What happened to the test's targets, by name.
struct Record {
    std::vector<std::string> events;
    void Add(const std::string& e) { events.push_back(e); }
    int Count(const std::string& e) const {
        int n = 0;
        for (const std::string& x : events) n += x == e;
        return n;
    }
};

class Target : public AsyncTarget {
public:
    Target(CorePlayer* player, Record* record, std::string name)
        : AsyncTarget(player), m_record(record), m_name(std::move(name)) {}
    ~Target() override { m_record->Add("freed " + m_name); }
    void OnDelete() override { m_record->Add("deleted " + m_name); }
    void OnPlayerShutdown() override { m_record->Add("shutdown " + m_name); }
    void WaitForIdle(int32_t msLeft, int32_t totalMs) override {
        ++waits;
        EXPECT_GT(msLeft, 0);
        EXPECT_LE(msLeft, totalMs);
        EXPECT_EQ(totalMs, AsyncTargetList::kShutdownWaitMs);
        if (idleAfterWaits > 0 && waits >= idleAfterWaits) SetIdle(true);
    }
    void Busy() { SetIdle(false); }
    void Done() { SetIdle(true); }

    int waits = 0;
    int idleAfterWaits = 0;  // 0: never turns idle on its own

private:
    Record* m_record;
    std::string m_name;
};

class Event : public AsyncEvent {
public:
    explicit Event(Record* record) : m_record(record) {}
    void Execute(AsyncTarget*) override { m_record->Add("ran"); }
    void Release() override {
        m_record->Add("released");
        delete this;
    }

private:
    Record* m_record;
};

TEST(AsyncTargetTest, AnEventForADeletedTargetIsReleasedAndOnlyFindDeletedGivesIt) {
    TraceRecorder trace;
    Record record;
    CorePlayer player;
    auto* target = new Target(&player, &record, "t");
    const uint64_t id = target->id();
    EXPECT_EQ(AsyncTargetList::Instance().Find(id), target);
    EXPECT_EQ(AsyncTargetList::Instance().FindDeleted(id), nullptr);
    target->Delete();
    target->Delete();
    target->PostEvent(new Event(&record));
    EXPECT_EQ(record.events, (std::vector<std::string>{"deleted t", "released"}));
    EXPECT_EQ(AsyncTargetList::Instance().Find(id), nullptr);
    EXPECT_EQ(AsyncTargetList::Instance().FindDeleted(id), target);
    player.EmptyTrash();
    EXPECT_EQ(record.Count("freed t"), 1);
    EXPECT_EQ(AsyncTargetList::Instance().FindDeleted(id), nullptr);
    EXPECT_FALSE(trace.contains(kFreedOutsideTheTrash));
    // A target freed by its owner is still taken out of the list, and the fault is traced.
    auto* dropped = new Target(&player, &record, "d");
    const uint64_t droppedId = dropped->id();
    EXPECT_GT(droppedId, id);
    delete dropped;
    EXPECT_TRUE(trace.contains(kFreedOutsideTheTrash));
    EXPECT_EQ(AsyncTargetList::Instance().Find(droppedId), nullptr);
}

// An event whose delivery posts another and drains the queue again from inside: the pass already
// draining it delivers the second, after the first has finished.
class NestingEvent : public AsyncEvent {
public:
    NestingEvent(Record* record, AsyncTarget* target, CorePlayer* player)
        : m_record(record), m_target(target), m_player(player) {}
    void Execute(AsyncTarget*) override {
        m_record->Add("ran outer");
        m_target->PostEvent(new Event(m_record));
        m_player->ServiceAsyncMessageQueue(1000);
        m_record->Add("outer done");
    }
    void Release() override {
        m_record->Add("released outer");
        delete this;
    }

private:
    Record* m_record;
    AsyncTarget* m_target;
    CorePlayer* m_player;
};

TEST(AsyncTargetTest, ADrainStartedByADeliveryLeavesTheQueueToThePassDrainingIt) {
    Record record;
    CorePlayer player;
    auto* target = new Target(&player, &record, "t");
    target->PostEvent(new NestingEvent(&record, target, &player));
    player.ServiceAsyncMessageQueue(1000);
    EXPECT_EQ(record.events,
              (std::vector<std::string>{"ran outer", "outer done", "released outer", "ran", "released"}));
    target->Delete();
    player.EmptyTrash();
}

TEST(AsyncTargetTest, EmptyingOnePlayersTrashFreesOnlyItsOwnAndPlayerlessTargets) {
    TraceRecorder trace;
    Record record;
    CorePlayer one, two;
    auto* first = new Target(&one, &record, "first");
    auto* second = new Target(&two, &record, "second");
    auto* alone = new Target(nullptr, &record, "alone");  // no player: an assertion line, still listed
    auto* last = new Target(&one, &record, "last");
    bool asserted = false;
    for (const std::string& line : trace.lines())
        asserted =
            asserted || (line.rfind("Assert failed: ", 0) == 0 && line.find("AsyncTarget.cpp") != std::string::npos);
    EXPECT_TRUE(asserted);
    {
        AsyncTargetIterator walk(&one);
        EXPECT_EQ(walk.Next(), last);  // newest first
        EXPECT_EQ(walk.Next(), first);
        EXPECT_EQ(walk.Next(), nullptr);
    }
    AsyncTargetList::Instance().DeleteAll();
    EXPECT_TRUE(first->deleted() && second->deleted() && alone->deleted() && last->deleted());
    // A busy target stays, deleted or not.
    last->Busy();
    AsyncTargetList::Instance().EmptyTrash(&one);
    EXPECT_EQ(record.Count("freed first"), 1);
    EXPECT_EQ(record.Count("freed alone"), 1);
    EXPECT_EQ(record.Count("freed second"), 0);
    EXPECT_EQ(record.Count("freed last"), 0);
    last->Done();
    AsyncTargetList::Instance().EmptyTrash(nullptr);
    EXPECT_EQ(record.Count("freed second"), 1);
    EXPECT_EQ(record.Count("freed last"), 1);
    EXPECT_FALSE(trace.contains(kFreedOutsideTheTrash));
}

TEST(AsyncTargetTest, AShutdownWaitsForABusyTargetThenFreesItsTargets) {
    TraceRecorder trace;
    Record record;
    CorePlayer other;
    {
        CorePlayer player;
        auto* busy = new Target(&player, &record, "busy");
        busy->Busy();
        busy->idleAfterWaits = 3;
        new Target(&player, &record, "idle");
        auto* elsewhere = new Target(&other, &record, "elsewhere");
        // Queued for the closing player's own target: released, never run.
        busy->PostEvent(new Event(&record));
        player.Shutdown();
        EXPECT_EQ(record.Count("shutdown busy"), 1);
        EXPECT_EQ(record.Count("shutdown idle"), 0);
        EXPECT_EQ(record.Count("deleted busy"), 1);
        EXPECT_EQ(record.Count("deleted idle"), 1);
        EXPECT_EQ(record.Count("freed busy"), 1);
        EXPECT_EQ(record.Count("freed idle"), 1);
        EXPECT_EQ(record.Count("released"), 1);
        EXPECT_EQ(record.Count("ran"), 0);
        EXPECT_FALSE(elsewhere->deleted());
        elsewhere->Delete();
    }
    other.EmptyTrash();
    EXPECT_EQ(record.Count("freed elsewhere"), 1);
    EXPECT_FALSE(trace.contains(kFreedOutsideTheTrash));
}

TEST(AsyncTargetTest, ATargetStillBusyAfterTheWaitIsLeftWithoutPlayerForALaterTrash) {
    Record record;
    Target* stuck = nullptr;
    {
        CorePlayer player;
        stuck = new Target(&player, &record, "stuck");
        stuck->Busy();
        player.Shutdown();
        EXPECT_EQ(record.Count("shutdown stuck"), 1);
        EXPECT_GE(stuck->waits, 2);  // asked again every poll of the two seconds
        EXPECT_TRUE(stuck->deleted());
        EXPECT_EQ(stuck->player(), nullptr);
        EXPECT_EQ(record.Count("freed stuck"), 0);
    }
    // Its thread is done at last; another player's trash frees it.
    stuck->Done();
    CorePlayer later;
    later.EmptyTrash();
    EXPECT_EQ(record.Count("freed stuck"), 1);
}

TEST(AsyncTargetTest, TheLastPlayerToGoEndsTheTargetsLeftWithoutPlayer) {
    TraceRecorder trace;  // the player-less target's assertion line
    Record record;
    auto* first = new CorePlayer;
    auto* second = new CorePlayer;
    auto* alone = new Target(nullptr, &record, "alone");
    alone->Busy();
    delete first;
    EXPECT_FALSE(alone->deleted());  // another player is still there
    delete second;
    EXPECT_TRUE(alone->deleted());
    EXPECT_EQ(record.Count("deleted alone"), 1);
    alone->Done();
    AsyncTargetList::Instance().EmptyTrash(nullptr);
    EXPECT_EQ(record.Count("freed alone"), 1);
}

// A worker thread posting to its player until the player's shutdown tells it to stop.
class Worker : public AsyncTarget {
public:
    explicit Worker(CorePlayer* player, std::atomic<int>* freed) : AsyncTarget(player), m_freed(freed) {
        SetIdle(false);
        m_thread = std::thread([this] { Run(); });
    }
    ~Worker() override {
        m_thread.join();
        ++*m_freed;
    }
    void OnPlayerShutdown() override {
        std::lock_guard<std::mutex> hold(m_lock);
        m_stop = true;
        m_changed.notify_all();
    }
    void WaitForPosts(int count) {
        std::unique_lock<std::mutex> hold(m_lock);
        m_changed.wait(hold, [&] { return m_posts >= count; });
    }

private:
    struct Ping : AsyncEvent {
        void Execute(AsyncTarget*) override {}
    };
    void Run() {
        for (;;) {
            {
                std::lock_guard<std::mutex> hold(m_lock);
                if (m_stop) break;
                ++m_posts;
                m_changed.notify_all();
            }
            PostEvent(new Ping);
            std::this_thread::yield();
        }
        SetIdle(true);
    }

    std::atomic<int>* m_freed;
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_stop = false;
    int m_posts = 0;
    std::thread m_thread;
};

TEST(AsyncTargetTest, AWorkerPostingWhileItsPlayerShutsDownIsFreedOnceItsThreadEnds) {
    std::atomic<int> freed{0};
    {
        CorePlayer player;
        auto* worker = new Worker(&player, &freed);
        worker->WaitForPosts(50);
        player.Shutdown();
        EXPECT_EQ(freed.load(), 1);
    }
    EXPECT_EQ(freed.load(), 1);
}

}  // namespace

// A target serving one stream or one socket, recording its closes.
class Transfer final : public AsyncTarget, public AsyncTransfer {
public:
    Transfer(CorePlayer* player, Record* record, std::string name, bool socket)
        : AsyncTarget(player), m_record(record), m_name(std::move(name)), m_socket(socket) {}
    AsyncTransfer* GetStream() override { return m_socket ? nullptr : this; }
    AsyncTransfer* GetSocket() override { return m_socket ? this : nullptr; }
    int32_t TransferNumber() const override { return static_cast<int32_t>(id()); }
    std::string TransferUrl() const override { return m_socket ? std::string() : "http://127.0.0.1/" + m_name; }
    void CloseTransfer() override { m_record->Add("closed " + m_name); }
    bool LoaderFinished(int32_t* detail) override {
        *detail = loaderDetail;
        return loaderFinished;
    }
    void StopLoader(int32_t detail) override { m_record->Add("stopped " + m_name + " " + std::to_string(detail)); }
    bool HasLoader() const override { return !m_socket && hasLoader; }
    // The loader's movie is the target's own unless the test gives another.
    ScriptPlayer* LoaderMovie() const override {
        return HasLoader() ? (loaderMovie != nullptr ? loaderMovie : ownerMovie()) : nullptr;
    }
    void Busy() { SetIdle(false); }
    void Done() { SetIdle(true); }

    bool loaderFinished = false;
    int32_t loaderDetail = 0;
    bool hasLoader = true;
    ScriptPlayer* loaderMovie = nullptr;

private:
    Record* m_record;
    std::string m_name;
    bool m_socket;
};

TEST(AsyncTargetTest, ATerminatingMovieClosesItsOwnStreamsAndOnlyWhenAskedItsSockets) {
    TraceRecorder trace;
    Record record;
    CorePlayer player;
    // Movies are only compared, never reached.
    int movieA = 0, movieB = 0;
    auto* a = reinterpret_cast<ScriptPlayer*>(&movieA);
    auto* b = reinterpret_cast<ScriptPlayer*>(&movieB);
    auto* stream = new Transfer(&player, &record, "stream", false);
    auto* socket = new Transfer(&player, &record, "socket", true);
    auto* othersSocket = new Transfer(&player, &record, "other", true);
    auto* ended = new Transfer(&player, &record, "ended", false);
    auto* unowned = new Transfer(&player, &record, "unowned", false);
    stream->SetOwnerMovie(a);
    socket->SetOwnerMovie(a);
    othersSocket->SetOwnerMovie(b);
    ended->SetOwnerMovie(a);
    ended->Delete();
    EXPECT_EQ(unowned->ownerMovie(), nullptr);
    EXPECT_EQ(stream->ownerMovie(), a);

    AsyncTargetList::Instance().CloseMovieTransfers(a, false);
    EXPECT_EQ(record.events, (std::vector<std::string>{"closed stream"}));
    EXPECT_TRUE(trace.contains("ScriptPlayer Terminating: destroying stream : " + std::to_string(stream->id()) +
                               " http://127.0.0.1/stream\n"));
    record.events.clear();
    AsyncTargetList::Instance().CloseMovieTransfers(a, true);
    // Newest first, as the list holds them.
    EXPECT_EQ(record.events, (std::vector<std::string>{"closed socket", "closed stream"}));
    EXPECT_TRUE(trace.contains("ScriptPlayer Terminating: destroying socket : " + std::to_string(socket->id()) + "\n"));
    record.events.clear();
    AsyncTargetList::Instance().CloseMovieTransfers(nullptr, true);
    EXPECT_TRUE(record.events.empty());

    for (AsyncTarget* t : std::vector<AsyncTarget*>{stream, socket, othersSocket, unowned}) t->Delete();
    player.EmptyTrash();
}

// A terminating movie closes the streams whose loaders it owns, whoever made their targets; a
// stream without its loader is left alone.
TEST(AsyncTargetTest, ATerminatingMovieClosesTheStreamsOfTheLoadersItOwns) {
    Record record;
    CorePlayer player;
    int movieA = 0, movieB = 0;
    auto* a = reinterpret_cast<ScriptPlayer*>(&movieA);
    auto* b = reinterpret_cast<ScriptPlayer*>(&movieB);
    auto* lent = new Transfer(&player, &record, "lent", false);
    lent->SetOwnerMovie(b);
    lent->loaderMovie = a;
    auto* kept = new Transfer(&player, &record, "kept", false);
    kept->SetOwnerMovie(a);
    kept->loaderMovie = b;
    auto* unloaded = new Transfer(&player, &record, "unloaded", false);
    unloaded->SetOwnerMovie(a);
    unloaded->hasLoader = false;
    AsyncTargetList::Instance().CloseMovieTransfers(a, true);
    EXPECT_EQ(record.events, (std::vector<std::string>{"closed lent"}));
    for (AsyncTarget* t : std::vector<AsyncTarget*>{lent, kept, unloaded}) t->Delete();
    player.EmptyTrash();
}

// A player's shutdown ends its targets: a stream's loader is closed first, once; a stream without
// its loader and a socket are only deleted.
TEST(AsyncTargetTest, EndingATargetClosesItsStreamsLoader) {
    Record record;
    CorePlayer player;
    new Transfer(&player, &record, "stream", false);
    auto* unloaded = new Transfer(&player, &record, "unloaded", false);
    unloaded->hasLoader = false;
    new Transfer(&player, &record, "socket", true);
    player.Shutdown();
    EXPECT_EQ(record.events, (std::vector<std::string>{"closed stream"}));
}

// Stopping a player's streams stops only its own unfinished loaders, each with the detail its loader
// gave; the trash stops the stream of a target it keeps only while that target's player is aborted
// (or going), with no detail.
TEST(AsyncTargetTest, APlayersUnfinishedStreamsStopAndAnAbortedPlayersKeptStreamsToo) {
    Record record;
    CorePlayer player, other;
    auto* running = new Transfer(&player, &record, "running", false);
    auto* finished = new Transfer(&player, &record, "finished", false);
    auto* socket = new Transfer(&player, &record, "socket", true);
    auto* othersRunning = new Transfer(&other, &record, "others", false);
    running->loaderDetail = 7;
    finished->loaderFinished = true;
    AsyncTargetList::Instance().StopPlayerStreams(&player);
    EXPECT_EQ(record.events, (std::vector<std::string>{"stopped running 7"}));
    AsyncTargetList::Instance().StopPlayerStreams(nullptr);
    EXPECT_EQ(record.events.size(), 1u);

    record.events.clear();
    for (Transfer* t : {running, othersRunning}) {
        t->Busy();
        t->Delete();
    }
    for (Transfer* t : {finished, socket}) t->Delete();
    player.EmptyTrash();
    other.EmptyTrash();
    EXPECT_TRUE(record.events.empty()) << "neither player is going";
    player.SetPlayerAbortStatus(true);
    player.EmptyTrash();
    EXPECT_EQ(record.events, (std::vector<std::string>{"stopped running 0"}));

    player.SetPlayerAbortStatus(false);
    const uint64_t runningId = running->id();
    for (Transfer* t : {running, othersRunning}) t->Done();
    player.EmptyTrash();
    other.EmptyTrash();
    EXPECT_EQ(AsyncTargetList::Instance().FindDeleted(runningId), nullptr);
}
