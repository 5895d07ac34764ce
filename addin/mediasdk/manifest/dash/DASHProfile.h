#pragma once

#include <cstdint>

#include "mediasdk/manifest/StreamProfile.h"
#include "mediasdk/manifest/TrackLists.h"

namespace mediasdk {

class DASHPeriod;
class DASHRepresentation;

// One playable combination of a video, an audio and a caption representation.
class DASHProfile : public StreamProfile {
public:
    static constexpr uint32_t kMaxMembers = 3;

    explicit DASHProfile(const DASHPeriod* owner) : period(owner) {}
    bool isLoaded() override { return true; }
    // The period's duration over the first representation's segment count; 0 without segments.
    int64_t averageSegmentDuration() override;
    const char* description() const override { return codecs; }
    // Bandwidth, size, codecs and kind from the members, and a new serial.
    void fill();
    bool sameMembers(const DASHProfile& other) const;

    // bandwidth, width, height, audioOnly and scale are the base's.
    char codecs[kCodecsTextSize] = {};
    static_assert(kCodecsTextSize == kDescriptionBytes);
    bool trickPlay = false;
    uint32_t serial = 0;
    DASHRepresentation* representations[kMaxMembers] = {};
    uint32_t representationCount = 0;
    const DASHPeriod* period;
};

// A representation made for trick play: faster than real time, or not decodable on its own.
bool isTrickPlay(const DASHRepresentation& r);

}  // namespace mediasdk
