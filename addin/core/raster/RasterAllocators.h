#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// Page allocators of fixed-size records: bump a counter, a page at a time, never freed one by
// one. Runs are rewound after every pixel row; every allocator is trimmed after every paint.
class RPageAllocator {
public:
    static constexpr int32_t kInitialCapacity = 1024;

    RPageAllocator(int32_t perPage, int32_t recordSize, const char* warning);
    ~RPageAllocator();
    RPageAllocator(const RPageAllocator&) = delete;
    RPageAllocator& operator=(const RPageAllocator&) = delete;

    void* Take() {
        if (m_used < m_perPage) return m_current + static_cast<size_t>(m_used++) * static_cast<size_t>(m_recordSize);
        return NewPage();
    }
    // The next page's first record, or null when the page table cannot grow.
    void* NewPage();
    void Rewind();
    // Keeps the first page, frees the others.
    void Trim();

    int32_t recordSize() const { return m_recordSize; }
    int32_t capacity() const { return m_capacity; }
    int32_t pageCount() const;

private:
    int32_t m_used;
    int32_t m_perPage;
    uint8_t* m_current = nullptr;
    uint8_t** m_pages = nullptr;
    int32_t m_pageIndex = -1;
    int32_t m_capacity = kInitialCapacity;
    int32_t m_recordSize;
    const char* m_warning;
};

class RRunAllocator : public RPageAllocator {
public:
    static constexpr int32_t kPerPage = 282;
    explicit RRunAllocator(int32_t aa);
    int32_t aa() const { return m_aa; }

private:
    int32_t m_aa;
};

class RActiveEdgeAllocator : public RPageAllocator {
public:
    static constexpr int32_t kPerPage = 819;
    RActiveEdgeAllocator();
};

// Variable-size scratch blocks of one paint; the generation counts the trims so that pointers
// kept across paints can be recognised as stale.
class TempAlloc {
public:
    static constexpr int64_t kPageSize = 65536;
    static constexpr int32_t kCapacity = 1024;

    TempAlloc();
    ~TempAlloc();
    TempAlloc(const TempAlloc&) = delete;
    TempAlloc& operator=(const TempAlloc&) = delete;

    // Null when the page table is full or the request is too large.
    void* Alloc(size_t size, bool zero);
    void Trim();
    int32_t generation() const { return m_generation; }
    int32_t pageCount() const;

private:
    int64_t m_used = kPageSize;
    uint8_t* m_current = nullptr;
    uint8_t** m_pages = nullptr;
    int32_t m_pageIndex = -1;
    int32_t m_generation = 0;
};

// One set per paint-thread slot: slot 0 for the rasterizer on the owner's thread, slot i + 1 for
// background thread i.
struct RasterAllocatorSet {
    std::unique_ptr<RRunAllocator> runs;
    std::unique_ptr<RActiveEdgeAllocator> edges;
    std::unique_ptr<TempAlloc> temp;
};

// The sixteen slots an owner keeps for its rasterizers.
class RasterAllocatorSlots {
public:
    static constexpr int32_t kSlots = 16;
    // The slot's set, made on demand; a run allocator made for another factor is made again.
    RasterAllocatorSet* Get(int32_t slot, int32_t aa);

private:
    RasterAllocatorSet m_sets[kSlots];
};

// The size of a run record holding aa subscanline stacks.
int32_t RunRecordSize(int32_t aa);
