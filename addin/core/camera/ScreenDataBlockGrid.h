#pragma once
// Stand-in: the least of the screen data blocks, until screen capture builds them: a counted grid
// of rows x columns tiles of a 24-bit frame, each with its byte offset, size and row stride.

#include <cstddef>
#include <cstdint>
#include <vector>

struct ScreenDataBlock {
    uint64_t offset = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;
};

class ScreenDataBlockGrid {
public:
    // One reference, the caller's.
    static ScreenDataBlockGrid* Create(int32_t rows, int32_t columns);
    void AddRef() { ++m_refCount; }
    void Release();

    int32_t rows() const { return m_rows; }
    int32_t columns() const { return m_columns; }
    ScreenDataBlock& At(int32_t row, int32_t column) { return m_blocks[static_cast<size_t>(row * m_columns + column)]; }
    const ScreenDataBlock& At(int32_t row, int32_t column) const {
        return m_blocks[static_cast<size_t>(row * m_columns + column)];
    }

private:
    ScreenDataBlockGrid(int32_t rows, int32_t columns);
    ~ScreenDataBlockGrid() = default;
    int32_t m_refCount = 1;
    int32_t m_rows;
    int32_t m_columns;
    std::vector<ScreenDataBlock> m_blocks;
};

// The screen frame's tiles for a capture size: blocks of 64 pixels along a side below 512, else
// 128 (the height's only with the screen codec, 3; otherwise 64 high); the last row and column
// take the remainders. The old grid is released. False when no grid can be made.
bool BuildBlockGrid(int32_t codec, int32_t width, int32_t height, int32_t rowExtraBytes, ScreenDataBlockGrid** grid);
