#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/CorePlayer/CorePlayer.h"
#include "core/PlayerHost/BackgroundWorkManager.h"
#include "platform/testing/TraceRecorder.h"
#include "vm/memory/GCHeap.h"

namespace {

// Generous bound: the tests wait for events, this only keeps a broken manager from hanging.
constexpr uint32_t kWaitMs = 30000;

// What the items did, in order, with a wait for an entry to appear.
class Events {
public:
    void Add(const std::string& event) {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_events.push_back(event);
        }
        m_changed.notify_all();
    }
    bool Has(const std::string& event) const {
        std::lock_guard<std::mutex> hold(m_lock);
        for (const auto& e : m_events)
            if (e == event) return true;
        return false;
    }
    bool WaitFor(const std::string& event) {
        std::unique_lock<std::mutex> hold(m_lock);
        return m_changed.wait_for(hold, std::chrono::milliseconds(kWaitMs), [&] {
            for (const auto& e : m_events)
                if (e == event) return true;
            return false;
        });
    }
    std::vector<std::string> All() const {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_events;
    }

private:
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::string> m_events;
};

// A gate a background step can be held at until the test opens it.
class Gate {
public:
    void Open() {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_open = true;
        }
        m_changed.notify_all();
    }
    void Pass() {
        std::unique_lock<std::mutex> hold(m_lock);
        m_changed.wait(hold, [&] { return m_open; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_open = false;
};

class Item : public BackgroundWorkItem {
public:
    Item(Events* events, std::string name, Gate* gate = nullptr)
        : m_events(events), m_name(std::move(name)), m_gate(gate) {}
    ~Item() override { m_events->Add("release " + m_name); }
    void Background(BackgroundWorkContext* context) override {
        m_events->Add("background " + m_name + (context != nullptr ? "" : " without context"));
        if (m_gate != nullptr) m_gate->Pass();
    }
    void Completion(CorePlayer* player) override {
        m_events->Add("completion " + m_name + (player != nullptr ? "" : " without player"));
        m_completionThread = std::this_thread::get_id();
    }
    void Cancel() override { m_events->Add("cancel " + m_name); }

    static std::thread::id m_completionThread;

private:
    Events* m_events;
    std::string m_name;
    Gate* m_gate;
};
std::thread::id Item::m_completionThread;

// Completions are delivered inside the page heap, which the process has while it plays.
class BackgroundWorkTest : public ::testing::Test {
protected:
    void SetUp() override {
        zvm::GCHeapConfig config;
        config.initialSize = 0;
        zvm::GCHeap::init(config);
    }
    void TearDown() override {
        BackgroundWorkManager::SetIdleWaitForTesting(0);
        zvm::GCHeap::destroy();
    }
    bool RunUntil(const std::function<bool()>& done) { return player.RunPlayerThread(done, kWaitMs); }

    TraceRecorder trace;
    Events events;
    CorePlayer player;
};

TEST_F(BackgroundWorkTest, ItemsAndTheirCompletionsKeepTheOrderQueuedOnThePlayersThread) {
    for (const char* name : {"a", "b", "c"}) QueueBackgroundWork(new Item(&events, name), &player);
    ASSERT_TRUE(RunUntil([&] { return events.Has("release c"); }));

    const std::vector<std::string> all = events.All();
    std::vector<std::string> background, completion;
    for (const auto& e : all) {
        if (e.rfind("background ", 0) == 0) background.push_back(e);
        if (e.rfind("completion ", 0) == 0) completion.push_back(e);
    }
    EXPECT_EQ(background, (std::vector<std::string>{"background a", "background b", "background c"}));
    EXPECT_EQ(completion, (std::vector<std::string>{"completion a", "completion b", "completion c"}));
    EXPECT_EQ(Item::m_completionThread, std::this_thread::get_id());
    // Each item is released after its own completion, and nothing is cancelled.
    for (const char* name : {"a", "b", "c"}) {
        const auto done = std::find(all.begin(), all.end(), std::string("completion ") + name);
        const auto gone = std::find(all.begin(), all.end(), std::string("release ") + name);
        EXPECT_LT(done, gone) << name;
    }
    EXPECT_EQ(std::count_if(all.begin(), all.end(), [](const auto& e) { return e.rfind("cancel", 0) == 0; }), 0);
    EXPECT_TRUE(trace.contains("OnCompletionMessage (ref count:0)\n"));
    EXPECT_EQ(trace.assertFailures(), 0);
}

// A pass that cannot enter the heap delivers nothing: the completion stays queued for the next.
TEST_F(BackgroundWorkTest, CompletionsWaitWhileTheHeapCannotBeEntered) {
    zvm::GCHeap::destroy();
    QueueBackgroundWork(new Item(&events, "held"), &player);
    ASSERT_TRUE(player.WaitForPlayerThreadWork(kWaitMs));
    (void)player.RunPlayerThread([] { return false; }, 0);
    EXPECT_TRUE(events.Has("background held"));
    EXPECT_FALSE(events.Has("completion held"));
    zvm::GCHeapConfig config;
    config.initialSize = 0;
    zvm::GCHeap::init(config);
    player.ServiceAsyncMessageQueue(kWaitMs);
    EXPECT_TRUE(events.Has("completion held"));
    EXPECT_TRUE(events.Has("release held"));
}

TEST_F(BackgroundWorkTest, AnIdleManagerRetiresOnlyOnceItsCompletionsAreDeliveredAndANewOneFollows) {
    BackgroundWorkManager::SetIdleWaitForTesting(1);
    QueueBackgroundWork(new Item(&events, "a"), &player);
    BackgroundWorkManager* first = player.GetBackgroundWorkManager(false);
    ASSERT_NE(first, nullptr);
    const uint64_t firstId = first->id();
    ASSERT_TRUE(events.WaitFor("background a"));
    // The worker times out again and again while the completion waits for the player's thread:
    // the completion still comes first, and the manager retires only after it.
    ASSERT_TRUE(RunUntil([&] { return player.GetBackgroundWorkManager(false) == nullptr; }));
    EXPECT_TRUE(events.Has("completion a"));
    ASSERT_TRUE(RunUntil([&] { return AsyncTargetList::Instance().Find(firstId) == nullptr; }));
    EXPECT_TRUE(trace.contains("OnTimeoutMessage\n"));

    QueueBackgroundWork(new Item(&events, "b"), &player);
    BackgroundWorkManager* second = player.GetBackgroundWorkManager(false);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second->id(), firstId);
    ASSERT_TRUE(RunUntil([&] { return events.Has("release b"); }));
    EXPECT_TRUE(events.Has("completion b"));
    EXPECT_EQ(trace.assertFailures(), 0);
}

TEST_F(BackgroundWorkTest, ShutdownCancelsThenReleasesQueuedItemsAndTheRunningOneStillCompletes) {
    Gate gate;
    QueueBackgroundWork(new Item(&events, "running", &gate), &player);
    ASSERT_TRUE(events.WaitFor("background running"));
    for (const char* name : {"q1", "q2", "q3"}) QueueBackgroundWork(new Item(&events, name), &player);
    BackgroundWorkManager* manager = player.GetBackgroundWorkManager(false);
    ASSERT_NE(manager, nullptr);

    manager->Shutdown();
    EXPECT_EQ(player.GetBackgroundWorkManager(false), nullptr);
    const std::vector<std::string> atShutdown = events.All();
    EXPECT_EQ(atShutdown, (std::vector<std::string>{"background running", "cancel running", "cancel q1", "release q1",
                                                    "cancel q2", "release q2", "cancel q3", "release q3"}));
    gate.Open();
    ASSERT_TRUE(RunUntil([&] { return events.Has("release running"); }));
    EXPECT_TRUE(events.Has("completion running"));
    for (const char* name : {"q1", "q2", "q3"}) {
        EXPECT_FALSE(events.Has(std::string("background ") + name));
        EXPECT_FALSE(events.Has(std::string("completion ") + name));
    }
}

TEST_F(BackgroundWorkTest, ACompletionForADeletedManagerReleasesTheItemWithoutCallingIt) {
    struct Case {
        const char* name;
        bool deleteBeforePosting;
    };
    for (const Case& c : {Case{"deleted before posting", true}, Case{"deleted before delivery", false}}) {
        SCOPED_TRACE(c.name);
        Events seen;
        Gate gate;
        CorePlayer local;
        QueueBackgroundWork(new Item(&seen, "late", &gate), &local);
        BackgroundWorkManager* manager = local.GetBackgroundWorkManager(false);
        ASSERT_TRUE(seen.WaitFor("background late"));
        if (c.deleteBeforePosting) {
            manager->Delete();
            gate.Open();
            ASSERT_TRUE(seen.WaitFor("release late"));
        } else {
            gate.Open();
            // The completion message is queued for the player's thread; the target goes first.
            ASSERT_TRUE(local.WaitForPlayerThreadWork(kWaitMs));
            manager->Delete();
            ASSERT_TRUE(local.RunPlayerThread([&] { return seen.Has("release late"); }, kWaitMs));
        }
        EXPECT_FALSE(seen.Has("completion late"));
        manager->Shutdown();
    }
}

TEST_F(BackgroundWorkTest, APlayerShutdownEndsTheWorkerAndDropsQueuedWork) {
    Gate gate;
    {
        CorePlayer local;
        QueueBackgroundWork(new Item(&events, "running", &gate), &local);
        QueueBackgroundWork(new Item(&events, "queued"), &local);
        ASSERT_TRUE(events.WaitFor("background running"));
        std::thread opener([&] {
            events.WaitFor("cancel queued");
            gate.Open();
        });
        local.Shutdown();
        opener.join();
        // Work offered to a player that has shut down is cancelled and released at once.
        QueueBackgroundWork(new Item(&events, "after"), &local);
    }
    EXPECT_TRUE(events.Has("release running"));
    EXPECT_TRUE(events.Has("release queued"));
    EXPECT_FALSE(events.Has("background queued"));
    EXPECT_TRUE(events.Has("cancel after"));
    EXPECT_TRUE(events.Has("release after"));
    EXPECT_TRUE(trace.contains("END BackgroundWorkManager::ThreadProc\n"));
}

}  // namespace
