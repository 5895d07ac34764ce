#include "core/camera/ScreenDataBlockGrid.h"

#include <cstdlib>
#include <new>

#include "core/camera/CameraSettings.h"
#include "platform/PlayerTrace.h"
#include "vm/memory/GCHeap.h"

namespace {

constexpr const char* kSourceFile = "screendatablock";
constexpr int kAssertPixels = 74;
constexpr int kAssertArray = 132;
constexpr int kAssertShared = 163;
constexpr int64_t kMaxBytes = (int64_t{1} << 32) - 1;

constexpr int32_t kSmallBlock = 64;
constexpr int32_t kLargeBlock = 128;
constexpr int32_t kLargeFrom = 512;

int32_t BlockSide(int32_t dimension) { return dimension < kLargeFrom ? kSmallBlock : kLargeBlock; }
int32_t Count(int32_t dimension, int32_t block) { return (dimension + block - 1) / block; }

}  // namespace

ScreenDataBlock::~ScreenDataBlock() { std::free(pixels); }

void ScreenDataBlock::Set(int64_t offset, int64_t blockWidth, int64_t blockHeight, int64_t stride) {
    frameOffset = offset;
    width = blockWidth;
    height = blockHeight;
    frameStride = stride;
    pixelBytes = blockWidth * blockHeight * 3;
    AllocatePixels();
}

void ScreenDataBlock::AllocatePixels() {
    std::free(pixels);
    pixels = nullptr;
    if (pixelBytes <= 0) return;
    if (pixelBytes >= kMaxBytes) zvm::GCHeap::signalObjectTooLarge();
    pixels = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(pixelBytes), 1));
    if (pixels == nullptr) ReportAssertFailure(kSourceFile, kAssertPixels);
}

ScreenDataBlockGrid::~ScreenDataBlockGrid() { Clear(); }

bool ScreenDataBlockGrid::Init(int64_t columns, int64_t rows, int64_t blockWidth, int64_t blockHeight) {
    Clear();
    m_columns = columns;
    m_rows = rows;
    m_blockWidth = blockWidth;
    m_blockHeight = blockHeight;
    if (columns <= 0 || rows <= 0) {
        m_columns = m_rows = 0;
        return false;
    }
    const int64_t count = columns * rows;
    if (columns >= kMaxBlocks || rows >= kMaxBlocks || count >= kMaxBlocks ||
        count * static_cast<int64_t>(sizeof(ScreenDataBlock*)) > kMaxBytes - 1)
        zvm::GCHeap::signalObjectTooLarge();
    if (m_blocks != nullptr) ReportAssertFailure(kSourceFile, kAssertArray);
    m_blocks = new (std::nothrow) ScreenDataBlock*[static_cast<size_t>(count)]();
    if (m_blocks == nullptr) {
        m_columns = m_rows = 0;
        return false;
    }
    return true;
}

ScreenDataBlock* ScreenDataBlockGrid::At(int64_t row, int64_t column) const {
    if (m_blocks == nullptr || row < 0 || column < 0 || row >= m_rows || column >= m_columns) return nullptr;
    return m_blocks[column + row * m_columns];
}

bool ScreenDataBlockGrid::Put(int64_t row, int64_t column, ScreenDataBlock* block) {
    if (m_blocks == nullptr || row < 0 || column < 0 || row >= m_rows || column >= m_columns) return false;
    ScreenDataBlock*& slot = m_blocks[column + row * m_columns];
    if (slot != block) delete slot;
    slot = block;
    return true;
}

void ScreenDataBlockGrid::Clear() {
    if (refCount() > 1) ReportAssertFailure(kSourceFile, kAssertShared);
    if (m_blocks != nullptr) {
        for (int64_t i = 0; i < m_columns * m_rows; ++i) delete m_blocks[i];
        delete[] m_blocks;
        m_blocks = nullptr;
    }
    m_columns = m_rows = 0;
}

void ScreenDataBlockGrid::Release() {
    if (m_refCount.fetch_sub(1, std::memory_order_acq_rel) <= 1) delete this;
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
    auto* made = new ScreenDataBlockGrid;
    if (!made->Init(columns, rows, blockWidth, blockHeight)) {
        made->Release();
        return false;
    }
    const int64_t stride = int64_t{width} * 3 + rowExtraBytes;
    for (int32_t i = 0; i < rows; ++i) {
        for (int32_t j = 0; j < columns; ++j) {
            auto* block = new ScreenDataBlock;
            block->Set(int64_t{i} * blockHeight * stride + int64_t{j} * blockWidth * 3,
                       j == columns - 1 && width % blockWidth != 0 ? width % blockWidth : blockWidth,
                       i == rows - 1 && height % blockHeight != 0 ? height % blockHeight : blockHeight, stride);
            made->Put(i, j, block);
        }
    }
    *grid = made;
    return true;
}
