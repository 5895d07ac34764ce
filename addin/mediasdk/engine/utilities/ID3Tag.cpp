#include "mediasdk/engine/utilities/ID3Tag.h"

#include <vector>

#include "mediasdk/engine/IdHashTable.h"
#include "mediasdk/kernel/UTF8String.h"

namespace mediasdk {

namespace {

constexpr int32_t kHeaderSize = 10;
constexpr int32_t kFrameHeaderSize = 10;
constexpr uint8_t kExtendedHeaderFlag = 0x40;

enum TextEncoding : uint8_t { kLatin1 = 0, kUTF16WithMark = 1, kUTF16BE = 2, kUTF8 = 3 };

bool syncSafe(const uint8_t* p, uint32_t* value) {
    if ((p[0] | p[1] | p[2] | p[3]) & 0x80) return false;
    *value = uint32_t(p[0]) << 21 | uint32_t(p[1]) << 14 | uint32_t(p[2]) << 7 | p[3];
    return true;
}

uint32_t bigEndian32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

kernel::UTF8String bytesText(const uint8_t* p, uint64_t n) {
    return kernel::UTF8String(n, reinterpret_cast<const char*>(p));
}

// UTF-16 text in the given order; a mark at the start picks the order when allowed.
kernel::UTF8String utf16Text(const uint8_t* p, uint64_t n, bool markAllowed) {
    bool bigEndian = true;
    if (markAllowed && n >= 2) {
        if (p[0] == 0xFF && p[1] == 0xFE) {
            bigEndian = false;
            p += 2, n -= 2;
        } else if (p[0] == 0xFE && p[1] == 0xFF) {
            p += 2, n -= 2;
        }
    }
    std::vector<uint16_t> units(n / 2);
    for (uint64_t i = 0; i < units.size(); ++i)
        units[i] = bigEndian ? uint16_t(p[2 * i] << 8 | p[2 * i + 1]) : uint16_t(p[2 * i + 1] << 8 | p[2 * i]);
    return kernel::UTF8String::fromUTF16(units.data(), units.size());
}

bool isDescribed(const uint8_t* id) {
    return (id[0] == 'T' || id[0] == 'W') && id[1] == 'X' && id[2] == 'X' && id[3] == 'X';
}

kernel::UTF8String decoded(uint8_t encoding, const uint8_t* p, uint64_t n) {
    if (encoding == kUTF16WithMark || encoding == kUTF16BE) return utf16Text(p, n, encoding == kUTF16WithMark);
    return bytesText(p, n);  // Latin-1 and UTF-8 bytes as they are
}

// The end of a described frame's description: the first zero byte, or for UTF-16 the first zero
// unit; n when there is none.
uint32_t descriptionEnd(uint8_t encoding, const uint8_t* p, uint32_t n, uint32_t* terminator) {
    const bool wide = encoding == kUTF16WithMark || encoding == kUTF16BE;
    *terminator = wide ? 2 : 1;
    uint32_t end = 0;
    if (wide) {
        while (end + 1 < n && (p[end] | p[end + 1]) != 0) end += 2;
        return end + 1 < n ? end : n;
    }
    while (end < n && p[end] != 0) ++end;
    return end;
}

// One frame's data (after its header); false when the frame is malformed enough to end the parse.
bool storeFrame(IdHashTable* metadata, const uint8_t* id, const uint8_t* p, uint32_t n) {
    const kernel::UTF8String key = bytesText(id, 4);
    if (n > 0 && p[0] > kUTF8) {  // no encoding byte: the data as it is
        metadata->putString(key, bytesText(p, n));
        return true;
    }
    if (n <= 1) return false;  // an encoding byte and no text
    const uint8_t encoding = p[0];
    ++p, --n;
    if (!isDescribed(id)) {
        metadata->putString(key, decoded(encoding, p, n));
        return true;
    }
    // TXXX and WXXX: the description joins the key, in every encoding, so frames of different
    // descriptions stay apart. A WXXX URL is Latin-1 whatever the description's encoding.
    uint32_t terminator = 1;
    const uint32_t end = descriptionEnd(encoding, p, n, &terminator);
    if (end == n) return false;
    const kernel::UTF8String description = decoded(encoding, p, end);
    std::vector<uint8_t> described(id, id + 4);
    described.insert(described.end(), description.data(), description.data() + description.length());
    const uint8_t* value = p + end + terminator;
    const uint32_t valueLength = n - end - terminator;
    metadata->putString(bytesText(described.data(), described.size()),
                        id[0] == 'W' ? bytesText(value, valueLength) : decoded(encoding, value, valueLength));
    return true;
}

}  // namespace

int32_t parseID3Tag(IdHashTable* metadata, const uint8_t* data, int32_t length) {
    if (data == nullptr || length <= 9 || data[0] != 'I' || data[1] != 'D' || data[2] != '3') return kID3ParseError;
    const uint8_t version = data[3];
    if (version != 3 && version != 4) return kID3IncompatibleVersion;
    uint32_t size = 0;
    if (!syncSafe(data + 6, &size)) return kID3ParseError;
    const uint32_t end = uint32_t(length) - kHeaderSize < size ? uint32_t(length) : kHeaderSize + size;
    uint32_t at = kHeaderSize;
    if ((data[5] & kExtendedHeaderFlag) && end - at > 4) {
        uint64_t extended = 0;
        if (version == 4) {
            uint32_t counted = 0;
            if (!syncSafe(data + at, &counted)) return kID3ExtendedHeaderError;
            extended = counted;
        } else {
            extended = uint64_t(bigEndian32(data + at)) + 4;  // its own size bytes are not counted
        }
        at = at + extended >= end ? end : at + uint32_t(extended);
        if (at >= end) return kID3ParseError;
    }
    int32_t result = kID3Ok;
    while (at < end) {
        const uint32_t left = end - at;
        // Padding (zero bytes after the last frame) and a frame id that starts with zero end the frames.
        if (data[at] == 0) break;
        if (left < kFrameHeaderSize) return kID3ParseError;
        const uint8_t* id = data + at;
        uint32_t frameSize = 0;
        if (version == 4) {
            if (!syncSafe(data + at + 4, &frameSize)) return kID3ParseError;
        } else {
            frameSize = bigEndian32(data + at + 4);
        }
        at += kFrameHeaderSize;
        if (frameSize > end - at) {
            result = kID3ParseError;
            frameSize = end - at;
        }
        if (!storeFrame(metadata, id, data + at, frameSize)) return kID3ParseError;
        at += frameSize;
    }
    return result;
}

}  // namespace mediasdk
