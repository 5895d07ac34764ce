// Stack limits and interrupts: real overflows against interrupt requests, a time-out held back
// during a safepoint or at a non-interruptible point, and requests from another thread.

#include <gtest/gtest.h>

#include <atomic>
#include <csetjmp>
#include <thread>

#include "CoreFixture.h"
#include "vm/core/CoreSafepoint.h"
#include "vm/core/Exception.h"
#include "vm/core/ExceptionFrame.h"
#include "vm/core/MethodBinding.h"
#include "vm/core/MethodInfo.h"
#include "vm/core/testing/TestToplevel.h"

namespace {

std::atomic<int> gSafepoints{0};
void countSafepoint() { gSafepoints.fetch_add(1); }

uintptr_t here() { return reinterpret_cast<uintptr_t>(__builtin_frame_address(0)); }

class InterruptTest : public CoreFixture {
protected:
    void SetUp() override {
        CoreFixture::SetUp();
        gSafepoints = 0;
        setCoreSafepointHook(&countSafepoint);
    }
    void TearDown() override {
        setCoreSafepointHook(nullptr);
        CoreFixture::TearDown();
    }
    auto* toplevel() { return reinterpret_cast<Toplevel*>(0x1000); }
};

[[gnu::noinline]] int recurse(ZvmCore* core, int depth) {
    volatile char pad[256];
    pad[0] = static_cast<char>(depth);
    core->stackCheck(nullptr);
    // Far more than 64 KiB of frames: only the overflow ends it.
    if (depth > 1000000) return depth;
    return recurse(core, depth + 1) + pad[0];
}

TEST_F(InterruptTest, DeepRecursionReachesTheHostsOverflow) {
    core()->stackCheck(toplevel());
    EXPECT_EQ(core()->overflows, 0);
    // 64 KiB of stack from here on.
    core()->setStackLimit(here() - 64 * 1024);
    core()->throwOnOverflow = true;
    volatile bool caught = false;
    ExceptionFrame frame;
    frame.beginTry(core());
    if (setjmp(frame.jumpBuffer) == 0) {
        recurse(core(), 0);
        frame.endTry();
    } else {
        frame.beginCatch();
        caught = core()->pendingException()->value() == intToAtomFast(-1);
    }
    EXPECT_TRUE(caught);
    EXPECT_EQ(core()->overflows, 1);
    core()->setStackLimit(0);
}

TEST_F(InterruptTest, ARequestTripsTheNextStackCheckAndIsServedOnce) {
    core()->setStackLimit(here() - 512 * 1024);
    core()->requestInterrupt(ZvmCore::kScriptTimeout);
    // The effective limit stays tripped while a reason waits; the configured one is recorded.
    core()->setStackLimit(here() - 256 * 1024);
    EXPECT_EQ(core()->stackLimit(), UINTPTR_MAX);
    EXPECT_EQ(core()->configuredStackLimit(), here() - 256 * 1024);
    core()->stackCheck(toplevel());
    EXPECT_EQ(core()->interrupts, 1);
    EXPECT_EQ(core()->lastReason, ZvmCore::kScriptTimeout);
    EXPECT_EQ(core()->overflows, 0);
    EXPECT_EQ(core()->stackLimit(), core()->configuredStackLimit());
    core()->stackCheck(toplevel());
    EXPECT_EQ(core()->interrupts, 1);
    core()->setStackLimit(0);
}

TEST_F(InterruptTest, ATimeOutDuringASafepointIsDeliveredAfterIt) {
    struct Case {
        bool viaStackCheck;
        bool interruptible;
        int delivered;
    } cases[] = {{true, true, 1}, {false, true, 1}, {false, false, 0}};
    for (const Case& c : cases) {
        core()->interrupts = 0;
        gSafepoints = 0;
        ASSERT_TRUE(core()->requestSafepointInterrupt());
        EXPECT_FALSE(core()->requestSafepointInterrupt());
        core()->requestInterrupt(ZvmCore::kScriptTimeout);
        EXPECT_EQ(core()->interruptReason(), ZvmCore::kSafepointRequest);
        EXPECT_EQ(core()->pendingInterruptReason(), ZvmCore::kScriptTimeout);
        if (c.viaStackCheck) {
            core()->stackCheck(toplevel());
        } else {
            core()->handleInterrupt(toplevel(), c.interruptible);
        }
        EXPECT_EQ(gSafepoints.load(), 1);
        EXPECT_EQ(core()->interrupts, c.delivered);
        if (c.delivered == 0) {
            // Held back, then served at the next interruptible point.
            EXPECT_EQ(core()->pendingInterruptReason(), ZvmCore::kScriptTimeout);
            core()->handleInterrupt(toplevel(), true);
            EXPECT_EQ(core()->interrupts, 1);
        }
        EXPECT_EQ(core()->pendingInterruptReason(), 0u);
        EXPECT_EQ(core()->interruptReason(), 0u);
    }
}

TEST_F(InterruptTest, ATimeOutInNonInterruptibleCodeWaitsForInterruptibleCode) {
    MethodInfo* builtin = new (gc(), zvm::kGCZero) MethodInfo();
    builtin->setFlags(MethodInfo::kNonInterruptible);
    MethodInfo* script = new (gc(), zvm::kGCZero) MethodInfo();
    void* held[] = {builtin, script};
    zvm::GCRoot root(gc(), held, sizeof held);
    MethodBinding* builtinEnv = newTestBinding(core(), builtin, nullptr, nullptr, nullptr);
    MethodBinding* scriptEnv = newTestBinding(core(), script, nullptr, nullptr, nullptr);
    core()->requestInterrupt(ZvmCore::kExternalTermination);
    core()->handleInterruptEnv(builtinEnv);
    EXPECT_EQ(core()->interrupts, 0);
    EXPECT_EQ(core()->pendingInterruptReason(), ZvmCore::kExternalTermination);
    // Stack checks of natives and of non-interruptible methods leave it waiting, still tripped.
    core()->stackCheck(toplevel());
    core()->stackCheckEnv(builtinEnv);
    EXPECT_EQ(core()->interrupts, 0);
    EXPECT_EQ(core()->pendingInterruptReason(), ZvmCore::kExternalTermination);
    EXPECT_EQ(core()->stackLimit(), UINTPTR_MAX);
    // The next stack check in script code trips and delivers it.
    core()->stackCheckEnv(scriptEnv);
    EXPECT_EQ(core()->interrupts, 1);
    EXPECT_EQ(core()->lastReason, ZvmCore::kExternalTermination);
    core()->requestInterrupt(ZvmCore::kScriptTimeout);
    core()->handleInterruptEnv(scriptEnv);
    EXPECT_EQ(core()->interrupts, 2);
    // A new request met first by a non-interruptible method's stack check waits as well.
    core()->requestInterrupt(ZvmCore::kScriptTimeout);
    core()->stackCheckEnv(builtinEnv);
    EXPECT_EQ(core()->interrupts, 2);
    core()->stackCheckEnv(scriptEnv);
    EXPECT_EQ(core()->interrupts, 3);
    EXPECT_EQ(core()->overflows, 0);
    EXPECT_EQ(core()->pendingInterruptReason(), ZvmCore::kNoInterrupt);
}

TEST_F(InterruptTest, RegExpCheckNeedsAToplevel) {
    core()->requestInterrupt(ZvmCore::kScriptTimeout);
    ZvmCore::regExpStackCheck();
    EXPECT_EQ(core()->interrupts, 0);
    ZvmCore::setRegExpToplevel(toplevel());
    ZvmCore::regExpStackCheck();
    ZvmCore::setRegExpToplevel(nullptr);
    EXPECT_EQ(core()->interrupts, 1);
}

TEST_F(InterruptTest, RequestsFromAnotherThreadReachTheRunningLoop) {
    std::atomic<bool> started{false};
    std::thread watchdog([&] {
        while (!started.load()) std::this_thread::yield();
        core()->requestInterrupt(ZvmCore::kScriptTimeout);
        core()->requestSafepointInterrupt();
    });
    started = true;
    // The loop's only way out is the request.
    while (core()->interrupts == 0) core()->stackCheck(toplevel());
    watchdog.join();
    core()->stackCheck(toplevel());
    core()->handleInterrupt(toplevel(), true);
    EXPECT_EQ(core()->interrupts, 1);
    EXPECT_EQ(core()->overflows, 0);
}

}  // namespace
