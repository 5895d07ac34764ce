#include "mediasdk/streaming/PassTracks.h"

#include <utility>

#include "mediasdk/demux/ElementaryStreamDemuxer.h"
#include "mediasdk/engine/MediaEngine.h"
#include "mediasdk/net/ByteSource.h"
#include "mediasdk/streaming/SegmentLoader.h"

namespace mediasdk {

void PassTracks::swap(PassTracks* other) {
    demuxers.swap(other->demuxers);
    loaders.swap(other->loaders);
    inputs.swap(other->inputs);
    openedUrls.swap(other->openedUrls);
    rangeStarts.swap(other->rangeStarts);
    rangeEnds.swap(other->rangeEnds);
    until.swap(other->until);
    stats.swap(other->stats);
    std::swap(doneMask, other->doneMask);
    std::swap(holdMask, other->holdMask);
    std::swap(track, other->track);
    std::swap(lead, other->lead);
    std::swap(skip, other->skip);
    std::swap(content, other->content);
    std::swap(timeOffset, other->timeOffset);
}

void PassTracks::takeSources(PassTracks* out) {
    out->inputs.swap(inputs);
    out->loaders.swap(loaders);
    out->demuxers.swap(demuxers);
    inputs.clear();
    loaders.clear();
    demuxers.clear();
    forgetOpened();
}

void PassTracks::forgetOpened() {
    openedUrls.clear();
    rangeStarts.clear();
    rangeEnds.clear();
    until.clear();
    stats.clear();
}

void PassTracks::destroySources(MediaEngine* engine) {
    for (uint32_t i = 0; i < inputs.count(); ++i)
        if (inputs[i] != nullptr) {
            inputs[i]->detach();
            inputs[i]->release();
        }
    for (uint32_t i = 0; i < loaders.count(); ++i)
        if (loaders[i] != nullptr) engine->destroyComponent(loaders[i]);
    for (uint32_t i = 0; i < demuxers.count(); ++i)
        if (demuxers[i] != nullptr) engine->destroyComponent(demuxers[i]);
    inputs.clear();
    loaders.clear();
    demuxers.clear();
}

}  // namespace mediasdk
