#pragma once

#include <cstdint>
#include <thread>

#include "mediasdk/kernel/Array.h"
#include "mediasdk/kernel/Sync.h"

namespace mediasdk {

// Guards links that many threads use at once but that are replaced rarely: users enter shared,
// the code that replaces a link enters exclusive. The exclusive holder keeps the gate's mutex
// locked for its whole entry, so it may also enter shared (that entry only counts).
class SharedExclusiveGate {
public:
    // waiterLimit bounds each waiter list (the kernel array's own limit by default).
    explicit SharedExclusiveGate(bool readerPreference, uint32_t waiterLimit = kernel::kArrayLimit);
    ~SharedExclusiveGate();
    SharedExclusiveGate(const SharedExclusiveGate&) = delete;
    SharedExclusiveGate& operator=(const SharedExclusiveGate&) = delete;

    void acquireShared();
    void acquireExclusive();
    void releaseShared();
    void releaseExclusive();

    // For tests and diagnostics only: a snapshot under the mutex.
    int32_t holders();
    uint32_t waitingExclusive();
    uint32_t waitingShared();

private:
    enum class Wait { kShared, kExclusive };
    // Called with the mutex locked (once); returns with it locked again.
    void waitOnce(Wait list);

    uint8_t m_readerPreference;
    int32_t m_holders = 0;
    kernel::Mutex m_mutex;
    kernel::Array<kernel::Event*> m_exclusiveWaiters;
    kernel::Array<kernel::Event*> m_sharedWaiters;
    uint32_t m_waiterLimit;
    // The thread inside exclusive; read and written only with the mutex held.
    std::thread::id m_exclusiveOwner;
};

constexpr int32_t kGateShared = 0;
constexpr int32_t kGateExclusive = 1;

// A scoped entry: enters in the constructor, leaves in the destructor.
class GateGuard {
public:
    GateGuard(SharedExclusiveGate* gate, int32_t mode) : m_gate(gate), m_mode(mode) {
        if (m_mode == kGateExclusive)
            m_gate->acquireExclusive();
        else
            m_gate->acquireShared();
    }
    ~GateGuard() { release(); }
    GateGuard(const GateGuard&) = delete;
    GateGuard& operator=(const GateGuard&) = delete;

    void release() {
        if (!m_gate) return;
        if (m_mode == kGateExclusive)
            m_gate->releaseExclusive();
        else
            m_gate->releaseShared();
        m_gate = nullptr;
    }

private:
    SharedExclusiveGate* m_gate;
    int32_t m_mode;
};

}  // namespace mediasdk
