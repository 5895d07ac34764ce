#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

// The process-wide collector heap, as far as the core utilities use it: whether it exists, its
// spin lock for player creation and the too-large abort.
class GCHeap {
public:
    static GCHeap* GetGCHeap() { return s_instance.load(std::memory_order_acquire); }
    static void Init();
    static void Destroy();

    // Ends the process: a size that no allocation can honour.
    [[noreturn]] static void signalObjectTooLarge();

    // Idempotent set-up of the spin lock and its reset at shutdown.
    static void InitSpinLock();
    static void ResetSpinLock();
    static void LockSpin();
    static void UnlockSpin();

    // No heap, or the heap aborted and the thread is outside every heap entry frame.
    static bool shouldNotEnter();

    void AddExternalUser() { m_externalUsers.fetch_add(1); }
    void RemoveExternalUser() { m_externalUsers.fetch_sub(1); }
    int externalUsers() const { return m_externalUsers.load(); }

    // Limits in 4,096-byte pages (0: none).
    void SetSoftLimit(uint32_t pages) { m_softLimit.store(pages); }
    void SetHardLimit(uint32_t pages) { m_hardLimit.store(pages); }
    uint32_t softLimit() const { return m_softLimit.load(); }
    uint32_t hardLimit() const { return m_hardLimit.load(); }
    // Memory-status callbacks, called with the new status (2: pressure, 3: abort).
    using OOMCallback = void (*)(void* user, int status);
    void addOOMCallback(OOMCallback callback, void* user);
    void removeOOMCallback(OOMCallback callback, void* user);
    int memoryStatus() const { return m_status.load(); }
    // Sets the status and tells the callbacks (outside the heap's lock).
    void SignalMemoryStatus(int status);
    // Gives free pages back to the system.
    void Decommit() { m_decommits.fetch_add(1); }
    int decommits() const { return m_decommits.load(); }

    // The "-memstats" style options of the heap; unknown words are ignored.
    void ParseOption(const char*) {}

private:
    static std::atomic<GCHeap*> s_instance;
    std::atomic<int> m_externalUsers{0};
    std::atomic<uint32_t> m_softLimit{0};
    std::atomic<int> m_status{0};
    std::atomic<int> m_decommits{0};
    std::mutex m_callbackMutex;
    std::vector<std::pair<OOMCallback, void*>> m_callbacks;
    std::atomic<uint32_t> m_hardLimit{0};
};
