#pragma once

#include <cstdint>

// Settings of the capture encoders that the administrator files set for the whole process (not
// per core globals); the log writer's are its own (LogFileSettings.h), set from the same files.

struct EncoderSettings {
    bool ssUseVP6 = false;
    bool ssUseH264 = false;
    int32_t ssQuality = 0;
    int32_t ssPerformance = 0;
    int32_t ssFps = 0;
    bool ssDynamicFps = true;
    bool ssDisplayTimes = false;
    int32_t ssKeyFrameFrequency = 0;
    bool cameraUseVP6 = true;
    int32_t cameraQuality = 0;
    int32_t cameraPerformance = 0;
    int32_t cameraFps = 0;
    int32_t cameraKeyFrameFrequency = 0;
};

// Written while the first player starts, under the core globals' lock.
EncoderSettings& ProcessEncoderSettings();
