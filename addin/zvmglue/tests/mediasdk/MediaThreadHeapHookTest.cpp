// The entry hook of the media kernel's threads: entries run inside a heap frame and a protect
// scope; with no heap to enter, or an aborted one, a thread ends without running its entry, is
// traced, and is seen as ended by whoever joins or polls it.
#include <gtest/gtest.h>

#include <atomic>

#include "mediasdk/kernel/IKernel.h"
#include "mediasdk/kernel/Thread.h"
#include "platform/testing/TraceRecorder.h"
#include "vm/memory/GCHeap.h"
#include "vm/memory/HeapEnterFrame.h"
#include "vm/memory/MemProtectScope.h"
#include "zvmglue/medianet/MediaThreadHeapHook.h"

namespace kernel = mediasdk::kernel;

namespace {

class MediaThreadHeapHookTest : public ::testing::Test {
protected:
    void SetUp() override {
        kernel::startup(0, nullptr, nullptr);
        kernel::Thread::create(&thread);
        zvm::GCHeapConfig config;
        config.initialSize = 0;
        zvm::GCHeap::init(config);
        zvmglue::InstallMediaThreadHeapHook();
    }
    void TearDown() override {
        kernel::Thread::setEntryHook(nullptr);
        if (zvm::GCHeap::instance() != nullptr) zvm::GCHeap::destroy();
        kernel::Thread::destroy(&thread);
        kernel::shutdown();
    }
    // Starts the thread on `entry` and waits for its end.
    void runThread(kernel::ThreadEntry entry) {
        ASSERT_TRUE(kernel::Thread::start(&thread, "MediaHookTest", entry, this));
        ASSERT_TRUE(kernel::Thread::join(&thread, kernel::kWaitForever));
        EXPECT_FALSE(kernel::Thread::running(&thread));
    }

public:
    // What the entries saw, on their threads.
    kernel::Thread thread;
    std::atomic<int> ran{0};
    std::atomic<bool> inFrame{false};
    std::atomic<bool> inScope{false};
};

void NoteFrame(kernel::Thread*, void* argument) {
    auto* test = static_cast<MediaThreadHeapHookTest*>(argument);
    test->inFrame = zvm::HeapEnterFrame::current() != nullptr;
    test->inScope = zvm::MemProtectScope::current() != nullptr;
    ++test->ran;
}

TEST_F(MediaThreadHeapHookTest, EntriesRunInsideTheHeapAndASecondInstallChangesNothing) {
    runThread(&NoteFrame);
    EXPECT_EQ(ran, 1);
    EXPECT_TRUE(inFrame);
    EXPECT_TRUE(inScope);

    zvmglue::InstallMediaThreadHeapHook();
    inFrame = inScope = false;
    runThread(&NoteFrame);
    EXPECT_EQ(ran, 2);
    EXPECT_TRUE(inFrame);
    EXPECT_TRUE(inScope);
}

// An entry that runs the heap out of memory comes back to the hook's frame: the rest of the entry
// is not run, the thread ends, and the next thread finds the heap aborted and is refused.
TEST_F(MediaThreadHeapHookTest, AbortedHeapRefusesNewThreadsWhichEndAtOnce) {
    zvm::GCHeap::instance()->config().heapLimit = 64;
    zvm::GCHeap::instance()->holdCount = 1;  // the heap outlives its abort
    runThread([](kernel::Thread*, void* argument) {
        auto* test = static_cast<MediaThreadHeapHookTest*>(argument);
        test->ran = 1;
        zvm::GCHeap::instance()->partition(zvm::GCHeap::kCollector0).alloc(100, zvm::HeapPartition::kExpand);
        test->ran = 2;
    });
    EXPECT_EQ(ran, 1);
    ASSERT_NE(zvm::GCHeap::instance(), nullptr);
    EXPECT_EQ(zvm::GCHeap::instance()->status(), zvm::MemoryStatus::Abort);

    TraceRecorder trace;
    ran = 0;
    runThread(&NoteFrame);
    EXPECT_EQ(ran, 0);
    EXPECT_TRUE(trace.contains("Media thread MediaHookTest not run: the heap may not be entered\n"));
}

TEST_F(MediaThreadHeapHookTest, WithoutAHeapTheEntryIsNotRun) {
    zvm::GCHeap::destroy();
    TraceRecorder trace;
    runThread(&NoteFrame);
    EXPECT_EQ(ran, 0);
    EXPECT_TRUE(trace.contains("Media thread MediaHookTest not run: the heap may not be entered\n"));
}

}  // namespace
