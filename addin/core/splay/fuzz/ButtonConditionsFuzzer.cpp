// Reads arbitrary bytes as a button's body from its offset to the condition records on: every
// action block handed on lies inside the body, and the walk ends.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/splay/ButtonActions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    // A copy of the exact size, so that a read past the end is caught.
    std::vector<uint8_t> body(data, data + size);
    const uint8_t* begin = body.data();
    const uint8_t* end = begin + body.size();
    size_t visits = 0;
    (void)ForEachButtonConditionIn(begin, static_cast<int32_t>(body.size()),
                                   [&](uint16_t, const uint8_t* actions, int32_t length) {
                                       if (length < 0 || actions < begin || actions + length > end) __builtin_trap();
                                       // Every record takes at least its header.
                                       if (++visits > body.size()) __builtin_trap();
                                   });
    return 0;
}
