#include "core/mp4/MP4DataMessageWriter.h"

#include <cstring>

#include "vm/memory/GCHeap.h"
#include "vm/memory/SystemAlloc.h"

namespace {

constexpr uint32_t kInitialCapacity = 2048;
constexpr uint64_t kMaxCapacity = 0xFFFFFFFF;

enum Amf0Marker : uint8_t {
    kNumber = 0x00,
    kString = 0x02,
    kEcmaArray = 0x08,
    kObjectEnd = 0x09,
    kStrictArray = 0x0A,
    kLongString = 0x0C,
    kSwitchToAmf3 = 0x11,
};
constexpr uint8_t kAmf3ByteArray = 0x0C;

}  // namespace

MP4DataMessageWriter::~MP4DataMessageWriter() { Init(); }

void MP4DataMessageWriter::Init() {
    if (m_buffer != nullptr) zvm::systemFree(m_buffer);
    m_buffer = nullptr;
    m_capacity = 0;
    m_length = 0;
}

void MP4DataMessageWriter::AppendByte(uint8_t byte) {
    if (uint64_t{m_length} + 1 >= m_capacity) {
        const uint64_t capacity = m_capacity == 0 ? kInitialCapacity : m_capacity * 2;
        if (capacity > kMaxCapacity) zvm::GCHeap::signalObjectTooLarge();
        auto* grown = static_cast<uint8_t*>(zvm::systemAlloc(static_cast<size_t>(capacity)));
        if (m_length > 0) std::memcpy(grown, m_buffer, m_length);
        if (m_buffer != nullptr) zvm::systemFree(m_buffer);
        m_buffer = grown;
        m_capacity = capacity;
    }
    m_buffer[m_length++] = byte;
}

void MP4DataMessageWriter::AppendBytes(const void* bytes, uint64_t count) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    for (uint64_t i = 0; i < count; ++i) AppendByte(p[i]);
}

void MP4DataMessageWriter::WriteU16(uint16_t value) {
    AppendByte(static_cast<uint8_t>(value >> 8));
    AppendByte(static_cast<uint8_t>(value));
}

void MP4DataMessageWriter::WriteU32(uint32_t value) {
    WriteU16(static_cast<uint16_t>(value >> 16));
    WriteU16(static_cast<uint16_t>(value));
}

void MP4DataMessageWriter::WriteStringBytes(const uint8_t* text, uint64_t count, bool marker) {
    // UTF-16BE text becomes UTF-8 unit by unit; the units are measured first for the length.
    const bool utf16 = count >= 2 && text[0] == 0xFE && text[1] == 0xFF;
    if (count >= 2 && text[0] == 0xFF && text[1] == 0xFF) count = 0;
    uint64_t encoded = count;
    if (utf16) {
        encoded = 0;
        for (uint64_t i = 2; i + 1 < count; i += 2) {
            const uint16_t unit = static_cast<uint16_t>((text[i] << 8) | text[i + 1]);
            if (unit == 0) break;
            encoded += unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3;
        }
    }
    if (!marker && encoded > 0xFFFF) encoded = 0xFFFF;  // a key's length has 16 bits
    if (marker && encoded >= 0x10000) {
        AppendByte(kLongString);
        WriteU32(static_cast<uint32_t>(std::min<uint64_t>(encoded, 0xFFFFFFFF)));
    } else {
        if (marker) AppendByte(kString);
        WriteU16(static_cast<uint16_t>(encoded));
    }
    if (!utf16) {
        AppendBytes(text, encoded);
        return;
    }
    uint64_t written = 0;
    for (uint64_t i = 2; i + 1 < count; i += 2) {
        const uint16_t unit = static_cast<uint16_t>((text[i] << 8) | text[i + 1]);
        if (unit == 0) break;
        uint8_t bytes[3];
        int n;
        if (unit < 0x80) {
            bytes[0] = static_cast<uint8_t>(unit);
            n = 1;
        } else if (unit < 0x800) {
            bytes[0] = static_cast<uint8_t>(0xC0 | (unit >> 6));
            bytes[1] = static_cast<uint8_t>(0x80 | (unit & 0x3F));
            n = 2;
        } else {
            bytes[0] = static_cast<uint8_t>(0xE0 | (unit >> 12));
            bytes[1] = static_cast<uint8_t>(0x80 | ((unit >> 6) & 0x3F));
            bytes[2] = static_cast<uint8_t>(0x80 | (unit & 0x3F));
            n = 3;
        }
        if (written + n > encoded) break;
        AppendBytes(bytes, n);
        written += n;
    }
}

void MP4DataMessageWriter::WriteString(const char* text, bool marker) {
    if (text == nullptr) text = "";
    WriteStringBytes(reinterpret_cast<const uint8_t*>(text), std::strlen(text), marker);
}

void MP4DataMessageWriter::WriteNumber(double value) {
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    AppendByte(kNumber);
    for (int shift = 56; shift >= 0; shift -= 8) AppendByte(static_cast<uint8_t>(bits >> shift));
}

void MP4DataMessageWriter::WriteNamedNumber(const char* key, double value) {
    WriteString(key, false);
    WriteNumber(value);
}

void MP4DataMessageWriter::WriteNamedString(const char* key, const char* value) {
    WriteString(key, false);
    WriteString(value, true);
}

void MP4DataMessageWriter::WriteU29(uint32_t value) {
    if (value < 0x80) {
        AppendByte(static_cast<uint8_t>(value));
    } else if (value < 0x4000) {
        AppendByte(static_cast<uint8_t>(0x80 | (value >> 7)));
        AppendByte(static_cast<uint8_t>(value & 0x7F));
    } else if (value < 0x200000) {
        AppendByte(static_cast<uint8_t>(0x80 | (value >> 14)));
        AppendByte(static_cast<uint8_t>(0x80 | ((value >> 7) & 0x7F)));
        AppendByte(static_cast<uint8_t>(value & 0x7F));
    } else if (value <= 0x3FFFFFFF) {
        AppendByte(static_cast<uint8_t>(0x80 | (value >> 22)));
        AppendByte(static_cast<uint8_t>(0x80 | ((value >> 15) & 0x7F)));
        AppendByte(static_cast<uint8_t>(0x80 | ((value >> 8) & 0x7F)));
        AppendByte(static_cast<uint8_t>(value));
    } else {
        AppendByte(0);
    }
}

void MP4DataMessageWriter::BeginStrictArray(uint32_t count) {
    AppendByte(kStrictArray);
    WriteU32(count);
}

void MP4DataMessageWriter::EndObject() {
    WriteU16(0);
    AppendByte(kObjectEnd);
}

void MP4DataMessageWriter::WriteFixedPointArray(const int32_t* values, uint32_t count) {
    BeginStrictArray(count);
    for (uint32_t i = 0; i < count; ++i) WriteNumber(values[i] / 65536.0);
}

void MP4DataMessageWriter::WriteByteArray(const uint8_t* bytes, uint64_t count) {
    AppendByte(kSwitchToAmf3);
    AppendByte(kAmf3ByteArray);
    // A U29 holds at most 2^28 - 1 bytes of length.
    if (count > 0x0FFFFFFF) count = 0;
    WriteU29(static_cast<uint32_t>(count * 2 + 1));
    AppendBytes(bytes, count);
}

void MP4DataMessageWriter::WriteFourCC(uint32_t code, bool marker) {
    // Bytes of 0x80 and above are Latin-1 letters (the copyright sign of iTunes items).
    char text[9];
    int n = 0;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const uint8_t c = static_cast<uint8_t>(code >> shift);
        if (c < 0x80) {
            text[n++] = static_cast<char>(c);
        } else {
            text[n++] = static_cast<char>(0xC0 | (c >> 6));
            text[n++] = static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    WriteStringBytes(reinterpret_cast<const uint8_t*>(text), static_cast<uint64_t>(n), marker);
}

void MP4DataMessageWriter::Begin(const char* event) {
    Init();
    if (m_amf3) AppendByte(0);
    WriteString(event, true);
    AppendByte(kEcmaArray);
    WriteU32(0);
}

uint8_t* MP4DataMessageWriter::Finish(uint32_t* length) {
    EndObject();
    uint8_t* body = m_buffer;
    *length = m_length;
    m_buffer = nullptr;
    m_capacity = 0;
    m_length = 0;
    return body;
}
