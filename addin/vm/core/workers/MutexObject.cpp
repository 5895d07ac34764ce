#include "vm/core/workers/MutexObject.h"

#include "vm/core/BuiltinErrors.h"
#include "vm/core/workers/Aggregate.h"
#include "vm/core/workers/Isolate.h"
#include "vm/core/workers/TelemetrySpans.h"
#include "vm/core/workers/WorkerHost.h"
#include "vm/threads/Safepoint.h"

MutexObject::State::State() {
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    m_initialised = pthread_mutex_init(&m_mutex, &attributes) == 0;
    pthread_mutexattr_destroy(&attributes);
}

MutexObject::State::~State() = default;

void MutexObject::State::destroy() {
    if (m_initialised) pthread_mutex_destroy(&m_mutex);
    delete this;
}

void MutexObject::State::take(uint64_t holds) {
    if (m_holdCount == 0) m_owner.store(callerId());
    m_holdCount = holds == 0 ? m_holdCount + 1 : holds;
}

bool MutexObject::State::acquire(WorkerHost& host, uint64_t holds) {
    Isolate* isolate = host.isolate();
    if (isolate == nullptr) {
        // An engine outside every worker cannot be told to stop: it simply blocks.
        if (!ownedByCaller()) lockSafepointAware(&m_mutex);
        take(holds);
        return true;
    }
    WaitNode node;
    InterruptibleWait wait;
    wait.enter(&node, &m_lockMonitor, isolate);
    if (!ownedByCaller()) {
        while (!m_lockMonitor.isHead(&node) || pthread_mutex_trylock(&m_mutex) != 0) {
            wait.wait(InterruptibleWait::kNoLimit);
            if (wait.interrupted) {
                m_lockMonitor.passHeadOn(&node);
                wait.leave();
                return false;
            }
        }
    }
    take(holds);
    wait.leave();
    return true;
}

void MutexObject::State::lock(WorkerHost& host) {
    if (!acquire(host, 0)) {
        host.isolate()->aggregate()->handleInterruptedWait(host);
        return;
    }
    OpenTelemetrySpan span = openTelemetrySpan(host.core());
    closeTelemetrySpan(span, ".player.mutex.lock", true);
}

bool MutexObject::State::tryLock(WorkerHost& host) {
    OpenTelemetrySpan span = openTelemetrySpan(host.core());
    bool locked = false;
    if (m_lockMonitor.waiters() != 0) {
        locked = false;
    } else if (ownedByCaller()) {
        ++m_holdCount;
        locked = true;
    } else if (pthread_mutex_trylock(&m_mutex) == 0) {
        take(0);
        locked = true;
    }
    closeTelemetrySpan(span, ".player.mutex.trylock");
    return locked;
}

void MutexObject::State::unlock(WorkerHost& host) {
    if (!ownedByCaller())
        throwBuiltinError(host.core(), host.toplevel(), kIllegalOperationErrorClassIndex, kNotOwnerError);
    if (--m_holdCount != 0) return;
    m_owner.store(0);
    pthread_mutex_unlock(&m_mutex);
    m_lockMonitor.notifyAll();
}

void MutexObject::State::releaseAll() {
    if (!ownedByCaller()) return;
    m_holdCount = 0;
    m_owner.store(0);
    pthread_mutex_unlock(&m_mutex);
    m_lockMonitor.notifyAll();
}

uint64_t MutexObject::State::releaseForWait() {
    const uint64_t saved = m_holdCount;
    m_owner.store(0);
    m_holdCount = 0;
    return saved;
}

void MutexObject::State::unlockForWait() {
    pthread_mutex_unlock(&m_mutex);
    m_lockMonitor.notifyAll();
}

bool MutexObject::State::reacquire(WorkerHost& host, uint64_t holdCount) { return acquire(host, holdCount); }

MutexObject::~MutexObject() {
    if (m_state) m_state->releaseAll();
}

void MutexObject::ctor(WorkerHost& host, Atom self) {
    m_state = new State();
    if (!host.workersSupported() || !m_state->initialised()) {
        throwBuiltinError(host.core(), host.toplevel(), kErrorClassIndex, kNotSupportedError);
    }
    host.registerWrapper(m_state.get(), self);
}
