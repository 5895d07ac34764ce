#include "standins/SystemAlloc.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

void* systemAlloc(size_t size, int flags) {
    void* block = (flags & kSystemAllocZero) != 0 ? std::calloc(1, size == 0 ? 1 : size)
                                                  : std::malloc(size == 0 ? 1 : size);
    if (block == nullptr && (flags & kSystemAllocCanFail) == 0) {
        std::fputs("systemAlloc: out of memory\n", stderr);
        std::abort();
    }
    return block;
}

void systemFree(void* block) { std::free(block); }
