#pragma once
// The script Condition: a condition variable over a shared Mutex. Its state, counted outside
// every heap, holds the mutex's state and the monitor its waiters queue on. Waiting gives up all
// the mutex's holds and takes them back before it returns; a worker told to stop leaves the wait
// (without the mutex, if it had given it up).

#include <cstdint>

#include "vm/core/Atom.h"
#include "vm/core/FixedHeapRCObject.h"
#include "vm/core/workers/ConditionMonitor.h"
#include "vm/core/workers/MutexObject.h"

class WorkerHost;

class ConditionObject {
public:
    static constexpr int32_t kNotSupportedError = 1519;
    static constexpr int32_t kNullArgumentError = 2007;
    static constexpr int32_t kNegativeTimeoutError = 1515;
    static constexpr int32_t kNotifyNotOwnerError = 1516;
    static constexpr int32_t kNotifyAllNotOwnerError = 1517;
    static constexpr int32_t kWaitNotOwnerError = 1518;
    // The longest wait a limit can ask for; longer limits wait this long.
    static constexpr int32_t kLongestWaitMs = 0x7FFFFFFF;

    class State : public FixedHeapRCObject {
    public:
        explicit State(MutexObject::State* mutex) : m_mutexState(mutex) {}
        void destroy() override;
        MutexObject::State* mutexState() const { return m_mutexState.get(); }
        ConditionMonitor& monitor() { return m_monitor; }

    private:
        ~State() override = default;
        FixedHeapRef<MutexObject::State> m_mutexState;
        ConditionMonitor m_monitor;
    };

    ConditionObject() = default;
    ~ConditionObject() = default;
    ConditionObject(const ConditionObject&) = delete;
    ConditionObject& operator=(const ConditionObject&) = delete;

    // The constructor's native: Error 1519 when unsupported, ArgumentError 2007 for a null (or
    // non-Mutex) mutex.
    void ctor(WorkerHost& host, Atom self, Atom mutex);
    void adopt(State* state) { m_state = state; }

    // This world's wrapper of the mutex, made on first use for a condition from another world.
    Atom mutex(WorkerHost& host);
    // True when the limit passed without a notification.
    bool wait(WorkerHost& host, double timeoutMs);
    void notify(WorkerHost& host);
    void notifyAll(WorkerHost& host);

    // The limit in whole milliseconds: -1 none, a limit past 32 bits the longest wait, NaN none
    // left.
    static int32_t waitMilliseconds(double timeoutMs);

    State* state() const { return m_state.get(); }

private:
    Atom m_mutex = kEmptyAtom;
    FixedHeapRef<State> m_state;
};
