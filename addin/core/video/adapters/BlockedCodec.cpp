#include "core/video/adapters/BlockedCodec.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr int32_t kScreenVideo = 3;
constexpr int32_t kBytesPerPixel = 3;

}  // namespace

bool BlockedCodec::ReadHeader(const uint8_t* data, int32_t length, int32_t* blockWidth, int32_t* blockHeight,
                              int32_t* width, int32_t* height) {
    if (data == nullptr || length < kHeaderBytes) return false;
    *blockWidth = ((data[0] >> 4) + 1) * 16;
    *width = ((data[0] & 0x0f) << 8) | data[1];
    *blockHeight = ((data[2] >> 4) + 1) * 16;
    *height = ((data[2] & 0x0f) << 8) | data[3];
    return *width > 0 && *height > 0;
}

bool BlockedCodec::SetImageGeometry(int32_t width, int32_t height, int32_t blockWidth, int32_t blockHeight) {
    if (width <= 0 || height <= 0 || blockWidth <= 0 || blockHeight <= 0) return false;
    if (width == m_width && height == m_height && blockWidth == m_blockWidth && blockHeight == m_blockHeight)
        return true;
    m_width = width, m_height = height, m_blockWidth = blockWidth, m_blockHeight = blockHeight;
    m_columns = (width + blockWidth - 1) / blockWidth;
    m_rows = (height + blockHeight - 1) / blockHeight;
    m_blocks.assign(static_cast<size_t>(m_columns) * m_rows, {});
    return true;
}

void BlockedCodec::BlockCount(int32_t* columns, int32_t* rows) const {
    *columns = m_columns;
    *rows = m_rows;
}

bool BlockedCodec::Decompress(const uint8_t* data, int32_t length, uint8_t* out, int32_t capacity) {
    uLongf size = static_cast<uLongf>(capacity);
    return uncompress(out, &size, data, static_cast<uLong>(length)) == Z_OK && size == static_cast<uLongf>(capacity);
}

int32_t BlockedCodec::UnpackFrame(const uint8_t* data, int32_t length, int32_t codec) {
    // The second version's block flags, palettes and differences are not read here.
    if (codec != kScreenVideo || data == nullptr || length < kHeaderBytes || m_blocks.empty()) return -1;
    std::vector<std::vector<uint8_t>> blocks = m_blocks;
    int32_t at = kHeaderBytes;
    // Blocks go left to right, from the bottom row of blocks up.
    for (int32_t row = 0; row < m_rows; ++row)
        for (int32_t column = 0; column < m_columns; ++column) {
            if (at + 2 > length) return -1;
            const int32_t size = (data[at] << 8) | data[at + 1];
            at += 2;
            if (size == 0) continue;
            if (size > length - at) return -1;
            const int32_t w = std::min(m_blockWidth, m_width - column * m_blockWidth);
            const int32_t h = std::min(m_blockHeight, m_height - row * m_blockHeight);
            std::vector<uint8_t>& block = blocks[static_cast<size_t>(row) * m_columns + column];
            block.resize(static_cast<size_t>(w) * h * kBytesPerPixel);
            if (!Decompress(data + at, size, block.data(), static_cast<int32_t>(block.size()))) return -1;
            at += size;
        }
    m_blocks.swap(blocks);
    return at;
}

void BlockedCodec::DrawToBitmap(uint8_t* pixels, int32_t rowBytes) const {
    if (pixels == nullptr) return;
    for (int32_t row = 0; row < m_rows; ++row)
        for (int32_t column = 0; column < m_columns; ++column) {
            const std::vector<uint8_t>& block = m_blocks[static_cast<size_t>(row) * m_columns + column];
            const int32_t w = std::min(m_blockWidth, m_width - column * m_blockWidth);
            const int32_t h = std::min(m_blockHeight, m_height - row * m_blockHeight);
            for (int32_t line = 0; line < h; ++line) {
                // Image rows count from the bottom; the bitmap's from the top.
                const int32_t y = m_height - 1 - (row * m_blockHeight + line);
                uint8_t* out = pixels + static_cast<intptr_t>(y) * rowBytes + 4 * column * m_blockWidth;
                for (int32_t x = 0; x < w; ++x) {
                    const uint8_t* p = block.empty() ? nullptr : &block[(static_cast<size_t>(line) * w + x) * 3];
                    out[4 * x] = p != nullptr ? p[0] : 0, out[4 * x + 1] = p != nullptr ? p[1] : 0;
                    out[4 * x + 2] = p != nullptr ? p[2] : 0, out[4 * x + 3] = 255;
                }
            }
        }
}
