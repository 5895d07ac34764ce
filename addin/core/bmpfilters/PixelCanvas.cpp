#include "core/bmpfilters/PixelCanvas.h"

#include <cstdlib>
#include <cstring>

std::unique_ptr<PixelCanvas> PixelCanvas::Create(int32_t width, int32_t height, int32_t format, bool bottomUp) {
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return nullptr;
    if (format != kFormatOpaque && format != kFormatPremultipliedAlpha) return nullptr;
    const int64_t rowBytes = int64_t{width} * 4;
    const int64_t bytes = rowBytes * height;
    if (bytes > kMaxBytes) return nullptr;
    auto* bits = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(bytes), 1));
    if (bits == nullptr) return nullptr;
    return std::unique_ptr<PixelCanvas>(
        new PixelCanvas(width, height, format, bits, static_cast<int32_t>(rowBytes), bottomUp));
}

PixelCanvas::PixelCanvas(int32_t width, int32_t height, int32_t format, uint8_t* storage, int32_t rowBytes,
                         bool bottomUp)
    : Canvas(nullptr, width, height, static_cast<uint32_t>(format), kFlagCpuPixels), m_storage(storage),
      m_bottomUp(bottomUp) {
    SetBits(bottomUp ? storage + int64_t{height - 1} * rowBytes : storage);
    SetRowBytes(bottomUp ? -rowBytes : rowBytes);
}

PixelCanvas::~PixelCanvas() { std::free(m_storage); }

uint8_t* PixelCanvas::BaseBits() const {
    const int32_t rowBytes = GetRowBytes();
    uint8_t* top = StoredBits();
    return rowBytes < 0 ? top + int64_t{CanvasHeight() - 1} * rowBytes : top;
}

int32_t PixelCanvas::RowBytes() const {
    const int32_t rowBytes = GetRowBytes();
    return rowBytes < 0 ? -rowBytes : rowBytes;
}

const uint8_t* PixelCanvas::PixelAddress(const SRECT& rect, int32_t* rowStride) {
    const int32_t w = CanvasWidth(), h = CanvasHeight();
    if (SRECT::IsEmpty(rect) || rect.xmin < 0 || rect.ymin < 0 || rect.xmin > w || rect.ymin >= h) return nullptr;
    const int64_t stride = RowBytes();
    const int64_t row = m_bottomUp ? (h - 1 - rect.ymin) : rect.ymin;
    if (rowStride != nullptr) *rowStride = static_cast<int32_t>(m_bottomUp ? -stride : stride);
    return BaseBits() + row * stride + int64_t{rect.xmin} * 4;
}

uint32_t PixelCanvas::Pixel(int32_t x, int32_t y) const {
    if (x < 0 || y < 0 || x >= CanvasWidth() || y >= CanvasHeight()) return 0;
    const int64_t row = m_bottomUp ? (CanvasHeight() - 1 - y) : y;
    uint32_t pixel;
    std::memcpy(&pixel, BaseBits() + row * RowBytes() + int64_t{x} * 4, 4);
    return pixel;
}

void PixelCanvas::SetPixel(int32_t x, int32_t y, uint32_t pixel) {
    if (x < 0 || y < 0 || x >= CanvasWidth() || y >= CanvasHeight()) return;
    const int64_t row = m_bottomUp ? (CanvasHeight() - 1 - y) : y;
    std::memcpy(BaseBits() + row * RowBytes() + int64_t{x} * 4, &pixel, 4);
}

SRECT PixelCanvas::Bounds() const {
    SRECT r;
    r.xmin = 0;
    r.xmax = CanvasWidth();
    r.ymin = 0;
    r.ymax = CanvasHeight();
    return r;
}
