#include "core/raster/MemoryCanvas.h"

#include <algorithm>
#include <cstring>

#include "core/SRECT.h"

int64_t MemoryCanvas::StrideFor(int64_t width, int64_t height) {
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return -1;
    int64_t stride = width * 4;
    if (stride * height > kMaxBytes) return -1;
    return stride;
}

bool MemoryCanvas::Allocate(int32_t width, int32_t height) {
    int64_t stride = StrideFor(width, height);
    if (stride < 0) return false;
    size_t bytes = static_cast<size_t>(stride * height);
    m_owned.reset(new (std::nothrow) uint8_t[bytes]());
    if (!m_owned) return false;
    m_bits = m_owned.get();
    m_width = width, m_height = height, m_rowBytes = static_cast<int32_t>(stride);
    return true;
}

bool MemoryCanvas::Wrap(uint8_t* bits, int32_t width, int32_t height, int32_t rowBytes) {
    int64_t stride = StrideFor(width, height);
    if (stride < 0 || bits == nullptr || rowBytes < stride || int64_t{rowBytes} * height > kMaxBytes) return false;
    m_owned.reset();
    m_bits = bits;
    m_width = width, m_height = height, m_rowBytes = rowBytes;
    return true;
}

uint32_t MemoryCanvas::Pixel(int32_t x, int32_t y) const {
    uint32_t p = 0;
    std::memcpy(&p, m_bits + int64_t{y} * m_rowBytes + int64_t{x} * 4, 4);
    return p;
}

void MemoryCanvas::FillRect(const SRECT& rect, uint32_t pixel) {
    if (m_bits == nullptr || SRECT::IsEmpty(rect)) return;
    const int32_t x0 = std::max(0, rect.xmin), x1 = std::min(m_width, rect.xmax);
    const int32_t y0 = std::max(0, rect.ymin), y1 = std::min(m_height, rect.ymax);
    for (int32_t y = y0; y < y1; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(m_bits + int64_t{y} * m_rowBytes);
        for (int32_t x = x0; x < x1; ++x) row[x] = pixel;
    }
}

void MemoryCanvas::Fill(uint32_t pixel) {
    for (int32_t y = 0; y < m_height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(m_bits + int64_t{y} * m_rowBytes);
        for (int32_t x = 0; x < m_width; ++x) row[x] = pixel;
    }
}
