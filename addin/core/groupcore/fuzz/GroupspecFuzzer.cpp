#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/groupcore/Groupspec.h"
#include "core/groupcore/GroupspecJoin.h"

// Arbitrary text as a groupspec: the answer is one of the three kinds, a text without the prefix
// is never valid, and whatever the join reads agrees with the quick test and stays in the text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const int32_t kind = checkGroupspec(text);
    if (kind != kGroupspecInvalid && kind != kGroupspecValid && kind != kGroupspecPeerToPeerDisabled) std::abort();
    if (kind != kGroupspecInvalid && !text.starts_with("G:")) std::abort();
    const auto join = parseGroupspecForJoin(text);
    if (!join) return 0;
    if (kind == kGroupspecInvalid || (kind == kGroupspecPeerToPeerDisabled) != join->peerToPeerDisabled) std::abort();
    if (join->prefixLength > size || join->prefixLength % 2 != 0 || join->version > 2) std::abort();
    if (join->groupKeyText.size() != 64) std::abort();
    return 0;
}
