// Memory map lines from arbitrary bytes: every parse stays inside the given length, and a line
// that parses has a permission text of one to four letters.
#include "vm/memory/MemoryMapLine.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An exact-size copy, so reading one byte past the input is caught.
    std::vector<char> text(data, data + size);
    zvm::MemoryMapLine line;
    if (zvm::MemoryMapLine::parse(text.data(), text.size(), line)) {
        const size_t letters = std::strlen(line.perms);
        if (letters == 0 || letters > 4) std::abort();
    }
    return 0;
}
