#include "mediasdk/streaming/PassTracks.h"

#include <utility>

#include "mediasdk/demux/ElementaryStreamDemuxer.h"
#include "mediasdk/engine/MediaEngine.h"
#include "mediasdk/net/ByteSource.h"
#include "mediasdk/streaming/SegmentLoader.h"

namespace mediasdk {

void PassTracks::swap(PassTracks* other) {
    trackDemuxers.swap(other->trackDemuxers);
    trackLoaders.swap(other->trackLoaders);
    inputs.swap(other->inputs);
    openedUrls.swap(other->openedUrls);
    rangeStarts.swap(other->rangeStarts);
    rangeEnds.swap(other->rangeEnds);
    downloadedUntil.swap(other->downloadedUntil);
    downloadStats.swap(other->downloadStats);
    std::swap(segmentDoneMask, other->segmentDoneMask);
    std::swap(trackHoldMask, other->trackHoldMask);
    std::swap(currentTrack, other->currentTrack);
    std::swap(lead, other->lead);
    std::swap(skip, other->skip);
    std::swap(trackContent, other->trackContent);
    std::swap(segmentTimeOffset, other->segmentTimeOffset);
}

void PassTracks::takeSources(PassTracks* out) {
    out->inputs.swap(inputs);
    out->trackLoaders.swap(trackLoaders);
    out->trackDemuxers.swap(trackDemuxers);
    inputs.clear();
    trackLoaders.clear();
    trackDemuxers.clear();
    forgetOpened();
}

void PassTracks::forgetOpened() {
    openedUrls.clear();
    rangeStarts.clear();
    rangeEnds.clear();
    downloadedUntil.clear();
    downloadStats.clear();
}

void PassTracks::destroySources(MediaEngine* engine) {
    for (uint32_t i = 0; i < inputs.count(); ++i)
        if (inputs[i] != nullptr) {
            inputs[i]->detach();
            inputs[i]->release();
        }
    for (uint32_t i = 0; i < trackLoaders.count(); ++i)
        if (trackLoaders[i] != nullptr) engine->destroyComponent(trackLoaders[i]);
    for (uint32_t i = 0; i < trackDemuxers.count(); ++i)
        if (trackDemuxers[i] != nullptr) engine->destroyComponent(trackDemuxers[i]);
    inputs.clear();
    trackLoaders.clear();
    trackDemuxers.clear();
}

}  // namespace mediasdk
