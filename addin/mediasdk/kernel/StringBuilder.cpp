#include "mediasdk/kernel/StringBuilder.h"

#include "mediasdk/kernel/CLibrary.h"

namespace mediasdk::kernel {

namespace {

// Numbers are formatted into a buffer of 112 bytes, of which at most 100 are written.
constexpr size_t kNumberBuffer = 112;
constexpr size_t kNumberLimit = 100;

template <typename... Args>
uint64_t formatNumber(char (&buffer)[kNumberBuffer], const char* format, Args... args) {
    const int32_t n = formatString(buffer, kNumberLimit + 1, format, args...);
    return n >= 0 ? uint64_t(n) : std::strlen(buffer);
}

}  // namespace

void StringBuilder::appendCodePoint(uint32_t codePoint) {
    uint8_t bytes[4];
    const uint32_t n = encodeUTF8(codePoint, bytes);
    if (n == 0) return;
    grow(m_length + n);
    std::memcpy(m_data + m_length, bytes, n);
    m_length += n;
    m_data[m_length] = 0;
}

void StringBuilder::appendInt(int32_t value) {
    char buffer[kNumberBuffer];
    appendBytes(buffer, formatNumber(buffer, "%d", value));
}
void StringBuilder::appendInt64(int64_t value) {
    char buffer[kNumberBuffer];
    appendBytes(buffer, formatNumber(buffer, "%lld", static_cast<long long>(value)));
}
void StringBuilder::appendUInt(uint32_t value) {
    char buffer[kNumberBuffer];
    appendBytes(buffer, formatNumber(buffer, "%u", value));
}
void StringBuilder::appendDouble(double value) {
    char buffer[kNumberBuffer];
    appendBytes(buffer, formatNumber(buffer, "%g", value));
}

void StringBuilder::appendLatin1(const uint8_t* bytes, uint64_t count) {
    for (uint64_t i = 0; i < count; ++i) appendCodePoint(bytes[i]);
}

void StringBuilder::appendUTF16(const UTF16String& s) {
    const uint64_t count = uint64_t(s.length());
    for (uint64_t i = 0; i < count;) {
        uint64_t next = 0;
        appendCodePoint(UTF16String::codePointAt(s.data(), i, count, &next));
        i = next;
    }
}

UTF8String StringBuilder::trimmedString() const {
    const UTF8String text(m_length, m_data);
    return text.trim();
}

void UTF16StringBuilder::initConcat(const UTF16String& a, const UTF16String& b) {
    reset(uint64_t(a.length() + b.length()) + 8);
    appendUnits(a.data(), uint64_t(a.length()));
    appendUnits(b.data(), uint64_t(b.length()));
}

void UTF16StringBuilder::initConcatCString(const UTF16String& s, const char* bytes) {
    reset(uint64_t(s.length()) + std::strlen(bytes) + 8);
    appendUnits(s.data(), uint64_t(s.length()));
    appendCString(bytes);
}

void UTF16StringBuilder::appendCodePoint(uint32_t cp) {
    if (cp == 0 || cp > 0x10FFFF) return;
    if (cp <= 0xFFFF) {
        grow(m_length + 1);
        m_data[m_length++] = uint16_t(cp);
    } else {
        grow(m_length + 2);
        m_data[m_length++] = uint16_t(((cp - 0x10000) >> 10) | 0xD800);
        m_data[m_length++] = uint16_t((cp & 0x3FF) + 0xDC00);
    }
    m_data[m_length] = 0;
}

void UTF16StringBuilder::appendCString(const char* bytes) {
    const uint64_t n = std::strlen(bytes);
    grow(m_length + n + 1);
    for (uint64_t i = 0; i < n; ++i) m_data[m_length++] = uint8_t(bytes[i]);
    m_data[m_length] = 0;
}

void UTF16StringBuilder::appendInt(int32_t value) {
    char buffer[kNumberBuffer];
    formatNumber(buffer, "%d", value);
    appendCString(buffer);
}

void UTF16StringBuilder::appendUTF8(const UTF8String& s) {
    for (uint64_t i = 0; i < uint64_t(s.length());) {
        uint64_t next = 0;
        appendCodePoint(decodeUTF8(s.data(), i, uint64_t(s.length()), &next));
        i = next;
    }
}

void UTF16StringBuilder::toString(UTF16String* out) {
    const uint64_t n = m_length;
    *out = UTF16String::adopt(takeBuffer(), n);
}

}  // namespace mediasdk::kernel
