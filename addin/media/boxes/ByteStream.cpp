#include "media/boxes/ByteStream.h"

#include "media/boxes/Z4VException.h"

namespace vlnr::z4v {

void throwBoxError(uint32_t code, const char*, int) { throw Exception(code); }
void throwBoxErrorCode(uint32_t code) { throw Exception(code); }

bool ByteStream::hasRemaining(uint64_t n) {
    const uint64_t at = tell();
    uint64_t length = cachedSize();
    if (length < at || length - at < n) length = size();
    return length >= at && length - at >= n;
}

void ByteStream::advance(uint64_t n) {
    if (n == 0) return;
    seek(static_cast<int64_t>(n - 1), kFromCurrent);
    writeU8(0);
}

uint8_t ByteStream::readU8() {
    uint8_t b = 0;
    readExact(&b, 1);
    return b;
}

uint16_t ByteStream::readU16() {
    uint8_t b[2];
    readExact(b, 2);
    return static_cast<uint16_t>((b[0] << 8) | b[1]);
}

uint32_t ByteStream::readU32() {
    const uint32_t high = readU16();
    return (high << 16) | readU16();
}

uint64_t ByteStream::readU64() {
    const uint64_t high = readU32();
    return (high << 32) | readU32();
}

void ByteStream::writeU8(uint8_t value) { write(&value, 1); }

void ByteStream::writeU16(uint16_t value) {
    const uint8_t b[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    write(b, 2);
}

void ByteStream::writeU32(uint32_t value) {
    writeU16(static_cast<uint16_t>(value >> 16));
    writeU16(static_cast<uint16_t>(value));
}

void ByteStream::writeU64(uint64_t value) {
    writeU32(static_cast<uint32_t>(value >> 32));
    writeU32(static_cast<uint32_t>(value));
}

void reportWarning(ByteStream* stream, bool condition, uint32_t code) {
    if (!condition || stream->warning.function == nullptr) return;
    if (stream->warning.function(stream->warning.userData, code) == 0) throwBoxErrorCode(kErrorWarningAborted);
}

void MediaFileStream::write(const void* buffer, uint64_t length) {
    if (m_writer->write(buffer, length) != length) throwBoxErrorCode(kErrorShortRead);
}

void MediaFileStream::readExact(void* buffer, uint64_t length) {
    if (m_reader->read(buffer, length) != length) throwBoxErrorCode(kErrorShortRead);
}

void MediaFileStream::seek(int64_t offset, int32_t origin) { m_reader->seek(offset, origin); }

uint64_t MediaFileStream::size() {
    const uint64_t at = m_reader->tell();
    m_reader->seek(0, kFromEnd);
    m_cachedSize = m_reader->tell();
    m_reader->seek(static_cast<int64_t>(at), kFromStart);
    return m_cachedSize;
}

}  // namespace vlnr::z4v
