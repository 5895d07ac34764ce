// One line of the process's memory map ("low-high perms offset device inode path"), as the
// code-memory checks read it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zvm {

struct MemoryMapLine {
    uintptr_t low = 0;
    uintptr_t high = 0;
    // Up to four permission letters ("rw-p"), zero-filled when fewer.
    char perms[5] = {};

    // False for text of another form; reads no further than `length` bytes.
    static bool parse(const char* line, size_t length, MemoryMapLine& out);
};

}  // namespace zvm
