#pragma once
// The kind of every page the collector owns, for conservative marking and interior pointers.

#include "vm/memory/GCBlockHeader.h"

#include <cstdint>
#include <memory>
#include <unordered_map>

namespace zvm {

class GCPageMap {
public:
    void set(const void* start, size_t pages, GCPageKind firstKind, GCPageKind restKind);
    void clear(const void* start, size_t pages);
    // Inline for the chunk looked at last, which marking and the barrier nearly always hit.
    GCPageKind kindOf(const void* address) const {
        auto value = reinterpret_cast<uintptr_t>(address);
        if (!inRange(value)) {
            return kPageNone;
        }
        uintptr_t page = value / kGCBlockSize;
        if (page / kChunkPages == m_cachedChunk) {
            return static_cast<GCPageKind>(m_cachedKinds[page % kChunkPages]);
        }
        return kindOfPage(page);
    }
    bool inRange(uintptr_t address) const { return address >= m_lowest && address < m_highest; }
    uintptr_t lowest() const { return m_lowest; }
    uintptr_t highest() const { return m_highest; }

private:
    static constexpr size_t kChunkPages = 4096;
    uint8_t* chunkFor(uintptr_t page, bool create);
    GCPageKind kindOfPage(uintptr_t page) const;

    std::unordered_map<uintptr_t, std::unique_ptr<uint8_t[]>> m_chunks;
    mutable uintptr_t m_cachedChunk = ~uintptr_t{0};
    mutable uint8_t* m_cachedKinds = nullptr;
    uintptr_t m_lowest = ~uintptr_t{0};
    uintptr_t m_highest = 0;
};

}  // namespace zvm
