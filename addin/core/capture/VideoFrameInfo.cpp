#include "core/capture/VideoFrameInfo.h"

void VideoFrameInfo::Init(int32_t frameWidth, int32_t frameHeight, const CameraEncodingSettings* encodingSettings,
                          float rate) {
    settings = encodingSettings;
    width = frameWidth;
    height = frameHeight;
    frameRate = rate;
    frame = nullptr;
    pixelFormat = 0;
}

void VideoFrameInfo::SetPixels(const CaptureFrameBuffer* captured, int32_t format, int32_t frameWidth,
                               int32_t frameHeight) {
    frame = captured;
    pixelFormat = format;
    width = frameWidth;
    height = frameHeight;
}

void VideoFrameInfo::Reset(int32_t frameWidth, int32_t frameHeight, float rate) {
    width = frameWidth;
    height = frameHeight;
    frameRate = rate;
    frame = nullptr;
}

CameraFrameInfo VideoFrameInfo::CompressorFrame() const {
    CameraFrameInfo out;
    const CameraEncodingSettings defaults;
    const CameraEncodingSettings& s = settings != nullptr ? *settings : defaults;
    out.keyFrameInterval = s.keyFrameInterval;
    out.bandwidth = s.bandwidth;
    out.quality = s.quality;
    out.frameRate = frameRate;
    out.width = width;
    out.height = height;
    out.pixelFormat = pixelFormat;
    out.pixels = frame != nullptr ? frame->pixels : nullptr;
    return out;
}
