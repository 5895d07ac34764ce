#pragma once

#include <cstdint>

#include "mediasdk/kernel/Array.h"

namespace mediasdk {

class MediaSample;

// The samples of one download cycle, per media type, with the time span of the audio and of the
// video list. The batch holds one reference on every sample in it.
class SampleBatch {
public:
    SampleBatch() = default;
    ~SampleBatch();
    SampleBatch(const SampleBatch&) = delete;
    SampleBatch& operator=(const SampleBatch&) = delete;

    // Takes over the caller's reference. False (sample released) when the list is full.
    bool append(MediaSample* sample);
    bool prepend(MediaSample* sample);
    // Into the other list before its first sample with a later time (caption samples come from
    // files of their own and join the media's order). False (sample released) when full.
    bool insertOtherByTime(MediaSample* sample);
    // Moves every sample of other, in order, to the front of this batch; other ends empty.
    void prependAll(SampleBatch* other);
    // A lone sound or picture time more than limit away from its neighbours, whose follower
    // agrees with the sample after it (a time garbled in the stream), is moved to just before its
    // follower, and so is a short run of times that agree with each other (the frames of one
    // packet) beside a much longer run after it; what came with a picture (its SEI) moves with
    // it. Kept, they would stretch the batch's span and stand as a jump. Returns how many.
    int mendLoneTimes(int64_t limit);
    void clear();

    kernel::Array<MediaSample*> audio;
    kernel::Array<MediaSample*> video;
    kernel::Array<MediaSample*> other;
    int64_t audioFirst = INT64_MAX;
    int64_t audioLast = 0;
    int64_t videoFirst = INT64_MAX;
    int64_t videoLast = 0;
    uint32_t audioCursor = 0;
    uint32_t videoCursor = 0;
    uint32_t otherCursor = 0;

private:
    bool insert(MediaSample* sample, bool atFront);
    void widen(const MediaSample* sample);
    // Samples of the other list at time from move to time to, the list kept in time order.
    void retimeOthers(int64_t from, int64_t to);
};

}  // namespace mediasdk
