#include <cstring>

#include "vm/core/String.h"
#include "vm/core/StringUtf8Buffer.h"
#include "vm/core/Utf.h"
#include "vm/memory/GCHeap.h"

namespace {

char kEmptyText[1] = {0};
char16_t kEmptyUnits[1] = {0};

// Sequence lengths of lead bytes 0x80-0xFF by their low six bits.
int32_t leadLength(uint8_t lead) {
    uint32_t low = lead & 0x3F;
    if (low < 32) return 2;
    if (low < 48) return 3;
    if (low < 56) return 4;
    if (low < 60) return 5;
    return 6;
}

}  // namespace

StringUtf8Buffer::StringUtf8Buffer(String* s) : m_text(kEmptyText), m_length(0) {
    if (s == nullptr || s->length() == 0) return;
    zvm::GC* gc = zvm::GC::GetGC(s);
    int64_t bytes;
    if (!s->is8Bit()) {
        int32_t n = Utf::toUtf8(s->chars16(), s->length(), nullptr, 0);
        bytes = n < 0 ? 0 : n;
    } else if (s->is7Bit()) {
        bytes = s->length();
    } else {
        int64_t high = 0;
        const uint8_t* chars = s->chars8();
        for (int32_t i = 0; i < s->length(); ++i) high += chars[i] >> 7;
        bytes = s->length() + high;
    }
    if (bytes > String::kMaxLength) zvm::GCHeap::signalObjectTooLarge();
    auto* out = static_cast<uint8_t*>(gc->alloc(static_cast<size_t>(bytes) + 1, 0));
    if (!s->is8Bit()) {
        Utf::toUtf8(s->chars16(), s->length(), out, static_cast<int32_t>(bytes));
    } else {
        const uint8_t* chars = s->chars8();
        int64_t at = 0;
        for (int32_t i = 0; i < s->length(); ++i) {
            uint8_t b = chars[i];
            if (b < 0x80) {
                out[at++] = b;
            } else {
                out[at++] = static_cast<uint8_t>(0xC0 | (b >> 6));
                out[at++] = static_cast<uint8_t>(0x80 | (b & 0x3F));
            }
        }
        if (bytes == s->length()) s->markSevenBit();
    }
    out[bytes] = 0;
    m_text = reinterpret_cast<char*>(out);
    m_length = static_cast<int32_t>(bytes);
}

StringUtf8Buffer::~StringUtf8Buffer() {
    if (m_text != kEmptyText) zvm::GC::GetGC(m_text)->free(m_text);
}

StringUtf16Buffer::StringUtf16Buffer(String* s) : m_units(kEmptyUnits), m_length(0) {
    if (s == nullptr || s->length() == 0) return;
    uint64_t bytes = (uint64_t{static_cast<uint32_t>(s->length())} + 1) * 2;
    if (bytes >= (uint64_t{1} << 32)) zvm::GCHeap::signalObjectTooLarge();
    auto* out = static_cast<char16_t*>(zvm::GC::GetGC(s)->alloc(bytes, 0));
    if (s->is8Bit()) {
        const uint8_t* chars = s->chars8();
        for (int32_t i = 0; i < s->length(); ++i) out[i] = chars[i];
    } else {
        std::memcpy(out, s->chars16(), static_cast<size_t>(s->length()) * 2);
    }
    out[s->length()] = 0;
    m_units = out;
    m_length = s->length();
}

StringUtf16Buffer::~StringUtf16Buffer() {
    if (m_units != kEmptyUnits) zvm::GC::GetGC(m_units)->free(m_units);
}

StringUtf8Indexer::StringUtf8Indexer(String* s)
    : m_buffer(s), m_identity(s == nullptr || m_buffer.length() == s->length()) {}

int32_t StringUtf8Indexer::sequenceLength(int32_t byteOffset) const {
    auto lead = static_cast<uint8_t>(m_buffer.c_str()[byteOffset]);
    return lead < 0x80 ? 1 : leadLength(lead);
}

int32_t StringUtf8Indexer::byteOffsetOf(int32_t charIndex) {
    if (m_identity || charIndex <= 0 || charIndex >= m_buffer.length()) return charIndex;
    int32_t c = 0, b = 0;
    if (charIndex >= m_lastChar) c = m_lastChar, b = m_lastByte;
    while (c < charIndex && b < m_buffer.length()) {
        b += sequenceLength(b);
        ++c;
    }
    m_lastChar = c;
    m_lastByte = b;
    return b;
}

int32_t StringUtf8Indexer::charIndexOf(int32_t byteOffset) {
    if (m_identity || byteOffset <= 0) return byteOffset;
    int32_t c = 0, b = 0;
    if (byteOffset >= m_lastByte) c = m_lastChar, b = m_lastByte;
    while (b < byteOffset && b < m_buffer.length()) {
        b += sequenceLength(b);
        ++c;
    }
    m_lastChar = c;
    m_lastByte = b;
    return c;
}
