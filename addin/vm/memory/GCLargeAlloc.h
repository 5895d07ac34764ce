#pragma once
// Objects above the largest size class, each alone in a run of whole pages behind a 48-byte
// header.

#include "vm/memory/GCBlockHeader.h"

#include <cstdint>

namespace zvm {

class GC;

class GCLargeAlloc : public GCAllocBase {
public:
    void init(GC* gc, int heapPartition);
    void* alloc(size_t size, int flags);
    void free(void* object) override;
    void finalize();
    void clearMarks();
    // Returns a dead object's pages once the sweep has finalized everything.
    void release(GCLargeBlockHeader* header);
    uint64_t allocatedBytes() const { return m_allocatedBytes; }
    uint64_t totalAllocated() const { return m_totalAllocated; }

    static GCLargeBlockHeader* headerOf(const void* object) {
        return reinterpret_cast<GCLargeBlockHeader*>(reinterpret_cast<uintptr_t>(object) - kGCLargeHeader);
    }
    static void* objectOf(GCLargeBlockHeader* header) { return reinterpret_cast<char*>(header) + kGCLargeHeader; }

    template <class Visitor>
    void forEachObject(Visitor&& visitor) {
        for (GCLargeBlockHeader* h = m_first; h != nullptr; h = h->next) {
            visitor(h);
        }
    }
    bool finalizing = false;

private:
    void unlink(GCLargeBlockHeader* header);

    GC* m_gc = nullptr;
    GCLargeBlockHeader* m_first = nullptr;
    uint64_t m_allocatedBytes = 0;
    uint64_t m_totalAllocated = 0;
    int m_heapPartition = 0;
};

}  // namespace zvm
