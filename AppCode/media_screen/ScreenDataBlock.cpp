#include "media_screen/ScreenDataBlock.h"

void ScreenDataBlock::Initialize(int64_t offsetInFrame, int64_t tileWidth, int64_t tileHeight, int64_t frameStride) {
  offset = offsetInFrame;
  width = tileWidth;
  height = tileHeight;
  stride = frameStride;
  AllocateBuffer();
}

void ScreenDataBlock::AllocateBuffer() {
  bufferSize = width > 0 && height > 0 ? static_cast<size_t>(width * height * kBytesPerPixel) : 0;
  buffer.reset(bufferSize ? new uint8_t[bufferSize]() : nullptr);
}

ScreenDataBlockList::~ScreenDataBlockList() { DeleteBlocks(); }

bool ScreenDataBlockList::Setup(int64_t columnCount, int64_t rowCount, int64_t width, int64_t height) {
  DeleteBlocks();
  columns = columnCount;
  rows = rowCount;
  tileWidth = width;
  tileHeight = height;
  if (columns <= 0 || rows <= 0) {
    columns = rows = 0;
    return false;
  }
  tiles = new ScreenDataBlock*[static_cast<size_t>(columns * rows)]();
  return true;
}

ScreenDataBlock* ScreenDataBlockList::GetBlock(int64_t row, int64_t column) const {
  if (!tiles || row < 0 || column < 0 || row >= rows || column >= columns) return nullptr;
  return tiles[row * columns + column];
}

void ScreenDataBlockList::SetBlock(int64_t row, int64_t column, ScreenDataBlock* block) {
  if (!tiles || row < 0 || column < 0 || row >= rows || column >= columns) return;
  delete tiles[row * columns + column];
  tiles[row * columns + column] = block;
}

void ScreenDataBlockList::DeleteBlocks() {
  if (tiles) {
    for (int64_t i = 0; i < columns * rows; ++i) delete tiles[i];
    delete[] tiles;
  }
  tiles = nullptr;
  columns = rows = 0;
}

void ScreenDataBlockList::Release(ScreenDataBlockList* list) {
  if (!list) return;
  if (list->referenceCount-- <= 1) delete list;
}
