// A pixel buffer: rows padded to a multiple of four bytes, the top row first.
#pragma once

#include "app_base/Geometry.h"

#include <cstddef>
#include <memory>
#include <utility>

class CMemoryBitmap {
 public:
  CMemoryBitmap(int width, int height, int bitsPerPixel);
  static std::unique_ptr<CMemoryBitmap> createMemoryBitmap(CSize size, int bitsPerPixel);

  void resizeBitmap(int width, int height, int bitsPerPixel);
  void copyBitmap(const CMemoryBitmap* other);
  void copyFromRawBuffer(const std::byte* source, bool flag);
  std::pair<std::byte*, size_t> rawBuffer() const { return {pixels_.get(), bufferSize()}; }
  size_t stride() const;
  int bitsPerPixel() const { return bitsPerPixel_; }
  CSize size() const { return size_; }
  void interchangeRedBlue();
  // Blue-green-red-alpha becomes opaque red-green-blue-alpha for the page.
  void prepareForCef();
  // Mirrors every row left to right.
  void invertBitmapAlongYAxis();

 private:
  size_t bufferSize() const { return stride() * static_cast<size_t>(size_.cy); }
  void allocate();
  int bitsPerPixel_;
  std::unique_ptr<std::byte[]> pixels_;
  CSize size_;
};
