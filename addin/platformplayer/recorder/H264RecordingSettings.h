#pragma once

#include <cstdint>

// The recorder's H.264 settings, ten int32 fields in this order.
struct H264RecordingSettings {
    int32_t width = -1;
    int32_t height = -1;
    int32_t keyFrameInterval = 80;
    int32_t bandwidth = 125000;  // bytes per second; 0 selects quality mode
    int32_t quality = 90;        // 0-100, used when bandwidth is 0
    int32_t reserved = 0;
    int32_t frameRate = 20;
    int32_t bytesPerPixel = 4;
    int32_t profile = 0;  // 0 baseline, 1 main
    int32_t level = 41;   // level_idc
};

// The rate control the settings ask for.
struct H264RateControl {
    static constexpr int32_t kMaxBitRate = 20971520;
    static constexpr int32_t kDefaultBitRate = 4915200;

    bool qualityMode = false;
    int32_t bitRate = 0;  // bits per second; bitRate is also the maximum and the buffer size
    int32_t quantiser = 0;

    static H264RateControl From(const H264RecordingSettings& settings);
};
