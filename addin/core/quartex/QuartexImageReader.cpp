#include "core/quartex/QuartexImageReader.h"

#include <cstring>

#include "core/sobject/SBitmap.h"

namespace {

bool IsBlockPreview(uint8_t f) { return f >= 2 && f <= 5; }

// The bitmap holds premultiplied pixels; decoded ones are straight.
uint32_t Premultiplied(uint32_t argb) {
    const uint32_t a = argb >> 24;
    if (a == 255) return argb;
    const auto scale = [a](uint32_t c) { return (c * a + 127) / 255; };
    return a << 24 | scale((argb >> 16) & 0xFF) << 16 | scale((argb >> 8) & 0xFF) << 8 | scale(argb & 0xFF);
}

}  // namespace

QuartexImageReader::QuartexImageReader(const uint8_t* bytes, size_t size, SBitmap* bitmap, BackgroundThreadPool* pool)
    : m_decoder(bytes, size, true, pool), m_bitmap(bitmap) {
    m_decoded = m_decoder.Decode(kQuartexTargetDecoded);
}

bool QuartexImageReader::GetInfo(int32_t* width, int32_t* height, bool* transparent) {
    if (!m_decoded) return false;
    const QuartexHeader& h = m_decoder.Header();
    const uint8_t f = h.format & 0x0F;
    const int32_t w = int32_t(h.width(0)), hh = int32_t(h.height(0));
    m_width = w * (IsBlockPreview(f) ? 3 : 1) * (h.cube ? 4 : 1);
    m_height = h.cube ? 3 * hh + 3 * (hh / 2) : hh + hh / 2;
    m_transparent = f == 1 || f == 4 || f == 5;
    if (width != nullptr) *width = m_width;
    if (height != nullptr) *height = m_height;
    if (transparent != nullptr) *transparent = m_transparent;
    return true;
}

bool QuartexImageReader::DrawLevels(uint8_t* bits, int32_t rowBytes, int32_t left) {
    const QuartexHeader& h = m_decoder.Header();
    const int32_t W = int32_t(h.width(0)), H = int32_t(h.height(0));
    // Within a level of a cube map, with B its width: the faces' places in units of B.
    static const int32_t kFaceAt[6][2] = {{0, 1}, {2, 1}, {1, 2}, {1, 0}, {3, 1}, {1, 1}};
    int32_t x = left;
    for (uint32_t level = 0; level < h.levelCount; ++level) {
        const int32_t w = int32_t(h.width(level)), lh = int32_t(h.height(level));
        const int32_t y = level == 0 ? 0 : (h.cube ? 3 * H : H);
        if (level == 1) x = left;
        if (!m_decoder.LevelEmpty(level))
            for (uint32_t face = 0; face < h.faces(); ++face) {
                const int32_t fx = x + (h.cube ? kFaceAt[face][0] * w : 0);
                const int32_t fy = y + (h.cube ? kFaceAt[face][1] * w : 0);
                // The face's last row and column must lie inside the bitmap.
                if (fx < 0 || fy < 0 || fx + w > m_width || fy + lh > m_height) return false;
                const uint8_t* source = m_decoder.LevelData(level, face);
                if (source == nullptr) return false;
                for (int32_t row = 0; row < lh; ++row) {
                    uint8_t* out = bits + int64_t(fy + row) * rowBytes + int64_t(fx) * 4;
                    for (int32_t column = 0; column < w; ++column) {
                        uint32_t p;
                        std::memcpy(&p, source + (int64_t(row) * w + column) * 4, 4);
                        p = Premultiplied(p);
                        std::memcpy(out + int64_t(column) * 4, &p, 4);
                    }
                }
            }
        if (level > 0) x += h.cube ? 4 * w : w;
        (void)W;
    }
    return true;
}

bool QuartexImageReader::Decode() {
    if (m_width == 0 && !GetInfo(nullptr, nullptr, nullptr)) return false;
    if (!m_bitmap->AllocBits(SBitmap::kFormat32Bit, m_width, m_height)) return false;
    m_bitmap->m_hasTransparency = m_transparent;
    m_bitmap->LockBits(false);
    uint8_t* bits = m_bitmap->GetBits();
    if (bits == nullptr) {
        m_bitmap->UnlockBits();
        return false;
    }
    const int32_t rowBytes = m_bitmap->GetRowBytes();
    const QuartexHeader& h = m_decoder.Header();
    const uint8_t f = h.format & 0x0F;
    bool ok = true;
    if (IsBlockPreview(f) || f == 0 || f == 1) {
        std::memset(bits, m_transparent ? 0x00 : 0xFF, size_t(int64_t(rowBytes) * m_height));
        if (IsBlockPreview(f)) {
            const int variants[3] = {kQuartexTargetDecodedDXT, kQuartexTargetDecodedPVRTC, kQuartexTargetDecodedETC1};
            for (int v = 0; v < 3 && ok; ++v)
                ok = m_decoder.Decode(variants[v]) &&
                     DrawLevels(bits, rowBytes, v * int32_t(h.width(0)) * (h.cube ? 4 : 1));
        } else {
            ok = m_decoder.Decode(kQuartexTargetDecoded) && DrawLevels(bits, rowBytes, 0);
        }
    }
    m_bitmap->UnlockBits();
    return ok;
}
