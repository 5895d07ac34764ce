#include "vm/core/workers/Aggregate.h"

#include <atomic>
#include <vector>

#include "vm/core/BuiltinErrors.h"
#include "vm/core/CoreSafepoint.h"
#include "vm/core/Exception.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/workers/WorkerHost.h"
#include "vm/threads/ThreadKeys.h"

namespace {

class EngineSafepointTask final : public SafepointTask {
public:
    EngineSafepointTask(void (*body)(void*), void* argument) : m_body(body), m_argument(argument) {}
    void run() override { m_body(m_argument); }

private:
    void (*m_body)(void*);
    void* m_argument;
};

// The engine's runner: a thread that runs a worker (it has entered a record of its aggregate's
// safepoint manager) stops the other workers; any other thread runs the body itself.
bool runEngineSafepointTask(ZvmCore* core, void (*body)(void*), void* argument) {
    auto* isolate = static_cast<Isolate*>(core->isolateRef());
    if (isolate == nullptr) return false;
    Aggregate* aggregate = isolate->aggregate();
    const SafepointRecord* record = currentSafepointRecord();
    if (record == nullptr || record->manager != &aggregate->safepoints()) return false;
    EngineSafepointTask task(body, argument);
    aggregate->runSafepointTask(task);
    return true;
}

}  // namespace

Aggregate::Aggregate(IsolateFactory factory) : m_factory(factory) {
    setCoreSafepointTaskRunner(&runEngineSafepointTask);
}

Aggregate::~Aggregate() {
    m_isolatesLock.lock();
    m_isolates.clear();
    m_isolatesLock.unlock();
    m_threads.forEach([](int32_t, VMThread* thread) { delete thread; });
    m_threads.clear();
}

void Aggregate::destroy() { delete this; }

void Aggregate::setNextIdForTesting(int32_t next) {
    m_lock.lock();
    m_nextId = next;
    m_lock.unlock();
}

int32_t Aggregate::activeCount() {
    m_lock.lock();
    const int32_t count = m_activeCount;
    m_lock.unlock();
    return count;
}

int32_t Aggregate::nextIsolateId() {
    if (m_nextId != kLastId && !m_idsWrapped) return m_nextId++;
    m_idsWrapped = true;
    if (m_nextId == kLastId) m_nextId = 1;
    m_isolatesLock.lock();
    while (m_isolates.contains(m_nextId)) {
        m_nextId = m_nextId == kLastId - 1 ? 1 : m_nextId + 1;
    }
    m_isolatesLock.unlock();
    return m_nextId++;
}

Isolate* Aggregate::newIsolate(Isolate* parent) {
    m_lock.lock();
    if (m_inShutdown) {
        m_lock.unlock();
        return nullptr;
    }
    const int32_t id = nextIsolateId();
    const int32_t parentId = parent != nullptr ? parent->id() : 0;
    Isolate* isolate = m_factory(id, parentId, this);
    if (isolate != nullptr) {
        m_isolatesLock.lock();
        if (m_isolates.put(id, FixedHeapRef<Isolate>(isolate))) ++m_activeCount;
        m_isolatesLock.unlock();
    }
    if (parent == nullptr) m_primordialId.store(id);
    m_lock.unlock();
    return isolate;
}

Isolate* Aggregate::getIsolate(int32_t id) {
    m_isolatesLock.lock();
    FixedHeapRef<Isolate>* found = m_isolates.get(id);
    Isolate* isolate = found != nullptr ? found->get() : nullptr;
    m_isolatesLock.unlock();
    return isolate;
}

int32_t Aggregate::queryState(Isolate* isolate) {
    m_lock.lock();
    const int32_t state = isolate->state();
    m_lock.unlock();
    return state;
}

void Aggregate::stateTransition(Isolate* isolate, int32_t newState) {
    m_lock.lock();
    const int32_t old = isolate->m_state.exchange(newState);
    // An isolate counts as active until its first end state: shutdown can end a thread that has
    // not run yet, and that thread then ends it once more.
    const bool ends = old != Isolate::kTerminated && old != Isolate::kFailed && old != Isolate::kException;
    switch (newState) {
    case Isolate::kFinishing:
        if (old != Isolate::kFinishing) {
            isolate->interrupt();
            isolate->stopRunLoop();
        }
        break;
    case Isolate::kTerminated:
        isolate->interrupt();
        endActive(ends);
        break;
    case Isolate::kFailed:
        isolate->m_failed.store(true);
        endActive(ends);
        break;
    case Isolate::kException:
        isolate->interrupt();
        isolate->stopRunLoop();
        endActive(ends);
        break;
    default: break;
    }
    isolate->stateChanged(newState);
    m_lock.unlock();
}

bool Aggregate::toplevelReady(Isolate* isolate) {
    // One hold of the lock, so that no other transition comes between the test and the move.
    m_lock.lock();
    const bool starting = isolate->state() == Isolate::kStarting;
    if (starting) stateTransition(isolate, Isolate::kRunning);
    m_lock.unlock();
    return starting;
}

void Aggregate::endActive(bool ends) {
    if (ends) --m_activeCount;
    m_lock.notifyAll();
}

bool Aggregate::spawnIsolateThread(Isolate* isolate) {
    m_lock.lock();
    auto* thread = new VMThread(isolate);
    // On behalf of the thread; its run() takes it over.
    isolate->incRef();
    bool started = false;
    if (thread->start()) {
        stateTransition(isolate, Isolate::kCanStart);
        m_threads.put(isolate->id(), thread);
        started = true;
    } else {
        isolate->decRef();
        stateTransition(isolate, Isolate::kFailed);
        delete thread;
    }
    m_lock.unlock();
    return started;
}

bool Aggregate::beginRun(Isolate* isolate) {
    // Tested and changed under one hold of the lock: a stop request (shutdown, say) that comes
    // between them would otherwise be undone by the move to "starting".
    m_lock.lock();
    const bool stopped = isolate->isInterrupted();
    stateTransition(isolate, stopped ? Isolate::kTerminated : Isolate::kStarting);
    m_lock.unlock();
    return !stopped;
}

void Aggregate::setIsolateCoreUnlocked(ZvmCore* core, Isolate* isolate) {
    isolate->m_core.store(core);
    core->setIsolateRef(isolate, isolate->id());
}

void Aggregate::setIsolateCore(ZvmCore* core, Isolate* isolate) {
    m_lock.lock();
    setIsolateCoreUnlocked(core, isolate);
    m_lock.unlock();
}

void Aggregate::detachCore(Isolate* isolate) {
    m_lock.lock();
    // The engine's reference may be the last one: keep the isolate until the lock is released.
    FixedHeapRef<Isolate> keep(isolate);
    if (ZvmCore* core = isolate->core()) core->setIsolateRef(nullptr);
    m_lock.unlock();
}

void Aggregate::isolateExited(Isolate* isolate) {
    m_lock.lock();
    const int32_t state = isolate->state();
    if (state != Isolate::kFailed && state != Isolate::kException) stateTransition(isolate, Isolate::kTerminated);
    isolate->releaseResources();
    isolate->m_core.store(nullptr);
    m_lock.unlock();
}

bool Aggregate::requestIsolateExit(int32_t id, WorkerHost& host) {
    m_lock.lock();
    Isolate* isolate = getIsolate(id);
    if (isolate == nullptr) {
        m_lock.unlock();
        return false;
    }
    // Removing the isolate from the table below drops the table's reference.
    isolate->incRef();
    int32_t state = isolate->state();
    if (state >= Isolate::kCanStart && state <= Isolate::kRunning && !isolate->isInterrupted()) {
        stateTransition(isolate, Isolate::kFinishing);
    }
    state = isolate->state();
    if (state >= Isolate::kStarting) {
        m_isolatesLock.lock();
        m_isolates.forEach([id](int32_t, FixedHeapRef<Isolate>& other) {
            if (other && other->parentId() == id) other->setParentId(0);
        });
        m_isolates.remove(id);
        m_isolatesLock.unlock();
    }
    bool result = false;
    if (state >= Isolate::kStarting && state <= Isolate::kFinishing) {
        ZvmCore* core = isolate->core();
        if (core != nullptr && core == host.core()) {
            isolate->decRef();
            m_lock.unlock();
            throwTerminationError(host);
        }
        if (core != nullptr) core->requestInterrupt(ZvmCore::kExternalTermination);
        std::atomic_thread_fence(std::memory_order_seq_cst);
        isolate->releaseResources();
        result = true;
    }
    m_lock.unlock();
    isolate->decRef();
    return result;
}

void Aggregate::throwTerminationError(WorkerHost& host) {
    ZvmCore* core = host.core();
    const Atom error = newBuiltinError(core, host.toplevel(), kErrorClassIndex, kTerminatedError);
    auto* exception = new (core->gc()) Exception(error);
    exception->setFlags(exception->flags() | kTerminationFlags);
    core->throwException(exception);
}

void Aggregate::handleInterruptedWait(WorkerHost& host) {
    ZvmCore* core = host.core();
    if (core->interruptReason() == ZvmCore::kScriptTimeout) {
        core->clearInterrupt();
        core->interrupt(host.toplevel(), ZvmCore::kScriptTimeout);
        return;
    }
    throwTerminationError(host);
}

void Aggregate::beginShutdown() {
    m_lock.lock();
    m_inShutdown = true;
    m_isolatesLock.lock();
    m_isolates.forEach([this](int32_t, FixedHeapRef<Isolate>& isolate) {
        if (!isolate || isolate->isInterrupted()) return;
        const int32_t state = isolate->state();
        if (state == Isolate::kNew || state == Isolate::kCanStart) {
            stateTransition(isolate.get(), Isolate::kTerminated);
        } else if (state >= Isolate::kStarting && state <= Isolate::kTerminated) {
            if (ZvmCore* core = isolate->core()) core->requestInterrupt(ZvmCore::kExternalTermination);
            if (!isolate->isInterrupted()) stateTransition(isolate.get(), Isolate::kFinishing);
        }
    });
    m_isolates.forEach([](int32_t, FixedHeapRef<Isolate>& isolate) {
        if (isolate) isolate->releaseResources();
    });
    m_isolatesLock.unlock();
    m_lock.unlock();
}

void Aggregate::beginShutdownOnThisThread() {
    beginShutdown();
    setCurrentSafepointRecord(nullptr);
}

void Aggregate::waitForAllIsolates() {
    std::vector<FixedHeapRef<Isolate>> released;
    std::vector<VMThread*> threads;
    m_lock.lock();
    while (m_activeCount > 0) waitSafepointAware(m_lock);
    m_isolatesLock.lock();
    m_isolates.forEach([&released](int32_t, FixedHeapRef<Isolate>& isolate) { released.push_back(isolate); });
    m_isolates.clear();
    m_isolatesLock.unlock();
    m_threads.forEach([&threads](int32_t, VMThread* thread) { threads.push_back(thread); });
    m_threads.clear();
    m_lock.unlock();
    // The last references go without the lock: a dying isolate joins its thread.
    released.clear();
    for (VMThread* thread : threads) {
        thread->join();
        delete thread;
    }
}

void Aggregate::joinIsolateThread(Isolate* isolate) {
    m_lock.lock();
    VMThread** found = m_threads.get(isolate->id());
    VMThread* thread = found != nullptr ? *found : nullptr;
    if (thread == nullptr || thread == currentVMThread()) {
        m_lock.unlock();
        return;
    }
    m_threads.remove(isolate->id());
    m_lock.unlock();
    thread->join();
    delete thread;
}

Atom Aggregate::listRunningWorkers(WorkerHost& host) {
    // The world's wrappers are looked up and made after the lock is released: its code must not
    // run under a lock of the aggregate.
    std::vector<FixedHeapRef<Isolate>> running;
    m_isolatesLock.lock();
    m_isolates.forEach([&running](int32_t, FixedHeapRef<Isolate>& isolate) {
        if (isolate && isolate->state() == Isolate::kRunning) running.push_back(isolate);
    });
    m_isolatesLock.unlock();
    const Atom vector = host.newWorkerVector();
    for (const FixedHeapRef<Isolate>& isolate : running) {
        Atom worker = host.findWrapper(isolate.get());
        if (worker == kEmptyAtom) worker = isolate->newWorkerObject(host);
        host.appendWorker(vector, worker);
    }
    return vector;
}

void Aggregate::runSafepointTask(SafepointTask& task) {
    m_isolatesLock.lock();
    m_safepoints.requestSafepointTask(task);
    m_isolatesLock.unlock();
}
