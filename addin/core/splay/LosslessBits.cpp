#include "core/splay/LosslessBits.h"

#include <algorithm>
#include <cstring>
#include <vector>
#include <zlib.h>

#include "core/sobject/SBitmap.h"
#include "core/splay/DwzTags.h"

namespace {

// Inflates exactly need bytes (more in the stream are ignored); false when fewer come.
bool InflateExactly(const uint8_t* data, int32_t length, std::vector<uint8_t>* out, size_t need) {
    out->assign(need, 0);
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return false;
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = static_cast<uInt>(length);
    z.next_out = out->data();
    z.avail_out = static_cast<uInt>(need);
    int rc = Z_OK;
    while (z.avail_out > 0 && rc == Z_OK) rc = inflate(&z, Z_NO_FLUSH);
    const bool ok = z.avail_out == 0 && (rc == Z_OK || rc == Z_STREAM_END);
    inflateEnd(&z);
    return ok;
}

uint32_t Premultiply(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
    // A premultiplied colour brighter than its alpha is taken as its alpha.
    r = std::min(r, a), g = std::min(g, a), b = std::min(b, a);
    return a << 24 | r << 16 | g << 8 | b;
}

// The index rows as they are, under the record's colours; an index past the table finds a clear
// entry of the bitmap's 256.
bool KeepIndexed(const uint8_t* src, int32_t colors, bool withAlpha, int32_t width, int32_t height, int32_t rowBytes,
                 SBitmap* out) {
    if (!out->AllocBits(SBitmap::kFormat8BitIndexed, width, height)) return false;
    const int32_t entry = withAlpha ? 4 : 3;
    std::vector<uint32_t> table;
    bool transparent = false;
    for (int32_t i = 0; i < colors; ++i, src += entry) {
        table.push_back(Premultiply(withAlpha ? src[3] : 255, src[0], src[1], src[2]));
        transparent = transparent || (table.back() >> 24) != 255;
    }
    uint8_t* bits = out->GetBits();
    if (bits == nullptr || !out->SetColorTable(table.data(), colors)) {
        out->FreeBits();
        return false;
    }
    for (int32_t y = 0; y < height; ++y, src += rowBytes) {
        uint8_t* row = bits + static_cast<size_t>(y) * out->GetRowBytes();
        std::memcpy(row, src, static_cast<size_t>(width));
        for (int32_t x = 0; x < width; ++x) transparent = transparent || row[x] >= colors;
    }
    out->m_hasTransparency = transparent;
    out->m_allOpaque = !transparent;
    return true;
}

}  // namespace

bool DecodeLosslessBits(const uint8_t* body, int32_t length, bool withAlpha, SBitmap* out, bool keepIndexed) {
    out->FreeBits();
    constexpr int32_t kHead = 5;
    if (body == nullptr || length < kHead) return false;
    const uint8_t format = body[0];
    const int32_t width = body[1] | body[2] << 8;
    const int32_t height = body[3] | body[4] << 8;
    if (width == 0 || height == 0 || int64_t{width} * height > kBitsMaxPixels) return false;
    int32_t at = kHead;
    int32_t colors = 0;
    size_t need = 0;
    int32_t rowBytes = 0;
    if (format == kBitsFormatIndexed) {
        if (length <= at) return false;
        colors = body[at++] + 1;
        rowBytes = (width + 3) & ~3;
        need = static_cast<size_t>(colors) * (withAlpha ? 4 : 3) + static_cast<size_t>(rowBytes) * height;
    } else if (format == kBitsFormat15 && !withAlpha) {
        rowBytes = (width * 2 + 3) & ~3;
        need = static_cast<size_t>(rowBytes) * height;
    } else if (format == kBitsFormat32) {
        rowBytes = width * 4;
        need = static_cast<size_t>(rowBytes) * height;
    } else {
        return false;
    }
    std::vector<uint8_t> bytes;
    if (keepIndexed && format != kBitsFormatIndexed) return false;
    if (!InflateExactly(body + at, length - at, &bytes, need)) return false;
    if (keepIndexed) return KeepIndexed(bytes.data(), colors, withAlpha, width, height, rowBytes, out);
    if (!out->AllocBits(SBitmap::kFormat32Bit, width, height)) return false;
    uint8_t* bits = out->GetBits();
    if (bits == nullptr) return false;
    const uint8_t* src = bytes.data();
    std::vector<uint32_t> table;
    if (format == kBitsFormatIndexed) {
        const int32_t entry = withAlpha ? 4 : 3;
        for (int32_t i = 0; i < colors; ++i, src += entry)
            table.push_back(Premultiply(withAlpha ? src[3] : 255, src[0], src[1], src[2]));
    }
    bool transparent = false;
    for (int32_t y = 0; y < height; ++y, src += rowBytes) {
        auto* row = reinterpret_cast<uint32_t*>(bits + static_cast<size_t>(y) * out->GetRowBytes());
        for (int32_t x = 0; x < width; ++x) {
            uint32_t p = 0;
            if (format == kBitsFormatIndexed) {
                // An index past the table is transparent.
                p = src[x] < colors ? table[src[x]] : 0;
            } else if (format == kBitsFormat15) {
                const uint32_t v = static_cast<uint32_t>(src[2 * x] << 8 | src[2 * x + 1]);
                auto wide = [](uint32_t c5) { return c5 << 3 | c5 >> 2; };
                p = Premultiply(255, wide((v >> 10) & 31), wide((v >> 5) & 31), wide(v & 31));
            } else {
                const uint8_t* q = src + 4 * x;
                p = Premultiply(withAlpha ? q[0] : 255, q[1], q[2], q[3]);
            }
            transparent = transparent || (p >> 24) != 255;
            row[x] = p;
        }
    }
    out->m_hasTransparency = transparent;
    out->m_allOpaque = !transparent;
    return true;
}
