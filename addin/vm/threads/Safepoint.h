#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <thread>

#include "vm/threads/WaitNotifyMonitor.h"

class SafepointManager;

// The interrupt reason that asks a thread to park at its next poll.
constexpr uint32_t kSafepointInterruptReason = 3;

// One thread's entry in a manager, embedded in a SafepointRecordScope on that thread's stack.
// `isSafe` and `stackTop` are written only by their own thread and read by a requester without
// the manager's lock.
struct SafepointRecord {
    std::atomic<int32_t> isSafe{0};
    std::atomic<void*> stackTop{nullptr};
    SafepointRecord* previous = nullptr;
    SafepointRecord* listPrevious = nullptr;
    SafepointRecord* listNext = nullptr;
    SafepointManager* manager = nullptr;
    std::atomic<uint32_t>* interruptWord = nullptr;
    int32_t ownerKey = 0;
};

// A task run while every thread of every other isolate is parked.
class SafepointTask {
public:
    virtual void run() = 0;

protected:
    ~SafepointTask() = default;
};

class SafepointManager {
public:
    SafepointManager();
    SafepointManager(const SafepointManager&) = delete;
    SafepointManager& operator=(const SafepointManager&) = delete;

    // Only SafepointRecordScope calls these.
    void enter(SafepointRecord* record);
    void leave(SafepointRecord* record);

    // Runs `task` while the threads of every other isolate entered here are parked. The calling
    // thread must have entered a record of this manager.
    void requestSafepointTask(SafepointTask& task);

    // Whether a thread is running or preparing a task.
    bool hasRequester() const { return m_requester.load() != std::thread::id(); }
    // Whether any record is entered now.
    bool hasRecords();
    WaitNotifyMonitor& monitor() { return m_monitor; }
    int32_t processorCount() const { return m_processorCount; }

private:
    void waitUntilAllSafe(const SafepointRecord* own);

    // Lock order: this monitor is taken last of the VM's locks; a task holds it from start to end.
    SafepointRecord* m_records = nullptr;
    WaitNotifyMonitor m_monitor;
    std::atomic<std::thread::id> m_requester{};
    int32_t m_processorCount = 1;
};

// Parks the calling thread (its current record counts as safe, its registers on its stack) for
// the duration of body(argument). Needs a current record on the calling thread.
void SafepointGate(void (*body)(void*), void* argument);

// The lock of every VM mutex: a plain lock when free, parked while it waits for a holder.
void lockSafepointAware(pthread_mutex_t* mutex);
// Waits on the monitor's condition (the monitor locked once by the caller), parked meanwhile.
void waitSafepointAware(WaitNotifyMonitor& monitor);
// The same for at most `ms` milliseconds; true when the time passed without a wake-up.
bool timedWaitSafepointAware(WaitNotifyMonitor& monitor, int32_t ms);

// Runs a blocking body(argument) (a wait outside the VM's monitors), parked meanwhile when the
// calling thread runs inside a record.
void blockSafepointAware(void (*body)(void*), void* argument);

// The safepoint share of the engine's interrupt poll: a word at 3 is cleared and, while a task
// is requested on the thread's manager, the thread parks until the task has ended. True when
// the word held a safepoint request.
bool serveSafepointRequest(std::atomic<uint32_t>& interruptWord);

// Enters the calling thread in `manager` for its lifetime, on behalf of the engine whose
// interrupt word it names and the isolate `ownerKey`. Without a manager (an engine that has no
// isolate) it does nothing.
class SafepointRecordScope {
public:
    SafepointRecordScope(SafepointManager* manager, std::atomic<uint32_t>* interruptWord, int32_t ownerKey);
    ~SafepointRecordScope();
    SafepointRecordScope(const SafepointRecordScope&) = delete;
    SafepointRecordScope& operator=(const SafepointRecordScope&) = delete;

    // Leaves the manager now (before a script error is thrown on out of the scope).
    void leaveEarly();
    SafepointRecord& record() { return m_record; }

private:
    SafepointManager* m_manager;
    SafepointRecord m_record;
};
