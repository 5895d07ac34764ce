#include "vm/core/workers/ConditionMonitor.h"

#include <chrono>

#include "vm/core/ZvmCore.h"
#include "vm/core/workers/Isolate.h"
#include "vm/threads/Safepoint.h"

namespace {

// Deadlines are kept on the monotonic clock: a wall-clock change must not stretch or cut a wait.
int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

void ConditionMonitor::append(WaitNode* node) {
    node->next = nullptr;
    if (m_tail != nullptr) {
        m_tail->next = node;
    } else {
        m_head = node;
    }
    m_tail = node;
}

void ConditionMonitor::unlink(WaitNode* node) {
    WaitNode* previous = nullptr;
    for (WaitNode* n = m_head; n != nullptr; previous = n, n = n->next) {
        if (n != node) continue;
        if (previous != nullptr) {
            previous->next = n->next;
        } else {
            m_head = n->next;
        }
        if (m_tail == n) m_tail = previous;
        n->next = nullptr;
        return;
    }
}

void ConditionMonitor::passHeadOn(WaitNode* node) {
    if (m_head != node || node->next == nullptr) return;
    node->next->notified = true;
    m_monitor.notifyAll();
}

void ConditionMonitor::waitForInterruptWakes(int32_t pauseMs) {
    while (m_interruptWakes > 0) timedWaitSafepointAware(m_monitor, pauseMs);
}

void ConditionMonitor::notifyAllInterrupting() {
    m_monitor.lock();
    waitForInterruptWakes(1);
    if (m_waiters.load() > 0) {
        m_interruptWakes = m_waiters.load();
        for (WaitNode* n = m_head; n != nullptr; n = n->next) n->interruptWoken = true;
        m_monitor.notifyAll();
    }
    m_monitor.unlock();
}

void ConditionMonitor::notify() {
    m_monitor.lock();
    waitForInterruptWakes(0);
    for (WaitNode* n = m_head; n != nullptr; n = n->next) {
        if (n->waiting && !n->notified && !n->hadNotification) {
            n->notified = true;
            m_monitor.notifyAll();
            break;
        }
    }
    m_monitor.unlock();
}

void ConditionMonitor::notifyAll() {
    m_monitor.lock();
    waitForInterruptWakes(0);
    for (WaitNode* n = m_head; n != nullptr; n = n->next) n->notified = true;
    m_monitor.notifyAll();
    m_monitor.unlock();
}

void InterruptibleWait::enter(WaitNode* node, ConditionMonitor* monitor, Isolate* isolate) {
    interrupted = false;
    timedOut = false;
    m_isolate = isolate;
    m_monitor = monitor;
    m_node = node;
    isolate->interruptLock().lock();
    isolate->setWaitingMonitor(monitor);
    monitor->m_monitor.lock();
    isolate->interruptLock().unlock();
    monitor->append(node);
}

void InterruptibleWait::leave() {
    m_monitor->unlink(m_node);
    m_monitor->m_monitor.unlock();
    m_isolate->interruptLock().lock();
    m_isolate->setWaitingMonitor(nullptr);
    m_isolate->interruptLock().unlock();
}

void InterruptibleWait::signal() { m_monitor->m_monitor.notify(); }

bool InterruptibleWait::isolateInterrupted() const {
    if (m_isolate->isInterrupted()) return true;
    ZvmCore* core = m_isolate->core();
    return core != nullptr && core->interruptReason() == ZvmCore::kScriptTimeout;
}

void InterruptibleWait::wait(int32_t timeoutMs) {
    timedOut = false;
    if (isolateInterrupted()) {
        interrupted = true;
        return;
    }
    ConditionMonitor& m = *m_monitor;
    WaitNode& node = *m_node;
    m.m_waiters.fetch_add(1);
    node.waiting = true;
    const int64_t deadline = timeoutMs == kNoLimit ? 0 : nowMs() + timeoutMs;
    for (;;) {
        if (timeoutMs == kNoLimit) {
            waitSafepointAware(m.m_monitor);
        } else {
            const int64_t now = nowMs();
            const int64_t left = now < deadline ? deadline - now : 0;
            timedOut = timedWaitSafepointAware(m.m_monitor, static_cast<int32_t>(left));
        }
        interrupted = isolateInterrupted();
        const bool marked = node.interruptWoken;
        if (marked) {
            node.interruptWoken = false;
            --m.m_interruptWakes;
        }
        if (interrupted) break;
        if (node.notified) {
            node.notified = false;
            node.hadNotification = true;
            timedOut = false;
            break;
        }
        if (timedOut) break;
        // A marked wake-up of another isolate's interruption, a spurious one, or a notification
        // of another waiter: wait on, unless the deadline has passed meanwhile.
        if (marked && timeoutMs != kNoLimit && nowMs() >= deadline) {
            timedOut = true;
            break;
        }
    }
    node.waiting = false;
    m.m_waiters.fetch_sub(1);
}
