#include "core/raster/RasterAllocators.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "core/raster/RRaster.h"
#include "platform/PlayerTrace.h"

namespace {
// Page tables at or beyond this many slots are refused.
constexpr int64_t kMaxTableSlots = int64_t{1} << 29;
constexpr int64_t kMaxTempRequest = int64_t{1} << 32;

uint8_t** NewTable(int64_t slots) {
    auto* table = static_cast<uint8_t**>(std::calloc(static_cast<size_t>(slots), sizeof(uint8_t*)));
    if (table == nullptr) throw std::bad_alloc();
    return table;
}
}  // namespace

int32_t RunRecordSize(int32_t aa) {
    return static_cast<int32_t>(offsetof(RRun, stacks) + sizeof(RFill*) * static_cast<size_t>(aa) * RRun::kMaxDepth);
}

RPageAllocator::RPageAllocator(int32_t perPage, int32_t recordSize, const char* warning)
    : m_used(perPage), m_perPage(perPage), m_recordSize(recordSize), m_warning(warning) {
    m_pages = NewTable(m_capacity);
}

RPageAllocator::~RPageAllocator() {
    for (int32_t i = 0; i < m_capacity; ++i) std::free(m_pages[i]);
    std::free(m_pages);
}

void* RPageAllocator::NewPage() {
    ++m_pageIndex;
    if (m_pageIndex >= m_capacity) {
        int64_t grown = int64_t{m_capacity} * 2;
        auto* table = grown >= kMaxTableSlots || m_capacity < 0
                          ? nullptr
                          : static_cast<uint8_t**>(std::calloc(static_cast<size_t>(grown), sizeof(uint8_t*)));
        if (table == nullptr) {
            m_current = nullptr;
            --m_pageIndex;
            PlayerTrace("Could not resize page array, out of memory.\n");
            return nullptr;
        }
        std::memcpy(table, m_pages, sizeof(uint8_t*) * static_cast<size_t>(m_capacity));
        std::free(m_pages);
        m_pages = table;
        m_capacity = static_cast<int32_t>(grown);
        PlayerTrace("%s", m_warning);
    }
    m_current = m_pages[m_pageIndex];
    if (m_current == nullptr) {
        size_t bytes = static_cast<size_t>(m_perPage) * static_cast<size_t>(m_recordSize);
        m_current = static_cast<uint8_t*>(std::malloc(bytes));
        if (m_current == nullptr) throw std::bad_alloc();
        m_pages[m_pageIndex] = m_current;
    }
    m_used = 1;
    return m_current;
}

void RPageAllocator::Rewind() {
    m_used = m_perPage;
    m_current = nullptr;
    m_pageIndex = -1;
}

void RPageAllocator::Trim() {
    for (int32_t i = 1; i < m_capacity && m_pages[i] != nullptr; ++i) {
        std::free(m_pages[i]);
        m_pages[i] = nullptr;
    }
    if (m_pages[0] != nullptr) {
        m_current = m_pages[0], m_used = 0, m_pageIndex = 0;
    } else {
        m_current = nullptr, m_used = m_perPage, m_pageIndex = -1;
    }
}

int32_t RPageAllocator::pageCount() const {
    int32_t n = 0;
    for (int32_t i = 0; i < m_capacity; ++i) n += m_pages[i] != nullptr ? 1 : 0;
    return n;
}

RRunAllocator::RRunAllocator(int32_t aa)
    : RPageAllocator(kPerPage, RunRecordSize(aa), "WARNING: RRunAllocator memory limit hit. Expanded page pool.\n"),
      m_aa(aa) {}

RActiveEdgeAllocator::RActiveEdgeAllocator()
    : RPageAllocator(kPerPage, static_cast<int32_t>(sizeof(RActiveEdge)),
                     "WARNING: RActiveEdgeAllocator memory limit hit. Expanded page pool.\n") {}

TempAlloc::TempAlloc() { m_pages = NewTable(kCapacity); }

TempAlloc::~TempAlloc() {
    for (int32_t i = 0; i < kCapacity; ++i) std::free(m_pages[i]);
    std::free(m_pages);
}

void* TempAlloc::Alloc(size_t size, bool zero) {
    if (static_cast<uint64_t>(size) >= static_cast<uint64_t>(kMaxTempRequest)) {
        ZORVEL_ASSERT_FAILED();
        return nullptr;
    }
    int64_t rounded = (static_cast<int64_t>(size) + 7) & ~int64_t{7};
    uint8_t* block = nullptr;
    if (m_current != nullptr && m_used + rounded < kPageSize) {
        block = m_current + m_used;
        m_used += rounded;
    } else {
        if (m_pageIndex + 1 >= kCapacity) {
            // The table is not grown: nothing may be written past it.
            ZORVEL_ASSERT_FAILED();
            return nullptr;
        }
        ++m_pageIndex;
        m_current = m_pages[m_pageIndex];
        // A page kept from an earlier paint may be smaller than a large request.
        if (m_current != nullptr && rounded > kPageSize) {
            std::free(m_current);
            m_current = nullptr;
        }
        if (m_current == nullptr) {
            m_current =
                static_cast<uint8_t*>(std::malloc(static_cast<size_t>(rounded > kPageSize ? rounded : kPageSize)));
            if (m_current == nullptr) throw std::bad_alloc();
            m_pages[m_pageIndex] = m_current;
        }
        m_used = rounded;
        block = m_current;
    }
    if (zero) std::memset(block, 0, static_cast<size_t>(rounded));
    return block;
}

void TempAlloc::Trim() {
    for (int32_t i = 1; i < kCapacity && m_pages[i] != nullptr; ++i) {
        std::free(m_pages[i]);
        m_pages[i] = nullptr;
    }
    // The first page may be a large one: keep only a page of the standard size.
    if (m_pages[0] != nullptr) {
        m_current = m_pages[0], m_used = 0, m_pageIndex = 0;
    } else {
        m_current = nullptr, m_used = kPageSize, m_pageIndex = -1;
    }
    ++m_generation;
}

int32_t TempAlloc::pageCount() const {
    int32_t n = 0;
    for (int32_t i = 0; i < kCapacity; ++i) n += m_pages[i] != nullptr ? 1 : 0;
    return n;
}

RasterAllocatorSet* RasterAllocatorSlots::Get(int32_t slot, int32_t aa) {
    if (slot < 0 || slot >= kSlots) return nullptr;
    RasterAllocatorSet& set = m_sets[slot];
    if (!set.runs || set.runs->aa() != aa) set.runs = std::make_unique<RRunAllocator>(aa);
    if (!set.edges) set.edges = std::make_unique<RActiveEdgeAllocator>();
    if (!set.temp) set.temp = std::make_unique<TempAlloc>();
    return &set;
}
