#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/groupcore/Groupspec.h"

// Arbitrary text as a groupspec: the answer is one of the three kinds, and a text without the
// prefix is never valid.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const int32_t kind = checkGroupspec(text);
    if (kind != kGroupspecInvalid && kind != kGroupspecValid && kind != kGroupspecPeerToPeerDisabled) std::abort();
    if (kind != kGroupspecInvalid && !text.starts_with("G:")) std::abort();
    return 0;
}
