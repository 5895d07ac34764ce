#pragma once

#include <cstdint>

namespace mediasdk {

// A bit-rate variant of a stream as the manifests hand it out, with the fields the bitrate
// switcher reads and the marks it sets.
class StreamProfile {
public:
    struct FrameRateStatistics {
        float expected = 0;
        float measured = 0;
        float weight = 0;
        uint8_t valid = 0;
    };

    virtual ~StreamProfile() = default;
    virtual bool isLoaded() { return true; }
    // Nanoseconds; 0 when unknown.
    virtual int64_t averageSegmentDuration() { return 0; }
    // The profile's description block (its codecs text, NUL-padded), kDescriptionBytes long; null
    // when the profile has none.
    static constexpr int32_t kDescriptionBytes = 128;
    virtual const char* description() const { return nullptr; }

    int32_t bandwidth = 0;  // bits per second
    int32_t width = 0;
    int32_t height = 0;
    uint8_t audioOnly = 0;
    uint8_t iframe = 0;
    float scale = 1.0f;
    uint8_t failedNormal = 0;
    uint8_t failedTrick = 0;
    uint8_t disabled = 0;
    int32_t generation = 0;
    FrameRateStatistics frameRate;
};

// The profiles of the stream the streaming source plays, as the switcher sees them.
class StreamSet {
public:
    virtual ~StreamSet() = default;
    // Counts of the lists; *list points at the set's own array of profile pointers.
    virtual int32_t profileList(int32_t index, StreamProfile*** list, float rate) = 0;
    virtual int32_t trickProfileList(int32_t index, StreamProfile*** list) = 0;
    virtual int32_t segmentDurationMs() = 0;
    // An engine result code; 10 counts as no error.
    virtual int32_t selectProfile(int32_t* index, bool restart, int32_t period) = 0;
    virtual int32_t selectTrickProfile(int32_t* index, bool restart, int32_t period) = 0;
    virtual int64_t segmentIntervalNs() = 0;
};

}  // namespace mediasdk
