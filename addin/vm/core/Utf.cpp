#include "vm/core/Utf.h"

namespace {

constexpr uint32_t kReplacement = 0xFFFD;

// Writes n bytes of the sequence of cp, or reports that they do not fit.
bool put(uint8_t* out, int32_t capacity, int32_t& at, const uint8_t* sequence, int32_t n) {
    if (out != nullptr) {
        if (capacity - at < n) return false;
        for (int32_t k = 0; k < n; ++k) out[at + k] = sequence[k];
    }
    at += n;
    return true;
}

bool putUnit(char16_t* out, int32_t capacity, int32_t& at, uint32_t unit) {
    if (out != nullptr) {
        if (at >= capacity) return false;
        out[at] = static_cast<char16_t>(unit);
    }
    ++at;
    return true;
}

}  // namespace

int32_t Utf::toUtf8(const char16_t* units, int32_t count, uint8_t* out, int32_t capacity) {
    int32_t at = 0;
    uint8_t sequence[4];
    for (int32_t i = 0; i < count; ++i) {
        uint32_t u = units[i];
        int32_t n;
        if (u < 0x80) {
            sequence[0] = static_cast<uint8_t>(u);
            n = 1;
        } else if (u < 0x800) {
            sequence[0] = static_cast<uint8_t>(0xC0 | (u >> 6));
            sequence[1] = static_cast<uint8_t>(0x80 | (u & 0x3F));
            n = 2;
        } else if (Utf::isHighSurrogate(u) && i + 1 < count && Utf::isLowSurrogate(units[i + 1])) {
            uint32_t cp = ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00u) + 0x10000;
            sequence[0] = static_cast<uint8_t>(0xF0 | ((cp >> 18) & 7));
            sequence[1] = static_cast<uint8_t>(0x80 | ((cp >> 12) & 0x3F));
            sequence[2] = static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F));
            sequence[3] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
            n = 4;
            ++i;
        } else {
            if (Utf::isHighSurrogate(u) || Utf::isLowSurrogate(u)) u = kReplacement;
            sequence[0] = static_cast<uint8_t>(0xE0 | (u >> 12));
            sequence[1] = static_cast<uint8_t>(0x80 | ((u >> 6) & 0x3F));
            sequence[2] = static_cast<uint8_t>(0x80 | (u & 0x3F));
            n = 3;
        }
        if (!put(out, capacity, at, sequence, n)) return -1;
    }
    return at;
}

int32_t Utf::toUtf16(const uint8_t* bytes, int32_t count, char16_t* out, int32_t capacity, bool strict) {
    int32_t at = 0;
    int32_t i = 0;
    while (i < count) {
        uint32_t b = bytes[i];
        int32_t remaining = count - i;
        if (b < 0x80) {
            if (!putUnit(out, capacity, at, b)) return -1;
            ++i;
            continue;
        }
        uint32_t value = 0;
        int32_t n = decodeForm(bytes + i, remaining, strict, value);
        if (n == 0) {
            if (strict) return -1;
            if (!putUnit(out, capacity, at, b)) return -1;
            ++i;
            continue;
        }
        if (n == 4) {
            uint32_t v = value - 0x10000;
            if (out != nullptr && capacity - at < 2) return -1;
            putUnit(out, capacity, at, 0xD800 | ((v >> 10) & 0x3FF));
            putUnit(out, capacity, at, 0xDC00 | (v & 0x3FF));
        } else if (!putUnit(out, capacity, at, value)) {
            return -1;
        }
        i += n;
    }
    return at;
}

int32_t Utf::decodeSequence(const uint8_t* bytes, int32_t available, uint32_t& codePoint, bool longForms) {
    if (available <= 0) return 0;
    uint32_t b = bytes[0];
    int32_t n;
    uint32_t value;
    uint32_t minimum;
    if (b < 0x80) {
        codePoint = b;
        return 1;
    } else if (b < 0xC0) {
        return 0;
    } else if (b < 0xE0) {
        n = 2, value = b & 0x1F, minimum = 0x80;
    } else if (b < 0xF0) {
        n = 3, value = b & 0x0F, minimum = 0x800;
    } else if (b < 0xF8) {
        n = 4, value = b & 0x07, minimum = 0x10000;
    } else if (b < 0xFC) {
        n = 5, value = b & 0x03, minimum = 0x200000;
    } else {
        n = 6, value = b & 0x01, minimum = 0x4000000;
    }
    if ((n >= 4 && !longForms) || available < n) return 0;
    for (int32_t k = 1; k < n; ++k) {
        if (!Utf::isContinuation(bytes[k])) return 0;
        value = value << 6 | (bytes[k] & 0x3F);
    }
    if (value < minimum) return 0;
    codePoint = value;
    return n;
}

int32_t Utf::encodeCodePoint(uint32_t cp, uint8_t* out) {
    if (cp < 0x80) {
        out[0] = static_cast<uint8_t>(cp);
        return 1;
    }
    int32_t n;
    uint8_t lead;
    if (cp < 0x800) {
        n = 2, lead = 0xC0;
    } else if (cp <= 0xFFFF) {
        n = 3, lead = 0xE0;
    } else if (cp <= 0x1FFFFF) {
        n = 4, lead = 0xF0;
    } else if (cp <= 0x3FFFFFF) {
        n = 5, lead = 0xF8;
    } else if (cp <= 0x7FFFFFFF) {
        n = 6, lead = 0xFC;
    } else {
        return 0;
    }
    for (int32_t k = n - 1; k > 0; --k) {
        out[k] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
        cp >>= 6;
    }
    out[0] = static_cast<uint8_t>(lead | cp);
    return n;
}
