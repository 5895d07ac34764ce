// Handing out samples in file order, and counting them ahead.
#include <algorithm>
#include <limits>

#include "mediasdk/demux/isobox/MP4BoxParser.h"
#include "mediasdk/demux/isobox/MediaTime.h"
#include "mediasdk/demux/isobox/SampleFormats.h"

namespace mediasdk::isobox {

namespace {
constexpr int64_t kCountLimit = 0xFFFFFF;
// sample_is_non_sync_sample of a fragment sample's flags.
constexpr uint32_t kSampleIsNonSync = 0x10000;

bool participates(const MP4Track& t) { return t.tablesRead == 6 && t.enabled; }
bool hasRun(const MP4Track& t) { return t.runSampleCount > 0; }

// Skips stsc entries that share their first chunk with the entry after them.
void skipDuplicateRuns(const MP4Track& t, uint32_t* index) {
    while (t.chunkRunCount > 0 && *index < t.chunkRunCount - 1 &&
           t.chunkRuns[*index].firstChunk == t.chunkRuns[*index + 1].firstChunk)
        ++*index;
}

// The next delta or offset of a run-length table; false when it has no entry left.
template <typename Entry, typename Value>
bool nextFromTable(const std::vector<Entry>& table, uint32_t count, uint32_t* index, uint32_t* used,
                   Value Entry::*field, uint32_t Entry::*samples, Value* out) {
    while (*index < count && *used >= table[*index].*samples) {
        ++*index;
        *used = 0;
    }
    if (*index >= count) return false;
    *out = table[*index].*field;
    ++*used;
    return true;
}
}  // namespace

int32_t MP4BoxParser::sampleCap() const {
    if (sampleSizeLimit > 0) return int32_t(std::min<int64_t>(sampleSizeLimit, std::numeric_limits<int32_t>::max()));
    return kDefaultSampleCap;
}

int64_t MP4BoxParser::runStart(const MP4Track& t) const {
    return t.hasBaseDataOffset ? t.runDataOffset : addWrapping(t.runDataOffset, m_moofStart);
}

bool MP4BoxParser::chooseTrack(int32_t* winner) {
    *winner = -1;
    int64_t best = 0;
    for (int32_t i = 0; i < trackCount; ++i) {
        MP4Track& t = tracks[size_t(i)];
        if (!participates(t)) continue;
        int64_t position = 0;
        if (hasRun(t)) {
            if (t.sampleInChunk >= t.runSampleCount) continue;
            position = t.sampleInChunk != 0 ? t.nextOffset : runStart(t);
        } else {
            if (t.chunkIndex >= t.chunkCount && t.sampleInChunk == 0) continue;
            if (t.sampleInChunk != 0) {
                position = t.nextOffset;
            } else {
                skipDuplicateRuns(t, &t.chunkRunIndex);
                position = t.chunkOffsets[t.chunkIndex];
            }
        }
        if (*winner < 0 || position < best) {
            *winner = i;
            best = position;
        }
    }
    return *winner >= 0;
}

void MP4BoxParser::endTrack(MP4Track& t) {
    t.chunkIndex = t.chunkCount;
    t.sampleInChunk = 0;
    t.runSampleCount = 0;
}

bool MP4BoxParser::endOfOutput(SampleInfo* info) {
    if (fragmented || !haveAvcConfig) return false;
    for (int32_t i = 0; i < trackCount; ++i) {
        MP4Track& t = tracks[size_t(i)];
        if (!participates(t) || !t.isVideo || t.chunkIndex != t.chunkCount || t.sampleInChunk != 0) continue;
        info->kind = kMP4EndOfSequence;
        info->size = 0;
        info->offset = 0;
        info->compositionOffset = 0;
        info->duration = 0;
        info->decodeTime = ticksToNs(double(t.decodeTime), t.timescale);
        info->syncFlags = kSyncVideo;
        info->trackIndex = uint8_t(i);
        info->configData = nullptr;
        t.chunkIndex = t.chunkCount + 1;
        return true;
    }
    return false;
}

bool MP4BoxParser::nextSample(SampleInfo* info) {
    const int32_t cap = sampleCap();
    for (;;) {
        int32_t index = -1;
        if (!chooseTrack(&index)) return endOfOutput(info);
        MP4Track& t = tracks[size_t(index)];
        const bool run = hasRun(t);

        if (t.sampleInChunk == 0) {
            bool describe = true;
            if (run) {
                t.nextOffset = runStart(t);
            } else {
                t.nextOffset = t.chunkOffsets[t.chunkIndex];
                describe = t.chunkRunIndex < t.chunkRunCount && t.chunkRuns[t.chunkRunIndex].firstChunk == t.chunkIndex;
            }
            if (describe) {
                uint32_t d = 1;
                if (t.chunkRunIndex < t.chunkRunCount) {
                    t.samplesPerChunk = t.chunkRuns[t.chunkRunIndex].samplesPerChunk;
                    d = t.chunkRuns[t.chunkRunIndex].descriptionIndex;
                }
                if (d == 0 || d > t.sampleEntryCount) {
                    t.lastDescriptionIndex = int32_t(d);
                    ++t.chunkRunIndex;
                } else {
                    const MP4SampleEntry& entry = t.sampleEntries[d - 1];
                    const uint32_t f = entry.format;
                    t.videoCodecFlag = isVideoCodecId(codecIdForFormat(f)) ? 1 : 0;
                    const bool avc = isAvcFormat(f), aac = isAacFormat(f), hevc = isHevcFormat(f);
                    if ((avc || aac || hevc) && int32_t(d) != t.lastDescriptionIndex) {
                        t.lastDescriptionIndex = int32_t(d);
                        if (entry.configSize > cap) {
                            // A configuration record is never handed out cut.
                            ++oversizedSamples;
                            lastOversizedSize = entry.configSize;
                            continue;
                        }
                        info->kind = avc ? kMP4AVCConfig : hevc ? kMP4HEVCConfig : kMP4AACConfig;
                        info->offset = entry.configOffset;
                        info->size = entry.configSize;
                        info->configData = &entry.config;
                        info->decodeTime = ticksToNs(double(t.decodeTime), t.timescale);
                        info->compositionOffset = 0;
                        info->duration = 0;
                        info->syncFlags = aac ? kSyncOther : kSyncVideo;
                        info->trackIndex = uint8_t(index);
                        return true;
                    }
                    if (avc)
                        t.codecId = kMP4AVC;
                    else if (aac)
                        t.codecId = kMP4AAC;
                    else if (hevc)
                        t.codecId = kMP4HEVC;
                    else
                        t.codecId = codecIdForFormat(f);
                    t.lastDescriptionIndex = int32_t(d);
                    ++t.chunkRunIndex;
                }
            }
            if (!run && t.samplesPerChunk == 0) {
                // A chunk that holds no samples.
                ++t.chunkIndex;
                continue;
            }
        }

        uint32_t duration = 0;
        uint32_t size = 0;
        bool more = true;
        if (run) {
            duration = t.runSamples[t.sampleInChunk].duration;
        } else if (t.timeToSampleCount == 1) {
            duration = t.timeToSample[0].delta;
        } else {
            more = nextFromTable(t.timeToSample, t.timeToSampleCount, &t.timeToSampleIndex, &t.timeToSampleUsed,
                                 &TimeToSample::delta, &TimeToSample::sampleCount, &duration);
        }
        if (more) {
            if (run)
                size = t.runSamples[t.sampleInChunk].size;
            else if (t.sampleSizeCount == 1)
                size = t.sampleSizes[0];
            else if (t.sampleNumber < t.sampleSizeCount)
                size = t.sampleSizes[t.sampleNumber];
            else
                more = false;
        }
        int64_t compositionTicks = 0;
        if (more) {
            if (t.compositionCount > 0) {
                int32_t offset = 0;
                more = nextFromTable(t.compositionOffsets, t.compositionCount, &t.compositionIndex, &t.compositionUsed,
                                     &CompositionOffset::offset, &CompositionOffset::sampleCount, &offset);
                compositionTicks = offset;
            } else if (run) {
                compositionTicks = t.runSamples[t.sampleInChunk].compositionOffset;
            }
        }
        if (!more) {
            endTrack(t);
            return endOfOutput(info);
        }

        const int64_t offset = t.nextOffset;
        const int64_t decodeTicks = t.decodeTime;
        t.nextOffset = int64_t(uint64_t(t.nextOffset) + size);
        uint8_t sync = 0;
        if (t.syncSampleCount > 0) {
            if (t.sampleNumber < t.syncSamples[t.syncSampleCount - 1].sampleNumber && t.syncIndex < t.syncSampleCount &&
                t.sampleNumber + 1 == t.syncSamples[t.syncIndex].sampleNumber) {
                sync = t.videoCodecFlag ? kSyncVideo : kSyncOther;
                ++t.syncIndex;
            }
        } else if (run) {
            // A fragment's samples say for themselves whether they are key frames; the first one
            // is no exception (a fragment may open on a dependent frame).
            if ((t.codecId == kMP4AVC || t.codecId == kMP4HEVC) && t.videoCodecFlag &&
                (t.runSamples[t.sampleInChunk].flags & kSampleIsNonSync) == 0)
                sync = kSyncVideo;
        } else if ((t.codecId == kMP4AVC || t.codecId == kMP4HEVC) && t.videoCodecFlag && t.syncIndex == 0) {
            sync = kSyncVideo;
            ++t.syncIndex;
        }
        t.decodeTime = int64_t(uint64_t(t.decodeTime) + duration);
        ++t.sampleInChunk;
        ++t.sampleNumber;
        if (!run && t.sampleInChunk == t.samplesPerChunk) {
            t.sampleInChunk = 0;
            ++t.chunkIndex;
        }
        if (t.codecId == kMP4Unknown) continue;
        if (size > uint32_t(cap)) {
            // Too large for the demuxer's buffer: passed over whole and counted, never cut.
            ++oversizedSamples;
            lastOversizedSize = size;
            continue;
        }

        info->offset = offset;
        info->size = int32_t(size);
        info->decodeTime = ticksToNs(double(decodeTicks), t.timescale);
        info->duration = ticksToNs(double(t.decodeTime), t.timescale) - info->decodeTime;
        if (compositionTicks != 0) {
            const int64_t presented = ticksToNs(double(addWrapping(decodeTicks, compositionTicks)), t.timescale);
            info->compositionOffset = int64_t(uint64_t(presented) - uint64_t(info->decodeTime));
        } else {
            info->compositionOffset = 0;
        }
        info->kind = t.codecId;
        info->trackIndex = uint8_t(index);
        info->configData = nullptr;
        info->syncFlags = sync;
        return true;
    }
}

void MP4BoxParser::countSamples(bool afterFragment) {
    totalSamples = 0;
    for (int32_t i = 0; i < trackCount; ++i) {
        MP4Track& t = tracks[size_t(i)];
        if (!participates(t)) continue;
        if (afterFragment) {
            totalSamples += t.runSampleCount;
            t.chunkIndex = 0;
            t.sampleInChunk = 0;
            t.nextOffset = t.runDataOffset;
            continue;
        }
        if (t.chunkCount == 0) continue;
        uint32_t runIndex = 0;
        uint32_t perChunk = 0;
        uint32_t ttsIndex = 0, ttsUsed = 0, number = 0, syncIndex = 0;
        int64_t elapsed = 0;
        const bool withSync = t.syncSampleCount > 0;
        bool tablesLeft = true;
        // Past the reader's limit the count only needs to show that it is too large.
        for (uint32_t chunk = 0; chunk < t.chunkCount && tablesLeft && totalSamples <= kCountLimit; ++chunk) {
            skipDuplicateRuns(t, &runIndex);
            if (runIndex < t.chunkRunCount && t.chunkRuns[runIndex].firstChunk == chunk) {
                perChunk = t.chunkRuns[runIndex].samplesPerChunk;
                ++runIndex;
            }
            if (!withSync) {
                totalSamples += perChunk;
                continue;
            }
            int64_t offset = t.chunkOffsets[chunk];
            for (uint32_t s = 0; s < perChunk && totalSamples <= kCountLimit; ++s) {
                uint32_t duration = 0;
                if (t.timeToSampleCount == 1)
                    duration = t.timeToSample[0].delta;
                else if (!nextFromTable(t.timeToSample, t.timeToSampleCount, &ttsIndex, &ttsUsed, &TimeToSample::delta,
                                        &TimeToSample::sampleCount, &duration)) {
                    tablesLeft = false;
                    break;
                }
                uint32_t size = 0;
                if (t.sampleSizeCount == 1)
                    size = t.sampleSizes[0];
                else if (number < t.sampleSizeCount)
                    size = t.sampleSizes[number];
                else {
                    tablesLeft = false;
                    break;
                }
                if (number < t.syncSamples[t.syncSampleCount - 1].sampleNumber && syncIndex < t.syncSampleCount &&
                    number + 1 == t.syncSamples[syncIndex].sampleNumber) {
                    t.syncSamples[syncIndex].offset = offset;
                    t.syncSamples[syncIndex].decodeTime = addWrapping(t.decodeTime, elapsed);
                    ++syncIndex;
                }
                ++totalSamples;
                ++number;
                offset = addWrapping(offset, size);
                elapsed += duration;
            }
        }
    }
    if (haveAvcConfig) totalSamples += fragmented ? 1 : 2;
    // The HEVC configuration record is handed out too; leaving it uncounted would cost the
    // demuxer, which makes room for this many records, the last sample.
    if (haveHevcConfig) totalSamples += 1;
    if (audioCodec == kMP4AAC) totalSamples += 1;
}

}  // namespace mediasdk::isobox
