#pragma once
// Uncollected memory by size class (41 classes up to 2016 bytes) and whole pages above. Seven
// slices live in the page heap, each bound to a partition and one kind of user.

#include "vm/memory/FixedAlloc.h"

#include <cstddef>
#include <cstdint>
#include <mutex>

namespace zvm {

class FixedMalloc {
public:
    static constexpr int kClasses = 41;
    static constexpr size_t kLargestItem = 2016;
    enum Flags : int { kZero = 1, kMayFail = 2 };
    enum SliceUser : int {
        kStaticSlice = 0,
        kKitSlice = 1,
        kVMDataSlice = 2,
        kObjectSlice = 3,
        kUnusedSlice = 4,
        kByteArraySlice = 5,
        kDomainSlice = 6,
    };

    static const uint16_t kClassSizes[kClasses];
    static int classOf(size_t size);
    static FixedMalloc* GetFixedMalloc(int slice);

    void init(GCHeap* heap, int partition, int slice);
    void destroy();

    void* alloc(size_t size, int flags = 0);
    void free(void* address);
    // Frees without deferral (the protected-stack sweep uses it).
    void freeNow(void* address);
    void* staticAlloc(size_t size) { return alloc(size, 0); }
    void staticFree(void* address) { free(address); }

    void* largeAlloc(size_t size, int flags);
    void largeFree(void* address);
    size_t largeSize(const void* address);
    // Size of what address starts: its item size, or its pages x 4096.
    size_t sizeOf(const void* address);

    bool findBeginningAndSize(const void* address, const void*& start, size_t& size);
    void setConstruction(const void* start, size_t size);
    void clearConstruction(const void* start);

    size_t usage();
    int partition() const { return partition_; }

private:
    GCHeap* heap_ = nullptr;
    int partition_ = 0;
    int slice_ = 0;
    FixedAlloc allocs_[kClasses];
    std::mutex constructionLock_;
    const void* constructionStart_ = nullptr;
    size_t constructionSize_ = 0;
    std::mutex largeLock_;
    uint64_t largePages_ = 0;
};

}  // namespace zvm
