#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "platform/TSafeThread.h"
#include "platform/ThreadWait.h"
#include "platform/testing/TraceRecorder.h"

namespace {

constexpr int32_t kLongStopMs = 30000;  // a bound only: Stop returns as soon as the thread ends

void ReturnAtOnce(void*) {}

// Runs until its thread is asked to stop, waking on its wait object.
struct Looper {
    TSafeThread thread{121};
    TThreadWait wake;
    std::atomic<int> rounds{0};
    Looper() { wake.Init(&thread); }
    ~Looper() {
        thread.Stop(kLongStopMs);
        wake.Destroy();
    }
    static void Run(void* self) {
        auto* l = static_cast<Looper*>(self);
        while (!l->thread.IsStopRequested()) {
            l->wake.Wait(TThreadWait::kInfinite);
            ++l->rounds;
        }
    }
};

// Ignores stop requests until released.
struct Stubborn {
    TThreadWait release;
    static void Run(void* self) { static_cast<Stubborn*>(self)->release.Wait(TThreadWait::kInfinite); }
};

TEST(SafeThread, StartAndStopEdges) {
    TraceRecorder trace;
    const struct {
        const char* name;
        void (*check)();
    } cases[] = {
        {"stop of a never-started thread",
         [] {
             TSafeThread t(98);
             EXPECT_TRUE(t.Stop(0));
             EXPECT_FALSE(t.IsStopRequested());
         }},
        {"a stop request before the start starts nothing",
         [] {
             TSafeThread t(98);
             t.RequestStop();
             t.Start(&ReturnAtOnce, nullptr, 0, "x");
             EXPECT_FALSE(t.IsRunning());
             EXPECT_TRUE(t.Stop(0));
             EXPECT_TRUE(t.IsStopRequested()) << "only a thread run clears the request";
         }},
        {"an entry that returns at once leaves both flags clear",
         [] {
             for (int i = 0; i < 50; ++i) {
                 TSafeThread t(98);
                 t.Start(&ReturnAtOnce, nullptr, 0, "quick");
                 EXPECT_TRUE(t.Stop(kLongStopMs));
                 EXPECT_FALSE(t.IsRunning());
                 EXPECT_FALSE(t.IsStopRequested());
                 // It can run again.
                 t.Start(&ReturnAtOnce, nullptr, 0, "quick");
                 EXPECT_TRUE(t.Stop(kLongStopMs));
             }
         }},
        {"a name of 200 characters keeps 127",
         [] {
             TSafeThread t(98);
             const std::string name(200, 'n');
             t.Start(&ReturnAtOnce, nullptr, 0, name.c_str());
             EXPECT_EQ(std::string(t.name()), std::string(127, 'n'));
             t.Stop(kLongStopMs);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.check();
    }
    EXPECT_EQ(trace.assertFailures(), 0);
}

TEST(SafeThread, CooperativeStopWakesTheLoop) {
    Looper looper;
    looper.thread.Start(&Looper::Run, &looper, 0, "CoreLoop");
    ASSERT_TRUE(looper.thread.IsRunning());
    TraceRecorder trace;
    looper.thread.Start(&Looper::Run, &looper, 0, "CoreLoop");
    EXPECT_EQ(trace.lines().size(), 1u) << "a second start is refused";
    looper.thread.RequestStop();
    looper.wake.Signal();
    EXPECT_TRUE(looper.thread.Stop(kLongStopMs));
    EXPECT_FALSE(looper.thread.IsRunning());
    EXPECT_FALSE(looper.thread.IsStopRequested());
}

TEST(SafeThread, StopTimesOutOnAThreadThatIgnoresIt) {
    TraceRecorder trace;
    Stubborn stubborn;
    stubborn.release.Init(nullptr);
    {
        TSafeThread t(135);
        t.Start(&Stubborn::Run, &stubborn, 0, "VP6Compressor");
        EXPECT_FALSE(t.Stop(0));
        EXPECT_TRUE(t.IsStopRequested());
        EXPECT_TRUE(t.IsRunning());
        bool timeoutTraced = false;
        for (const std::string& line : trace.lines()) timeoutTraced |= line.find("TIMEOUT?!") != std::string::npos;
        EXPECT_TRUE(timeoutTraced);
        stubborn.release.Signal();
        EXPECT_TRUE(t.Stop(kLongStopMs));
    }
    stubborn.release.Destroy();
}

// The object may go while its thread still runs: the thread touches nothing of it afterwards.
TEST(SafeThread, DestroyedWhileItsThreadRuns) {
    // Kept for the process: the released thread may still be leaving its wait.
    static Stubborn* const stubborn = new Stubborn;
    stubborn->release.Init(nullptr);
    TraceRecorder trace;
    auto* t = new TSafeThread(135);
    t->Start(&Stubborn::Run, stubborn, 0, "late");
    // The destructor's own stop times out after its two seconds.
    delete t;
    stubborn->release.Signal();
    // The thread ends on its own; one started meanwhile shows the process is sound.
    TSafeThread other(98);
    other.Start(&ReturnAtOnce, nullptr, 0, "other");
    EXPECT_TRUE(other.Stop(kLongStopMs));
}

TEST(ThreadWait, AutoResetSignals) {
    TThreadWait wait;
    ASSERT_EQ(wait.Init(nullptr), 0);
    EXPECT_TRUE(wait.Wait(0)) << "unsignalled: time-out at once";
    wait.Signal();
    EXPECT_FALSE(wait.Wait(0));
    EXPECT_TRUE(wait.Wait(0)) << "the signal was consumed";
    wait.Signal();
    wait.Signal();
    EXPECT_FALSE(wait.Wait(TThreadWait::kInfinite));
    EXPECT_TRUE(wait.Wait(1)) << "two signals are one";
    wait.Signal();
    wait.Reset();
    EXPECT_TRUE(wait.Wait(0));

    // A signal from another thread ends an unlimited wait.
    TSafeThread t(98);
    t.Start([](void* w) { static_cast<TThreadWait*>(w)->Signal(); }, &wait, 0, "signaller");
    EXPECT_FALSE(wait.Wait(TThreadWait::kInfinite));
    EXPECT_TRUE(t.Stop(kLongStopMs));
    wait.Destroy();
}

}  // namespace
