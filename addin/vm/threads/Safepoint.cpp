#include "vm/threads/Safepoint.h"

#include <sched.h>
#include <unistd.h>

#include "vm/memory/VMPlatform.h"
#include "vm/threads/ThreadKeys.h"

namespace {

constexpr int kChecksPerYield = 128;

struct GateCall {
    void (*body)(void*);
    void* argument;
    SafepointRecord* record;
};

// Leaves the gate: blocks while a task runs, because its requester holds the manager's mutex
// for the whole task.
void unpark(SafepointRecord* record) {
    SafepointManager* manager = record->manager;
    pthread_mutex_lock(manager->monitor().mutex());
    record->isSafe.store(0);
    manager->monitor().notifyAll();
    pthread_mutex_unlock(manager->monitor().mutex());
}

void gateWithRegistersSaved(void* stackTop, void* argument) {
    auto* call = static_cast<GateCall*>(argument);
    call->record->stackTop.store(stackTop);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    call->record->isSafe.store(1);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    try {
        call->body(call->argument);
    } catch (...) {
        unpark(call->record);
        throw;
    }
    unpark(call->record);
}

void lockBody(void* mutex) { pthread_mutex_lock(static_cast<pthread_mutex_t*>(mutex)); }

void waitBody(void* monitor) { static_cast<WaitNotifyMonitor*>(monitor)->wait(); }

struct TimedWait {
    WaitNotifyMonitor* monitor;
    int32_t ms;
    bool timedOut;
};

void timedWaitBody(void* argument) {
    auto* wait = static_cast<TimedWait*>(argument);
    wait->timedOut = wait->monitor->timedWait(wait->ms);
}

void emptyBody(void*) {}

// Whether a blocking call of this thread must pass through the gate.
bool mustPark() {
    const SafepointRecord* record = currentSafepointRecord();
    return record != nullptr && record->isSafe.load() == 0;
}

void setSafe(SafepointRecord* record, int32_t value) {
    std::atomic_thread_fence(std::memory_order_seq_cst);
    record->isSafe.store(value);
    std::atomic_thread_fence(std::memory_order_seq_cst);
}

}  // namespace

void SafepointGate(void (*body)(void*), void* argument) {
    GateCall call{body, argument, currentSafepointRecord()};
    zvm::Platform::callWithRegistersSaved(gateWithRegistersSaved, &call);
}

void lockSafepointAware(pthread_mutex_t* mutex) {
    if (pthread_mutex_trylock(mutex) == 0) return;
    if (!mustPark()) {
        pthread_mutex_lock(mutex);
        return;
    }
    SafepointGate(lockBody, mutex);
}

void waitSafepointAware(WaitNotifyMonitor& monitor) {
    if (!mustPark()) {
        monitor.wait();
        return;
    }
    SafepointGate(waitBody, &monitor);
}

bool timedWaitSafepointAware(WaitNotifyMonitor& monitor, int32_t ms) {
    if (!mustPark()) return monitor.timedWait(ms);
    TimedWait wait{&monitor, ms, false};
    SafepointGate(timedWaitBody, &wait);
    return wait.timedOut;
}

void blockSafepointAware(void (*body)(void*), void* argument) {
    if (!mustPark()) {
        body(argument);
        return;
    }
    SafepointGate(body, argument);
}

bool serveSafepointRequest(std::atomic<uint32_t>& interruptWord) {
    uint32_t expected = kSafepointInterruptReason;
    if (!interruptWord.compare_exchange_strong(expected, 0)) return false;
    const SafepointRecord* record = currentSafepointRecord();
    if (record != nullptr && record->manager != nullptr && record->manager->hasRequester() &&
        record->isSafe.load() == 0)
        SafepointGate(emptyBody, nullptr);
    return true;
}

SafepointManager::SafepointManager() {
    const long processors = sysconf(_SC_NPROCESSORS_ONLN);
    m_processorCount = processors <= 0 ? 1 : static_cast<int32_t>(processors);
}

bool SafepointManager::hasRecords() {
    m_monitor.lock();
    const bool any = m_records != nullptr;
    m_monitor.unlock();
    return any;
}

void SafepointManager::enter(SafepointRecord* record) {
    SafepointRecord* outer = currentSafepointRecord();
    if (outer != nullptr) {
        // The outer record stays parked while the inner one is current.
        outer->stackTop.store(record);
        setSafe(outer, 1);
        record->previous = outer;
    }
    pthread_mutex_lock(m_monitor.mutex());
    record->listPrevious = nullptr;
    record->listNext = m_records;
    if (m_records != nullptr) m_records->listPrevious = record;
    m_records = record;
    record->manager = this;
    pthread_mutex_unlock(m_monitor.mutex());
    m_monitor.notifyAll();
    setCurrentSafepointRecord(record);
}

void SafepointManager::leave(SafepointRecord* record) {
    m_monitor.lock();
    if (record->listPrevious != nullptr)
        record->listPrevious->listNext = record->listNext;
    else
        m_records = record->listNext;
    if (record->listNext != nullptr) record->listNext->listPrevious = record->listPrevious;
    record->listPrevious = record->listNext = nullptr;
    record->manager = nullptr;
    m_monitor.unlock();
    m_monitor.notifyAll();
    SafepointRecord* outer = record->previous;
    setCurrentSafepointRecord(outer);
    if (outer != nullptr) unpark(outer);
}

void SafepointManager::requestSafepointTask(SafepointTask& task) {
    SafepointRecord* own = currentSafepointRecord();
    m_monitor.lock();
    for (;;) {
        setSafe(own, 1);
        m_requester.store(std::this_thread::get_id());
        bool backOff = false;
        for (SafepointRecord* r = m_records; r != nullptr && !backOff; r = r->listNext) {
            if (r->ownerKey == own->ownerKey || r->isSafe.load() != 0 || r->interruptWord == nullptr) continue;
            uint32_t expected = 0;
            // Another pending interrupt (a time-out, a termination) is never overwritten.
            if (!r->interruptWord->compare_exchange_strong(expected, kSafepointInterruptReason) &&
                expected != kSafepointInterruptReason)
                backOff = true;
        }
        if (!backOff) break;
        setSafe(own, 0);
        m_requester.store(std::thread::id());
        waitSafepointAware(m_monitor);
    }
    waitUntilAllSafe(own);
    // A concurrent request may have flagged this thread; any other reason stays for its poll.
    if (own->interruptWord != nullptr) {
        uint32_t expected = kSafepointInterruptReason;
        own->interruptWord->compare_exchange_strong(expected, 0);
    }
    task.run();
    setSafe(own, 0);
    m_requester.store(std::thread::id());
    m_monitor.unlock();
}

void SafepointManager::waitUntilAllSafe(const SafepointRecord* own) {
    const int checksPerYield = m_processorCount > 1 ? kChecksPerYield : 1;
    for (const SafepointRecord* r = m_records; r != nullptr; r = r->listNext) {
        // Threads of the requester's own isolate are not stopped.
        if (r->ownerKey == own->ownerKey) continue;
        int checks = 0;
        while (r->isSafe.load() == 0) {
            if (++checks == checksPerYield) {
                checks = 0;
                sched_yield();
            }
        }
    }
}

SafepointRecordScope::SafepointRecordScope(SafepointManager* manager, std::atomic<uint32_t>* interruptWord,
                                           int32_t ownerKey)
    : m_manager(manager) {
    if (m_manager == nullptr) return;
    m_record.interruptWord = interruptWord;
    m_record.ownerKey = ownerKey;
    m_manager->enter(&m_record);
}

SafepointRecordScope::~SafepointRecordScope() { leaveEarly(); }

void SafepointRecordScope::leaveEarly() {
    if (m_manager == nullptr || m_record.manager == nullptr) return;
    m_manager->leave(&m_record);
}
