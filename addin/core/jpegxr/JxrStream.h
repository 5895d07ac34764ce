// The byte and bit stream under the JPEG XR container and codestream coder: reads a caller's buffer
// or writes into a growing buffer of its own.
#pragma once

#include <cstddef>
#include <cstdint>

class JxrStream {
public:
    // A reading stream over bytes the caller owns.
    JxrStream(const uint8_t* data, int32_t length);
    // A writing stream with a buffer of its own.
    JxrStream();
    ~JxrStream();
    JxrStream(const JxrStream&) = delete;
    JxrStream& operator=(const JxrStream&) = delete;

    bool IsWriter() const { return m_owned; }
    const uint8_t* Data() const { return m_owned ? m_buffer : m_data; }
    int32_t Length() const { return m_length; }
    int32_t Position() const { return m_position; }
    bool OutOfMemory() const { return m_outOfMemory; }

    // Byte access.
    int32_t ReadBytes(uint8_t* buffer, int32_t n);
    uint8_t ReadByte();
    int32_t Seek(int64_t offset, int whence);
    int32_t WriteBytes(const uint8_t* data, int32_t n);
    void PutByte(uint8_t value);

    // Bit reading, most significant first; bytes past the end read as 255.
    uint32_t ReadBit();
    uint32_t ReadBits(int n);
    uint32_t PeekBits(int n);
    void SkipBits(int n);
    // One VLC symbol of a table whose longest code has `bits` bits, kept as two arrays of 2^bits
    // entries indexed by the next `bits` bits: the length of the code they begin with and its
    // symbol. Only that length is consumed.
    int ReadTableCode(int bits, const uint8_t* lengths, const uint8_t* values);
    uint32_t ReadU32();
    uint64_t ReadVlw();
    void AlignRead();
    void MarkOrigin();
    void SeekFromOrigin(uint64_t offset);
    // True once a read went past the last byte.
    bool Overrun() const { return m_overrun; }
    // True when bits that were consumed (not only fetched ahead) lay past the last byte.
    bool ConsumedPastEnd() const { return static_cast<int64_t>(m_pastEnd) * 8 - m_bitCount > 0; }

    // Bit writing.
    void WriteBit(uint32_t bit);
    void WriteBits(uint32_t value, int n);
    void WriteU16(uint32_t value) { WriteBits(value & 0xFFFF, 16); }
    void WriteU32(uint32_t value) { WriteBits(value, 32); }
    void WriteVlw(uint64_t value);
    void EmitByte(uint8_t value);
    void FlushBits();
    void PadBits();
    void FinishWriter();
    void ResetWriter();
    void ResetBits();
    uint64_t EmittedBytes() const { return m_counter; }
    int64_t BitsWritten() const { return static_cast<int64_t>(m_length) * 8 + m_bitCount; }
    int64_t BitsRead() const { return static_cast<int64_t>(m_position + m_pastEnd) * 8 - m_bitCount; }

private:
    bool Grow(int64_t needed);
    uint8_t NextByteForBits();

    const uint8_t* m_data = nullptr;
    uint8_t* m_buffer = nullptr;
    bool m_owned = false;
    bool m_outOfMemory = false;
    bool m_overrun = false;
    int32_t m_pastEnd = 0;
    int32_t m_length = 0;
    int32_t m_position = 0;
    int32_t m_capacity = 0;
    // Reading: up to 32 pending bits, left-aligned in m_bitBuffer. Writing: the 8-bit accumulator.
    uint64_t m_bitBuffer = 0;
    int m_bitCount = 0;
    bool m_accumulatorFull = false;
    uint64_t m_counter = 0;
};
