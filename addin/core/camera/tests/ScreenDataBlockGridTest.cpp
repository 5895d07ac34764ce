#include <gtest/gtest.h>

#include <utility>

#include "core/camera/CameraFrameBuffer.h"
#include "core/camera/CameraSettings.h"
#include "core/camera/ScreenDataBlockGrid.h"

namespace {

TEST(BlockGrid, TilesFollowTheFrameSize) {
    struct Case {
        int32_t codec, width, height;
        int32_t columns, rows, blockWidth, blockHeight, lastWidth, lastHeight;
    } cases[] = {
        {kCodecScreen, 640, 480, 5, 8, 128, 64, 128, 32},
        {kCodecScreen, 500, 300, 8, 5, 64, 64, 52, 44},
        {kCodecH264, 1280, 720, 10, 12, 128, 64, 128, 16},
        {kCodecScreen, 1280, 720, 10, 6, 128, 128, 128, 80},
    };
    for (const Case& c : cases) {
        ScreenDataBlockGrid* grid = nullptr;
        ASSERT_TRUE(BuildBlockGrid(c.codec, c.width, c.height, 2, &grid));
        EXPECT_EQ(grid->columns(), c.columns) << c.width << "x" << c.height;
        EXPECT_EQ(grid->rows(), c.rows) << c.width << "x" << c.height;
        EXPECT_EQ(grid->At(0, 0)->width, c.blockWidth);
        EXPECT_EQ(grid->At(0, 0)->height, c.blockHeight);
        EXPECT_EQ(grid->At(c.rows - 1, c.columns - 1)->width, c.lastWidth);
        EXPECT_EQ(grid->At(c.rows - 1, c.columns - 1)->height, c.lastHeight);
        const int64_t stride = int64_t{c.width} * 3 + 2;
        EXPECT_EQ(grid->At(1, 1)->frameOffset, c.blockHeight * stride + c.blockWidth * 3);
        EXPECT_EQ(grid->At(1, 1)->frameStride, stride);
        EXPECT_EQ(grid->At(1, 1)->pixelBytes, int64_t{c.blockWidth} * c.blockHeight * 3);
        grid->Release();
    }
}

TEST(BlockGrid, BuffersHoldTheirGridCounted) {
    ScreenDataBlockGrid* grid = nullptr;
    ASSERT_TRUE(BuildBlockGrid(kCodecScreen, 64, 64, 0, &grid));
    {
        CameraFrameBuffer buffer;
        buffer.SetBlockGrid(grid);
        // Building again releases the caller's reference; the buffer's keeps the old grid alive.
        ScreenDataBlockGrid* old = grid;
        ASSERT_TRUE(BuildBlockGrid(kCodecScreen, 128, 64, 0, &grid));
        EXPECT_EQ(buffer.blockGrid(), old);
        EXPECT_EQ(old->columns(), 1);
        buffer.SetBlockGrid(grid);
        EXPECT_EQ(buffer.blockGrid()->columns(), 2);
    }
    EXPECT_FALSE(BuildBlockGrid(kCodecScreen, 0, 64, 0, &grid));
    EXPECT_EQ(grid, nullptr);
}

// The grid's table and its counting: outside the table nothing is read or written, the last
// reference frees every block with its pixels (the sanitizer presets see a leak or a double free).
TEST(BlockGrid, TableBoundsAndReferences) {
    auto* grid = new ScreenDataBlockGrid;
    EXPECT_FALSE(grid->Init(0, 3, 64, 64));
    EXPECT_EQ(grid->columns(), 0);
    EXPECT_EQ(grid->At(0, 0), nullptr);
    ASSERT_TRUE(grid->Init(2, 3, 64, 64));
    auto* block = new ScreenDataBlock;
    block->Set(0, 64, 64, 64 * 3);
    EXPECT_EQ(block->pixelBytes, 12288);
    ASSERT_NE(block->pixels, nullptr);
    EXPECT_TRUE(block->isNew);
    EXPECT_TRUE(grid->Put(2, 1, block));
    EXPECT_EQ(grid->At(2, 1), block);
    auto* outside = new ScreenDataBlock;
    for (auto [row, column] : {std::pair{3, 0}, std::pair{0, 2}, std::pair{-1, 0}, std::pair{0, -1}}) {
        EXPECT_FALSE(grid->Put(row, column, outside));
        EXPECT_EQ(grid->At(row, column), nullptr);
    }
    delete outside;
    grid->AddRef();
    grid->Release();
    EXPECT_EQ(grid->At(2, 1), block);
    grid->Release();
}

}  // namespace
