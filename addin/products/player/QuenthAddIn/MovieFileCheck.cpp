#include "products/player/QuenthAddIn/MovieFileCheck.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "core/splay/DwzTags.h"

namespace {

// Inflated a piece at a time into a scratch buffer: only the count is kept.
constexpr size_t kInflateChunk = 64 * 1024;

uint32_t ReadU32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// The bytes the zlib stream inflates to (at most limit), or what it gave before it broke off.
uint64_t InflatedLength(const uint8_t* data, size_t size, uint64_t limit) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return 0;
    std::vector<uint8_t> scratch(kInflateChunk);
    uint64_t produced = 0;
    size_t offset = 0;
    int rc = Z_OK;
    while (rc == Z_OK && produced < limit) {
        if (z.avail_in == 0) {
            if (offset >= size) break;
            const size_t piece = std::min<size_t>(size - offset, UINT32_MAX);
            z.next_in = const_cast<uint8_t*>(data + offset);
            z.avail_in = static_cast<uInt>(piece);
            offset += piece;
        }
        z.next_out = scratch.data();
        z.avail_out = static_cast<uInt>(std::min<uint64_t>(scratch.size(), limit - produced));
        rc = inflate(&z, Z_NO_FLUSH);
        produced += std::min<uint64_t>(scratch.size(), limit - produced) - z.avail_out;
        if (rc == Z_BUF_ERROR && z.avail_in == 0) rc = Z_OK;  // more input is needed
    }
    inflateEnd(&z);
    return produced;
}

}  // namespace

MovieLength CheckMovieLength(const std::vector<uint8_t>& bytes) {
    MovieLength length;
    if (bytes.size() < static_cast<size_t>(kDwzHeaderBodyOffset)) return length;
    const bool plain = std::memcmp(bytes.data(), kDwzSignaturePlain, 3) == 0;
    const bool compressed = std::memcmp(bytes.data(), kDwzSignatureZlib, 3) == 0;
    if (!plain && !compressed) return length;
    length.declared = ReadU32(bytes.data() + kDwzLengthOffset);
    length.have = bytes.size();
    length.file = bytes.size();
    length.compressed = compressed;
    if (compressed) {
        const uint64_t body =
            length.declared > static_cast<uint64_t>(kDwzHeaderBodyOffset) ? length.declared - kDwzHeaderBodyOffset : 0;
        length.have = kDwzHeaderBodyOffset +
                      InflatedLength(bytes.data() + kDwzHeaderBodyOffset, bytes.size() - kDwzHeaderBodyOffset, body);
    }
    length.complete = length.have >= length.declared;
    return length;
}
