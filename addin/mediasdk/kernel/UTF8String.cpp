#include "mediasdk/kernel/UTF8String.h"

#include "mediasdk/kernel/StringBuilder.h"
#include "mediasdk/kernel/UTF16String.h"

namespace mediasdk::kernel {

namespace {

// Matches the code points of `needle` (decoded with `next`) against the string at position.
template <typename NeedleStep>
bool matchCodePoints(const uint8_t* bytes, uint64_t length, uint64_t position, uint64_t needleLength,
                     NeedleStep&& needleNext) {
    if (position > length || length - position < needleLength) return false;
    uint64_t i = position;
    uint64_t j = 0;
    while (j < needleLength) {
        uint32_t want = needleNext(&j);
        uint64_t after = 0;
        if (i >= length) return false;
        const uint32_t have = decodeUTF8(bytes, i, length, &after);
        if (have != want) return false;
        i = after;
    }
    return true;
}

uint64_t stepBack(const uint8_t* bytes, uint64_t index) {
    if (index == 0) return 0;
    --index;
    while (index > 0 && bytes[index] >= 0x80 && bytes[index] <= 0xBF) --index;
    return index;
}

}  // namespace

int32_t compareBytes(const uint8_t* a, uint64_t lengthA, const uint8_t* b, uint64_t lengthB) {
    const uint64_t n = lengthA < lengthB ? lengthA : lengthB;
    for (uint64_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return int32_t(a[i]) - int32_t(b[i]);
    if (lengthA == lengthB) return 0;
    return lengthA < lengthB ? -1 : 1;
}

UTF8String UTF8String::fromCString(const char* bytes) {
    if (bytes == nullptr) return UTF8String();
    const uint64_t n = std::strlen(bytes);
    bool wide = false;
    for (uint64_t i = 0; i < n && !wide; ++i) wide = uint8_t(bytes[i]) >= 0x80;
    if (!wide) return UTF8String(n, bytes);
    StringBuilder b;
    for (uint64_t i = 0; i < n; ++i) b.appendCodePoint(uint8_t(bytes[i]));
    UTF8String out;
    b.toString(&out);
    return out;
}

UTF8String UTF8String::fromUTF16(const uint16_t* units, uint64_t count) {
    StringBuilder b;
    for (uint64_t i = 0; i < count;) {
        uint64_t next = 0;
        b.appendCodePoint(UTF16String::codePointAt(units, i, count, &next));
        i = next;
    }
    UTF8String out;
    b.toString(&out);
    return out;
}

UTF8String UTF8String::fromRange(const StringRange<UTF8String>& range) {
    StringBuilder b;
    const uint8_t* bytes = range.source->data();
    for (uint64_t i = range.start; i < range.end;) {
        uint64_t next = 0;
        b.appendCodePoint(decodeUTF8(bytes, i, range.end, &next));
        i = next;
    }
    UTF8String out;
    b.toString(&out);
    return out;
}

int32_t UTF8String::compare(const UTF8String& a, const UTF8String& b) {
    return compareBytes(a.data(), uint64_t(a.length()), b.data(), uint64_t(b.length()));
}

int32_t UTF8String::compareCString(const char* bytes) const {
    const uint64_t length = uint64_t(m_length);
    uint64_t i = 0;
    for (uint64_t j = 0;; ++j) {
        const uint8_t byte = uint8_t(bytes[j]);
        if (i >= length) return byte != 0 ? -1 : 0;
        if (byte == 0) return 1;
        uint64_t next = 0;
        const uint32_t cp = decodeUTF8(m_data, i, length, &next);
        if (cp != byte) return int32_t(cp) - int32_t(byte);
        i = next;
    }
}

uint64_t UTF8String::codePointCount() const {
    uint64_t count = 0;
    for (uint64_t i = 0; i < uint64_t(m_length); ++count) i = nextIndex(m_data, i, uint64_t(m_length));
    return count;
}

uint32_t UTF8String::hash() const { return murmurHash2(m_data, uint64_t(m_length), kStringHashSeed); }

bool UTF8String::matchesAt(const UTF8String& needle, uint64_t position) const {
    const uint64_t n = uint64_t(needle.length());
    return matchCodePoints(m_data, uint64_t(m_length), position, n, [&](uint64_t* j) {
        uint64_t next = 0;
        const uint32_t cp = decodeUTF8(needle.data(), *j, n, &next);
        *j = next;
        return cp;
    });
}

bool UTF8String::matchesCStringAt(const char* bytes, uint64_t position) const {
    const uint64_t n = std::strlen(bytes);
    return matchCodePoints(m_data, uint64_t(m_length), position, n,
                           [&](uint64_t* j) { return uint32_t(uint8_t(bytes[(*j)++])); });
}

uint64_t UTF8String::indexOf(const UTF8String& needle, uint64_t start) const {
    const uint64_t length = uint64_t(m_length);
    if (start >= length) return kNotFound;
    if (needle.length() == 0) return start;
    for (uint64_t i = start; i + uint64_t(needle.length()) <= length; i = nextIndex(m_data, i, length))
        if (matchesAt(needle, i)) return i;
    return kNotFound;
}

uint64_t UTF8String::indexOfCString(const char* bytes, uint64_t start) const {
    const uint64_t length = uint64_t(m_length);
    if (start >= length) return kNotFound;
    const uint64_t n = std::strlen(bytes);
    if (n == 0) return start;
    for (uint64_t i = start; i + n <= length; i = nextIndex(m_data, i, length))
        if (matchesCStringAt(bytes, i)) return i;
    return kNotFound;
}

uint64_t UTF8String::indexOfCodePoint(uint32_t codePoint, uint64_t start) const {
    const uint64_t length = uint64_t(m_length);
    for (uint64_t i = start; i < length;) {
        uint64_t next = 0;
        if (decodeUTF8(m_data, i, length, &next) == codePoint) return i;
        i = next;
    }
    return kNotFound;
}

uint64_t UTF8String::lastIndexOfCodePoint(uint32_t codePoint, uint64_t start) const {
    const uint64_t length = uint64_t(m_length);
    if (length == 0) return kNotFound;
    uint64_t i = start < length ? start : length - 1;
    while (i > 0 && m_data[i] >= 0x80 && m_data[i] <= 0xBF) --i;
    for (;;) {
        uint64_t next = 0;
        if (decodeUTF8(m_data, i, length, &next) == codePoint) return i;
        if (i == 0) return kNotFound;
        i = stepBack(m_data, i);
    }
}

uint64_t UTF8String::lastIndexOfCString(const char* bytes, uint64_t start) const {
    const uint64_t length = uint64_t(m_length);
    uint64_t i = start < length ? start : length;
    for (;;) {
        if (matchesCStringAt(bytes, i)) return i;
        if (i == 0) return kNotFound;
        i = stepBack(m_data, i);
    }
}

bool UTF8String::endsWithCString(const char* bytes) const {
    const uint64_t n = std::strlen(bytes);
    const uint64_t length = uint64_t(m_length);
    if (length == 0 || n == 0 || n > length) return false;
    uint64_t end = length;
    for (uint64_t j = n; j > 0; --j) {
        if (end == 0) return false;
        const uint64_t at = stepBack(m_data, end);
        uint64_t next = 0;
        if (decodeUTF8(m_data, at, end, &next) != uint8_t(bytes[j - 1])) return false;
        end = at;
    }
    return true;
}

uint64_t UTF8String::nextIndex(const uint8_t* bytes, uint64_t index, uint64_t length) {
    if (index >= length) return index;
    uint64_t next = 0;
    decodeUTF8(bytes, index, length, &next);
    return next;
}

uint32_t UTF8String::codePointAt(const uint8_t* bytes, uint64_t index, uint64_t length, uint64_t* next) {
    if (index >= length) {
        *next = length;
        return 0;
    }
    return decodeUTF8(bytes, index, length, next);
}

StringRange<UTF8String> UTF8String::trimmedRange() const {
    const uint64_t length = uint64_t(m_length);
    uint64_t start = 0;
    while (start < length) {
        uint64_t next = 0;
        if (!isWhiteSpace(decodeUTF8(m_data, start, length, &next))) break;
        start = next;
    }
    uint64_t end = length;
    while (start < end) {
        const uint64_t at = stepBack(m_data, end);
        uint64_t next = 0;
        if (at < start || !isWhiteSpace(decodeUTF8(m_data, at, end, &next))) break;
        end = at;
    }
    return {this, start, end};
}

UTF8String UTF8String::trim() const { return fromRange(trimmedRange()); }

}  // namespace mediasdk::kernel
