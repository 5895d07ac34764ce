// Stream samples for the adapters' tests: a sample owning a copy of its payload, offered to a
// decoder the way the stream offers it (a refused sample stays the offerer's, and goes here).
#pragma once

#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/video/AVDecoder.h"
#include "core/video/MediaSample.h"

inline MediaSample* NewSample(const std::vector<uint8_t>& payload, int32_t time, int32_t type = kSampleVideo) {
    auto* sample = new MediaSample(type, nullptr);
    sample->timestamp = time;
    sample->length = static_cast<uint32_t>(payload.size());
    sample->payload = static_cast<uint8_t*>(std::malloc(payload.size() + 1));
    if (!payload.empty()) std::memcpy(sample->payload, payload.data(), payload.size());
    sample->ownsPayload = 1;
    return sample;
}

inline bool Offer(AVDecoder& decoder, const std::vector<uint8_t>& payload, int32_t time, int32_t type = kSampleVideo) {
    MediaSample* sample = NewSample(payload, time, type);
    if (decoder.QueueSample(sample, true)) return true;
    sample->Release();
    return false;
}
