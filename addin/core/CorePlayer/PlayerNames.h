#pragma once

#include <cstddef>
#include <cstdint>

// The names the player interns at construction: the legacy event names by index (17 is the empty
// name), the built-in clip properties by number (1-22; the property setters use the number minus
// one) and the hash of the player's intern table.
struct PlayerNames {
    static constexpr int32_t kEventNameCount = 26;
    static constexpr int32_t kPropertyCount = 22;
    static const char* const kEventNames[kEventNameCount];
    static const char* const kPropertyNames[kPropertyCount];

    // 1-22 for a built-in property name, 0 for any other.
    static int32_t PropertyNumber(const char* name);
    // h = (h << 4) ^ c ^ (h >> 28) over the units, the shift arithmetic on the signed value.
    static int32_t InternHash(const char16_t* units, int32_t count);
    // The same hash over the UTF-16 units of UTF-8 text (a cut-off last sequence adds nothing).
    static int32_t InternHashUtf8(const char* bytes, size_t count);
};
