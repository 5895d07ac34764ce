#pragma once
// The screen frame cut into blocks for the screen encoder: each block keeps a private 24-bit copy
// of its pixels (blue, green, red, lines bottom-up) and a count the grab raises whenever they
// change, so the encoder codes only what changed since it last looked. The grid is counted: the
// frame slot it was captured with and the encoder that reads it each hold a reference.

#include <atomic>
#include <cstdint>
#include <mutex>

struct ScreenDataBlock {
    ScreenDataBlock() = default;
    ~ScreenDataBlock();
    ScreenDataBlock(const ScreenDataBlock&) = delete;
    ScreenDataBlock& operator=(const ScreenDataBlock&) = delete;

    // Stores the block's place in the frame and (re)allocates its private copy.
    void Set(int64_t offset, int64_t blockWidth, int64_t blockHeight, int64_t stride);
    void AllocatePixels();

    // Not seen by the encoder yet: it codes the block once and clears this.
    bool isNew = true;
    int64_t height = 0;
    int64_t width = 0;
    // The block's first pixel in the captured 24-bit frame, and that frame's row length.
    int64_t frameOffset = 0;
    int64_t frameStride = 0;
    uint8_t* pixels = nullptr;
    int64_t pixelBytes = 0;
    bool unused = false;
    int64_t changeCount = 0;
};

class ScreenDataBlockGrid {
public:
    static constexpr int64_t kMaxBlocks = int64_t{1} << 29;

    // One reference, the caller's.
    ScreenDataBlockGrid() = default;
    ScreenDataBlockGrid(const ScreenDataBlockGrid&) = delete;
    ScreenDataBlockGrid& operator=(const ScreenDataBlockGrid&) = delete;

    // An empty table of columns x rows; false (and an empty grid) for a size of 0 or less or one
    // too large to allocate.
    bool Init(int64_t columns, int64_t rows, int64_t blockWidth, int64_t blockHeight);
    // Null outside the grid.
    ScreenDataBlock* At(int64_t row, int64_t column) const;
    // The grid owns the block from now on; a block outside the grid is left to the caller.
    bool Put(int64_t row, int64_t column, ScreenDataBlock* block);
    void Clear();

    void AddRef() { m_refCount.fetch_add(1, std::memory_order_relaxed); }
    // The last reference destroys the grid and every block's pixels.
    void Release();
    int64_t refCount() const { return m_refCount.load(std::memory_order_relaxed); }

    int64_t columns() const { return m_columns; }
    int64_t rows() const { return m_rows; }
    int64_t blockWidth() const { return m_blockWidth; }
    int64_t blockHeight() const { return m_blockHeight; }

    // The grab writes a block's pixels and counts while the encoder's worker may be reading the
    // same grid: each side holds this around one block.
    std::mutex& pixelsLock() const { return m_pixelsLock; }

private:
    ~ScreenDataBlockGrid();

    ScreenDataBlock** m_blocks = nullptr;
    std::atomic<int64_t> m_refCount{1};
    mutable std::mutex m_pixelsLock;
    int64_t m_columns = 0;
    int64_t m_rows = 0;
    int64_t m_blockWidth = 0;
    int64_t m_blockHeight = 0;
};

// The screen frame's blocks for a capture size: 64 pixels along a side below 512, else 128 (the
// height's only with the screen codec, 3; otherwise 64 high); the last row and column take the
// remainders. Row i starts i bands into the captured frame, whose rows are `width * 3 +
// rowExtraBytes` bytes (the screen grab keeps its frames bottom-up, so row 0 is the bottom band,
// as the screen codec counts them). The old grid is released. False when no grid can be made.
bool BuildBlockGrid(int32_t codec, int32_t width, int32_t height, int32_t rowExtraBytes, ScreenDataBlockGrid** grid);
