#pragma once

#include <cstdint>
#include <cstring>
#include <string>

// Readers of an action record's little-endian fields.
inline uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// A zero-terminated string inside data[*at, length); false when it runs past. *at moves past the
// ending zero.
inline bool ReadCString(const uint8_t* data, int32_t length, int32_t* at, std::string* out) {
    if (*at >= length) return false;
    const void* zero = std::memchr(data + *at, 0, static_cast<size_t>(length - *at));
    if (zero == nullptr) return false;
    const uint8_t* z = static_cast<const uint8_t*>(zero);
    out->assign(reinterpret_cast<const char*>(data + *at), static_cast<size_t>(z - (data + *at)));
    *at = static_cast<int32_t>(z - data) + 1;
    return true;
}
