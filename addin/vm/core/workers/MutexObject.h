#pragma once
// The script Mutex: a recursive lock shared by the workers, its state counted outside every heap
// and wrapped once per worker. Locking queues in arrival order on the state's lock monitor and
// waits interruptibly, so a stopped worker leaves the queue. This is the native side that the
// script class's natives call; `self` is the script object's atom.

#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "vm/core/Atom.h"
#include "vm/core/FixedHeapRCObject.h"
#include "vm/core/workers/ConditionMonitor.h"

class WorkerHost;

class MutexObject {
public:
    static constexpr int32_t kNotSupportedError = 1520;
    static constexpr int32_t kNotOwnerError = 1514;

    class State : public FixedHeapRCObject {
    public:
        State();
        void destroy() override;

        bool initialised() const { return m_initialised; }
        bool ownedByCaller() const { return m_owner.load() == callerId(); }
        bool isLocked() const { return m_owner.load() != 0; }
        uint64_t holdCount() const { return m_holdCount; }
        ConditionMonitor& lockMonitor() { return m_lockMonitor; }

        // The script operations, on behalf of the calling world.
        void lock(WorkerHost& host);
        bool tryLock(WorkerHost& host);
        void unlock(WorkerHost& host);
        // Releases every hold of the calling thread (a dying wrapper's owner).
        void releaseAll();

        // The condition's wait gives up its holds and takes them back through these.
        uint64_t releaseForWait();
        void unlockForWait();
        // False when the isolate was interrupted meanwhile (the lock is then not held).
        bool reacquire(WorkerHost& host, uint64_t holdCount);

        static uint64_t callerId() { return static_cast<uint64_t>(pthread_self()); }

    private:
        ~State() override;
        // Takes the lock through the queue; false on interruption. `holds` is the new hold count,
        // or 0 to add one.
        bool acquire(WorkerHost& host, uint64_t holds);
        void take(uint64_t holds);

        pthread_mutex_t m_mutex;
        uint64_t m_holdCount = 0;  // changed by the owner only
        std::atomic<uint64_t> m_owner{0};
        bool m_initialised = false;
        ConditionMonitor m_lockMonitor;
    };

    MutexObject() = default;
    // The collector's finalizer: releases the destroying thread's holds, then the state.
    ~MutexObject();
    MutexObject(const MutexObject&) = delete;
    MutexObject& operator=(const MutexObject&) = delete;

    // The constructor's native: a new state, registered as this world's wrapper of it; Error
    // 1520 when workers are not supported or the lock cannot be made.
    void ctor(WorkerHost& host, Atom self);
    // A wrapper around a state that arrived from another world.
    void adopt(State* state) { m_state = state; }

    void lock(WorkerHost& host) { m_state->lock(host); }
    bool tryLock(WorkerHost& host) { return m_state->tryLock(host); }
    void unlock(WorkerHost& host) { m_state->unlock(host); }

    State* state() const { return m_state.get(); }

private:
    FixedHeapRef<State> m_state;
};
