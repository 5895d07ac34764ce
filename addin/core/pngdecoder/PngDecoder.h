#pragma once

#include <cstdint>

class CorePlayer;
class SBitmap;

// The runtime's own PNG decoder over bytes it does not own: chunks with their CRCs, zlib
// inflation, the five row filters and Adam7, palette, transparency and gamma, into a 32-bit
// bitmap with premultiplied alpha. It answers true or false and reports nothing else.
class PngDecoder {
public:
    PngDecoder(const uint8_t* data, uint32_t length, SBitmap* bitmap, CorePlayer* player);

    // Checks the signature and IHDR and scans the chunks; the position ends just behind IHDR.
    bool ReadHeader();
    // Decodes into the bitmap; follows a successful ReadHeader.
    bool Decode();

    int32_t Width() const { return m_width; }
    int32_t Height() const { return m_height; }
    uint8_t ColorType() const { return m_colorType; }
    uint8_t BitDepth() const { return m_bitDepth; }
    bool HasAlpha() const { return m_hasAlpha; }
    bool Interlaced() const { return m_interlaceMethod != 0; }

    static constexpr int32_t kLastChunk = -1;

private:
    struct PassGeometry {
        int64_t rowStride = 0;  // row bytes + the filter byte
        int64_t rows = 0;
        int32_t bytesPerPixel = 0;
        int64_t size = 0;  // rows x stride, 0 for an empty pass
    };

    // The chunk at the position: its data length with the position on its data, or kLastChunk
    // for IEND, a bad CRC or a chunk that does not fit.
    int64_t ReadChunk(uint32_t* type);
    PassGeometry PassLayout(int32_t pass) const;
    // A decoded pixel as stored: colour key, gamma and premultiplied alpha applied.
    uint32_t Finish(uint32_t pixel) const;
    // Row y of the current pass's pixels (columns of them) into the bitmap.
    void StoreLine(int64_t y, const uint32_t* line, int64_t columns);
    bool ReadTransparency(const uint8_t* data, int64_t length);
    bool ReadWideKey(const uint8_t* data, int32_t samples);
    // Whether count 16-bit big-endian samples equal the wide colour key.
    bool KeyedWide(const uint8_t* samples, int32_t count) const;
    bool ReadGamma(const uint8_t* data, int64_t length);
    void StorePass(int32_t pass, const PassGeometry& geometry, uint8_t* rows);

    SBitmap* m_bitmap;
    CorePlayer* m_player;
    uint32_t m_pos = 0;
    uint32_t m_length;
    const uint8_t* m_data;
    uint32_t m_colorKey = 0;
    // A 16-bit file's colour key, all 16 bits of each sample (grey in the first): compared with
    // the stored samples before they are cut to 8 bits.
    bool m_hasWideKey = false;
    uint16_t m_wideKey[3] = {};
    bool m_hasAlpha = false;
    int32_t m_interlaceMethod = 0;  // while decoding, the current pass
    int32_t m_width = 0;
    int32_t m_height = 0;
    uint8_t m_colorType = 0;
    uint8_t m_bitDepth = 0;
    uint32_t m_palette[256] = {};
    uint8_t m_gammaTable[256] = {};  // present while its last entry is not 0
    uint32_t m_headerEnd = 0;
    uint8_t* m_pixels = nullptr;  // the locked bitmap while a decode stores
    int32_t m_rowBytes = 0;
};
