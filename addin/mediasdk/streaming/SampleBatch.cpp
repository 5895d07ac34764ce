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

void SampleBatch::retimeOthers(int64_t from, int64_t to) {
    for (uint32_t i = 0; i < other.count(); ++i)
        if (other[i]->time == from) other[i]->time = to;
    // Back in time order, the order of equal times kept.
    for (uint32_t i = 1; i < other.count(); ++i)
        for (uint32_t j = i; j > 0 && other[j - 1]->time > other[j]->time; --j) std::swap(other[j - 1], other[j]);
}

int SampleBatch::mendLoneTimes(int64_t limit) {
    // Before the follower by the step to the time after it; by a token step where those go back
    // (pictures in decoding order).
    constexpr int64_t kTokenStep = 1'000'000;
    // One packet's worth: a PES holds one picture, or a few dozen sound frames at most.
    constexpr uint32_t kLongestRun = 32;
    const auto far = [limit](int64_t x, int64_t y) { return x - y > limit || y - x > limit; };
    int mended = 0;
    for (kernel::Array<MediaSample*>* list : {&audio, &video}) {
        // Samples of one time (a frame and what travels with it) go as one.
        const auto groupEnd = [list](uint32_t from) {
            uint32_t to = from + 1;
            while (to < list->count() && (*list)[to]->time == (*list)[from]->time) ++to;
            return to;
        };
        const auto timeAt = [list](uint32_t i) { return (*list)[i]->time; };
        int64_t before = -1;
        for (uint32_t i = 0; i < list->count();) {
            // A run of times that agree with each other (the frames of one packet, whose time
            // was garbled), out of line with what comes before and after it.
            uint32_t runEnd = groupEnd(i), lastGroup = i, groups = 1;
            while (runEnd < list->count() && groups < kLongestRun && !far(timeAt(lastGroup), timeAt(runEnd))) {
                lastGroup = runEnd;
                runEnd = groupEnd(runEnd);
                ++groups;
            }
            if (runEnd >= list->count()) break;
            const uint32_t k = groupEnd(runEnd);
            if (k >= list->count()) break;
            const int64_t first = timeAt(i), last = timeAt(lastGroup);
            const int64_t next = timeAt(runEnd), after = timeAt(k);
            // Several frames out of line are garbled only beside a much longer run in line after
            // them; else they are a jump that the rest follows.
            uint32_t inLine = 1;
            for (uint32_t m = runEnd, n = k; groups > 1 && inLine < 4 * groups && n < list->count();
                 m = n, n = groupEnd(n), ++inLine)
                if (far(timeAt(m), timeAt(n))) break;
            if (first >= 0 && next >= 0 && after >= 0 && (before < 0 || far(first, before)) && far(last, next) &&
                !far(next, after) && (groups == 1 || inLine >= 4 * groups)) {
                const int64_t delta = next - (after > next ? after - next : kTokenStep) - last;
                for (uint32_t m = i; m < runEnd;) {
                    const uint32_t end = groupEnd(m);
                    const int64_t from = timeAt(m);
                    for (uint32_t n = m; n < end; ++n) (*list)[n]->time = from + delta;
                    // What came in the picture's packet (its SEI) goes with it.
                    if (list == &video) retimeOthers(from, from + delta);
                    m = end;
                }
                ++mended;
                before = timeAt(lastGroup);
                i = runEnd;
                continue;
            }
            before = timeAt(i);
            i = groupEnd(i);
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
