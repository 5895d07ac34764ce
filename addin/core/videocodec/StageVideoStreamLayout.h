#pragma once
// The per-frame layout of a StageVideo whose stream renders by itself: the part of the picture
// the plane shows (zoom and pan of the video's size) and where it shows it (the viewport in window
// pixels, clipped), pushed to the stream's video sink when either moved.

#include <cstdint>

// A rectangle in pixels.
struct PlaneRect {
    int32_t left = 0;
    int32_t right = 0;
    int32_t top = 0;
    int32_t bottom = 0;

    int32_t width() const { return right - left; }
    int32_t height() const { return bottom - top; }
    bool operator==(const PlaneRect&) const = default;
};

// The video sink of a stream that renders by itself.
class StageVideoStreamSink {
public:
    virtual ~StageVideoStreamSink() = default;
    // The stream's video size in pixels.
    virtual void VideoSize(int32_t* width, int32_t* height) = 0;
    // 1: the sink scales the picture itself to the destination.
    virtual int32_t Mode() = 0;
    // Where the picture goes and which part of it.
    virtual void SetTargetRects(const PlaneRect& destination, const PlaneRect& source) = 0;
    // The destination last pushed, kept by the stream.
    PlaneRect destination;
};

class StageVideoStreamLayout {
public:
    static constexpr int32_t kSinkScales = 1;

    // One layout pass: the viewport in window pixels, the clip (none: the whole viewport), zoom
    // (1..16) and pan (-1..1) as script set them, and the stream's sink (none: only the source
    // is kept).
    void Update(const PlaneRect& viewPortPixels, const PlaneRect* clip, const double zoom[2], const double pan[2],
                StageVideoStreamSink* sink);
    const PlaneRect& lastSource() const { return m_lastSource; }

private:
    PlaneRect m_lastSource;
};
