#pragma once
// A stream's or camera's pictures as the rasterizer reads them: a video object's bitmap of format
// 6 has no pixels of its own, and its bitmap fill reads them here, converted from the decoder's
// planes, a row at a time into a scratch row of the painting thread. The video pipeline, above
// the rasterizer, fills it in.
//
// Paint threads call concurrently while a frame is painted, each with its own thread index; the
// picture does not change until the paint ends (decoding runs on the player thread between paints).

#include <cstdint>

class SBitmap;

class VideoSource {
public:
    // The thread index of an owner's rasterizer; child rasterizers have 0 to kPaintThreads - 1.
    static constexpr int32_t kOwnerThread = -1;
    static constexpr int32_t kPaintThreads = 15;
    // What a pixel outside the picture reads as.
    static constexpr uint32_t kOutsidePixel = 0xFF000000u;
    // A scratch row holding no pixels.
    static constexpr int32_t kNoRow = -1;

    VideoSource() = default;
    virtual ~VideoSource() = default;
    VideoSource(const VideoSource&) = delete;
    VideoSource& operator=(const VideoSource&) = delete;

    // The current picture's pixel at (x, y) (bytes blue, green, red, alpha; premultiplied), opaque
    // black outside it; false without a decoded picture.
    virtual bool ReadPixel(int32_t x, int32_t y, uint32_t* out) = 0;
    // count pixels of row v >> 16 from column u >> 16 (16.16), opaque black where the request
    // leaves the picture; false without a decoded picture.
    virtual bool ReadRow(int32_t u, int32_t v, int32_t count, uint32_t* out) = 0;
    // The thread's scratch row of at least `bytes`, its content dropped (and the row forgotten)
    // when it had to grow; null for a thread index out of range.
    virtual uint8_t* GetScratchRow(int32_t bytes, int32_t threadIndex) = 0;
    // False when the thread's scratch row already holds `count` pixels or more of the row `key`
    // names; otherwise remembers key and count and answers true: the row must be read.
    virtual bool CheckRow(int32_t key, int32_t count, int32_t threadIndex) = 0;
    // Every pixel read has alpha 255 (the picture has no alpha plane): a fill of it hides what lies
    // below.
    virtual bool IsOpaque() const { return false; }

    // The stream's or camera's frame bitmaps, the current one and the one after it (not owned).
    SBitmap* currentFrame = nullptr;
    SBitmap* secondFrame = nullptr;
};
