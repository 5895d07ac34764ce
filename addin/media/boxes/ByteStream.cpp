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

namespace {

// Big-endian fields move as one read or write each: every call may reach the file.
template <int N>
uint64_t ReadBigEndian(ByteStream* stream) {
    uint8_t b[N];
    stream->readExact(b, N);
    uint64_t value = 0;
    for (int i = 0; i < N; ++i) value = (value << 8) | b[i];
    return value;
}

template <int N>
void WriteBigEndian(ByteStream* stream, uint64_t value) {
    uint8_t b[N];
    for (int i = N - 1; i >= 0; --i, value >>= 8) b[i] = static_cast<uint8_t>(value);
    stream->write(b, N);
}

}  // namespace

uint8_t ByteStream::readU8() { return static_cast<uint8_t>(ReadBigEndian<1>(this)); }
uint16_t ByteStream::readU16() { return static_cast<uint16_t>(ReadBigEndian<2>(this)); }
uint32_t ByteStream::readU32() { return static_cast<uint32_t>(ReadBigEndian<4>(this)); }
uint64_t ByteStream::readU64() { return ReadBigEndian<8>(this); }
void ByteStream::writeU8(uint8_t value) { WriteBigEndian<1>(this, value); }
void ByteStream::writeU16(uint16_t value) { WriteBigEndian<2>(this, value); }
void ByteStream::writeU32(uint32_t value) { WriteBigEndian<4>(this, value); }
void ByteStream::writeU64(uint64_t value) { WriteBigEndian<8>(this, value); }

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
