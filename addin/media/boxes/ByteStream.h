#pragma once

#include <cstdint>

namespace vlnr::z4v {

// Seek origins of the box library.
enum StreamOrigin : int32_t { kFromStart = 0, kFromCurrent = 1, kFromEnd = 2 };

// Answers a warning: nonzero goes on, zero aborts.
struct WarningCallback {
    void* userData = nullptr;
    int (*function)(void* userData, uint32_t code) = nullptr;
};

// The file the library's user supplies.
class MediaFile {
public:
    virtual ~MediaFile() = default;
    virtual bool open() = 0;
    virtual void close() = 0;
    virtual uint64_t read(void* buffer, uint64_t length) = 0;
    virtual bool seek(int64_t offset, int32_t origin) = 0;
    virtual uint64_t tell() = 0;
    virtual uint64_t write(const void* buffer, uint64_t length) = 0;
    // Leaves the length alone and zeroes every byte from offset on.
    virtual void clearFrom(uint64_t offset) = 0;
};

// All input and output of the box library.
class ByteStream {
public:
    virtual ~ByteStream() = default;
    virtual bool open() = 0;
    virtual void write(const void* buffer, uint64_t length) = 0;
    // Raises error 5 unless the whole length was read.
    virtual void readExact(void* buffer, uint64_t length) = 0;
    virtual uint64_t read(void* buffer, uint64_t length) = 0;
    virtual void seek(int64_t offset, int32_t origin) = 0;
    virtual void clearFrom(uint64_t offset) = 0;
    virtual uint64_t tell() = 0;
    // Measures the length and caches it.
    virtual uint64_t size() = 0;
    virtual uint64_t cachedSize() = 0;
    virtual void close() = 0;

    // At least n bytes between the position and the end.
    bool hasRemaining(uint64_t n);
    // Makes the stream reach position + n, writing one zero byte at its last place.
    void advance(uint64_t n);

    uint8_t readU8();
    uint16_t readU16();
    uint32_t readU32();
    uint64_t readU64();
    void writeU8(uint8_t value);
    void writeU16(uint16_t value);
    void writeU32(uint32_t value);
    void writeU64(uint64_t value);

    WarningCallback warning;
};

// When the condition holds and a warning function is set, asks it; a zero answer raises 1028.
void reportWarning(ByteStream* stream, bool condition, uint32_t code);

// The library's stream over the user's file.
class MediaFileStream : public ByteStream {
public:
    explicit MediaFileStream(MediaFile* file) : m_reader(file), m_writer(file) {}

    bool open() override { return m_reader->open(); }
    void write(const void* buffer, uint64_t length) override;
    void readExact(void* buffer, uint64_t length) override;
    uint64_t read(void* buffer, uint64_t length) override { return m_reader->read(buffer, length); }
    void seek(int64_t offset, int32_t origin) override;
    void clearFrom(uint64_t offset) override { m_writer->clearFrom(offset); }
    uint64_t tell() override { return m_reader->tell(); }
    uint64_t size() override;
    uint64_t cachedSize() override { return m_cachedSize; }
    void close() override { m_reader->close(); }

private:
    uint64_t m_cachedSize = 0;
    MediaFile* m_reader;
    MediaFile* m_writer;
};

}  // namespace vlnr::z4v
