#include "core/camera/ScreenDataBlockGrid.h"

#include "core/camera/CameraSettings.h"

namespace {

constexpr int32_t kSmallBlock = 64;
constexpr int32_t kLargeBlock = 128;
constexpr int32_t kLargeFrom = 512;
constexpr int32_t kMaxBlocks = 1 << 20;

int32_t BlockSide(int32_t dimension) { return dimension < kLargeFrom ? kSmallBlock : kLargeBlock; }
int32_t Count(int32_t dimension, int32_t block) { return (dimension + block - 1) / block; }

}  // namespace

ScreenDataBlockGrid::ScreenDataBlockGrid(int32_t rows, int32_t columns)
    : m_rows(rows), m_columns(columns), m_blocks(static_cast<size_t>(rows) * static_cast<size_t>(columns)) {}

ScreenDataBlockGrid* ScreenDataBlockGrid::Create(int32_t rows, int32_t columns) {
    if (rows < 1 || columns < 1 || int64_t{rows} * columns > kMaxBlocks) return nullptr;
    return new ScreenDataBlockGrid(rows, columns);
}

void ScreenDataBlockGrid::Release() {
    if (--m_refCount == 0) delete this;
}

bool BuildBlockGrid(int32_t codec, int32_t width, int32_t height, int32_t rowExtraBytes, ScreenDataBlockGrid** grid) {
    const int32_t blockWidth = BlockSide(width);
    const int32_t blockHeight = codec == kCodecScreen ? BlockSide(height) : kSmallBlock;
    if (*grid != nullptr) {
        (*grid)->Release();
        *grid = nullptr;
    }
    if (width < 1 || height < 1) return false;
    const int32_t columns = Count(width, blockWidth), rows = Count(height, blockHeight);
    ScreenDataBlockGrid* made = ScreenDataBlockGrid::Create(rows, columns);
    if (made == nullptr) return false;
    const int64_t stride = int64_t{width} * 3 + rowExtraBytes;
    for (int32_t i = 0; i < rows; ++i) {
        for (int32_t j = 0; j < columns; ++j) {
            ScreenDataBlock& block = made->At(i, j);
            block.offset = static_cast<uint64_t>(int64_t{i} * blockHeight * stride + int64_t{j} * blockWidth * 3);
            block.width = j == columns - 1 && width % blockWidth != 0 ? width % blockWidth : blockWidth;
            block.height = i == rows - 1 && height % blockHeight != 0 ? height % blockHeight : blockHeight;
            block.stride = static_cast<int32_t>(stride);
        }
    }
    *grid = made;
    return true;
}
