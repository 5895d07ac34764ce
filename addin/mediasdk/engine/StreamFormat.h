#pragma once

#include <cstdint>

#include "mediasdk/engine/MediaSample.h"

// What a demuxer reports about its streams; a stream it has not seen yet has codec kCodecNone.
struct StreamFormat {
    int32_t audioCodec = kCodecNone;
    int32_t videoCodec = kCodecNone;
    int32_t width = 0;
    int32_t height = 0;
    int32_t sampleRate = 0;
    uint8_t channels = 0;
    uint8_t bytesPerSample = 0;  // of one PCM sample of one channel
    int32_t formatExtra = 0;     // compared and copied unchanged by the presenter
    // The MP4 demuxer's track records; no other producer sets them.
    CountedObject* audioTrack = nullptr;
    CountedObject* videoTrack = nullptr;
};

// getStreamFormat's answer while a demuxer has no stream description yet.
constexpr int32_t kNoStreamDescription = 17;
