#include "core/jpegxr/JxrStream.h"

#include <cstdlib>
#include <cstring>

namespace {
constexpr int32_t kInitialCapacity = 64 * 1024;
constexpr uint8_t kPastEndByte = 255;
}  // namespace

JxrStream::JxrStream(const uint8_t* data, int32_t length) : m_data(data), m_length(length < 0 ? 0 : length) {}

JxrStream::JxrStream() : m_owned(true) {}

JxrStream::~JxrStream() {
    if (m_owned) free(m_buffer);
}

int32_t JxrStream::ReadBytes(uint8_t* buffer, int32_t n) {
    int32_t copied = 0;
    const uint8_t* src = Data();
    while (copied < n && m_position < m_length) buffer[copied++] = src[m_position++];
    return copied;
}

uint8_t JxrStream::ReadByte() {
    if (m_position >= m_length) {
        m_overrun = true;
        return kPastEndByte;
    }
    return Data()[m_position++];
}

int32_t JxrStream::Seek(int64_t offset, int whence) {
    int64_t target = whence == 0 ? offset : whence == 1 ? m_position + offset : m_length - offset;
    if (target < 0) target = 0;
    if (target < m_length) {
        m_position = static_cast<int32_t>(target);
    } else if (m_owned) {
        if (target >= INT32_MAX || !Grow(target + 1)) {
            m_outOfMemory = true;
            return m_position;
        }
        m_length = static_cast<int32_t>(target + 1);
        m_position = static_cast<int32_t>(target);
    } else {
        m_position = m_length > 0 ? m_length - 1 : 0;
        m_overrun = true;
    }
    m_bitBuffer = 0;
    m_bitCount = 0;
    m_pastEnd = 0;
    return m_position;
}

bool JxrStream::Grow(int64_t needed) {
    if (needed < m_capacity) return true;
    int64_t capacity = m_capacity ? m_capacity : kInitialCapacity;
    while (capacity <= needed) capacity *= 2;
    if (capacity > INT32_MAX) return false;
    auto* grown = static_cast<uint8_t*>(calloc(static_cast<size_t>(capacity), 1));
    if (!grown) return false;
    if (m_buffer) memcpy(grown, m_buffer, static_cast<size_t>(m_length));
    free(m_buffer);
    m_buffer = grown;
    m_capacity = static_cast<int32_t>(capacity);
    return true;
}

void JxrStream::PutByte(uint8_t value) {
    if (!m_owned || m_outOfMemory) return;
    if (m_position == INT32_MAX || !Grow(static_cast<int64_t>(m_position) + 1)) {
        m_outOfMemory = true;
        return;
    }
    m_buffer[m_position++] = value;
    if (m_position > m_length) m_length = m_position;
}

int32_t JxrStream::WriteBytes(const uint8_t* data, int32_t n) {
    if (!m_owned) return 0;
    for (int32_t i = 0; i < n; i++) PutByte(data[i]);
    return n;
}

uint8_t JxrStream::NextByteForBits() {
    if (m_position >= m_length) {
        m_overrun = true;
        m_pastEnd++;
        return kPastEndByte;
    }
    return Data()[m_position++];
}

uint32_t JxrStream::PeekBits(int n) {
    while (m_bitCount < n) {
        m_bitBuffer |= static_cast<uint64_t>(NextByteForBits()) << (56 - m_bitCount);
        m_bitCount += 8;
    }
    return n == 0 ? 0 : static_cast<uint32_t>(m_bitBuffer >> (64 - n));
}

void JxrStream::SkipBits(int n) {
    PeekBits(n);
    m_bitBuffer <<= n;
    m_bitCount -= n;
}

uint32_t JxrStream::ReadBit() { return ReadBits(1); }

uint32_t JxrStream::ReadBits(int n) {
    if (n > 24) {
        uint32_t high = ReadBits(n - 16);
        return (high << 16) | ReadBits(16);
    }
    uint32_t v = PeekBits(n);
    SkipBits(n);
    return v;
}

uint32_t JxrStream::ReadU32() {
    uint32_t high = ReadBits(16);
    return (high << 16) | ReadBits(16);
}

uint64_t JxrStream::ReadVlw() {
    uint32_t b = ReadBits(8);
    if (b <= 250) return b * 256u + ReadBits(8);
    if (b == 251) return ReadU32();
    if (b == 252) {
        uint64_t high = ReadU32();
        return (high << 32) | ReadU32();
    }
    return 0;
}

void JxrStream::AlignRead() {
    int drop = m_bitCount % 8;
    SkipBits(drop);
}

void JxrStream::MarkOrigin() {
    // Whole bytes still buffered were fetched but not read: give them back.
    int whole = m_bitCount / 8;
    int fromPast = whole < m_pastEnd ? whole : m_pastEnd;
    m_pastEnd -= fromPast;
    m_position -= whole - fromPast;
    m_bitBuffer = 0;
    m_bitCount = 0;
    m_counter = static_cast<uint64_t>(m_position);
}

void JxrStream::SeekFromOrigin(uint64_t offset) {
    uint64_t target = m_counter + offset;
    Seek(target > INT32_MAX ? INT32_MAX : static_cast<int64_t>(target), 0);
}

void JxrStream::EmitByte(uint8_t value) {
    PutByte(value);
    m_counter++;
}

void JxrStream::WriteBit(uint32_t bit) {
    if (m_accumulatorFull) {
        EmitByte(static_cast<uint8_t>(m_bitBuffer));
        m_bitBuffer = 0;
        m_bitCount = 0;
        m_accumulatorFull = false;
    }
    if (bit) m_bitBuffer |= 0x80u >> m_bitCount;
    if (++m_bitCount == 8) m_accumulatorFull = true;
}

void JxrStream::WriteBits(uint32_t value, int n) {
    if (n == 8 && (m_bitCount == 0 || m_accumulatorFull)) {
        if (m_accumulatorFull) {
            EmitByte(static_cast<uint8_t>(m_bitBuffer));
            m_bitBuffer = 0;
            m_bitCount = 0;
            m_accumulatorFull = false;
        }
        EmitByte(static_cast<uint8_t>(value));
        return;
    }
    for (int i = n - 1; i >= 0; i--) WriteBit((value >> i) & 1);
}

void JxrStream::WriteVlw(uint64_t value) {
    if (value == 0) {
        WriteBits(0xFE, 8);
    } else if (value <= 0xFAFF) {
        WriteBits(static_cast<uint32_t>(value >> 8), 8);
        WriteBits(static_cast<uint32_t>(value & 0xFF), 8);
    } else if (value > 0xFFFFFFFFull) {
        WriteBits(0xFC, 8);
        WriteU32(static_cast<uint32_t>(value >> 32));
        WriteU32(static_cast<uint32_t>(value));
    } else {
        WriteBits(0xFB, 8);
        WriteU32(static_cast<uint32_t>(value));
    }
}

void JxrStream::FlushBits() {
    if (m_bitCount > 0) {
        EmitByte(static_cast<uint8_t>(m_bitBuffer));
        m_bitBuffer = 0;
        m_bitCount = 0;
        m_accumulatorFull = false;
    }
}

void JxrStream::PadBits() {
    if (m_bitCount > 0) m_accumulatorFull = true;
}

void JxrStream::FinishWriter() {
    if (m_accumulatorFull) {
        EmitByte(static_cast<uint8_t>(m_bitBuffer));
        m_bitBuffer = 0;
        m_bitCount = 0;
        m_accumulatorFull = false;
    }
    m_counter = 0;
}

void JxrStream::ResetWriter() {
    m_position = 0;
    m_length = 0;
    ResetBits();
    m_counter = 0;
}

void JxrStream::ResetBits() {
    m_bitBuffer = 0;
    m_bitCount = 0;
    m_accumulatorFull = false;
}

int JxrStream::ReadTableCode(int bits, const uint8_t* lengths, const uint8_t* values) {
    const uint32_t index = PeekBits(bits);
    SkipBits(lengths[index]);
    return values[index];
}
