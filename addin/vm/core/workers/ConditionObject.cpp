#include "vm/core/workers/ConditionObject.h"

#include <cmath>

#include "vm/core/BuiltinErrors.h"
#include "vm/core/workers/Aggregate.h"
#include "vm/core/workers/Isolate.h"
#include "vm/core/workers/TelemetrySpans.h"
#include "vm/core/workers/WorkerHost.h"

void ConditionObject::State::destroy() {
    m_mutexState.clear();
    delete this;
}

void ConditionObject::ctor(WorkerHost& host, Atom self, Atom mutex) {
    ZvmCore* core = host.core();
    if (!host.workersSupported()) throwBuiltinError(core, host.toplevel(), kErrorClassIndex, kNotSupportedError);
    MutexObject* wrapper = atomIsNull(mutex) ? nullptr : host.asMutex(mutex);
    if (wrapper == nullptr) throwBuiltinError(core, host.toplevel(), kArgumentErrorClassIndex, kNullArgumentError);
    m_mutex = mutex;
    m_state = new State(wrapper->state());
    host.registerWrapper(m_state.get(), self);
}

Atom ConditionObject::mutex(WorkerHost& host) {
    if (m_mutex != kEmptyAtom) return m_mutex;
    MutexObject::State* state = m_state->mutexState();
    Atom wrapper = host.findWrapper(state);
    if (wrapper == kEmptyAtom) wrapper = host.newMutexWrapper(state);
    m_mutex = wrapper;
    return wrapper;
}

int32_t ConditionObject::waitMilliseconds(double timeoutMs) {
    if (timeoutMs == -1) return -1;
    if (std::isnan(timeoutMs)) return 0;
    const double whole = std::ceil(timeoutMs);
    if (whole > kLongestWaitMs) return kLongestWaitMs;
    return static_cast<int32_t>(whole);
}

bool ConditionObject::wait(WorkerHost& host, double timeoutMs) {
    ZvmCore* core = host.core();
    if (timeoutMs < 0 && timeoutMs != -1) {
        throwBuiltinError(core, host.toplevel(), kArgumentErrorClassIndex, kNegativeTimeoutError);
    }
    MutexObject::State* mutex = m_state->mutexState();
    if (!mutex->ownedByCaller()) {
        throwBuiltinError(core, host.toplevel(), kIllegalOperationErrorClassIndex, kWaitNotOwnerError);
    }
    OpenTelemetrySpan span = openTelemetrySpan(core);
    const int32_t ms = waitMilliseconds(timeoutMs);
    Isolate* isolate = host.isolate();
    if (isolate == nullptr) {
        closeTelemetrySpan(span, ".player.condition.wait");
        return false;
    }

    ConditionMonitor& monitor = m_state->monitor();
    const uint64_t holds = mutex->releaseForWait();
    WaitNode node;
    InterruptibleWait wait;
    wait.enter(&node, &monitor, isolate);
    mutex->unlockForWait();
    wait.wait(ms);
    const bool timedOut = wait.timedOut;
    bool interrupted = wait.interrupted;
    if (!interrupted && !timedOut) {
        // Older waiters leave first.
        while (!monitor.isHead(&node)) {
            wait.wait(1);
            if (wait.interrupted) {
                interrupted = true;
                break;
            }
        }
    }
    wait.leave();
    if (!interrupted && !mutex->reacquire(host, holds)) interrupted = true;
    // Closed before the interrupted path throws past it.
    closeTelemetrySpan(span, ".player.condition.wait");
    if (interrupted) isolate->aggregate()->handleInterruptedWait(host);
    return timedOut;
}

void ConditionObject::notify(WorkerHost& host) {
    if (!m_state->mutexState()->ownedByCaller()) {
        throwBuiltinError(host.core(), host.toplevel(), kIllegalOperationErrorClassIndex, kNotifyNotOwnerError);
    }
    m_state->monitor().notify();
}

void ConditionObject::notifyAll(WorkerHost& host) {
    if (!m_state->mutexState()->ownedByCaller()) {
        throwBuiltinError(host.core(), host.toplevel(), kIllegalOperationErrorClassIndex, kNotifyAllNotOwnerError);
    }
    m_state->monitor().notifyAll();
}
