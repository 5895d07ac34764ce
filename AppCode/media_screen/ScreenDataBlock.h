// The tiling of one 24-bit frame: tiles of 128 (or 64) x 64 pixels, each with its place in the
// frame and a pixel buffer of its own. Reference counted by hand, as the encoder path shares it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

class ScreenDataBlock {
 public:
  static constexpr int64_t kBytesPerPixel = 3;

  void Initialize(int64_t offset, int64_t width, int64_t height, int64_t stride);
  void AllocateBuffer();

  int64_t height = 0;
  int64_t width = 0;
  int64_t offset = 0;  // of the tile's first pixel in the 24-bit frame
  int64_t stride = 0;  // the frame's row length in bytes
  std::unique_ptr<uint8_t[]> buffer;
  size_t bufferSize = 0;
};

class ScreenDataBlockList {
 public:
  ScreenDataBlockList() = default;
  ~ScreenDataBlockList();
  ScreenDataBlockList(const ScreenDataBlockList&) = delete;
  ScreenDataBlockList& operator=(const ScreenDataBlockList&) = delete;

  bool Setup(int64_t columns, int64_t rows, int64_t tileWidth, int64_t tileHeight);
  ScreenDataBlock* GetBlock(int64_t row, int64_t column) const;
  void SetBlock(int64_t row, int64_t column, ScreenDataBlock* block);
  void DeleteBlocks();
  void AddRef() { ++referenceCount; }
  // Deletes the list when this was its last reference.
  static void Release(ScreenDataBlockList* list);

  ScreenDataBlock** tiles = nullptr;
  int64_t referenceCount = 1;
  int64_t columns = 0;
  int64_t rows = 0;
  int64_t tileWidth = 0;
  int64_t tileHeight = 0;
};
