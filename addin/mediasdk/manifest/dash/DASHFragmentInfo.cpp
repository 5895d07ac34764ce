#include "mediasdk/manifest/dash/DASHPeriod.h"

namespace mediasdk {

const DASHStreamSlot* DASHFragmentInfo::slot(int32_t item) const {
    if (period == nullptr || item < 0 || item >= count) return nullptr;
    const int64_t index = int64_t(base) + item;
    if (index < 0 || index >= int64_t(DASHPeriod::kStreamCount)) return nullptr;
    return &period->slot(uint32_t(index));
}

kernel::UTF8String DASHFragmentInfo::url(int32_t item) const {
    const DASHStreamSlot* s = slot(item);
    return s != nullptr ? s->mediaURL : kernel::UTF8String();
}

kernel::UTF8String DASHFragmentInfo::initRange(int32_t item, int64_t* offset, int64_t* length) const {
    const DASHStreamSlot* s = slot(item);
    if (s == nullptr) return kernel::UTF8String();
    *offset = s->initStart;
    *length = s->initLength;
    return s->initURL;
}

int32_t DASHFragmentInfo::updateSubsegments(int32_t item, const DASHSubsegment* records, uint32_t recordCount) {
    if (slot(item) == nullptr) return kStatusGenericError;
    return period->updateSubsegments(uint32_t(base + item), records, recordCount);
}

int32_t DASHFragmentInfo::byteRange(int32_t item, int64_t* offset, int64_t* length) const {
    const DASHStreamSlot* s = slot(item);
    if (s == nullptr) return item;
    *offset = s->mediaStart;
    *length = s->mediaLength;
    return kStatusSuccess;
}

int32_t DASHFragmentInfo::demuxerType(int32_t item) const {
    const DASHStreamSlot* s = slot(item);
    if (s == nullptr || s->set == nullptr) return kDemuxerMP4;
    if (s->set->contentType.compareCString("text") == 0) return kDemuxerText;
    if (s->set->contentType.compareCString("video/mp4") == 0) return kDemuxerMP4Video;
    return kDemuxerMP4;
}

bool DASHFragmentInfo::skipped(int32_t item) const {
    const DASHStreamSlot* s = slot(item);
    return s != nullptr && s->exhausted;
}

bool DASHFragmentInfo::hasNoSegment(int32_t item) const {
    const DASHStreamSlot* s = slot(item);
    return s != nullptr && s->noSegment;
}

int64_t DASHFragmentInfo::segmentStartTime(int32_t item) const {
    const DASHStreamSlot* s = slot(item);
    return s != nullptr ? s->segmentStart : kNoTime;
}

bool DASHFragmentInfo::fromPreviousProfile() const {
    if (period == nullptr) return false;
    for (const uint32_t stream : {uint32_t(DASHPeriod::kVideoStream), uint32_t(DASHPeriod::kAudioStream)}) {
        const DASHAdaptationSet* set = period->selected(stream);
        if (set != nullptr && set->pendingRepresentation != set->currentRepresentation) return true;
    }
    return false;
}

}  // namespace mediasdk
