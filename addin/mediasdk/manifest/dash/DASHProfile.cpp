#include "mediasdk/manifest/dash/DASHProfile.h"

#include <cstring>

#include "mediasdk/manifest/dash/DASHPeriod.h"

namespace mediasdk {

bool isTrickPlay(const DASHRepresentation& r) { return r.common.maxPlayoutRate > 1 || !r.common.codingDependency; }

int64_t DASHProfile::averageSegmentDuration() {
    if (representationCount == 0) return 0;
    const int64_t count = representations[0]->segmentCount();
    return count > 0 ? period->duration / count : 0;
}

void DASHProfile::fill() {
    uint64_t sum = 0;
    uint32_t used = 0;
    codecs[0] = 0;
    trickPlay = false;
    for (uint32_t i = 0; i < representationCount; ++i) {
        const DASHRepresentation& r = *representations[i];
        sum += r.bandwidth;
        if (r.common.width != 0 && r.common.height != 0) {
            width = uint32_t(r.common.width);
            height = uint32_t(r.common.height);
        }
        // Joined with ",", cut to what the field holds.
        const char* text = r.common.codecs.c_str();
        const uint32_t length = r.common.codecs.length();
        if (used != 0 && used + 1 < kCodecsTextSize) codecs[used++] = ',';
        const uint32_t room = kCodecsTextSize - 1 - used;
        const uint32_t take = length < room ? length : room;
        if (text != nullptr && take != 0) std::memcpy(codecs + used, text, take);
        used += take;
        codecs[used] = 0;
        trickPlay = trickPlay || isTrickPlay(r);
    }
    bandwidth = sum > UINT32_MAX ? UINT32_MAX : uint32_t(sum);
    audioOnly = representationCount == 1 && representations[0]->owner->mediaKinds == kDASHAudio;
    serial = nextProfileGeneration();
}

bool DASHProfile::sameMembers(const DASHProfile& other) const {
    if (representationCount != other.representationCount) return false;
    for (uint32_t i = 0; i < representationCount; ++i)
        if (representations[i] != other.representations[i]) return false;
    return true;
}

}  // namespace mediasdk
