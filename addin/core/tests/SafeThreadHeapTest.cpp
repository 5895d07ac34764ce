#include <gtest/gtest.h>

#include <atomic>

#include "core/Monitor.h"
#include "core/TMutex.h"
#include "core/ThreadHeapEntry.h"
#include "platform/TSafeThread.h"
#include "platform/ThreadWait.h"
#include "platform/testing/TraceRecorder.h"
#include "vm/memory/GCHeap.h"
#include "vm/memory/HeapEnterFrame.h"

namespace {

using zvm::GCHeap;

constexpr int32_t kLongStopMs = 30000;  // a bound only: Stop returns as soon as the thread ends

class SafeThreadHeap : public ::testing::Test {
protected:
    void SetUp() override {
        zvm::GCHeapConfig config;
        config.initialSize = 0;
        GCHeap::init(config);
        InstallThreadHeapEntry();
    }
    void TearDown() override {
        SetThreadEntryHooks(nullptr);
        if (GCHeap::instance() != nullptr) {
            GCHeap::instance()->holdCount = 0;
            GCHeap::destroy();
        }
    }
};

struct AbortingEntry {
    TMutex mutex;
    std::atomic<bool> inFrame{false};
    std::atomic<bool> finished{false};
    static void Run(void* self) {
        auto* e = static_cast<AbortingEntry*>(self);
        e->inFrame = zvm::HeapEnterFrame::current() != nullptr;
        e->mutex.Take();
        e->mutex.Take();
        GCHeap::instance()->partition(GCHeap::kKitMemory).alloc(100, zvm::HeapPartition::kExpand);
        e->finished = true;
    }
};

// The heap's out-of-memory abort ends the entry at its frame, gives back the locks it held, and
// the thread still clears its flags.
TEST_F(SafeThreadHeap, AnAbortEndsTheEntryReleasesItsLocksAndClearsTheFlags) {
    GCHeap::instance()->config().heapLimit = 64;
    // A live player holds the heap, so the aborted heap outlasts the thread that leaves it last.
    GCHeap::instance()->holdCount = 1;
    AbortingEntry entry;
    TSafeThread thread(98);
    thread.Start(&AbortingEntry::Run, &entry, 0, "aborting");
    // Stop requests the stop itself while the thread runs; a request of our own could come after
    // the thread had ended and cleared its flags, and stay.
    EXPECT_TRUE(thread.Stop(kLongStopMs));
    EXPECT_TRUE(entry.inFrame);
    EXPECT_FALSE(entry.finished);
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_FALSE(thread.IsStopRequested());
    // The lock the aborted entry held twice is free again.
    entry.mutex.Take();
    entry.mutex.GiveBack();
    // An aborted heap lets no new entry in; the thread still ends with its flags clear.
    std::atomic<bool> taken{false};
    TSafeThread other(98);
    other.Start([](void* flag) { static_cast<std::atomic<bool>*>(flag)->store(true); }, &taken, 0, "other");
    EXPECT_TRUE(other.Stop(kLongStopMs));
    EXPECT_FALSE(taken);
    EXPECT_FALSE(other.IsRunning());
}

TEST_F(SafeThreadHeap, WithoutAHeapTheEntryRunsAsItIs) {
    GCHeap::destroy();
    std::atomic<bool> ran{false};
    TSafeThread thread(98);
    thread.Start([](void* flag) { static_cast<std::atomic<bool>*>(flag)->store(true); }, &ran, 0, "plain");
    EXPECT_TRUE(thread.Stop(kLongStopMs));
    EXPECT_TRUE(ran);
}

struct Queue {
    int items = 0;
    bool stop = false;
};

TEST_F(SafeThreadHeap, MonitorHandsItemsToAWaiter) {
    Monitor<Queue> monitor;
    std::atomic<int> taken{0};
    struct Context {
        Monitor<Queue>* monitor;
        std::atomic<int>* taken;
    } context{&monitor, &taken};
    TSafeThread consumer(98);
    consumer.Start(
        [](void* p) {
            auto* c = static_cast<Context*>(p);
            MonitorLocker<Queue> hold(c->monitor);
            while (true) {
                while (c->monitor->state().items == 0 && !c->monitor->state().stop)
                    c->monitor->Wait(Monitor<Queue>::kInfinite);
                if (c->monitor->state().items == 0) break;
                --c->monitor->state().items;
                ++*c->taken;
            }
        },
        &context, 0, "consumer");
    for (int i = 0; i < 100; ++i) {
        MonitorLocker<Queue> hold(&monitor);
        ++monitor.state().items;
        monitor.NotifyAll();
    }
    {
        MonitorLocker<Queue> hold(&monitor);
        monitor.state().stop = true;
        monitor.NotifyAll();
    }
    EXPECT_TRUE(consumer.Stop(kLongStopMs));
    EXPECT_EQ(taken.load(), 100);
    MonitorLocker<Queue> hold(&monitor);
    EXPECT_FALSE(monitor.Wait(0)) << "a timed wait with nothing to wake it times out";
    EXPECT_FALSE(monitor.Wait(5));
}

}  // namespace
