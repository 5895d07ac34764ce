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
    GCPageKind kindOf(const void* address) const;
    bool inRange(uintptr_t address) const { return address >= lowest_ && address < highest_; }
    uintptr_t lowest() const { return lowest_; }
    uintptr_t highest() const { return highest_; }

private:
    static constexpr size_t kChunkPages = 4096;
    uint8_t* chunkFor(uintptr_t page, bool create);

    std::unordered_map<uintptr_t, std::unique_ptr<uint8_t[]>> chunks_;
    mutable uintptr_t cachedChunk_ = ~uintptr_t{0};
    mutable uint8_t* cachedKinds_ = nullptr;
    uintptr_t lowest_ = ~uintptr_t{0};
    uintptr_t highest_ = 0;
};

}  // namespace zvm
