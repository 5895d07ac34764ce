#pragma once

#include <cstdint>

#include "mediasdk/engine/captions/OverlayImage.h"
#include "mediasdk/engine/captions/RegionList.h"

namespace mediasdk {

// Rectangles of an overlay to show: a count and up to four rectangles.
struct OverlayRegions {
    uint32_t count = 0;
    CaptionRect rects[4];
};

// The base of the renderers' overlay layers: the overlay source, the rectangles shown and the
// double-buffer index. Renderers supply the texture operations.
class OverlayLayer {
public:
    static constexpr uint32_t kMaxRects = 4;

    explicit OverlayLayer(int32_t doubleBuffered) : m_doubleBuffered(doubleBuffered) {}
    virtual ~OverlayLayer();

    virtual void setViewSize(int32_t width, int32_t height);
    virtual bool setSize(int32_t width, int64_t extra);
    // Maps the texture's rectangle: its pixels and stride.
    virtual bool lock(const CaptionRect& rect, uint8_t** pixels, int32_t* stride) = 0;
    virtual void unlock() = 0;
    virtual bool setRegions(const CaptionRect* sourceRects, const CaptionRect* targetRects, uint32_t count);
    virtual bool clear();
    virtual void drawFrame() = 0;
    virtual void drawRegion(const CaptionRect& rect) = 0;
    virtual void present() = 0;

    int32_t inactiveBuffer() const { return m_doubleBuffered ? 1 - m_activeBuffer : 0; }
    void setSource(OverlayImage* source) { m_source = source; }
    // Redraws the source's regions into the texture and shows them.
    bool update(const OverlayRegions& regions);

    int32_t activeBuffer() const { return m_activeBuffer; }
    uint64_t rectCount() const { return m_rectCount; }
    const CaptionRect& sourceRect(uint32_t i) const { return m_sourceRects[i]; }
    OverlayImage* source() const { return m_source; }

protected:
    CaptionRect m_sourceRects[kMaxRects];
    CaptionRect m_targetRects[kMaxRects];
    uint64_t m_rectCount = 0;
    int32_t m_activeBuffer = 0;
    int32_t m_sizeWidth = 0;
    int64_t m_sizeExtra = 0;
    OverlayImage* m_source = nullptr;
    int32_t m_doubleBuffered;
    int32_t m_viewWidth = 0;
    int32_t m_viewHeight = 0;
};

}  // namespace mediasdk
