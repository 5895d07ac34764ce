#pragma once
// The capture settings of one device that script sets and the encoders read with every frame;
// every publishing stream keeps a record of the same layout.

#include <cstdint>

// Video codec ids (the ZLV video codec field).
enum VideoCodecId : uint8_t {
    kCodecSorenson = 2,
    kCodecScreen = 3,
    kCodecVp6 = 4,
    kCodecScreen2 = 6,
    kCodecH264 = 7,
};

struct CameraSettings {
    int32_t keyFrameInterval = 30;
    int32_t bandwidth = 0;  // bytes per second
    int32_t motionLevel = 0;
    int32_t motionTimeout = 0;  // ms
    int32_t quality = 60;
    bool loopback = false;
    uint8_t codec = kCodecVp6;
    uint8_t localCodec = 0;
    int32_t framesCopied = 0;
    int32_t streamPair[2] = {0, 21};
    int32_t zlibLevel = -1;
    int32_t iBlockLimit = 4;
    int32_t colorDepth = 24;
    bool usePrime = true;
    bool useShortDiffs = true;
    bool cursorVisible = true;
    int32_t performance = 80;
    int32_t autoKeyframeThreshold = 80;
    int32_t noiseSensitivity = 0;
    int32_t sharpness = 4;
    int32_t bestQuality = -1;
    int32_t worstQuality = -1;
    bool spatialResampling = true;
    bool qualityExplicit = false;  // a request for a key frame, cleared by the encoder
    int32_t leftClip = 0;
    int32_t topClip = 0;
    int32_t rightClip = 0;
    int32_t bottomClip = 0;
};
