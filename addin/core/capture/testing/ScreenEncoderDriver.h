#pragma once
// The screen encoder fed pictures through a block grid, as the grab fills it: each block's copy
// bottom-up, its count raised when its pixels changed; then each frame attached and waited for.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "core/camera/CameraFrameBuffer.h"
#include "core/camera/CameraSettings.h"
#include "core/camera/VideoFrameInfo.h"

class ScreenDataBlockGrid;
class ScreenVideoCompressor;

class ScreenEncoderDriver {
public:
    ScreenEncoderDriver(int32_t width, int32_t height, int32_t blockWidth, int32_t blockHeight, int32_t bandwidth = 0);
    ~ScreenEncoderDriver();
    ScreenEncoderDriver(const ScreenEncoderDriver&) = delete;
    ScreenEncoderDriver& operator=(const ScreenEncoderDriver&) = delete;

    // Blue, green, red rows, top first.
    void Capture(const std::vector<uint8_t>& picture);
    // Attaches the captured frame, waits for the worker and takes its message: the payload, or
    // empty when it sent none. *error says what went wrong, when something did.
    std::vector<uint8_t> Encode(int32_t* percent = nullptr, std::string* error = nullptr);

    ScreenVideoCompressor* compressor() { return m_compressor; }
    CameraSettings& settings() { return m_settings; }

private:
    static void Compressed(void* self);

    int32_t m_width, m_height;
    CameraSettings m_settings;
    ScreenDataBlockGrid* m_grid;
    CameraFrameBuffer m_buffer;
    VideoFrameInfo m_info;
    ScreenVideoCompressor* m_compressor;
    int64_t m_frames = 0;
    std::mutex m_lock;
    std::condition_variable m_changed;
    int32_t m_done = 0;
};
