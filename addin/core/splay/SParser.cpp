#include "core/splay/SParser.h"

#include <cstring>

#include "core/splay/DwzTags.h"
#include "platform/PlayerTrace.h"

void SParser::Attach(const uint8_t* data, int32_t start, int32_t length) {
    AttachTags(data, start, length, start + length);
}

void SParser::AttachTags(const uint8_t* data, int32_t start, int32_t length, int32_t tagLimit) {
    m_data = data;
    m_pos = start;
    m_end = start + length;
    m_tagLimit = tagLimit;
    m_tagEnd = start;
    m_bitBuf = 0;
    m_bitCount = 0;
    m_failed = data == nullptr || start < 0 || length < 0;
}

void SParser::SetParserUnsafe() {
    if (!m_failed) PlayerTrace("SetParserUnsafe called!\n");
    m_failed = true;
}

void SParser::SetPos(int32_t pos) {
    if (m_failed) return;
    if (pos < 0 || pos > m_end) {
        SetParserUnsafe();
        return;
    }
    m_pos = pos;
    m_bitCount = 0;
}

bool SParser::Need(int32_t count) {
    if (m_failed) return false;
    if (count < 0 || count > m_end - m_pos) {
        SetParserUnsafe();
        return false;
    }
    return true;
}

uint8_t SParser::GetByte() {
    if (!Need(1)) return 0;
    return m_data[m_pos++];
}

uint16_t SParser::GetWord() {
    if (!Need(2)) return 0;
    uint16_t v = static_cast<uint16_t>(m_data[m_pos] | (m_data[m_pos + 1] << 8));
    m_pos += 2;
    return v;
}

uint32_t SParser::GetDWord() {
    if (!Need(4)) return 0;
    const uint8_t* p = m_data + m_pos;
    m_pos += 4;
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

int32_t SParser::GetData(void* buffer, int32_t count) {
    if (!Need(count)) return 0;
    std::memcpy(buffer, m_data + m_pos, static_cast<size_t>(count));
    m_pos += count;
    return count;
}

void SParser::SkipBytes(int32_t count) {
    if (Need(count)) m_pos += count;
}

const char* SParser::GetString() {
    if (m_failed) return nullptr;
    const void* zero = std::memchr(m_data + m_pos, 0, static_cast<size_t>(m_end - m_pos));
    if (zero == nullptr) {
        SetParserUnsafe();
        return nullptr;
    }
    const char* s = reinterpret_cast<const char*>(m_data + m_pos);
    m_pos = static_cast<int32_t>(static_cast<const uint8_t*>(zero) - m_data) + 1;
    return s;
}

char* SParser::GetStringDup() {
    const char* s = GetString();
    if (s == nullptr) return nullptr;
    size_t n = std::strlen(s) + 1;
    char* copy = new char[n];
    std::memcpy(copy, s, n);
    return copy;
}

void SParser::SkipString() { (void)GetString(); }

void SParser::InitBits() {
    m_bitBuf = 0;
    m_bitCount = 0;
}

uint32_t SParser::GetBit() { return GetBits(1); }

uint32_t SParser::GetBits(int32_t n) {
    if (m_failed || n <= 0) return 0;
    if (n > 32) {
        SetParserUnsafe();
        return 0;
    }
    uint32_t value = 0;
    while (n > 0) {
        if (m_bitCount == 0) {
            // A refill takes 4 bytes; those past the data read as 0 and are never consumed
            // without failing the parser.
            uint32_t word = 0;
            for (int32_t i = 0; i < 4; ++i) {
                int64_t at = static_cast<int64_t>(m_pos) + i;
                word = (word << 8) | (at < m_end ? m_data[at] : 0u);
            }
            m_bitBuf = word;
            m_bitCount = 32;
            m_pos += 4;
        }
        int32_t take = n < m_bitCount ? n : m_bitCount;
        uint32_t bits = (take == 32) ? m_bitBuf : (m_bitBuf >> (32 - take));
        value = (take == 32) ? bits : ((value << take) | bits);
        m_bitBuf = (take == 32) ? 0 : (m_bitBuf << take);
        m_bitCount -= take;
        n -= take;
    }
    int64_t consumedBits = static_cast<int64_t>(m_pos) * 8 - m_bitCount;
    if (consumedBits > static_cast<int64_t>(m_end) * 8) {
        m_pos = m_end;
        m_bitCount = 0;
        SetParserUnsafe();
        return 0;
    }
    return value;
}

int32_t SParser::GetSBits(int32_t n) {
    uint32_t v = GetBits(n);
    if (n <= 0 || n >= 32) return static_cast<int32_t>(v);
    uint32_t sign = 1u << (n - 1);
    return static_cast<int32_t>((v ^ sign) - sign);
}

void SParser::EndBits() {
    if (!m_failed) m_pos -= m_bitCount / 8;
    m_bitCount = 0;
    m_bitBuf = 0;
}

uint32_t SParser::GetColor(bool withAlpha) {
    uint32_t r = GetByte();
    uint32_t g = GetByte();
    uint32_t b = GetByte();
    uint32_t a = withAlpha ? GetByte() : 0xFFu;
    if (m_failed) return 0;
    return (a << 24) | (r << 16) | (g << 8) | b;
}

void SParser::GetRect(SRECT* out) {
    InitBits();
    int32_t n = static_cast<int32_t>(GetBits(5));
    out->xmin = GetSBits(n);
    out->xmax = GetSBits(n);
    out->ymin = GetSBits(n);
    out->ymax = GetSBits(n);
    EndBits();
    if (m_failed) *out = SRECT{0, 0, 0, 0};
}

void SParser::GetMatrix(GeomMatrix* out) {
    constexpr int32_t kOne = 0x10000;
    *out = GeomMatrix{};
    out->a = kOne;
    out->d = kOne;
    InitBits();
    if (GetBit()) {
        int32_t n = static_cast<int32_t>(GetBits(5));
        out->a = GetSBits(n);
        out->d = GetSBits(n);
    }
    if (GetBit()) {
        int32_t n = static_cast<int32_t>(GetBits(5));
        out->b = GetSBits(n);
        out->c = GetSBits(n);
    }
    int32_t n = static_cast<int32_t>(GetBits(5));
    out->tx = GetSBits(n);
    out->ty = GetSBits(n);
    EndBits();
    if (m_failed) {
        *out = GeomMatrix{};
        out->a = kOne;
        out->d = kOne;
    }
}

void SParser::GetColorTransform(ColorTransformRecord* out, bool withAlpha) {
    *out = ColorTransformRecord{};
    InitBits();
    bool hasAdd = GetBit() != 0;
    bool hasMul = GetBit() != 0;
    int32_t n = static_cast<int32_t>(GetBits(4));
    if (hasMul) {
        out->kind |= ColorTransformRecord::kHasMultiply;
        out->rMul = static_cast<int16_t>(GetSBits(n));
        out->gMul = static_cast<int16_t>(GetSBits(n));
        out->bMul = static_cast<int16_t>(GetSBits(n));
        if (withAlpha) out->aMul = static_cast<int16_t>(GetSBits(n));
    }
    if (hasAdd) {
        out->kind |= ColorTransformRecord::kHasAdd;
        out->rAdd = static_cast<int16_t>(GetSBits(n));
        out->gAdd = static_cast<int16_t>(GetSBits(n));
        out->bAdd = static_cast<int16_t>(GetSBits(n));
        if (withAlpha) out->aAdd = static_cast<int16_t>(GetSBits(n));
    }
    EndBits();
    if (m_failed) *out = ColorTransformRecord{};
}

int32_t SParser::GetTag(int32_t* length) {
    *length = 0;
    if (m_failed) return -2;
    m_bitCount = 0;
    int64_t available = static_cast<int64_t>(m_end) - m_pos;
    if (available == 0) return -1;
    if (available < 2) return m_pos + 2 > m_tagLimit ? -2 : -1;
    int32_t header = m_data[m_pos] | (m_data[m_pos + 1] << 8);
    int32_t code = header >> kDwzTagCodeShift;
    int64_t bodyStart = m_pos + 2;
    int64_t bodyLength = header & kDwzShortLengthMask;
    if (bodyLength == kDwzLongTagLength) {
        if (available < 6) return bodyStart + 4 > m_tagLimit ? -2 : -1;
        const uint8_t* p = m_data + bodyStart;
        bodyLength = static_cast<int64_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                                          (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
        bodyStart += 4;
    }
    int64_t tagEnd = bodyStart + bodyLength;
    if (tagEnd > m_tagLimit) return -2;
    if (tagEnd > m_end) return -1;
    m_pos = static_cast<int32_t>(bodyStart);
    m_tagEnd = static_cast<int32_t>(tagEnd);
    *length = static_cast<int32_t>(bodyLength);
    return code;
}
