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
    static MemProtectScope* current() { return current_; }
    static MemProtectScope* detach();
    static void attach(MemProtectScope* record);

    void deferFree(void* address, FixedMalloc* slice);
    void sweep();

    uint32_t count() const { return count_; }
    uint32_t totalBytes() const { return totalBytes_; }

private:
    static constinit inline thread_local MemProtectScope* current_ = nullptr;

    static void scanStack(void* stackTop, void* self);
    void releaseAll();
    void releaseEntry(const Entry& entry);

    void* stackBase_ = nullptr;
    uint32_t nesting_ = 0;
    uint32_t count_ = 0;
    uint32_t totalBytes_ = 0;
    uint32_t capacity_ = 0;
    Entry* entries_ = nullptr;
};

}  // namespace zvm
