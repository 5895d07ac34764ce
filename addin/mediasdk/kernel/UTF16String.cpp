#include "mediasdk/kernel/UTF16String.h"

#include "mediasdk/kernel/StringBuilder.h"

namespace mediasdk::kernel {

namespace {

bool isHigh(uint16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLow(uint16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

UTF16String fromBuilder(UTF16StringBuilder& b) {
    UTF16String out;
    b.toString(&out);
    return out;
}

}  // namespace

UTF16String UTF16String::fromCString(const char* bytes) {
    if (bytes == nullptr) return UTF16String();
    const uint64_t n = std::strlen(bytes);
    if (n == 0) return UTF16String(0, emptySentinel());
    uint16_t* units = static_cast<uint16_t*>(std::malloc((n + 1) * sizeof(uint16_t)));
    for (uint64_t i = 0; i < n; ++i) units[i] = uint8_t(bytes[i]);
    units[n] = 0;
    return adopt(units, n);
}

UTF16String UTF16String::fromUTF8(uint64_t length, const uint8_t* bytes) {
    UTF16StringBuilder b;
    for (uint64_t i = 0; i < length;) {
        uint64_t next = 0;
        b.appendCodePoint(decodeUTF8(bytes, i, length, &next));
        i = next;
    }
    return fromBuilder(b);
}

UTF16String UTF16String::fromRange(const StringRange<UTF16String>& range) {
    UTF16StringBuilder b;
    const uint16_t* units = range.source->data();
    for (uint64_t i = range.start; i < range.end;) {
        uint64_t next = 0;
        b.appendCodePoint(codePointAt(units, i, range.end, &next));
        i = next;
    }
    return fromBuilder(b);
}

UTF16String UTF16String::normalizedCopy() const { return fromRange({this, 0, uint64_t(m_length)}); }

int32_t UTF16String::compare(const UTF16String& a, const UTF16String& b) {
    const uint64_t la = uint64_t(a.length());
    const uint64_t lb = uint64_t(b.length());
    const uint64_t n = la < lb ? la : lb;
    for (uint64_t i = 0; i < n; ++i)
        if (a.data()[i] != b.data()[i]) return int32_t(a.data()[i]) - int32_t(b.data()[i]);
    if (la == lb) return 0;
    return la < lb ? -1 : 1;
}

int32_t UTF16String::compareCString(const char* bytes) const {
    const uint64_t count = uint64_t(m_length);
    uint64_t i = 0;
    for (uint64_t j = 0;; ++j) {
        const uint8_t byte = uint8_t(bytes[j]);
        if (i >= count) return byte != 0 ? -1 : 0;
        if (byte == 0) return 1;
        uint64_t next = 0;
        const uint32_t cp = codePointAt(m_data, i, count, &next);
        if (cp != byte) return int32_t(cp) - int32_t(byte);
        i = next;
    }
}

uint64_t UTF16String::indexOfCodePoint(uint32_t codePoint, uint64_t start) const {
    const uint64_t count = uint64_t(m_length);
    for (uint64_t i = start; i < count;) {
        uint64_t next = 0;
        if (codePointAt(m_data, i, count, &next) == codePoint) return i;
        i = next;
    }
    return kNotFound;
}

bool UTF16String::matchesAt(const UTF16String& needle, uint64_t position) const {
    const uint64_t count = uint64_t(m_length);
    const uint64_t n = uint64_t(needle.length());
    if (position > count || count - position < n) return false;
    uint64_t i = position;
    for (uint64_t j = 0; j < n;) {
        uint64_t nj = 0;
        uint64_t ni = 0;
        if (codePointAt(needle.data(), j, n, &nj) != codePointAt(m_data, i, count, &ni)) return false;
        j = nj;
        i = ni;
    }
    return true;
}

uint64_t UTF16String::nextIndex(const uint16_t* units, uint64_t index, uint64_t count) {
    if (index >= count) return index;
    return (isHigh(units[index]) && index + 1 < count) ? index + 2 : index + 1;
}

uint64_t UTF16String::previousIndex(const uint16_t* units, uint64_t index) {
    if (index == 0) return 0;
    if (index >= 2 && isLow(units[index - 1]) && isHigh(units[index - 2])) return index - 2;
    return index - 1;
}

uint32_t UTF16String::codePointAt(const uint16_t* units, uint64_t index, uint64_t count, uint64_t* next) {
    uint64_t after = index + 1;
    uint32_t cp = 0;
    if (index >= count) {
        after = count;
    } else if (isHigh(units[index])) {
        if (index + 1 < count) {
            cp = ((uint32_t(units[index] & 0x3FF) << 10) | (units[index + 1] & 0x3FF)) + 0x10000;
            after = index + 2;
        }
    } else {
        cp = units[index];
    }
    if (next) *next = after;
    return cp;
}

uint64_t UTF16String::boundedLength(const uint16_t* units, uint64_t limit) {
    uint64_t n = 0;
    while (n < limit && units[n] != 0) ++n;
    return n;
}

UTF16String UTF16String::trim() const {
    const uint64_t count = uint64_t(m_length);
    uint64_t start = 0;
    while (start < count) {
        uint64_t next = 0;
        if (!isWhiteSpace(codePointAt(m_data, start, count, &next))) break;
        start = next;
    }
    uint64_t end = count;
    while (start < end) {
        const uint64_t at = previousIndex(m_data, end);
        if (at < start || !isWhiteSpace(codePointAt(m_data, at, end))) break;
        end = at;
    }
    return fromRange({this, start, end});
}

void UTF16Tokenizer::init(const UTF16String* string, const UTF16String& delimiter) {
    m_string = string;
    m_predicate = nullptr;
    m_delimiter = delimiter;
    m_start = 0;
    findEnd();
}

void UTF16Tokenizer::init(const UTF16String* string, Predicate predicate) {
    m_string = string;
    m_predicate = predicate;
    m_delimiter = UTF16String();
    m_start = 0;
    findEnd();
}

uint64_t UTF16Tokenizer::matchAt(uint64_t index) const {
    const uint64_t count = uint64_t(m_string->length());
    if (m_predicate) return m_predicate(m_string->data() + index, count - index);
    if (m_delimiter.length() == 0) return 0;
    return m_string->matchesAt(m_delimiter, index) ? uint64_t(m_delimiter.length()) : 0;
}

void UTF16Tokenizer::findEnd() {
    const uint64_t count = uint64_t(m_string->length());
    m_end = m_start;
    while (m_end < count && matchAt(m_end) == 0) ++m_end;
}

void UTF16Tokenizer::next() {
    const uint64_t count = uint64_t(m_string->length());
    if (m_end >= count) {
        m_start = count;
        m_end = count;
        return;
    }
    m_start = m_end + matchAt(m_end);
    findEnd();
}

UTF16String UTF16Tokenizer::token() const {
    return UTF16String::substring(uint64_t(m_string->length()), m_string->data(), m_start, m_end - m_start);
}

}  // namespace mediasdk::kernel
