#include "vm/memory/GCPageMap.h"

#include <cstring>

namespace zvm {

uint8_t* GCPageMap::chunkFor(uintptr_t page, bool create) {
    uintptr_t chunk = page / kChunkPages;
    if (chunk == m_cachedChunk) {
        return m_cachedKinds;
    }
    auto found = m_chunks.find(chunk);
    if (found == m_chunks.end()) {
        if (!create) {
            return nullptr;
        }
        auto kinds = std::make_unique<uint8_t[]>(kChunkPages);
        std::memset(kinds.get(), 0, kChunkPages);
        found = m_chunks.emplace(chunk, std::move(kinds)).first;
    }
    m_cachedChunk = chunk;
    m_cachedKinds = found->second.get();
    return m_cachedKinds;
}

void GCPageMap::set(const void* start, size_t pages, GCPageKind firstKind, GCPageKind restKind) {
    auto address = reinterpret_cast<uintptr_t>(start);
    uintptr_t page = address / kGCBlockSize;
    for (size_t i = 0; i < pages; ++i) {
        chunkFor(page + i, true)[(page + i) % kChunkPages] = i == 0 ? firstKind : restKind;
    }
    if (address < m_lowest) {
        m_lowest = address;
    }
    if (address + pages * kGCBlockSize > m_highest) {
        m_highest = address + pages * kGCBlockSize;
    }
}

void GCPageMap::clear(const void* start, size_t pages) {
    uintptr_t page = reinterpret_cast<uintptr_t>(start) / kGCBlockSize;
    for (size_t i = 0; i < pages; ++i) {
        if (uint8_t* kinds = chunkFor(page + i, false)) {
            kinds[(page + i) % kChunkPages] = kPageNone;
        }
    }
}

GCPageKind GCPageMap::kindOfPage(uintptr_t page) const {
    uint8_t* kinds = const_cast<GCPageMap*>(this)->chunkFor(page, false);
    return kinds == nullptr ? kPageNone : static_cast<GCPageKind>(kinds[page % kChunkPages]);
}

}  // namespace zvm
