#pragma once

#include <cstdint>

namespace mediasdk {

// Where an overlay image draws itself: 32-bit pixels, an origin subtracted from its 16.16
// position, an optional clip {x, y, width, height} and the copy mode.
struct OverlayDrawTarget {
    static constexpr int32_t kCopyAll = 1;  // other modes write only pixels with nonzero alpha

    uint8_t* pixels = nullptr;
    int32_t stride = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t originX = 0;
    int32_t originY = 0;
    const int32_t* clip = nullptr;
    int32_t mode = kCopyAll;
};

constexpr int32_t kPixelFormatBGRA = 11;

// An image the video path draws on top of its frames.
class OverlayImage {
public:
    virtual ~OverlayImage() = default;
    virtual int32_t width() = 0;
    virtual int32_t height() = 0;
    virtual int32_t sourceWidth() = 0;
    virtual int32_t sourceHeight() = 0;
    virtual int32_t pixelFormat() = 0;
    virtual void setPlacement(const int32_t placement[4]) = 0;
    virtual void setPlacementValues(int32_t a, int32_t b, int32_t c, int32_t d) = 0;
    virtual const int32_t* placement() = 0;
    // False when there is nothing to draw.
    virtual bool drawInto(const OverlayDrawTarget& target) = 0;
};

}  // namespace mediasdk
