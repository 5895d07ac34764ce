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
    uint64_t allocatedBytes() const { return allocatedBytes_; }
    uint64_t totalAllocated() const { return totalAllocated_; }

    static GCLargeBlockHeader* headerOf(const void* object) {
        return reinterpret_cast<GCLargeBlockHeader*>(reinterpret_cast<uintptr_t>(object) - kGCLargeHeader);
    }
    static void* objectOf(GCLargeBlockHeader* header) { return reinterpret_cast<char*>(header) + kGCLargeHeader; }

    template <class Visitor>
    void forEachObject(Visitor&& visitor) {
        for (GCLargeBlockHeader* h = first_; h != nullptr; h = h->next) {
            visitor(h);
        }
    }
    bool finalizing = false;

private:
    void unlink(GCLargeBlockHeader* header);

    GC* gc_ = nullptr;
    GCLargeBlockHeader* first_ = nullptr;
    uint64_t allocatedBytes_ = 0;
    uint64_t totalAllocated_ = 0;
    int heapPartition_ = 0;
};

}  // namespace zvm
