#include "vm/memory/CodeMemory.h"

#include "vm/memory/GCHeap.h"
#include "vm/memory/MemoryMapLine.h"
#include "vm/memory/VMPlatform.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>

namespace zvm {
namespace {

constexpr unsigned char kBreakpoint = 0xCC;

enum Protection { kReadWrite, kReadExecute };

bool pageAligned(uintptr_t value) { return value % VMPlatform::getGlobalWord() == 0; }

// Every mapping that overlaps the range has the protection. The map lists mappings in address
// order, so the walk ends at the first one past the range.
bool rangeHas(const void* pointer, size_t size, Protection protection) {
    FILE* maps = std::fopen("/proc/self/maps", "r");
    if (maps == nullptr) {
        return false;
    }
    auto start = reinterpret_cast<uintptr_t>(pointer);
    uintptr_t end = start + size;
    uintptr_t covered = start;
    char line[512];
    bool ok = true;
    // A line longer than the buffer comes in pieces: only a line's first piece names a mapping.
    bool lineStart = true;
    while (ok && std::fgets(line, sizeof line, maps) != nullptr) {
        const size_t length = std::strlen(line);
        const bool startsLine = lineStart;
        lineStart = length > 0 && line[length - 1] == '\n';
        MemoryMapLine mapping;
        if (!startsLine || !MemoryMapLine::parse(line, length, mapping) || mapping.high <= start) {
            continue;
        }
        if (mapping.low >= end) {
            break;
        }
        const char* perms = mapping.perms;
        bool readWrite = perms[0] == 'r' && perms[1] == 'w' && perms[2] == '-';
        bool readExecute = perms[0] == 'r' && perms[1] == '-' && perms[2] == 'x';
        ok = protection == kReadWrite ? readWrite : readExecute;
        if (mapping.low <= covered && mapping.high > covered) {
            covered = mapping.high;
        }
    }
    std::fclose(maps);
    return ok && covered >= end;
}

[[noreturn]] void stop() { std::abort(); }

}  // namespace

void* codeMemoryAlloc(size_t size) {
    if (!pageAligned(size) || size == 0) {
        stop();
    }
    GCHeap* heap = GCHeap::instance();
    heap->signalCodeAllocation(size / GCHeap::kPageSize);
    void* memory = heap->partition(GCHeap::kCodeMemory)
                       .alloc(size / GCHeap::kPageSize, HeapPartition::kExpand | HeapPartition::kZero | 4,
                              VMPlatform::getGlobalWord() / GCHeap::kPageSize);
    std::memset(memory, kBreakpoint, size);
    if (!rangeHas(memory, size, kReadWrite)) {
        stop();
    }
    return memory;
}

void codeMemoryFree(void* pointer, size_t size) {
    GCHeap* heap = GCHeap::instance();
    size_t pages = heap->partition(GCHeap::kCodeMemory).pagesOf(pointer);
    if (!pageAligned(reinterpret_cast<uintptr_t>(pointer)) || !pageAligned(size) || size != pages * GCHeap::kPageSize ||
        !rangeHas(pointer, size, kReadWrite)) {
        stop();
    }
    heap->partition(GCHeap::kCodeMemory).free(pointer);
    std::lock_guard<HeapLock> guard(heap->lock());
    heap->codePages -= pages < heap->codePages ? pages : heap->codePages;
}

void codeMemorySetExecutable(void* pointer, size_t size, bool executable) {
    if (!pageAligned(reinterpret_cast<uintptr_t>(pointer)) || !pageAligned(size)) {
        stop();
    }
    if (!rangeHas(pointer, size, executable ? kReadWrite : kReadExecute)) {
        stop();
    }
    mprotect(pointer, size, executable ? PROT_READ | PROT_EXEC : PROT_READ | PROT_WRITE);
}

}  // namespace zvm
