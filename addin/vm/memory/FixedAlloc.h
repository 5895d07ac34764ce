#pragma once
// Items of one fixed size carved from single 4096-byte heap pages with a 64-byte header. The
// locked variant guards itself and drops its lock around every call into the page heap.

#include <cstddef>
#include <cstdint>
#include <mutex>

namespace zvm {

class GCHeap;
class FixedAlloc;

struct FixedBlock {
    void* firstFree;
    char* nextItem;
    FixedBlock* next;
    FixedBlock* prev;
    uint16_t numAlloc;
    uint16_t size;
    FixedBlock* nextFree;
    FixedBlock* prevFree;
    FixedAlloc* alloc;
};

class FixedAlloc {
public:
    static constexpr size_t kBlockSize = 4096;
    static constexpr size_t kHeaderSize = 64;
    enum Flags : int { kZero = 1, kMayFail = 2 };

    FixedAlloc() = default;
    FixedAlloc(uint32_t itemSize, GCHeap* heap, int partition, bool locked = false);
    void init(uint32_t itemSize, GCHeap* heap, int partition, bool locked);
    void destroy();

    void* alloc(int flags = 0);
    static void free(void* item);
    static FixedBlock* blockOf(const void* item) {
        return reinterpret_cast<FixedBlock*>(reinterpret_cast<uintptr_t>(item) & ~(kBlockSize - 1));
    }

    uint32_t itemSize() const { return itemSize_; }
    uint32_t itemsPerBlock() const { return itemsPerBlock_; }
    uint64_t blockCount() const { return blockCount_; }
    FixedBlock* firstBlock() const { return firstBlock_; }
    FixedBlock* firstFree() const { return firstFree_; }
    std::mutex& lock() { return lock_; }
    bool locked() const { return locked_; }
    // Bytes of allocated items.
    size_t usage() const;

private:
    friend class FixedMalloc;
    void createChunk(bool mayFail);
    void freeChunk(FixedBlock* block);
    void freeLocked(FixedBlock* block, void* item);
    static void checkFreeLinks(const FixedBlock* block);

    GCHeap* heap_ = nullptr;
    int partition_ = 0;
    uint32_t itemsPerBlock_ = 0;
    uint32_t itemSize_ = 0;
    FixedBlock* firstBlock_ = nullptr;
    FixedBlock* lastBlock_ = nullptr;
    FixedBlock* firstFree_ = nullptr;
    uint64_t blockCount_ = 0;
    bool locked_ = false;
    std::mutex lock_;
};

}  // namespace zvm
