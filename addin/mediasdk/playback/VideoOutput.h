#pragma once

#include <cstdint>

class MediaComponent;
class VideoFrameBase;

// What a video output calls on the presenter (its output-control interface).
class PresenterOutputControl {
public:
    virtual ~PresenterOutputControl() = default;
    virtual void releaseDecoderUnlessKept() = 0;
    virtual void releaseDecoder() = 0;
    virtual void reacquireDecoder() = 0;
    virtual void releaseDecoderIfRefused() = 0;
    virtual void reacquireDecoderWith(void* state) = 0;
    virtual void reserved() {}
    virtual int32_t msUntilNextFrame() = 0;
};

// The component that displays the presenter's decoded frames.
class VideoOutput {
public:
    virtual ~VideoOutput() = default;
    // Null detaches.
    virtual void setPresenter(PresenterOutputControl* presenter) = 0;
    // A decoder that renders by itself, or null.
    virtual MediaComponent* createDecoder(int32_t videoCodec) = 0;
    // An empty frame with time -1 blanks the view.
    virtual void showFrame(VideoFrameBase* frame, void* aux, int64_t time) = 0;
    // Commits the shown frame.
    virtual void present() = 0;
    // True when the output paces the display itself.
    virtual bool ownsFrames() = 0;
    // A frame of the output's own, or null.
    virtual VideoFrameBase* makeFrame(int32_t width, int32_t height, int32_t format, int32_t layout) = 0;
    // An output frame the presenter's pool no longer needs.
    virtual void takeBackFrame(VideoFrameBase* frame) = 0;
};
