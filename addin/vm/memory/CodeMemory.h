#pragma once
// Executable memory for the code generators: filled with breakpoint bytes, switched between
// writable and executable. A request that breaks these rules stops the process at once: it comes
// from a generator's own bug, never from script input.

#include <cstddef>

namespace zvm {

void* codeMemoryAlloc(size_t size);
void codeMemoryFree(void* pointer, size_t size);
void codeMemorySetExecutable(void* pointer, size_t size, bool executable);

}  // namespace zvm
