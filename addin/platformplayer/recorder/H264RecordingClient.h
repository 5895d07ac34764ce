#pragma once

#include <cstdint>

// Where the H.264 encoder hands its output: the recorder's intermediate file.
class H264RecordingClient {
public:
    virtual ~H264RecordingClient() = default;
    // An AVC decoder configuration record.
    virtual bool WriteVideoConfig(const uint8_t* bytes, int32_t length) = 0;
    // One sample: its NAL units, each behind a 4-byte big-endian length.
    virtual bool WriteVideoSample(const uint8_t* bytes, int32_t length, bool isKeyFrame, int64_t timestamp) = 0;
};
