#pragma once

#include <cstdint>

class OpenGLContext;

// One plane of a video frame: its texture, its staging memory (a mapped pixel buffer, or memory
// of its own with rows aligned to 32 bytes) and its texture size.
struct FramePlane {
    uint32_t texture = 0;
    uint32_t pixelBuffer = 0;
    uint32_t rowBytes = 0;
    uint8_t* memory = nullptr;
    uint8_t* data = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bytesPerPixel = 0;
    uint32_t internalFormat = 0;
    uint32_t pixelFormat = 0;
    bool dirty = false;
};

// A decoded picture on its way to the screen: one to three GL textures in the layout the video
// plane's conversion program reads (BGRA; luma with interleaved chroma; luma, Cb and Cr). A
// decoder locks the frame, writes rows and unlocks it; the screen update binds the planes, which
// uploads those written since. With pixel-buffer objects the staging memory is mapped driver
// memory and the writer holds the context lock, the GPU lock and the current context from lock to
// unlock. Sizes are computed in 64 bits; a frame wider than the texture limit is refused.
class OpenGLVideoFrame {
public:
    static constexpr int32_t kFormatBGRA = 1;
    static constexpr int32_t kFormatPacked422 = 2;
    static constexpr int32_t kFormatLumaChroma = 3;
    static constexpr int32_t kFormatThreePlanes = 4;
    static constexpr int32_t kMaxPlanes = 3;

    OpenGLVideoFrame(OpenGLContext* context, int32_t width, int32_t height, int32_t format);
    virtual ~OpenGLVideoFrame();
    OpenGLVideoFrame(const OpenGLVideoFrame&) = delete;
    OpenGLVideoFrame& operator=(const OpenGLVideoFrame&) = delete;

    // The texture size of plane 0: exact for RGB; else the width rounded up to 32 and one more
    // row, then powers of two on a 2D target without non-power-of-two textures.
    static void PlaneZeroSize(int32_t width, int32_t height, bool rgb, bool rectangle, bool npot, uint32_t* outWidth,
                              uint32_t* outHeight);

    bool Create();
    void Destroy();
    bool LockFrame();
    bool LockPlanes(void* source);
    void UnlockPlanes();
    // planes: Y, U, V, A (A only for a BGRA frame, whose rows are converted to BGRA; 0 strideA:
    // no alpha). Rows past the frame's height are dropped.
    bool WriteFrame(const uint8_t* const planes[4], int32_t firstRow, int32_t rowCount, int32_t strideY,
                    int32_t strideUV, int32_t strideA);
    // RGB rows: 3-byte pixels get alpha 0xFF (no byte past a row is read), 4-byte ones are copied.
    bool CopyRows(const uint8_t* source, int32_t sourceStride, bool threeBytesPerPixel);
    // Binds the plane on the unit, uploading it first when written since; the texture of plane 0,
    // or 0 on a GL error (the plane stays to be uploaded).
    uint32_t BindPlane(int32_t unit, int32_t planeIndex);
    virtual uint32_t GetTextureTarget();

    int32_t Width() const { return m_width; }
    int32_t Height() const { return m_height; }
    int32_t Format() const { return m_format; }
    int32_t PlaneCount() const { return m_planeCount; }
    const FramePlane& Plane(int32_t index) const { return m_planes[index]; }
    bool IsEmpty() const { return m_empty; }
    bool UsesPixelBuffers() const { return m_pboSupported; }
    void GetTexScale(float* sx, float* sy) const {
        *sx = m_texScaleX;
        *sy = m_texScaleY;
    }

private:
    bool CreatePlanes();
    void ConvertRows(const uint8_t* const planes[4], int32_t firstRow, int32_t rowCount, int32_t strideY,
                     int32_t strideUV, int32_t strideA);
    bool MapPlanes(bool allPlanes);
    void WriteLumaRow(uint8_t* destination, const uint8_t* source) const;

    OpenGLContext* m_context;
    int32_t m_width;
    int32_t m_height;
    int32_t m_format;
    void* m_source = nullptr;
    bool m_empty = true;
    FramePlane m_planes[kMaxPlanes];
    int32_t m_planeCount = 0;
    uint32_t m_target;
    bool m_rgbFrame = false;
    float m_texScaleX = 1.0f;
    float m_texScaleY = 1.0f;
    bool m_pboSupported = false;
    bool m_locked = false;
};

// A frame whose RGB pictures use the 2D target whatever the context's target (the planar layouts
// keep the context's), for users that sample it as a plain 2D texture.
class OpenGLVideoFrame2D final : public OpenGLVideoFrame {
public:
    using OpenGLVideoFrame::OpenGLVideoFrame;
    uint32_t GetTextureTarget() override;
};
