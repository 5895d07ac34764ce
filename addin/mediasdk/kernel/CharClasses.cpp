#include "mediasdk/kernel/CharClasses.h"

namespace mediasdk::kernel {

namespace {

struct ClassTable {
    uint8_t flags[256] = {};
    constexpr ClassTable() {
        for (int c = 0x09; c <= 0x0D; ++c) flags[c] |= kCharWhiteSpace;
        flags[0x20] |= kCharWhiteSpace;
        flags[0x85] |= kCharWhiteSpace;
        flags[0xA0] |= kCharWhiteSpace;
        for (int c = 0; c < 256; ++c) {
            const bool asciiLower = c >= 0x61 && c <= 0x7A;
            const bool asciiUpper = c >= 0x41 && c <= 0x5A;
            const bool latinLower = c >= 0xE0 && c != 0xF7;
            const bool latinUpper = c >= 0xC0 && c <= 0xDF && c != 0xD7;
            if (asciiLower || latinLower) flags[c] |= kCharLower;
            if (asciiUpper || (latinUpper && c != 0xDF)) flags[c] |= kCharUpperWithLower;
            if (asciiUpper || latinUpper) flags[c] |= kCharUpper;
            if (asciiLower || (latinLower && c != 0xFF)) flags[c] |= kCharLowerWithUpper;
        }
    }
};
constexpr ClassTable kClasses;

// The table-driven decoder: the byte classes, then the transitions over states that are
// multiples of 12 (0 accepts, 12 rejects).
constexpr uint8_t kUTF8Table[] = {
    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,
    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,
    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,
    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,
    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,
    1,  1,  1,  1,  9,  9,  9,  9,  9,  9,  9,  9,  9,  9,  9,  9,  9,  9,  9,  9,  7,  7,  7,  7,  7,  7,  7,  7,
    7,  7,  7,  7,  7,  7,  7,  7,  7,  7,  7,  7,  7,  7,  7,  7,  7,  7,  7,  7,  7,  7,  7,  7,  8,  8,  2,  2,
    2,  2,  2,  2,  2,  2,  2,  2,  2,  2,  2,  2,  2,  2,  2,  2,  2,  2,  2,  2,  2,  2,  2,  2,  2,  2,  2,  2,
    10, 3,  3,  3,  3,  3,  3,  3,  3,  3,  3,  3,  3,  4,  3,  3,  11, 6,  6,  6,  5,  8,  8,  8,  8,  8,  8,  8,
    8,  8,  8,  8,  0,  12, 24, 36, 60, 96, 84, 12, 12, 12, 48, 72, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12,
    12, 0,  12, 12, 12, 12, 12, 0,  12, 0,  12, 12, 12, 24, 12, 12, 12, 12, 12, 24, 12, 24, 12, 12, 12, 12, 12, 12,
    12, 12, 12, 24, 12, 12, 12, 12, 12, 24, 12, 12, 12, 12, 12, 12, 12, 24, 12, 12, 12, 12, 12, 12, 12, 12, 12, 36,
    12, 36, 12, 12, 12, 36, 12, 12, 12, 12, 12, 36, 12, 36, 12, 12, 12, 36, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12,
};
constexpr uint32_t kAccept = 0;
constexpr uint32_t kReject = 12;

}  // namespace

uint8_t charClass(uint32_t codePoint) { return codePoint < 256 ? kClasses.flags[codePoint] : 0; }

bool isWhiteSpace(uint32_t cp) {
    if (cp < 256) return (kClasses.flags[cp] & kCharWhiteSpace) != 0;
    return cp == 0x1680 || cp == 0x180E || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 ||
           cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

uint32_t toLowerLatin1(uint32_t cp) { return (charClass(cp) & kCharUpperWithLower) ? cp + 32 : cp; }
uint32_t toUpperLatin1(uint32_t cp) { return (charClass(cp) & kCharLowerWithUpper) ? cp - 32 : cp; }

int32_t hexDigitValue(uint8_t byte) {
    if (byte >= '0' && byte <= '9') return byte - '0';
    if (byte >= 'A' && byte <= 'F') return byte - 'A' + 10;
    if (byte >= 'a' && byte <= 'f') return byte - 'a' + 10;
    return -1;
}

uint32_t decodeUTF8(const uint8_t* bytes, uint64_t index, uint64_t length, uint64_t* next) {
    uint32_t state = kAccept;
    uint32_t value = 0;
    while (index < length) {
        const uint8_t byte = bytes[index++];
        const uint32_t type = kUTF8Table[byte];
        value = state != kAccept ? (byte & 0x3Fu) | (value << 6) : (0xFFu >> type) & byte;
        state = kUTF8Table[256 + state + type];
        if (state == kAccept) {
            *next = index;
            return value;
        }
        if (state == kReject) break;
    }
    *next = length;
    return 0;
}

uint32_t encodeUTF8(uint32_t cp, uint8_t out[4]) {
    if (cp == 0 || cp > 0x10FFFF) return 0;
    if (cp < 0x80) {
        out[0] = uint8_t(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = uint8_t(0xC0 | (cp >> 6));
        out[1] = uint8_t(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp <= 0xFFFF) {
        out[0] = uint8_t(0xE0 | (cp >> 12));
        out[1] = uint8_t(0x80 | ((cp >> 6) & 0x3F));
        out[2] = uint8_t(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = uint8_t(0xF0 | (cp >> 18));
    out[1] = uint8_t(0x80 | ((cp >> 12) & 0x3F));
    out[2] = uint8_t(0x80 | ((cp >> 6) & 0x3F));
    out[3] = uint8_t(0x80 | (cp & 0x3F));
    return 4;
}

uint32_t murmurHash2(const void* key, uint64_t length, uint32_t seed) {
    constexpr uint32_t m = 0x5BD1E995u;
    const uint8_t* data = static_cast<const uint8_t*>(key);
    uint32_t h = seed ^ uint32_t(length);
    while (length >= 4) {
        uint32_t k = uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24;
        k *= m;
        k ^= k >> 24;
        k *= m;
        h = (h * m) ^ k;
        data += 4;
        length -= 4;
    }
    switch (length) {
    case 3: h ^= uint32_t(data[2]) << 16; [[fallthrough]];
    case 2: h ^= uint32_t(data[1]) << 8; [[fallthrough]];
    case 1:
        h ^= data[0];
        h *= m;
        break;
    default: break;
    }
    h ^= h >> 13;
    h *= m;
    h ^= h >> 15;
    return h;
}

}  // namespace mediasdk::kernel
