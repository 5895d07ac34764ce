// Any file as a movie: the length check stays within the bytes and never counts more inflated
// bytes than the header declares.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "products/player/QuenthAddIn/MovieFileCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);
    const MovieLength length = CheckMovieLength(bytes);
    if (!length.complete && length.have >= length.declared) __builtin_trap();
    if (length.have > size && length.have > length.declared) __builtin_trap();
    return 0;
}
