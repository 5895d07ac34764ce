#pragma once

#include <cstdint>

#include "mediasdk/engine/video/VideoFrameBase.h"

namespace mediasdk {

class MediaEngine;
class ColourConverter;

// What drawTo draws into: 32-bit pixels and the source rectangle as 16.16 fractions of the
// display size (65,536 = the whole width or height).
struct DrawTarget {
    uint32_t* pixels = nullptr;
    int32_t stride = 0;  // bytes per row
    int32_t width = 0;   // pixels per row; lowered to stride / 4 when larger
    int32_t rows = 0;
    int32_t outputFormat = 0;
    int32_t srcX = 0;
    int32_t srcY = 0;
    int32_t srcWidth = 0;
    int32_t srcHeight = 0;
};

// One decoded picture in planar 4:2:0 form, lent by the frame pool to the decoder that fills it
// and to the renderer that draws it. Used by one thread at a time; takes no lock.
class VideoFrame : public VideoFrameBase {
public:
    VideoFrame(MediaEngine* engine, int32_t width, int32_t height, int32_t format, int32_t alignment);
    ~VideoFrame() override;
    VideoFrame(const VideoFrame&) = delete;
    VideoFrame& operator=(const VideoFrame&) = delete;

    int32_t getWidth() const override { return m_width; }
    int32_t getHeight() const override { return m_height; }
    int32_t getDisplayWidth() const override { return m_displayWidth; }
    int32_t getDisplayHeight() const override { return m_displayHeight; }
    int32_t getFormat() const override { return m_format; }
    // No platform buffer stands behind this frame.
    void* nativeBuffer() const { return nullptr; }
    bool isHardwareFrame() const override { return true; }
    void setCrop(const int32_t rect[4]) override;
    void setCropValues(int32_t x, int32_t y, int32_t width, int32_t height) override;
    const int32_t* getCrop() const override { return m_cropRect; }
    const FramePlanes* planes() const override { return &m_planes; }

    // Sets up own planes when there are none; counts the lock.
    FramePlanes* lockPlanes();
    void unlockPlanes() { --m_lockCount; }
    bool copyFrom(const FramePlanes* planes) override;
    bool wrap(const FramePlanes* planes) override;
    // Shrinks in place to an even size no larger than the current one: halvings, then bilinear.
    bool scaleDown(int32_t width, int32_t height);
    bool drawTo(DrawTarget* target);
    // The frame family's query that this frame answers with 0.
    int32_t query0() const { return 0; }
    bool getColorMode(int32_t* matrix, uint8_t* fullRange) const;
    bool setColorMode(int32_t matrix, uint8_t fullRange);
    bool setDisplaySize(int32_t width, int32_t height);

    // Own storage for the planes; widths of 0 take their defaults.
    void allocate(int32_t format, int32_t width, int32_t height, int32_t alignment, int32_t alphaWidth = 0,
                  int32_t yWidth = 0, int32_t chromaWidth = 0);

    int32_t lockCount() const { return m_lockCount; }
    int32_t alignment() const { return m_alignment; }
    bool ownsPixels() const { return m_ownsPixels != 0; }
    const ColourConverter* converter() const { return m_converter; }

private:
    void freeStorage();
    bool ensureConverter();

    int32_t m_displayWidth;
    int32_t m_displayHeight;
    int32_t m_width;
    int32_t m_height;
    int32_t m_format;
    int32_t m_cropRect[4] = {0, 0, 0, 0};
    int32_t m_lockCount = 0;
    int32_t m_alignment;
    FramePlanes m_planes;
    ColourConverter* m_converter = nullptr;
    uint8_t m_ownsPixels = 0;
    uint8_t* m_pixelStorage = nullptr;
    uint32_t* m_lineBuffer = nullptr;
    int32_t m_lineBufferSize = 0;
    MediaEngine* m_engine;
};

}  // namespace mediasdk
