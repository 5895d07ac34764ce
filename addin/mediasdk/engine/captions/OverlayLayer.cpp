#include "mediasdk/engine/captions/OverlayLayer.h"

#include <algorithm>

namespace mediasdk {

OverlayLayer::~OverlayLayer() {
    m_rectCount = 0;
    m_activeBuffer = 0;
    m_source = nullptr;
}

void OverlayLayer::setViewSize(int32_t width, int32_t height) {
    m_viewWidth = width;
    m_viewHeight = height;
}

bool OverlayLayer::setSize(int32_t width, int64_t extra) {
    m_sizeWidth = width;
    m_sizeExtra = extra;
    return true;
}

bool OverlayLayer::setRegions(const CaptionRect* sourceRects, const CaptionRect* targetRects, uint32_t count) {
    m_activeBuffer = m_doubleBuffered && !m_activeBuffer ? 1 : 0;
    const uint32_t n = std::min(count, kMaxRects);  // the lists hold four
    m_rectCount = n;
    for (uint32_t i = 0; i < n; ++i) {
        m_sourceRects[i] = sourceRects[i];
        m_targetRects[i] = targetRects[i];
    }
    return true;
}

bool OverlayLayer::clear() {
    m_rectCount = 0;
    m_activeBuffer = 0;
    m_source = nullptr;
    return true;
}

bool OverlayLayer::update(const OverlayRegions& regions) {
    if (m_source == nullptr) return clear();
    const int32_t width = m_source->width();
    const int32_t height = m_source->height();
    setSize(width, height);
    uint8_t* pixels = nullptr;
    int32_t stride = 0;
    if (lock(CaptionRect{0, width, 0, height}, &pixels, &stride)) {
        const uint32_t n = std::min(regions.count, kMaxRects);
        for (uint32_t i = 0; i < n; ++i) {
            const CaptionRect& r = regions.rects[i];
            const int32_t clip[4] = {r.left, r.top, r.right - r.left, r.bottom - r.top};
            OverlayDrawTarget target;
            target.pixels = pixels;
            target.stride = stride;
            target.width = width;
            target.height = height;
            target.clip = clip;
            m_source->drawInto(target);
        }
        unlock();
    }
    return setRegions(regions.rects, regions.rects, regions.count);
}

}  // namespace mediasdk
