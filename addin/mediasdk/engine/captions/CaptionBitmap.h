#pragma once

#include <cstdint>

#include "mediasdk/engine/CountedObject.h"
#include "mediasdk/engine/captions/OverlayImage.h"
#include "mediasdk/kernel/Sync.h"

namespace mediasdk {

// What the caption renderer says about a bitmap: its text regions and the text's bounds.
struct CaptionBitmapInfo {
    uint32_t count = 0;  // at most 4
    int32_t values[4] = {};
    int32_t regions[4][4] = {};
    int32_t bounds[4] = {};  // x0, x1, y0, y1 in source pixels
};

// The current caption image, drawn scaled and placed into video frames inside the safe area
// (5% to 95% of the frame). Positions and sizes are 16.16 fractions of the frame.
class CaptionBitmap : public OverlayImage {
public:
    static constexpr int32_t kSafeStart = 3276;    // 5%
    static constexpr int32_t kSafeEnd = 62260;     // 95%
    static constexpr int32_t kFittedSize = 58984;  // 90%
    static constexpr int32_t kOne = 0x10000;

    CaptionBitmap() = default;
    ~CaptionBitmap() override;

    // Holds the pixels (not owned) and resets the position and scale; true.
    bool setBitmap(const uint32_t* pixels, int32_t stride, int32_t width, int32_t height,
                   const CaptionBitmapInfo* info);
    void setCropToText(bool crop);
    void setFrameGeometry(int32_t offsetX, int32_t offsetY, int32_t scaleX, int32_t scaleY);
    void setAttachment(CountedObject* attachment);

    int32_t width() override;
    int32_t height() override;
    int32_t sourceWidth() override;
    int32_t sourceHeight() override;
    int32_t pixelFormat() override { return kPixelFormatBGRA; }
    void setPlacement(const int32_t placement[4]) override;
    void setPlacementValues(int32_t a, int32_t b, int32_t c, int32_t d) override;
    const int32_t* placement() override { return m_placement; }
    bool drawInto(const OverlayDrawTarget& target) override;

    uint32_t regionCount();

private:
    int32_t m_width = 0, m_height = 0;
    int32_t m_srcWidth = 0, m_srcHeight = 0;
    int32_t m_placement[4] = {};
    const uint32_t* m_pixels = nullptr;
    int32_t m_stride = 0;
    uint32_t m_regionCount = 0;
    int32_t m_regionValues[4] = {};
    int32_t m_regions[4][4] = {};
    int32_t m_bounds[4] = {};      // x0, x1, y0, y1
    int32_t m_cropBounds[4] = {};  // x0, y0, x1, y1
    bool m_cropToText = false;
    int32_t m_offsetX = 0, m_offsetY = 0;
    int32_t m_scaleX = kOne, m_scaleY = kOne;
    CountedObject* m_attachment = nullptr;
    kernel::Mutex m_lock;
};

}  // namespace mediasdk
