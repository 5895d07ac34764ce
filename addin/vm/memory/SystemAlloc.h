#pragma once
// The general allocator for memory the collector does not manage: malloc, retried once after the
// page heap has asked its collectors for memory.

#include <cstddef>

namespace zvm {

enum SystemAllocFlags : int {
    kSystemAllocZero = 1,
    kSystemAllocMayFail = 2,
};

void* systemAlloc(size_t size, int flags = 0);
void systemFree(void* address);

// A size of 0 gives null.
void* systemAllocMayFail(size_t size, bool mayFail);
void systemFreeIfNotNull(void* address);

// A plain malloc, never retried: a null result that the caller did not allow aborts the page heap
// (the whole process without one). The telemetry sampler's buffers use it.
void* plainMalloc(size_t size, bool mayFail);
void plainFree(void* address);

// The allocation function systemAlloc calls; tests replace it to simulate exhaustion.
using SystemMallocFunction = void* (*)(size_t size);
void setSystemMallocForTesting(SystemMallocFunction function);

}  // namespace zvm
