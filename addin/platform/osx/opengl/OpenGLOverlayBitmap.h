#pragma once
// A double-buffered surface of 32-bit premultiplied BGRA pixels: a producer fills the back buffer
// while the GL drawing pass shows the front one, whose published rectangles it uploads into a
// rectangle texture and composites over a frame of hardware-decoded video. The hardware video
// decoder carries one as a base part. SetSize and LockBits are the producer's and touch only the
// requested size and the back buffer; PublishBits, FreeBits and the drawing take the lock.

#include <cstdint>

#include "core/SRECT.h"
#include "core/TMutex.h"

class OpenGLOverlayBitmap {
public:
    static constexpr int32_t kMaxSide = 2048;
    static constexpr uint64_t kMaxRects = 4;

    struct PixelBuffer {
        uint32_t textureName = 0;
        // The texture must be created anew, the published rectangles uploaded, at the next draw.
        bool sizeChanged = false;
        bool contentChanged = false;
        // The size the buffer was last prepared for.
        int32_t width = 0;
        int32_t height = 0;
        int64_t rowBytes = 0;
        uint8_t* pixels = nullptr;
    };

    OpenGLOverlayBitmap();
    virtual ~OpenGLOverlayBitmap();
    OpenGLOverlayBitmap(const OpenGLOverlayBitmap&) = delete;
    OpenGLOverlayBitmap& operator=(const OpenGLOverlayBitmap&) = delete;

    // The size the producer asks for; a side above 2048 is traced and kept all the same. A
    // negative side is refused.
    virtual bool SetSize(int32_t width, int32_t height);
    // The back buffer prepared for the requested size (new storage only when that exceeds the
    // prepared size in either side) and the address of the rectangle's top-left pixel with the
    // row bytes; false for a rectangle that is inverted or leaves the buffer, or storage that
    // cannot be had.
    virtual bool LockBits(const SRECT& rect, uint8_t** bits, int64_t* rowBytes);
    virtual void SpareHook() {}
    // The back buffer becomes the front one with its content changed; at most 4 rectangle pairs
    // are kept.
    virtual void PublishBits(const SRECT* sourceRects, const SRECT* destRects, uint64_t count);
    // Both stores freed, their flags set and sizes cleared; texture names and the requested size stay.
    virtual void FreeBits();
    virtual int32_t SpareQuery() { return 0; }
    virtual int32_t SpareQueryPair(uint64_t* first, uint64_t* second);

    const PixelBuffer& Buffer(int index) const { return m_buffers[index & 1]; }
    uint64_t FrontIndex() const { return m_frontIndex; }
    uint64_t RectCount() const { return m_rectCount; }
    const SRECT& SourceRect(uint64_t i) const { return m_sourceRects[i]; }
    const SRECT& DestRect(uint64_t i) const { return m_destRects[i]; }
    int32_t RequestedWidth() const { return m_requestedWidth; }
    int32_t RequestedHeight() const { return m_requestedHeight; }
    TMutex* Lock() { return &m_lock; }

protected:
    // Deletes the GL textures that exist (the caller's GL context is current); none here without a
    // texture.
    void DeleteTextures();

private:
    PixelBuffer m_buffers[2];
    SRECT m_sourceRects[kMaxRects];
    SRECT m_destRects[kMaxRects];
    uint64_t m_rectCount = 0;
    uint64_t m_frontIndex = 0;
    int32_t m_requestedWidth = 0;
    int32_t m_requestedHeight = 0;
    TMutex m_lock;
};
