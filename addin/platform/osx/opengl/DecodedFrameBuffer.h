#pragma once

#include <cstdint>

#include "core/SRECT.h"
#include "core/TMutex.h"

// The double-buffered output of a hardware decoder: the decoder writes BGRA pixels into the back
// buffer and presents it with up to four rectangles (where in the buffer, where relative to the
// drawing origin); the main thread draws the front buffer, uploading only the presented
// rectangles. Sizes are kept in 64 bits, so a wide frame cannot wrap the row product; frames
// above 2048 pixels are logged and still work. The swap and the rectangles are guarded by the
// buffer's mutex; the back buffer's pixels are written without it.
class DecodedFrameBuffer {
public:
    static constexpr int32_t kMaxSide = 2048;
    static constexpr int32_t kMaxRects = 4;

    DecodedFrameBuffer() = default;
    ~DecodedFrameBuffer();
    DecodedFrameBuffer(const DecodedFrameBuffer&) = delete;
    DecodedFrameBuffer& operator=(const DecodedFrameBuffer&) = delete;

    void SetSize(int32_t width, int32_t height);
    // The back buffer at the requested size (made again when smaller); bits at origin, or none
    // when no size is set or the memory cannot be had.
    bool LockBack(uint8_t** bits, int64_t* rowBytes, SPOINT origin);
    void UnlockBack() {}
    // The back buffer becomes the front, with count (at most 4 kept) rectangles.
    void Present(const SRECT* sourceRects, const SRECT* destinationRects, int32_t count);
    void Reset();
    void GetSize(int32_t* width, int32_t* height) const {
        *width = 0;
        *height = 0;
    }
    // Main thread, GL context current: draws the front buffer's rectangles at origin.
    void Draw(SPOINT origin);
    // The GL textures go (the context is lost); the next draw makes them again.
    void ReleaseGL();

    int32_t RequestedWidth() const { return m_width; }
    int32_t RequestedHeight() const { return m_height; }
    int32_t RectCount() const { return m_count; }
    int32_t FrontIndex() const { return m_front; }

private:
    struct Buffer {
        int32_t width = 0;
        int32_t height = 0;
        int64_t rowBytes = 0;
        uint8_t* memory = nullptr;
        uint32_t texture = 0;
        bool recreate = true;
        bool dirty = false;
    };

    Buffer m_buffers[2];
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_front = 0;
    int32_t m_count = 0;
    SRECT m_source[kMaxRects];
    SRECT m_destination[kMaxRects];
    TMutex m_mutex;
};
