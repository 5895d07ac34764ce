#include <cmath>

#include "core/mp4/MP4Demuxer.h"
#include "platform/PlayerTrace.h"

namespace {

constexpr uint32_t kClosingChunk = 0xFFFFFFFF;
constexpr uint32_t kSizeCapUnknownLength = 16777216;

uint32_t KindOf(uint32_t format) {
    switch (format) {
    case FourCC("amf0"): return kMP4DataAMF0;
    case FourCC("amf3"): return kMP4DataAMF3;
    case FourCC("VP60"):
    case FourCC("VP61"):
    case FourCC("VP62"):
    case FourCC("VP6F"): return kMP4VP6;
    case FourCC("VP6A"): return kMP4VP6Alpha;
    case FourCC("avc1"):
    case FourCC("H264"):
    case FourCC("h264"): return kMP4AVCSample;
    case FourCC(".mp3"): return kMP4MP3;
    case FourCC("mp4a"): return kMP4AACFrame;
    case FourCC("text"):
    case FourCC("tx3g"): return kMP4Text;
    case FourCC("gif "):
    case FourCC("jpeg"):
    case FourCC("png "): return kMP4Image;
    default: return kMP4Unusable;
    }
}

bool IsVisualKind(uint32_t kind) {
    return kind == kMP4VP6 || kind == kMP4VP6Alpha || kind == kMP4AVCSample || kind == kMP4Image;
}

// Milliseconds of a time in timescale units, to nearest with ties to even; a time beyond what
// 32 bits of milliseconds hold (about 24.8 days) stays at the end of the range.
int32_t Millis(double units, uint32_t timescale) {
    const double ms = std::nearbyint(units / timescale * 1000.0);
    if (!(ms > static_cast<double>(INT32_MIN))) return INT32_MIN;
    if (ms >= static_cast<double>(INT32_MAX)) return INT32_MAX;
    return static_cast<int32_t>(ms);
}

// Of several sample-to-chunk entries naming the same first chunk, the last one counts.
void SkipDuplicateRuns(const std::vector<MP4SampleToChunk>& runs, uint32_t& cursor) {
    while (cursor + 1 < runs.size() && runs[cursor + 1].firstChunk != kClosingChunk &&
           runs[cursor + 1].firstChunk == runs[cursor].firstChunk) {
        ++cursor;
    }
}

}  // namespace

bool MP4Demuxer::NextSample(MP4SampleInfo* info) {
    for (;;) {
        MP4Track* track = nullptr;
        uint32_t index = 0;
        double best = 0;
        for (uint32_t i = 0; i < m_trackCount; ++i) {
            MP4Track& t = m_tracks[i];
            if (!t.Usable() || !t.HasSamplesLeft()) continue;
            const double at = static_cast<double>(t.nextTime) / t.timescale;
            if (track == nullptr || at < best) {
                track = &t;
                index = i;
                best = at;
            }
        }
        if (track == nullptr) return EndOfSequence(info);
        MP4Track& t = *track;

        if (t.indexInChunk == 0) {
            SkipDuplicateRuns(t.sampleToChunk, t.chunkCursor);
            t.nextOffset = t.chunkOffsets[t.chunkIndex];
            const MP4SampleToChunk& run = t.sampleToChunk[t.chunkCursor];
            if (run.firstChunk == t.chunkIndex) {
                t.samplesInChunk = run.samplesPerChunk;
                const uint32_t described = run.descriptionIndex;
                if (described >= 1 && described <= t.descriptions.size()) {
                    const MP4SampleEntry& entry = t.descriptions[described - 1];
                    t.kind = KindOf(entry.format);
                    t.kindIsVisual = IsVisualKind(t.kind);
                    const bool avc = t.kind == kMP4AVCSample;
                    if ((avc || t.kind == kMP4AACFrame) && static_cast<int32_t>(described) != t.lastDescriptionIndex) {
                        t.lastDescriptionIndex = static_cast<int32_t>(described);
                        *info = MP4SampleInfo();
                        info->kind = avc ? kMP4AVCConfig : kMP4AACConfig;
                        info->flags = avc ? kMP4SyncVisual : kMP4SyncOther;
                        info->offset = static_cast<uint64_t>(entry.configOffset);
                        const uint32_t cap = m_fileLength > 0
                                                 ? static_cast<uint32_t>(std::min<int64_t>(m_fileLength, UINT32_MAX))
                                                 : kSizeCapUnknownLength;
                        info->size = std::min(entry.configLength, cap);
                        info->time = Millis(static_cast<double>(t.nextTime), t.timescale);
                        info->track = static_cast<uint8_t>(index);
                        return true;
                    }
                }
                t.lastDescriptionIndex = static_cast<int32_t>(described);
                ++t.chunkCursor;
            }
        }

        uint32_t duration = 0;
        if (t.timeToSample.size() == 1) {
            duration = t.timeToSample[0].delta;
        } else {
            while (t.timeCursor < t.timeToSample.size() && t.timeUsed >= t.timeToSample[t.timeCursor].count) {
                ++t.timeCursor;
                t.timeUsed = 0;
            }
            if (t.timeCursor == t.timeToSample.size()) {
                t.Finish();
                return EndOfSequence(info);
            }
            duration = t.timeToSample[t.timeCursor].delta;
            ++t.timeUsed;
        }

        MP4SampleInfo sample;
        sample.kind = t.kind;
        sample.offset = t.nextOffset;
        sample.time = Millis(static_cast<double>(t.nextTime), t.timescale);
        uint32_t size = 0;
        if (t.sampleSizes.size() == 1) {
            size = t.sampleSizes[0];
        } else if (t.sampleIndex < t.sampleSizes.size()) {
            size = t.sampleSizes[t.sampleIndex];
        } else {
            t.Finish();
            return EndOfSequence(info);
        }
        const uint64_t cap = m_fileLength > 0 ? static_cast<uint64_t>(m_fileLength) : kSizeCapUnknownLength;
        // A sample larger than the file can hold would be handed out cut, as if it were whole.
        bool skip = false;
        if (size > cap) {
            skip = true;
            // One line for the first: a table can name millions of them.
            if (++m_skipped == 1)
                PlayerTrace("MP4Demuxer: sample %u of track %u is %u bytes, more than the file holds; skipped, and "
                            "any others like it\n",
                            t.sampleIndex + 1, index, size);
        }
        sample.size = size;
        t.nextOffset += size;

        if (!t.compositionOffsets.empty()) {
            while (t.compositionCursor < t.compositionOffsets.size() &&
                   t.compositionUsed >= t.compositionOffsets[t.compositionCursor].count) {
                ++t.compositionCursor;
                t.compositionUsed = 0;
            }
            if (t.compositionCursor == t.compositionOffsets.size()) {
                t.Finish();
                return EndOfSequence(info);
            }
            const int32_t offset = t.compositionOffsets[t.compositionCursor].offset;
            ++t.compositionUsed;
            sample.compositionOffset = Millis(static_cast<double>(t.nextTime) + offset, t.timescale) - sample.time;
        }
        sample.track = static_cast<uint8_t>(index);
        if (t.hasSyncSamples) {
            if (t.syncCursor < t.syncSamples.size() && t.sampleIndex + 1 == t.syncSamples[t.syncCursor].number &&
                t.sampleIndex < t.syncSamples.back().number) {
                sample.flags = t.kindIsVisual ? kMP4SyncVisual : kMP4SyncOther;
                ++t.syncCursor;
            }
        } else if (t.sampleIndex == 0 && t.kind == kMP4AVCSample) {
            sample.flags = kMP4SyncVisual;
        }

        t.nextTime += duration;
        ++t.indexInChunk;
        ++t.sampleIndex;
        if (t.indexInChunk >= t.samplesInChunk) {
            t.indexInChunk = 0;
            ++t.chunkIndex;
        }
        if (sample.kind != kMP4Unusable && !skip) {
            *info = sample;
            return true;
        }
    }
}

bool MP4Demuxer::EndOfSequence(MP4SampleInfo* info) {
    if (!m_hasAVC) return false;
    for (uint32_t i = 0; i < m_trackCount; ++i) {
        MP4Track& t = m_tracks[i];
        if (!t.Usable() || !t.isVideo || t.chunkIndex != t.chunkOffsets.size() || t.indexInChunk != 0) continue;
        *info = MP4SampleInfo();
        info->kind = kMP4AVCEndOfSequence;
        info->time = Millis(static_cast<double>(t.nextTime), t.timescale);
        info->flags = kMP4SyncVisual;
        info->track = static_cast<uint8_t>(i);
        ++t.chunkIndex;
        return true;
    }
    return false;
}

uint64_t MP4Demuxer::ClaimedSamples(const MP4Track& t) {
    uint64_t claimed = 0;
    uint32_t cursor = 0;
    uint32_t perChunk = 0;
    for (uint32_t chunk = 0; chunk < t.chunkOffsets.size(); ++chunk) {
        SkipDuplicateRuns(t.sampleToChunk, cursor);
        if (t.sampleToChunk[cursor].firstChunk == chunk) perChunk = t.sampleToChunk[cursor++].samplesPerChunk;
        claimed += perChunk;
    }
    return claimed;
}

int64_t MP4Demuxer::ScanSampleTables() {
    int64_t count = 0;
    for (uint32_t i = 0; i < m_trackCount; ++i) {
        MP4Track& t = m_tracks[i];
        if (!t.Usable() || t.chunkOffsets.empty()) continue;
        // A file holds no more samples than it has bytes: a chunk table may claim millions of
        // them, which would all be walked for nothing.
        if (m_fileLength > 0 && ClaimedSamples(t) > static_cast<uint64_t>(m_fileLength)) {
            m_messageCount = kMaxMessages;
            return m_messageCount;
        }
        uint32_t cursor = 0;
        uint32_t perChunk = 0;
        uint32_t sync = 0;
        uint32_t sample = 0;
        uint32_t timeCursor = 0, timeUsed = 0;
        int64_t time = t.nextTime;
        bool ended = false;
        for (uint32_t chunk = 0; chunk < t.chunkOffsets.size() && !ended; ++chunk) {
            SkipDuplicateRuns(t.sampleToChunk, cursor);
            if (t.sampleToChunk[cursor].firstChunk == chunk) {
                perChunk = t.sampleToChunk[cursor].samplesPerChunk;
                ++cursor;
            }
            if (!t.hasSyncSamples) {
                count += perChunk;
                continue;
            }
            uint64_t offset = t.chunkOffsets[chunk];
            for (uint32_t k = 0; k < perChunk && !ended; ++k, ++sample) {
                if (sync < t.syncSamples.size() && sample + 1 == t.syncSamples[sync].number &&
                    sample < t.syncSamples.back().number) {
                    t.syncSamples[sync].time = time;
                    t.syncSamples[sync].offset = static_cast<int64_t>(offset);
                    ++sync;
                }
                if (t.sampleSizes.size() == 1) {
                    offset += t.sampleSizes[0];
                } else if (sample < t.sampleSizes.size()) {
                    offset += t.sampleSizes[sample];
                } else {
                    ended = true;
                }
                if (t.timeToSample.size() == 1) {
                    time += t.timeToSample[0].delta;
                } else {
                    while (timeCursor < t.timeToSample.size() && timeUsed >= t.timeToSample[timeCursor].count) {
                        ++timeCursor;
                        timeUsed = 0;
                    }
                    if (timeCursor == t.timeToSample.size()) {
                        ended = true;
                    } else {
                        time += t.timeToSample[timeCursor].delta;
                        ++timeUsed;
                    }
                }
                ++count;
            }
        }
    }
    if (m_hasAVC) count += 2;
    if (m_audioCodec == kAudioAAC) count += 1;
    m_messageCount = count;
    return count;
}
