// Stack limits and interrupts. Other threads reach a running engine only through its interrupt
// word; a pending request also lifts the effective stack limit to the top of the address space, so
// the next stack check fails and lands in the one handler that tells the two apart.

#include <atomic>
#include <cstdint>

#include "vm/core/CoreSafepoint.h"
#include "vm/core/MethodBinding.h"
#include "vm/core/MethodInfo.h"
#include "vm/core/ZvmCore.h"

namespace {

constexpr uintptr_t kTripLimit = UINTPTR_MAX;

std::atomic<CoreSafepointHook> gSafepointHook{nullptr};
std::atomic<CoreSafepointTaskRunner> gSafepointTaskRunner{nullptr};
thread_local Toplevel* tRegExpToplevel = nullptr;

uintptr_t stackPosition() { return reinterpret_cast<uintptr_t>(__builtin_frame_address(0)); }

}  // namespace

void setCoreSafepointHook(CoreSafepointHook hook) { gSafepointHook.store(hook, std::memory_order_release); }
CoreSafepointHook coreSafepointHook() { return gSafepointHook.load(std::memory_order_acquire); }

void setCoreSafepointTaskRunner(CoreSafepointTaskRunner runner) {
    gSafepointTaskRunner.store(runner, std::memory_order_release);
}
CoreSafepointTaskRunner coreSafepointTaskRunner() { return gSafepointTaskRunner.load(std::memory_order_acquire); }

void ZvmCore::setStackLimit(uintptr_t limit) {
    m_configuredStackLimit = limit;
    if (m_interruptReason.load(std::memory_order_relaxed) == kNoInterrupt) {
        m_stackLimit.store(limit, std::memory_order_relaxed);
    }
}

void ZvmCore::requestInterrupt(uint32_t reason) {
    uint32_t current = m_interruptReason.load(std::memory_order_relaxed);
    for (;;) {
        if (current == kSafepointRequest) {
            // Served after the safepoint, by the same handler call.
            m_pendingInterruptReason.store(reason, std::memory_order_relaxed);
            break;
        }
        if (m_interruptReason.compare_exchange_weak(current, reason, std::memory_order_relaxed)) break;
    }
    m_stackLimit.store(kTripLimit, std::memory_order_relaxed);
}

bool ZvmCore::requestSafepointInterrupt() {
    uint32_t expected = kNoInterrupt;
    if (!m_interruptReason.compare_exchange_strong(expected, kSafepointRequest, std::memory_order_seq_cst))
        return false;
    m_stackLimit.store(kTripLimit, std::memory_order_relaxed);
    return true;
}

void ZvmCore::serveSafepoint() {
    if (CoreSafepointHook hook = coreSafepointHook()) hook();
}

namespace {
bool isInterruptible(const MethodBinding* env) {
    return env->method() == nullptr || (env->method()->flags() & MethodInfo::kNonInterruptible) == 0;
}
}  // namespace

void ZvmCore::stackCheckEnv(const MethodBinding* env) {
    char here;
    if (reinterpret_cast<uintptr_t>(&here) < m_stackLimit.load(std::memory_order_relaxed)) stackOverflowEnv(env);
}

void ZvmCore::stackOverflowEnv(const MethodBinding* env) {
    handleStackLimitAt(env->toplevel(), isInterruptible(env) ? kInterruptiblePoint : kNonInterruptiblePoint);
}

// A native's own stack check serves a new request; one held back waits for script code.
void ZvmCore::handleStackLimit(Toplevel* toplevel) { handleStackLimitAt(toplevel, kNativeCheck); }

void ZvmCore::handleStackLimitAt(Toplevel* toplevel, StackCheckPoint point) {
    const bool interruptible = point == kInterruptiblePoint;
    // The limit goes back first: a request arriving from here on trips it again.
    m_stackLimit.store(m_configuredStackLimit, std::memory_order_relaxed);
    uint32_t reason = m_interruptReason.exchange(kNoInterrupt, std::memory_order_relaxed);
    if (reason == kNoInterrupt) {
        if (stackPosition() < m_configuredStackLimit) {
            stackOverflow(toplevel);
            return;
        }
        // A reason held back at a non-interruptible point waits, the limit tripped, for the
        // first interruptible one; a trip left over from a request already served is nothing.
        deliverPendingInterrupt(toplevel, interruptible);
        return;
    }
    // A reason that arrived during the safepoint is as new as one that arrives now.
    if (reason == kSafepointRequest) {
        serveSafepoint();
        deliverPendingInterrupt(toplevel, point != kNonInterruptiblePoint);
        return;
    }
    if (point == kNonInterruptiblePoint) {
        m_pendingInterruptReason.store(reason, std::memory_order_relaxed);
        m_stackLimit.store(kTripLimit, std::memory_order_relaxed);
        return;
    }
    m_pendingInterruptReason.store(kNoInterrupt, std::memory_order_relaxed);
    interrupt(toplevel, reason);
}

void ZvmCore::deliverPendingInterrupt(Toplevel* toplevel, bool interruptible) {
    if (m_pendingInterruptReason.load(std::memory_order_relaxed) == kNoInterrupt) return;
    if (!interruptible) {
        m_stackLimit.store(kTripLimit, std::memory_order_relaxed);
        return;
    }
    uint32_t pending = m_pendingInterruptReason.exchange(kNoInterrupt, std::memory_order_relaxed);
    if (pending != kNoInterrupt) interrupt(toplevel, pending);
}

void ZvmCore::handleInterrupt(Toplevel* toplevel, bool interruptible) {
    m_stackLimit.store(m_configuredStackLimit, std::memory_order_relaxed);
    uint32_t reason = m_interruptReason.exchange(kNoInterrupt, std::memory_order_relaxed);
    if (reason == kSafepointRequest) {
        serveSafepoint();
        deliverPendingInterrupt(toplevel, interruptible);
        return;
    }
    if (reason == kNoInterrupt) {
        // A reason held back at a non-interruptible point is served at the next interruptible one.
        if (!interruptible) return;
        reason = m_pendingInterruptReason.exchange(kNoInterrupt, std::memory_order_relaxed);
        if (reason != kNoInterrupt) interrupt(toplevel, reason);
        return;
    }
    if (!interruptible) {
        m_pendingInterruptReason.store(reason, std::memory_order_relaxed);
        // The next stack check trips and delivers it.
        m_stackLimit.store(kTripLimit, std::memory_order_relaxed);
        return;
    }
    m_pendingInterruptReason.store(kNoInterrupt, std::memory_order_relaxed);
    interrupt(toplevel, reason);
}

void ZvmCore::handleInterruptEnv(const MethodBinding* env) { handleInterrupt(env->toplevel(), isInterruptible(env)); }

void ZvmCore::setRegExpToplevel(Toplevel* toplevel) { tRegExpToplevel = toplevel; }

void ZvmCore::regExpStackCheck() {
    Toplevel* toplevel = tRegExpToplevel;
    if (toplevel == nullptr) return;
    if (ZvmCore* core = getActiveCore()) core->stackCheck(toplevel);
}
