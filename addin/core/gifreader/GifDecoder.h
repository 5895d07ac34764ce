#pragma once

#include <cstdint>

class SBitmap;

// Decodes the first image of a GIF87a or GIF89a file held in memory into an 8-bit indexed
// bitmap of the logical screen's size with the image's colour table. Without a bitmap the data
// is only parsed.
class GifDecoder {
public:
    static constexpr int32_t kMaxCodes = 4096;
    static constexpr int32_t kTableEntries = 256;

    GifDecoder(const uint8_t* data, uint32_t length, SBitmap* bitmap);
    ~GifDecoder();
    GifDecoder(const GifDecoder&) = delete;
    GifDecoder& operator=(const GifDecoder&) = delete;

    // Signature, logical screen descriptor and global colour table.
    bool ReadHeader();
    // Finds the first image and decodes it; follows a successful ReadHeader.
    bool Decode();

    uint16_t ScreenWidth() const { return m_screenWidth; }
    uint16_t ScreenHeight() const { return m_screenHeight; }
    int16_t TransparentIndex() const { return m_transparentIndex; }

    // A colour table as the bitmap takes it: the count, then entries (255 << 24) | r << 16 | g << 8 | b.
    struct ColorTable {
        uint32_t count;
        uint32_t entries[kTableEntries];
    };

private:
    // The LZW decoder's tables, the string stack and the current data sub-block.
    struct Workspace {
        uint16_t prefix[kMaxCodes];
        uint8_t suffix[kMaxCodes];
        uint8_t stack[kMaxCodes + 1];  // stack[0] doubles as the saved first character
        uint8_t block[256];
        uint16_t bitPosition;
        uint16_t bitsLeft;
    };
    enum CodeResult : int32_t { kEndOfBlocks = -1, kOutOfData = -2 };

    bool DecodeImage(const ColorTable& table, uint16_t tableSize, bool interlaced);
    bool ReadColorTable(ColorTable* table, uint16_t entries);
    int32_t NextCode(int32_t width);
    bool Read(uint8_t* out, uint32_t count);
    bool SkipSubBlocks();

    uint32_t m_pos = 0;
    uint32_t m_length;
    const uint8_t* m_data;
    SBitmap* m_bitmap;
    Workspace* m_work;
    uint16_t m_screenWidth = 0;
    uint16_t m_screenHeight = 0;
    uint8_t m_background = 0;
    uint16_t m_globalTableSize = 0;
    int16_t m_transparentIndex = -1;
    ColorTable m_globalTable = {};
    // The image being decoded.
    uint16_t m_left = 0;
    uint16_t m_top = 0;
    uint16_t m_imageWidth = 0;
    uint16_t m_imageHeight = 0;
};
