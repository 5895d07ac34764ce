#include "mediasdk/streaming/SampleBatch.h"

#include <algorithm>

#include "mediasdk/engine/samples/MediaSample.h"

namespace mediasdk {

namespace {

void releaseAll(kernel::Array<MediaSample*>& list) {
    for (uint32_t i = 0; i < list.count(); ++i) list[i]->release();
    list.clear();
}

}  // namespace

SampleBatch::~SampleBatch() { clear(); }

void SampleBatch::widen(const MediaSample* sample) {
    if (sample->mediaType == kMediaAudio) {
        audioFirst = std::min(audioFirst, sample->time);
        audioLast = std::max(audioLast, sample->time);
    } else if (sample->mediaType == kMediaVideo) {
        videoFirst = std::min(videoFirst, sample->time);
        videoLast = std::max(videoLast, sample->time);
    }
}

bool SampleBatch::insert(MediaSample* sample, bool atFront) {
    kernel::Array<MediaSample*>& list = sample->mediaType == kMediaAudio   ? audio
                                        : sample->mediaType == kMediaVideo ? video
                                                                           : other;
    if (!list.insertAt(atFront ? 0 : list.count(), sample)) {
        // Nothing is kept that the batch cannot hold; the reference still has to go.
        sample->release();
        return false;
    }
    widen(sample);
    return true;
}

bool SampleBatch::append(MediaSample* sample) { return insert(sample, false); }

bool SampleBatch::prepend(MediaSample* sample) { return insert(sample, true); }

bool SampleBatch::insertOtherByTime(MediaSample* sample) {
    uint32_t at = other.count();
    while (at > 0 && other[at - 1]->time > sample->time) --at;
    if (!other.insertAt(at, sample)) {
        sample->release();
        return false;
    }
    widen(sample);
    return true;
}

void SampleBatch::prependAll(SampleBatch* source) {
    if (source == nullptr || source == this) return;
    for (kernel::Array<MediaSample*>* list : {&source->audio, &source->video, &source->other}) {
        for (uint32_t i = list->count(); i-- > 0;) (void)prepend((*list)[i]);
        list->clear();
    }
    source->clear();
}

void SampleBatch::clear() {
    releaseAll(audio);
    releaseAll(video);
    releaseAll(other);
    audioFirst = videoFirst = INT64_MAX;
    audioLast = videoLast = 0;
    audioCursor = videoCursor = otherCursor = 0;
}

}  // namespace mediasdk
