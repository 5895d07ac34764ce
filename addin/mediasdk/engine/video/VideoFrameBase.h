#pragma once

#include <cstdint>

namespace mediasdk {

// The planes of one decoded picture as decoders and renderers exchange them.
struct FramePlanes {
    uint8_t* y = nullptr;
    uint8_t* u = nullptr;
    uint8_t* v = nullptr;
    uint8_t* alpha = nullptr;  // null without a fourth plane
    int32_t yStride = 0;
    int32_t uStride = 0;
    int32_t vStride = 0;
    int32_t alphaStride = 0;
    int32_t rows = 0;         // luma rows; chroma planes have (rows + 1) / 2
    int32_t colorMatrix = 0;  // 0 BT.601, 1 BT.709, 2 SMPTE 240M, 3 FCC; others as 0
    uint8_t fullRange = 0;
};

// Pixel layouts of decoded pictures.
enum FramePixelFormat : int32_t {
    kFramePlanar420 = 1,       // Y, U, V
    kFramePlanar420Alpha = 2,  // Y, U, V and a full-size alpha plane
    kFramePlanar420Decoder = 3,
    kFramePlanar420AlphaAlt = 4,
    kFrameFullHeightChroma = 9,
};

// The renderers' video frame: what decoders fill and renderers and the colour converter read.
class VideoFrameBase {
public:
    virtual ~VideoFrameBase() = default;
    virtual int32_t getWidth() const = 0;
    virtual int32_t getHeight() const = 0;
    virtual int32_t getDisplayWidth() const = 0;
    virtual int32_t getDisplayHeight() const = 0;
    virtual int32_t getFormat() const = 0;
    virtual bool isHardwareFrame() const = 0;
    virtual void setCrop(const int32_t rect[4]) = 0;
    virtual void setCropValues(int32_t x, int32_t y, int32_t width, int32_t height) = 0;
    virtual const int32_t* getCrop() const = 0;
    // The current planes without setting any up; y is null when there are none.
    virtual const FramePlanes* planes() const = 0;
    // Copies the given planes into the frame's own storage.
    virtual bool copyFrom(const FramePlanes* planes) = 0;
    // Refers to the caller's planes without copying.
    virtual bool wrap(const FramePlanes* planes) = 0;
};

// Makes frames for decoders (the presenter's frame pool).
class VideoFrameFactory {
public:
    virtual ~VideoFrameFactory() = default;
    virtual VideoFrameBase* createFrame(int32_t width, int32_t height, int32_t format, int32_t alignment,
                                        int32_t flag) = 0;
};

}  // namespace mediasdk
