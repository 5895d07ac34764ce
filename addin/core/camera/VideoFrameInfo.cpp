#include "core/camera/VideoFrameInfo.h"

void VideoFrameInfo::Init(int32_t frameWidth, int32_t frameHeight, CameraSettings* cameraSettings, float rate) {
    settings = cameraSettings;
    width = frameWidth;
    height = frameHeight;
    fps = rate;
    frameBuffer = nullptr;
    pixelFormat = 0;
}

void VideoFrameInfo::SetPixels(const CameraFrameBuffer* buffer, int32_t format, int32_t frameWidth,
                               int32_t frameHeight) {
    frameBuffer = buffer;
    pixelFormat = format;
    width = frameWidth;
    height = frameHeight;
}

void VideoFrameInfo::Reset(int32_t frameWidth, int32_t frameHeight, float rate) {
    width = frameWidth;
    height = frameHeight;
    fps = rate;
    frameBuffer = nullptr;
}
