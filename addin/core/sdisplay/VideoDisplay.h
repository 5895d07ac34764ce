#pragma once

#include <cstdint>

class SBitmap;

// The overlay a video decoder shows its frames in, outside the rendered content.
class VideoOverlay {
public:
    virtual ~VideoOverlay() = default;
    // Where the overlay shows (pixels: x, y, width, height) and which part of the video.
    virtual void SetRectangles(const int32_t destination[4], const int32_t source[4]) = 0;
    virtual bool IsShowing() const = 0;
};

// A stream or camera attached to a video object: its current and its second frame.
struct VideoSource {
    SBitmap* currentFrame = nullptr;
    SBitmap* secondFrame = nullptr;
};

// What the render update reads of a video object: its frame, the decoder's overlay and the
// last rectangle given to it, the video's size, the decoder kind and mode. Filled by the video
// pipeline; here until that pipeline keeps its own record.
struct VideoDisplay {
    static constexpr int32_t kOverlayDecoderA = 1;
    static constexpr int32_t kOverlayDecoderB = 4;
    static constexpr int32_t kModeWithoutOverlay = 2048;

    SBitmap* frame = nullptr;
    VideoOverlay* overlay = nullptr;
    VideoSource* source = nullptr;
    int32_t lastOverlayRect[4] = {0, 0, 0, 0};
    int32_t videoWidth = 0;
    int32_t videoHeight = 0;
    int32_t decoderKind = 0;
    int32_t mode = 0;
    bool frameReady = false;
    bool cameraFrame = false;  // the frame comes from a camera: no hole is punched
};
