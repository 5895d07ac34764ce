#pragma once

#include <atomic>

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

private:
    static std::atomic<GCHeap*> s_instance;
    std::atomic<int> m_externalUsers{0};
};
