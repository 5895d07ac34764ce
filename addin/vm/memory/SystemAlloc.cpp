#include "vm/memory/SystemAlloc.h"

#include "vm/memory/GCHeap.h"
#include "vm/memory/VMPlatform.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace zvm {
namespace {
std::atomic<SystemMallocFunction> gMalloc{&platformMalloc};
}

void setSystemMallocForTesting(SystemMallocFunction function) {
    gMalloc.store(function != nullptr ? function : &platformMalloc);
}

void* systemAlloc(size_t size, int flags) {
    void* p = gMalloc.load()(size);
    if (p == nullptr) {
        if ((flags & kSystemAllocMayFail) != 0) {
            return nullptr;
        }
        GCHeap* heap = GCHeap::instance();
        for (int attempt = 0; p == nullptr; ++attempt) {
            if (heap == nullptr) {
                std::abort();
            }
            heap->signalSystemAllocationFailure(size, attempt);
            p = gMalloc.load()(size);
        }
    }
    if ((flags & kSystemAllocZero) != 0) {
        std::memset(p, 0, size);
    }
    return p;
}

void systemFree(void* address) { platformFree(address); }

void* systemAllocMayFail(size_t size, bool mayFail) {
    if (size == 0) {
        return nullptr;
    }
    return systemAlloc(size, mayFail ? kSystemAllocMayFail : 0);
}

void systemFreeIfNotNull(void* address) {
    if (address != nullptr) {
        systemFree(address);
    }
}

void* plainMalloc(size_t size, bool mayFail) {
    void* p = gMalloc.load()(size);
    if (p != nullptr || mayFail) {
        return p;
    }
    GCHeap* heap = GCHeap::instance();
    if (heap == nullptr) {
        std::abort();
    }
    heap->abort();
}

void plainFree(void* address) { platformFree(address); }

}  // namespace zvm
