#pragma once
// What a camera hands its video encoders with each frame: the camera's settings (pointed at, so
// that a change reaches the next frame, and an encoder may clear a key-frame request in them),
// the frame's size and rate, the ring slot's buffer and its pixel format.

#include <cstdint>

#include "core/camera/CameraFrameBuffer.h"
#include "core/camera/CameraSettings.h"

struct VideoFrameInfo {
    // 3: 24-bit rows; 4: 32-bit blue, green, red, alpha.
    static constexpr int32_t kPixelFormat24 = 3;
    static constexpr int32_t kPixelFormat32 = 4;

    CameraSettings* settings = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    float fps = 0;
    const CameraFrameBuffer* frameBuffer = nullptr;
    int32_t pixelFormat = 0;

    // The start of capture: settings, size and rate; no frame yet.
    void Init(int32_t frameWidth, int32_t frameHeight, CameraSettings* cameraSettings, float rate);
    // One frame; the settings and the rate stay.
    void SetPixels(const CameraFrameBuffer* buffer, int32_t format, int32_t frameWidth, int32_t frameHeight);
    // New output settings: size and rate, and the frame forgotten; settings and format stay.
    void Reset(int32_t frameWidth, int32_t frameHeight, float rate);
};
