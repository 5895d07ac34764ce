#pragma once
// Page layouts of collected memory and the per-object mark byte.

#include <cstddef>
#include <cstdint>

namespace zvm {

class GC;
class GCAllocBase;

// Allocation flags of GC::alloc.
enum GCAllocFlags : int {
    kGCZero = 0x01,
    kGCContainsPointers = 0x02,
    kGCFinalize = 0x04,
    kGCReferenceCounted = 0x08,
    kGCExactTrace = 0x10,
    kGCCanFail = 0x20,
};

// Bits of an object's mark byte.
enum GCMarkBits : uint8_t {
    kMark = 0x01,
    kQueued = 0x02,
    kFinalizable = 0x04,
    kHasWeakRef = 0x08,
    kExactlyTraced = 0x10,
    kFreedExplicitly = 0x20,
    kFreeItem = kMark | kQueued,
};

// Kinds of a page in the page map.
enum GCPageKind : uint8_t {
    kPageNone = 0,
    kPageSmallBlock = 1,
    kPageLargeContinuation = 2,
    kPageLargeFirst = 3,
};

constexpr size_t kGCBlockSize = 4096;
constexpr size_t kGCBlockUsable = 4008;
constexpr size_t kGCLargeHeader = 48;
constexpr uint8_t kGCLargeBitsShift = 12;

struct GCBlockHeaderBase {
    uint8_t kind;
    uint8_t bitsShift;
    uint8_t containsPointers;
    uint8_t rcObject;
    uint32_t size;
    GC* gc;
    GCAllocBase* alloc;

    static GCBlockHeaderBase* of(const void* object) {
        return reinterpret_cast<GCBlockHeaderBase*>(reinterpret_cast<uintptr_t>(object) & ~(kGCBlockSize - 1));
    }
};

struct GCBlockHeader : GCBlockHeaderBase {
    enum ListFlags : uint8_t { kNeedsSweep = 1, kHadWeakRef = 2 };

    GCBlockHeader* next;
    uint8_t* bits;
    GCBlockHeader* prev;
    void* firstFree;
    GCBlockHeader* prevList;
    GCBlockHeader* nextList;
    uint16_t freeCount;
    uint8_t listFlags;
    uint8_t epoch;
    // The index of the item holding an address is ((address - items) * divMultiplier) >>
    // divShift: one multiplication where marking and the barrier would otherwise divide.
    uint16_t divMultiplier;
    uint8_t divShift;
    char* items;

    size_t itemIndex(const void* address) const {
        return (static_cast<size_t>(static_cast<const char*>(address) - items) * divMultiplier) >> divShift;
    }
};
static_assert(sizeof(GCBlockHeader) <= kGCBlockSize - kGCBlockUsable);

struct GCLargeBlockHeader : GCBlockHeaderBase {
    GCLargeBlockHeader* next;
    uint8_t* bits;
    uint8_t flags;
    uint8_t protectedFlag;
};
static_assert(sizeof(GCLargeBlockHeader) <= kGCLargeHeader);

// The base of both allocators: a free through the block header.
class GCAllocBase {
public:
    virtual ~GCAllocBase() = default;
    virtual void free(void* item) = 0;
};

}  // namespace zvm
