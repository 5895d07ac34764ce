#pragma once
// The monitor of every shared mutex, condition and message channel, and the interruptible wait
// that every blocking worker operation uses: a wait that also ends when the waiting isolate is
// told to stop, although nobody notifies its monitor.
//
// Waiters queue in arrival order (`WaitNode`s on their own stacks). An interruption marks every
// queued node and broadcasts; a marked waiter whose own isolate was not interrupted takes its
// mark back and waits again, and notifications wait until all marks are consumed. A notification
// is given to a waiter by name (the oldest one still in its first wait for `notify`, every one
// for `notifyAll`), because the platform's condition variable does not wake in arrival order;
// any other wake-up of a waiter is taken as spurious.
//
// Lock order: an isolate's interrupt lock, then a monitor's lock. None of these types has a
// destructor with work to do, so a script error may unwind through them.

#include <atomic>
#include <cstdint>

#include "vm/threads/WaitNotifyMonitor.h"

class Isolate;

struct WaitNode {
    WaitNode* next = nullptr;
    // Woken by an interruption: a wake-up that its waiter hands back unless its own isolate stops.
    bool interruptWoken = false;
    // Woken by a notification meant for this node.
    bool notified = false;
    // Inside a wait now.
    bool waiting = false;
    // A notification already ended one of this node's waits.
    bool hadNotification = false;
};

class ConditionMonitor {
public:
    ConditionMonitor() = default;
    ConditionMonitor(const ConditionMonitor&) = delete;
    ConditionMonitor& operator=(const ConditionMonitor&) = delete;

    // Script notifications and lock hand-over; both wait first until earlier interruption
    // wake-ups are consumed. `notify` wakes the oldest waiter that no notification has woken yet.
    void notify();
    void notifyAll();
    // The interrupt path: every queued node is marked and all waiters wake.
    void notifyAllInterrupting();

    // Threads inside a wait now (read atomically).
    int32_t waiters() {
        int32_t zero = 0;
        m_waiters.compare_exchange_strong(zero, 0);
        return zero;
    }
    // Wake-ups of an interruption not yet consumed; the caller holds the monitor.
    int32_t interruptWakes() const { return m_interruptWakes; }
    WaitNotifyMonitor& monitor() { return m_monitor; }

    // With the monitor held.
    bool isHead(const WaitNode* node) const { return m_head == node; }
    // With the monitor held: a head that leaves without taking what it queued for wakes the node
    // after it, which is now the head and would otherwise wait for a wake-up that never comes.
    void passHeadOn(WaitNode* node);

private:
    friend class InterruptibleWait;
    void append(WaitNode* node);
    void unlink(WaitNode* node);
    void waitForInterruptWakes(int32_t pauseMs);

    WaitNotifyMonitor m_monitor;
    std::atomic<int32_t> m_waiters{0};
    int32_t m_interruptWakes = 0;
    WaitNode* m_head = nullptr;
    WaitNode* m_tail = nullptr;
};

// A stack object: enter (holding the monitor afterwards), wait any number of times, leave.
class InterruptibleWait {
public:
    static constexpr int32_t kNoLimit = -1;

    void enter(WaitNode* node, ConditionMonitor* monitor, Isolate* isolate);
    // `timeoutMs` -1: no limit. Sets `interrupted` and `timedOut`.
    void wait(int32_t timeoutMs);
    // Plain condition signal of one waiter.
    void signal();
    // Unlinks the node, releases the monitor, clears the isolate's waiting monitor.
    void leave();

    bool interrupted = false;
    bool timedOut = false;

private:
    bool isolateInterrupted() const;

    Isolate* m_isolate = nullptr;
    ConditionMonitor* m_monitor = nullptr;
    WaitNode* m_node = nullptr;
};
