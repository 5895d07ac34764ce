#include "bridge_media/MemoryBitmap.h"

#include <algorithm>
#include <cstring>

CMemoryBitmap::CMemoryBitmap(int width, int height, int bitsPerPixel) : bitsPerPixel_(bitsPerPixel) {
  if (width > 0 && height > 0) {
    size_ = CSize(width, height);
    allocate();
  }
}

std::unique_ptr<CMemoryBitmap> CMemoryBitmap::createMemoryBitmap(CSize size, int bitsPerPixel) {
  return std::make_unique<CMemoryBitmap>(static_cast<int>(size.cx), static_cast<int>(size.cy), bitsPerPixel);
}

size_t CMemoryBitmap::stride() const {
  if (bitsPerPixel_ <= 0 || size_.cx <= 0) return 0;
  return ((static_cast<size_t>(bitsPerPixel_) * static_cast<size_t>(size_.cx) + 31) >> 3) & ~size_t{3};
}

void CMemoryBitmap::allocate() {
  const size_t bytes = bufferSize();
  pixels_.reset(bytes != 0 ? new std::byte[bytes] : nullptr);
}

void CMemoryBitmap::resizeBitmap(int width, int height, int bitsPerPixel) {
  if (size_ == CSize(width, height) && (bitsPerPixel <= 0 || bitsPerPixel == bitsPerPixel_)) return;
  pixels_.reset();
  size_ = width > 0 && height > 0 ? CSize(width, height) : CSize();
  if (bitsPerPixel > 0) bitsPerPixel_ = bitsPerPixel;
  allocate();
}

void CMemoryBitmap::copyBitmap(const CMemoryBitmap* other) {
  if (other == nullptr) return;
  if (!(other->size_ == size_ && (other->bitsPerPixel_ <= 0 || other->bitsPerPixel_ == bitsPerPixel_))) {
    resizeBitmap(static_cast<int>(other->size_.cx), static_cast<int>(other->size_.cy), other->bitsPerPixel_);
  }
  const size_t bytes = std::min(bufferSize(), other->bufferSize());
  if (bytes != 0 && pixels_ && other->pixels_) std::memcpy(pixels_.get(), other->pixels_.get(), bytes);
}

void CMemoryBitmap::copyFromRawBuffer(const std::byte* source, bool) {
  if (source != nullptr && pixels_) std::memcpy(pixels_.get(), source, bufferSize());
}

void CMemoryBitmap::interchangeRedBlue() {
  const size_t pixelBytes = static_cast<size_t>(std::max(bitsPerPixel_, 0)) / 8;
  if (pixelBytes < 3 || !pixels_) return;
  for (long y = 0; y < size_.cy; ++y) {
    std::byte* row = pixels_.get() + static_cast<size_t>(y) * stride();
    for (long x = 0; x < size_.cx; ++x) std::swap(row[x * pixelBytes], row[x * pixelBytes + 2]);
  }
}

void CMemoryBitmap::prepareForCef() {
  if (bitsPerPixel_ != 32 || !pixels_) return;
  for (long y = 0; y < size_.cy; ++y) {
    std::byte* row = pixels_.get() + static_cast<size_t>(y) * stride();
    for (long x = 0; x < size_.cx; ++x) {
      std::swap(row[x * 4], row[x * 4 + 2]);
      row[x * 4 + 3] = std::byte{255};
    }
  }
}

void CMemoryBitmap::invertBitmapAlongYAxis() {
  const size_t pixelBytes = static_cast<size_t>(std::max(bitsPerPixel_, 0)) / 8;
  if (pixelBytes == 0 || !pixels_ || size_.cx < 2) return;
  for (long y = 0; y < size_.cy; ++y) {
    std::byte* row = pixels_.get() + static_cast<size_t>(y) * stride();
    for (long left = 0, right = size_.cx - 1; left < right; ++left, --right) {
      std::swap_ranges(row + left * pixelBytes, row + (left + 1) * pixelBytes, row + right * pixelBytes);
    }
  }
}
