// The MP4 demuxer's sample table and media information, read from the movie box's tables.
#include <algorithm>
#include <cstring>

#include "mediasdk/demux/MP4Demuxer.h"
#include "mediasdk/demux/isobox/MediaTime.h"

namespace mediasdk {

namespace {

constexpr int32_t kNoHeader = MP4Demuxer::kNoSegmentIndex;

// Appends one record per sample of the track; durations only when timing says so.
void appendTrackSamples(const isobox::MP4Track& t, int32_t index, bool timing, std::vector<SampleRun>* runs) {
    uint32_t sample = 0;
    int64_t ticks = 0;
    for (uint32_t e = 0; e < t.timeToSampleCount && e < t.timeToSample.size(); ++e) {
        const isobox::TimeToSample& entry = t.timeToSample[e];
        for (uint32_t k = 0; k < entry.sampleCount; ++k, ++sample) {
            int64_t size = 0;
            if (t.sampleSizeCount == 1 && !t.sampleSizes.empty())
                size = t.sampleSizes[0];
            else if (sample < t.sampleSizeCount && sample < t.sampleSizes.size())
                size = t.sampleSizes[sample];
            else
                return;  // the size table ends first: the rest is not in the file
            SampleRun run;
            run.track = index;
            run.size = size;
            run.start = isobox::ticksToNs(double(ticks), t.timescale);
            ticks += entry.delta;
            run.duration = timing ? isobox::ticksToNs(double(ticks), t.timescale) - run.start : 0;
            runs->push_back(run);
        }
    }
}

}  // namespace

int32_t MP4Demuxer::getSampleTable(std::vector<SampleRun>* runs) {
    kernel::MutexLocker hold(&m_lock);
    runs->clear();
    const int32_t state = m_state;
    if (m_parser == nullptr || state < kRunning || state > kEnded) return kNoHeader;
    const isobox::MP4BoxParser& p = *m_parser;
    if (p.fragmented) return kDemuxOk;
    const int32_t timing = p.videoTrack >= 0 ? p.videoTrack : p.audioTrack;
    for (int32_t index : {p.videoTrack, p.audioTrack}) {
        if (index < 0 || index >= p.trackCount) continue;
        appendTrackSamples(p.tracks[size_t(index)], index, index == timing, runs);
    }
    return kDemuxOk;
}

int64_t MP4Demuxer::presentationLength() {
    kernel::MutexLocker hold(&m_lock);
    const int32_t state = m_state;
    if (m_parser == nullptr || state < kRunning || state > kEnded) return 0;
    const isobox::MP4BoxParser& p = *m_parser;
    if (p.fragmented) return 0;
    int64_t length = 0;
    for (int32_t index : {p.videoTrack, p.audioTrack}) {
        if (index < 0 || index >= p.trackCount) continue;
        const isobox::MP4Track& t = p.tracks[size_t(index)];
        int64_t ticks = 0;
        for (uint32_t e = 0; e < t.timeToSampleCount && e < t.timeToSample.size(); ++e)
            ticks += int64_t(t.timeToSample[e].sampleCount) * t.timeToSample[e].delta;
        int64_t end = isobox::ticksToNs(double(ticks), t.timescale);
        if (t.hasEdit) {
            // The media before the edit's start is not shown; its empty edits come before it.
            const int64_t delay = isobox::ticksToNs(double(t.editDelay), p.movieTimescale);
            end = end - isobox::ticksToNs(double(t.editMediaTime), t.timescale) + delay;
            if (t.editDuration > 0)
                end = std::min(end, delay + isobox::ticksToNs(double(t.editDuration), p.movieTimescale));
        }
        length = std::max(length, end);
    }
    return length;
}

int32_t MP4Demuxer::getMediaInformation(DemuxMediaInfo* out) {
    kernel::MutexLocker hold(&m_lock);
    *out = DemuxMediaInfo();
    const int32_t state = m_state;
    if (m_parser == nullptr || state < kRunning || state > kEnded) return kDemuxNoStreamFormat;
    const isobox::MP4BoxParser& p = *m_parser;
    std::string* slot = &out->firstCodec;
    if (p.videoTrack >= 0 && p.videoTrack < p.trackCount) {
        const isobox::MP4Track& t = p.tracks[size_t(p.videoTrack)];
        out->width = uint32_t(std::max(0, t.displayWidth));
        out->height = uint32_t(std::max(0, t.displayHeight));
        slot->assign(t.codecString, strnlen(t.codecString, sizeof t.codecString));
        if (!slot->empty()) slot = &out->secondCodec;
    }
    if (p.audioTrack >= 0 && p.audioTrack < p.trackCount) {
        const isobox::MP4Track& t = p.tracks[size_t(p.audioTrack)];
        slot->assign(t.codecString, strnlen(t.codecString, sizeof t.codecString));
    }
    return kDemuxOk;
}

}  // namespace mediasdk
