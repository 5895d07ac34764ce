#include "vmmemory/VirtualMemory.h"

#include <sys/mman.h>

namespace zvm {

void* vmReserveRegion(void* hint, size_t bytes) {
    int flags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE;
    if (hint != nullptr) {
        flags |= MAP_FIXED_NOREPLACE;
    }
    void* address = mmap(hint, bytes, PROT_NONE, flags, -1, 0);
    if (address == MAP_FAILED) {
        return nullptr;
    }
    if (hint != nullptr && address != hint) {
        munmap(address, bytes);
        return nullptr;
    }
    return address;
}

bool vmCommitPages(void* address, size_t bytes) {
    return mprotect(address, bytes, PROT_READ | PROT_WRITE) == 0;
}

bool vmDecommitPages(void* address, size_t bytes) {
    void* result = mmap(address, bytes, PROT_NONE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED, -1, 0);
    return result == address;
}

void vmReleaseRegion(void* address, size_t bytes) { munmap(address, bytes); }

}  // namespace zvm
