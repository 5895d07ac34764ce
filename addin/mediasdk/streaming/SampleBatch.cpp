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

int SampleBatch::mendLoneTimes(int64_t limit) {
    // Before the follower by the step to the time after it; by a token step where those go back
    // (pictures in decoding order).
    constexpr int64_t kTokenStep = 1'000'000;
    const auto far = [limit](int64_t x, int64_t y) { return x - y > limit || y - x > limit; };
    int mended = 0;
    for (kernel::Array<MediaSample*>* list : {&audio, &video}) {
        // Samples of one time (a frame and what travels with it) go as one.
        const auto groupEnd = [list](uint32_t from) {
            uint32_t to = from + 1;
            while (to < list->count() && (*list)[to]->time == (*list)[from]->time) ++to;
            return to;
        };
        int64_t before = -1;
        for (uint32_t i = 0; i < list->count();) {
            const uint32_t j = groupEnd(i);
            if (j >= list->count()) break;
            const uint32_t k = groupEnd(j);
            if (k >= list->count()) break;
            const int64_t time = (*list)[i]->time;
            const int64_t next = (*list)[j]->time;
            const int64_t after = (*list)[k]->time;
            if (time >= 0 && next >= 0 && after >= 0 && (before < 0 || far(time, before)) && far(time, next) &&
                !far(next, after)) {
                const int64_t mendedTime = next - (after > next ? after - next : kTokenStep);
                for (uint32_t m = i; m < j; ++m) (*list)[m]->time = mendedTime;
                ++mended;
            }
            before = (*list)[i]->time;
            i = j;
        }
    }
    if (mended == 0) return 0;
    audioFirst = videoFirst = INT64_MAX;
    audioLast = videoLast = 0;
    for (const kernel::Array<MediaSample*>* list : {&audio, &video})
        for (uint32_t i = 0; i < list->count(); ++i) widen((*list)[i]);
    return mended;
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
