#include "mediasdk/kernel/ASCIIString.h"

namespace mediasdk::kernel {

namespace {

uint64_t cLength(const char* bytes) { return bytes ? std::strlen(bytes) : 0; }

bool bytesAt(const uint8_t* data, uint64_t length, uint64_t position, const uint8_t* needle, uint64_t n) {
    return position <= length && length - position >= n && std::memcmp(data + position, needle, n) == 0;
}

}  // namespace

ASCIIString ASCIIString::fromCString(const char* bytes) {
    return bytes == nullptr ? ASCIIString() : ASCIIString(std::strlen(bytes), bytes);
}

ASCIIString ASCIIString::fromRange(const StringRange<ASCIIString>& range) {
    const uint8_t* bytes = range.source->data();
    uint8_t* out = static_cast<uint8_t*>(std::malloc(range.end - range.start + 1));
    uint64_t n = 0;
    for (uint64_t i = range.start; i < range.end; ++i)
        if (bytes[i] != 0) out[n++] = bytes[i];
    out[n] = 0;
    return adopt(out, n);
}

int32_t ASCIIString::compare(const ASCIIString& a, const ASCIIString& b) {
    return compareBytes(a.data(), uint64_t(a.length()), b.data(), uint64_t(b.length()));
}

int32_t ASCIIString::compareCString(const char* bytes) const {
    const uint64_t length = uint64_t(m_length);
    for (uint64_t i = 0;; ++i) {
        const uint8_t byte = uint8_t(bytes[i]);
        if (i >= length) return byte != 0 ? -1 : 0;
        if (byte == 0) return 1;
        if (m_data[i] != byte) return int32_t(m_data[i]) - int32_t(byte);
    }
}

uint32_t ASCIIString::hash() const { return murmurHash2(m_data, uint64_t(m_length), kStringHashSeed); }

uint64_t ASCIIString::indexOf(const ASCIIString& needle, uint64_t start) const {
    const uint64_t length = uint64_t(m_length);
    if (start >= length) return kNotFound;
    for (uint64_t i = start; i + uint64_t(needle.length()) <= length; ++i)
        if (bytesAt(m_data, length, i, needle.data(), uint64_t(needle.length()))) return i;
    return kNotFound;
}

uint64_t ASCIIString::indexOfCString(const char* bytes, uint64_t start) const {
    return indexOf(ASCIIString(cLength(bytes), bytes), start);
}

uint64_t ASCIIString::lastIndexOfByte(uint8_t byte, uint64_t start) const {
    const uint64_t length = uint64_t(m_length);
    if (length == 0) return kNotFound;
    for (uint64_t i = (start < length ? start : length - 1) + 1; i-- > 0;)
        if (m_data[i] == byte) return i;
    return kNotFound;
}

uint64_t ASCIIString::lastIndexOfCString(const char* bytes, uint64_t start) const {
    const uint64_t length = uint64_t(m_length);
    const uint64_t n = cLength(bytes);
    for (uint64_t i = (start < length ? start : length) + 1; i-- > 0;)
        if (bytesAt(m_data, length, i, reinterpret_cast<const uint8_t*>(bytes), n)) return i;
    return kNotFound;
}

bool ASCIIString::endsWithCString(const char* bytes) const {
    const uint64_t n = cLength(bytes);
    const uint64_t length = uint64_t(m_length);
    if (length == 0 || n == 0 || n > length) return false;
    return std::memcmp(m_data + length - n, bytes, n) == 0;
}

bool ASCIIString::matchesCStringAt(const char* bytes, uint64_t position) const {
    return bytesAt(m_data, uint64_t(m_length), position, reinterpret_cast<const uint8_t*>(bytes), cLength(bytes));
}

ASCIIString ASCIIString::trim() const {
    const auto white = [](uint8_t b) { return b < 0x80 && (charClass(b) & kCharWhiteSpace); };
    uint64_t start = 0;
    uint64_t end = uint64_t(m_length);
    while (start < end && white(m_data[start])) ++start;
    while (end > start && white(m_data[end - 1])) --end;
    return ASCIIString(end - start, m_data + start);
}

ASCIIString ASCIIString::toLower() const {
    ASCIIString out(*this);
    for (int64_t i = 0; i < out.m_length; ++i)
        if (out.m_data[i] >= 'A' && out.m_data[i] <= 'Z') out.m_data[i] = uint8_t(out.m_data[i] + 32);
    return out;
}

Latin1String Latin1String::fromCString(const char* bytes) {
    return bytes == nullptr ? Latin1String() : Latin1String(std::strlen(bytes), bytes);
}

int32_t Latin1String::compare(const Latin1String& a, const Latin1String& b) {
    return compareBytes(a.data(), uint64_t(a.length()), b.data(), uint64_t(b.length()));
}

int32_t Latin1String::compareNoCase(const Latin1String& a, const Latin1String& b) {
    const uint64_t la = uint64_t(a.length());
    const uint64_t lb = uint64_t(b.length());
    const uint64_t n = la < lb ? la : lb;
    for (uint64_t i = 0; i < n; ++i) {
        const int32_t x = int32_t(toUpperLatin1(a.data()[i]));
        const int32_t y = int32_t(toUpperLatin1(b.data()[i]));
        if (x != y) return x - y;
    }
    if (la == lb) return 0;
    return la < lb ? -1 : 1;
}

Latin1String Latin1String::toLower() const {
    Latin1String out(*this);
    for (int64_t i = 0; i < out.m_length; ++i) out.m_data[i] = uint8_t(toLowerLatin1(out.m_data[i]));
    return out;
}

}  // namespace mediasdk::kernel
