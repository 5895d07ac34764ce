#pragma once
// All isolates started from one player: their ids, the table of isolates and of their threads,
// the state machine under one lock, starting, stopping and joining, and the safepoints through
// which one isolate stops all others.
//
// Lock order: `lock`, then `isolatesLock`, then the safepoint manager's; an isolate's interrupt
// lock, then a monitor's lock (state changes interrupt isolates under `lock`). Both locks are
// recursive and taken safepoint-aware.

#include <cstdint>

#include "vm/core/FixedHeapHashTable.h"
#include "vm/core/FixedHeapRCObject.h"
#include "vm/core/workers/Isolate.h"
#include "vm/threads/Safepoint.h"
#include "vm/threads/VMThread.h"
#include "vm/threads/WaitNotifyMonitor.h"

class SafepointTask;
class WorkerHost;

class Aggregate : public FixedHeapRCObject {
public:
    static constexpr int32_t kTerminatedError = 1513;
    static constexpr int32_t kLastId = 0x7FFFFFFF;
    // Script handlers never catch the termination error, and throwing it is not reported.
    static constexpr uint32_t kTerminationFlags = 5;

    // The platform's isolate class.
    using IsolateFactory = Isolate* (*)(int32_t id, int32_t parentId, Aggregate* aggregate);

    explicit Aggregate(IsolateFactory factory);
    void destroy() override;

    // Null in shutdown. The table holds the only reference; the caller takes its own.
    Isolate* newIsolate(Isolate* parent);
    // No reference is taken.
    Isolate* getIsolate(int32_t id);
    int32_t queryState(Isolate* isolate);
    void stateTransition(Isolate* isolate, int32_t newState);
    // The isolate's engine has its builtin toplevel: a starting isolate is running from now on,
    // any other keeps its state (a host's ZvmCore::isolateToplevelReady calls it). True when it
    // moved.
    bool toplevelReady(Isolate* isolate);
    bool spawnIsolateThread(Isolate* isolate);
    // The thread's first step: "starting", or "terminated" for an isolate told to stop before.
    // True when the thread body is to run.
    bool beginRun(Isolate* isolate);
    void setIsolateCore(ZvmCore* core, Isolate* isolate);
    // For the primordial isolate while its engine is being built.
    void setIsolateCoreUnlocked(ZvmCore* core, Isolate* isolate);
    void detachCore(Isolate* isolate);
    void isolateExited(Isolate* isolate);
    // Worker.terminate. A worker that terminates itself gets the termination error at once.
    bool requestIsolateExit(int32_t id, WorkerHost& host);
    [[noreturn]] void throwTerminationError(WorkerHost& host);
    // A blocking operation ended because its isolate was interrupted: a pending script time-out
    // goes to the host, anything else is the termination error.
    void handleInterruptedWait(WorkerHost& host);

    void beginShutdown();
    void beginShutdownOnThisThread();
    void waitForAllIsolates();
    void joinIsolateThread(Isolate* isolate);
    void runSafepointTask(SafepointTask& task);
    // A Vector of this world's Worker objects for the isolates in state "running", each the
    // world's wrapper for it or a new one.
    Atom listRunningWorkers(WorkerHost& host);

    int32_t primordialId() const { return m_primordialId.load(); }
    int32_t activeCount();
    SafepointManager& safepoints() { return m_safepoints; }

    // Tests start the id counter near its end.
    void setNextIdForTesting(int32_t next);

private:
    ~Aggregate() override;
    int32_t nextIsolateId();
    // Under m_lock: one isolate fewer when `ends`; waiters for the count look again.
    void endActive(bool ends);

    class IsolateTable : public FixedHeapHashTable<int32_t, FixedHeapRef<Isolate>> {
    public:
        IsolateTable() : FixedHeapHashTable(16) {}
    };
    class ThreadTable : public FixedHeapHashTable<int32_t, VMThread*> {
    public:
        ThreadTable() : FixedHeapHashTable(15) {}
    };

    IsolateFactory m_factory;
    WaitNotifyMonitor m_lock;
    int32_t m_nextId = 1;
    bool m_idsWrapped = false;
    IsolateTable m_isolates;  // guarded by m_isolatesLock
    WaitNotifyMonitor m_isolatesLock;
    std::atomic<int32_t> m_primordialId{0};
    int32_t m_activeCount = 0;  // guarded by m_lock
    SafepointManager m_safepoints;
    bool m_inShutdown = false;  // guarded by m_lock
    ThreadTable m_threads;      // guarded by m_lock
};
