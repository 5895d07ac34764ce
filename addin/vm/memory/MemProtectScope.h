#pragma once
// While a thread is inside a scope, its fixed-size frees are recorded and released only once no
// word on its stack points into them.

#include <cstddef>
#include <cstdint>

namespace zvm {

class FixedMalloc;

class MemProtectScope {
public:
    static constexpr uint32_t kInitialCapacity = 1024;
    static constexpr uint32_t kSweepBytes = 100000;

    struct Entry {
        void* address;
        uint32_t size;
        FixedMalloc* slice;
        bool mark;
    };

    // A stackBase of null means the thread's own stack base.
    static void enter(void* stackBase = nullptr);
    static void leave();
    static MemProtectScope* current() { return m_current; }
    static MemProtectScope* detach();
    static void attach(MemProtectScope* record);

    void deferFree(void* address, FixedMalloc* slice);
    void sweep();

    uint32_t count() const { return m_count; }
    uint32_t totalBytes() const { return m_totalBytes; }

private:
    static constinit inline thread_local MemProtectScope* m_current = nullptr;

    static void scanStack(void* stackTop, void* self);
    void releaseAll();
    void releaseEntry(const Entry& entry);

    void* m_stackBase = nullptr;
    uint32_t m_nesting = 0;
    uint32_t m_count = 0;
    uint32_t m_totalBytes = 0;
    uint32_t m_capacity = 0;
    Entry* m_entries = nullptr;
};

}  // namespace zvm
