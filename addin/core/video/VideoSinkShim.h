#pragma once
// The video sink of a media stream that decodes by itself (a script AVStream): whether a
// StageVideo plane shows the stream, and the plane's rectangle the picture goes to. The plane sets
// and unhooks it and the stream's play reads it, on the main thread; the presenter's pictures go
// through the stream's view surface, which the plane is drawn from.

#include <cstdint>
#include <mutex>

// A rectangle of the stage in whole pixels.
struct VideoSinkRect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    bool operator==(const VideoSinkRect&) const = default;
};

class VideoSinkShim {
public:
    // A plane shows the stream; its picture goes to `target`.
    void SetTargetRect(const VideoSinkRect& target);
    // The plane's layout pass: where the picture goes (window pixels) and which part of it.
    void SetTargetRects(const VideoSinkRect& target, const VideoSinkRect& source);
    // The part of the picture shown; empty until a layout pass set it.
    VideoSinkRect SourceRect() const;
    // The plane let the stream go: no plane and an empty rectangle.
    void Unhook();
    bool HasStageVideo() const;
    // The rectangle of the plane; empty without one.
    VideoSinkRect TargetRect() const;

private:
    mutable std::mutex m_lock;
    bool m_hasStageVideo = false;
    VideoSinkRect m_target;
    VideoSinkRect m_source;
};
