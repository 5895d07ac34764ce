// Reads arbitrary bytes as a button's body (the first byte picks the older or the newer button
// tag): every action block handed on lies inside the body, and the walk ends.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/sobject/SCharacter.h"
#include "core/splay/ButtonActions.h"
#include "core/splay/DwzTags.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 16)) return 0;
    // A copy of the exact size, so that a read past the end is caught.
    std::vector<uint8_t> body(data + 1, data + size);
    const uint8_t* begin = body.data();
    const uint8_t* end = begin + body.size();
    SCharacter button;
    button.type = SCharacter::kButton;
    button.tagCode = (data[0] & 1) != 0 ? kTagDefineButton : kTagDefineButton2;
    button.data = body.empty() ? nullptr : begin;
    button.dataLength = static_cast<int32_t>(body.size());
    size_t visits = 0;
    (void)ForEachButtonCondition(&button, [&](uint16_t, const uint8_t* actions, int32_t length) {
        if (length < 0 || actions < begin || actions + length > end) __builtin_trap();
        // Every record takes at least its header.
        if (++visits > body.size()) __builtin_trap();
    });
    return 0;
}
