#include "mediasdk/engine/captions/CaptionBitmap.h"

#include <algorithm>
#include <cstring>

namespace mediasdk {

namespace {

int32_t toPixels(int64_t fixed, int32_t dimension) { return int32_t((fixed * dimension + 0x8000) / 0x10000); }

bool visible(uint32_t pixel) { return (pixel >> 24) != 0; }

}  // namespace

CaptionBitmap::~CaptionBitmap() {
    kernel::MutexLocker hold(&m_lock);
    if (m_attachment != nullptr) m_attachment->release();
}

bool CaptionBitmap::setBitmap(const uint32_t* pixels, int32_t stride, int32_t width, int32_t height,
                              const CaptionBitmapInfo* info) {
    kernel::MutexLocker hold(&m_lock);
    m_pixels = pixels;
    m_stride = stride;
    m_width = m_srcWidth = width;
    m_height = m_srcHeight = height;
    m_offsetX = m_offsetY = 0;
    m_scaleX = m_scaleY = kOne;
    if (info != nullptr) {
        m_regionCount = std::min<uint32_t>(info->count, 4);
        std::memcpy(m_regionValues, info->values, sizeof m_regionValues);
        std::memcpy(m_regions, info->regions, sizeof m_regions);
        std::memcpy(m_bounds, info->bounds, sizeof m_bounds);
        const int32_t reordered[4] = {info->bounds[0], info->bounds[2], info->bounds[1], info->bounds[3]};
        std::memcpy(m_cropBounds, reordered, sizeof m_cropBounds);
    }
    return true;
}

void CaptionBitmap::setCropToText(bool crop) {
    kernel::MutexLocker hold(&m_lock);
    m_cropToText = crop;
}

void CaptionBitmap::setFrameGeometry(int32_t offsetX, int32_t offsetY, int32_t scaleX, int32_t scaleY) {
    kernel::MutexLocker hold(&m_lock);
    m_offsetX = offsetX, m_offsetY = offsetY, m_scaleX = scaleX, m_scaleY = scaleY;
}

void CaptionBitmap::setAttachment(CountedObject* attachment) {
    kernel::MutexLocker hold(&m_lock);
    if (m_attachment != nullptr) m_attachment->release();
    m_attachment = attachment;
}

int32_t CaptionBitmap::width() {
    kernel::MutexLocker hold(&m_lock);
    return m_width;
}
int32_t CaptionBitmap::height() {
    kernel::MutexLocker hold(&m_lock);
    return m_height;
}
int32_t CaptionBitmap::sourceWidth() {
    kernel::MutexLocker hold(&m_lock);
    return m_srcWidth;
}
int32_t CaptionBitmap::sourceHeight() {
    kernel::MutexLocker hold(&m_lock);
    return m_srcHeight;
}
uint32_t CaptionBitmap::regionCount() {
    kernel::MutexLocker hold(&m_lock);
    return m_regionCount;
}

void CaptionBitmap::setPlacement(const int32_t placement[4]) {
    kernel::MutexLocker hold(&m_lock);
    std::memcpy(m_placement, placement, sizeof m_placement);
}

void CaptionBitmap::setPlacementValues(int32_t a, int32_t b, int32_t c, int32_t d) {
    const int32_t values[4] = {a, b, c, d};
    setPlacement(values);
}

bool CaptionBitmap::drawInto(const OverlayDrawTarget& target) {
    kernel::MutexLocker hold(&m_lock);
    if (m_pixels == nullptr || m_srcWidth <= 0 || m_srcHeight <= 0) return false;
    int64_t x = m_offsetX, y = m_offsetY, w = m_scaleX, h = m_scaleY;
    int32_t sx = 0, sy = 0, sw = m_srcWidth, sh = m_srcHeight;
    if (m_cropToText) {
        // Bounds outside the bitmap are cut to it: the draw never reads past the pixels.
        const int32_t x0 = std::clamp(m_bounds[0], 0, m_srcWidth), x1 = std::clamp(m_bounds[1], x0, m_srcWidth);
        const int32_t y0 = std::clamp(m_bounds[2], 0, m_srcHeight), y1 = std::clamp(m_bounds[3], y0, m_srcHeight);
        w = int64_t(x1 - x0) * m_scaleX / m_srcWidth;
        h = int64_t(m_scaleY) * (y1 - y0) / m_srcHeight;
        x = std::max<int64_t>(int64_t(x0) * m_scaleX / m_srcWidth + m_offsetX - target.originX, kSafeStart);
        y = std::max<int64_t>(m_offsetY + int64_t(y0) * m_scaleY / m_srcHeight - target.originY, kSafeStart);
        if (x + w > kSafeEnd) x = std::max<int64_t>(kSafeEnd - w, kSafeStart);
        if (y + h > kSafeEnd) y = std::max<int64_t>(kSafeEnd - h, kSafeStart);
        if (x + w > kSafeEnd) {
            h = h * kFittedSize / w;
            w = kFittedSize;
            if (y + h > kSafeEnd) {
                w = w * kFittedSize / h;
                h = kFittedSize;
            }
        }
        sx = x0, sy = y0, sw = x1 - x0, sh = y1 - y0;
    }
    if (w <= 0 || h <= 0 || sw <= 0 || sh <= 0) return true;
    const int32_t dx = toPixels(x, target.width), dy = toPixels(y, target.height);
    const int32_t dw = toPixels(w, target.width), dh = toPixels(h, target.height);
    if (dw <= 0 || dh <= 0) return true;
    // Clip to the clip rectangle and always to the target itself.
    int32_t cx0 = 0, cy0 = 0, cx1 = target.width, cy1 = target.height;
    if (target.clip != nullptr) {
        cx0 = std::max(cx0, target.clip[0]), cy0 = std::max(cy0, target.clip[1]);
        cx1 = std::min<int64_t>(cx1, int64_t(target.clip[0]) + target.clip[2]);
        cy1 = std::min<int64_t>(cy1, int64_t(target.clip[1]) + target.clip[3]);
    }
    const int32_t left = std::max(dx, cx0), right = int32_t(std::min<int64_t>(int64_t(dx) + dw, cx1));
    const int32_t top = std::max(dy, cy0), bottom = int32_t(std::min<int64_t>(int64_t(dy) + dh, cy1));
    if (left >= right || top >= bottom) return true;
    const int64_t stepX = int64_t(sw) * 0x10000 / dw, stepY = int64_t(sh) * 0x10000 / dh;
    const bool copyAll = target.mode == OverlayDrawTarget::kCopyAll;
    for (int32_t row = top; row < bottom; ++row) {
        const int32_t srcRow = sy + int32_t(std::min<int64_t>((stepY * (row - dy)) >> 16, sh - 1));
        const uint32_t* src =
            reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(m_pixels) + int64_t(srcRow) * m_stride);
        auto* dst = reinterpret_cast<uint32_t*>(target.pixels + int64_t(row) * target.stride);
        if (stepX == 0x10000 && stepY == 0x10000 && copyAll) {
            std::memcpy(dst + left, src + sx + (left - dx), size_t(right - left) * 4);
            continue;
        }
        for (int32_t col = left; col < right; ++col) {
            const uint32_t pixel = src[sx + std::min<int64_t>((stepX * (col - dx)) >> 16, sw - 1)];
            if (copyAll || visible(pixel)) dst[col] = pixel;
        }
    }
    return true;
}

}  // namespace mediasdk
