#include "mediasdk/manifest/hls/HLSProfile.h"

#include <algorithm>
#include <cstring>

#include "mediasdk/manifest/AttributeTable.h"

namespace mediasdk {

HLSProfile::HLSProfile(bool isRemovable) : id(nextProfileGeneration()), removable(isRemovable) {}

HLSProfile::~HLSProfile() { clear(); }

void HLSProfile::clear() {
    for (uint32_t i = 0; i < segments.count(); ++i) delete segments[i];
    segments.clear();
    for (uint32_t i = 0; i < initSections.count(); ++i) delete initSections[i];
    initSections.clear();
    for (uint32_t i = 0; i < cues.count(); ++i) cues[i].attributes->release();
    cues.clear();
    subscribedTags.clear();
    loaded = false;
    firstSequence = -1;
    anchorTime = kNoTime;
    resourceStart = 0;
    totalDuration = 0;
}

void HLSProfile::setCodecs(const kernel::UTF8String& text) {
    const size_t n = size_t(text.length()) < kCodecsTextSize - 1 ? size_t(text.length()) : kCodecsTextSize - 1;
    std::memcpy(codecs, text.c_str(), n);
    codecs[n] = 0;
}

void HLSProfile::layOutFrom(int64_t start) {
    for (uint32_t i = 0; i < segments.count(); ++i) {
        segments[i]->start = start;
        start = segments[i]->end();
    }
}

int64_t HLSProfile::endTime(int64_t none) const {
    const HLSSegment* last = lastSegment();
    return last != nullptr ? last->end() : none;
}

HLSSegment* HLSProfile::currentSegment() const {
    const int64_t k = position - firstSequence;
    return k >= 0 && k < int64_t(segments.count()) ? segments[uint32_t(k)] : nullptr;
}

int64_t HLSProfile::findSegmentByOffset(int64_t sequence, int64_t offset) const {
    const int64_t count = segments.count();
    if (count == 0) return firstSequence;
    int64_t d = std::clamp<int64_t>(sequence - firstSequence, 0, count - 1);
    int64_t r = offset < 0 ? -offset : offset;
    if (r < segments[uint32_t(d)]->duration / 4) return sequence;
    const int64_t direction = offset > 0 ? 1 : -1;
    for (;;) {
        const int64_t i = d + direction;
        if (i < 0) return firstSequence;
        const int64_t j = i + direction;
        if (i > count - 1 || j < 0 || j > count - 1) return firstSequence + std::min(i, count - 1);
        r -= segments[uint32_t(i)]->duration;
        if (segments[uint32_t(j)]->duration / 4 < r)
            d = i;
        else
            return firstSequence + std::min(i, count - 1);
    }
}

}  // namespace mediasdk
