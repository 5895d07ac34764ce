#pragma once
// The screen codec's block grid, the least the screen-share adapter needs of it: the frame
// header's geometry, each block's pixels inflated with zlib (blue, green, red, rows bottom-up),
// blocks of size 0 kept from the previous frame, and the grid drawn into 32-bit rows.
// Bounds-checked: a block that does not inflate to exactly its pixels fails the frame.

#include <cstdint>
#include <vector>

class BlockedCodec {
public:
    static constexpr int32_t kHeaderBytes = 4;

    virtual ~BlockedCodec() = default;

    // The frame header's block and image sizes; false for a short header or a zero size.
    static bool ReadHeader(const uint8_t* data, int32_t length, int32_t* blockWidth, int32_t* blockHeight,
                           int32_t* width, int32_t* height);
    bool SetImageGeometry(int32_t width, int32_t height, int32_t blockWidth, int32_t blockHeight);
    void BlockCount(int32_t* columns, int32_t* rows) const;
    // The blocks of one frame; negative on failure (the grid keeps what it had before).
    int32_t UnpackFrame(const uint8_t* data, int32_t length, int32_t codec);
    // Top row first: block rows from the top of the image, each block's lines bottom-up in the
    // data; blue, green, red, 255; blocks without pixels opaque black.
    void DrawToBitmap(uint8_t* pixels, int32_t rowBytes) const;

    int32_t width() const { return m_width; }
    int32_t height() const { return m_height; }

protected:
    // zlib's uncompress into exactly `capacity` bytes; false otherwise.
    virtual bool Decompress(const uint8_t* data, int32_t length, uint8_t* out, int32_t capacity);

private:
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_blockWidth = 0;
    int32_t m_blockHeight = 0;
    int32_t m_columns = 0;
    int32_t m_rows = 0;
    std::vector<std::vector<uint8_t>> m_blocks;  // empty: no pixels yet
};
