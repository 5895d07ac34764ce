#include <gtest/gtest.h>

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
        EXPECT_EQ(grid->At(0, 0).width, c.blockWidth);
        EXPECT_EQ(grid->At(0, 0).height, c.blockHeight);
        EXPECT_EQ(grid->At(c.rows - 1, c.columns - 1).width, c.lastWidth);
        EXPECT_EQ(grid->At(c.rows - 1, c.columns - 1).height, c.lastHeight);
        const int64_t stride = int64_t{c.width} * 3 + 2;
        EXPECT_EQ(grid->At(1, 1).offset, uint64_t(c.blockHeight * stride + c.blockWidth * 3));
        EXPECT_EQ(grid->At(1, 1).stride, stride);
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

}  // namespace
