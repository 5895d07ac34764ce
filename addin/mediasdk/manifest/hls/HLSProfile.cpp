#include "mediasdk/manifest/hls/HLSProfile.h"

#include <cstring>

#include "mediasdk/manifest/AttributeTable.h"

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

int64_t HLSProfile::endTime(int64_t none) const {
    const HLSSegment* last = lastSegment();
    return last != nullptr ? last->end() : none;
}
