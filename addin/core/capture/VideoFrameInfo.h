#pragma once
// What a camera hands its video encoder with each captured frame: the camera's encoding settings
// (pointed at, so that a change reaches the next frame), the frame's size and rate, and the
// captured frame's buffer. The camera fills one at the start of capture and for every frame.

#include <cstdint>

#include "core/SorensonCodec/SorensonCodec.h"

// The camera's encoding settings.
struct CameraEncodingSettings {
    int32_t keyFrameInterval = 15;
    int32_t bandwidth = 0;  // bytes per second, 0: as many as the quality needs
    int32_t quality = 0;    // 0..100, 0: hold the bandwidth instead
};

// A captured frame's buffer: the address of its pixels first.
struct CaptureFrameBuffer {
    const uint8_t* pixels = nullptr;
};

struct VideoFrameInfo {
    // 4: 32-bit blue, green, red, alpha pixels; any other value 24-bit blue, green, red.
    static constexpr int32_t kPixelFormat32 = 4;

    const CameraEncodingSettings* settings = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    float frameRate = 0;
    const CaptureFrameBuffer* frame = nullptr;
    int32_t pixelFormat = 0;

    // The start of capture: settings, size and rate; no frame yet.
    void Init(int32_t frameWidth, int32_t frameHeight, const CameraEncodingSettings* encodingSettings, float rate);
    // One captured frame; the settings and the rate stay.
    void SetPixels(const CaptureFrameBuffer* captured, int32_t format, int32_t frameWidth, int32_t frameHeight);
    // New output settings: size and rate, and the frame forgotten; the settings and the pixel
    // format stay.
    void Reset(int32_t frameWidth, int32_t frameHeight, float rate);
    // The Sorenson compressor's view of the frame (settings at their defaults when none are set).
    CameraFrameInfo CompressorFrame() const;
};
