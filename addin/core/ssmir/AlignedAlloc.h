#pragma once

#include <cstddef>

// Blocks aligned to a power of two, with the raw block's address kept in the word before the
// aligned address. Null when the allocator gives none; sizes that overflow end the process.
void* AlignedAlloc(size_t alignment, size_t size);
void AlignedFree(void* p);
