#include "core/CorePlayer/PlayerNames.h"

#include "core/UTFConversion.h"

#include <cstring>

const char* const PlayerNames::kEventNames[kEventNameCount] = {
    "onLoad",           "onEnterFrame", "onUnload",   "onMouseMove",  "onMouseDown",    "onMouseUp",
    "onKeyDown",        "onKeyUp",      "onData",     "onInitialize", "onPress",        "onRelease",
    "onReleaseOutside", "onRollOver",   "onRollOut",  "onDragOver",   "onDragOut",      "",
    "onConstruct",      "onChanged",    "onScroller", "onLoadStart",  "onLoadComplete", "onLoadError",
    "onLoadProgress",   "onLoadInit",
};

const char* const PlayerNames::kPropertyNames[kPropertyCount] = {
    "_x",          "_y",     "_xscale",      "_yscale",    "_currentframe", "_totalframes",  "_alpha",
    "_visible",    "_width", "_height",      "_rotation",  "_target",       "_framesloaded", "_name",
    "_droptarget", "_url",   "_highquality", "_focusrect", "_soundbuftime", "_quality",      "_xmouse",
    "_ymouse",
};

int32_t PlayerNames::PropertyNumber(const char* name) {
    if (name == nullptr) return 0;
    for (int32_t i = 0; i < kPropertyCount; ++i)
        if (std::strcmp(kPropertyNames[i], name) == 0) return i + 1;
    return 0;
}

namespace {

uint32_t InternHashStep(uint32_t h, char16_t unit) {
    // The right shift is the signed value's: the top bit fills in.
    const uint32_t high = static_cast<uint32_t>(static_cast<int32_t>(h) >> 28);
    return (h << 4) ^ unit ^ high;
}

}  // namespace

int32_t PlayerNames::InternHash(const char16_t* units, int32_t count) {
    uint32_t h = 0;
    for (int32_t i = 0; i < count; ++i) h = InternHashStep(h, units[i]);
    return static_cast<int32_t>(h);
}

int32_t PlayerNames::InternHashUtf8(const char* bytes, size_t count) {
    uint32_t h = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes);
    const unsigned char* end = p + count;
    while (p < end) {
        if (*p < 0x80) {
            h = InternHashStep(h, *p++);
            continue;
        }
        char16_t first = 0;
        char16_t second = 0;
        const int used = DecodeUTF8CharBounded(p, end, &first, &second);
        if (used <= 0) break;
        h = InternHashStep(h, first);
        if (second != 0) h = InternHashStep(h, second);
        p += used;
    }
    return static_cast<int32_t>(h);
}
