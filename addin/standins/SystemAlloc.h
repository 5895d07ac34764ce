#pragma once

#include <cstddef>

// The runtime's general allocator for objects outside the collector.
enum SystemAllocFlags : int {
    kSystemAllocZero = 1,     // zero-fill the block
    kSystemAllocCanFail = 2,  // return null instead of ending the process
};

void* systemAlloc(size_t size, int flags);
void systemFree(void* block);
