// Movie and track headers, progressive-download rates and the sample tables.
#include <algorithm>

#include "mediasdk/demux/isobox/FourCC.h"
#include "mediasdk/demux/isobox/MP4BoxParser.h"

namespace mediasdk::isobox {

namespace {
constexpr uint32_t kMaxTableEntries = 1398101;
constexpr uint32_t kMaxChunkRunSamples = 0xFFFFFF;
constexpr int64_t kMaxSampleSizes = 0x400000;
constexpr uint32_t kMaxOneSampleSize = 0x1000000;
constexpr int64_t kMaxProgressivePairs = 0x200000;
constexpr uint32_t kSentinelChunk = 0xFFFFFFFF;
// Empty edits add up to at most this many movie ticks.
constexpr int64_t kMaxEditTicks = int64_t(1) << 48;
}  // namespace

MP4BoxParser::Outcome MP4BoxParser::readMovieHeader(BoxWindowStream& w, Call& c) {
    const uint64_t version = u8(w, c);
    if (version > 1) return kNext;
    skipBytes(w, version == 1 ? 19 : 11);
    bool error = false;
    const uint32_t timescale = uint32_t(readUInt(w, 4, &error));
    if (error) {
        c.error = true;
        movieTimescale = 0;
        return kNext;
    }
    movieTimescale = timescale;
    if (timescale == 0) return kNext;
    movieDuration = int64_t(version == 1 ? u64(w, c) : u32(w, c));
    return kNext;
}

MP4BoxParser::Outcome MP4BoxParser::readTrackHeader(BoxWindowStream& w, Call& c) {
    MP4Track* track = currentTrack();
    if (track == nullptr) return kStop;
    const uint64_t version = u8(w, c);
    u24(w, c);
    if (version > 1) return kNext;
    if (!skipBytes(w, version == 1 ? 16 : 8)) return kFail;
    track->trackId = uint32_t(u32(w, c));
    if (!skipBytes(w, version == 1 ? 12 : 8)) return kFail;
    if (!skipBytes(w, 16)) return kFail;
    for (int32_t& m : track->matrix) m = int32_t(uint32_t(u32(w, c)));
    return kNext;
}

MP4BoxParser::Outcome MP4BoxParser::readMediaHeader(BoxWindowStream& w, Call& c) {
    MP4Track* track = currentTrack();
    if (track == nullptr || track->duration != 0) return kStop;
    const uint64_t version = u8(w, c);
    if (version > 1) return kNext;
    skipBytes(w, version == 1 ? 19 : 11);
    const uint32_t timescale = uint32_t(u32(w, c));
    if (timescale == 0) return kNext;
    const int64_t duration = version == 1 ? int64_t(u64(w, c)) : int64_t(u32(w, c));
    if (duration < 0) return kStop;
    track->timescale = timescale;
    track->duration = duration;
    track->language = uint16_t(u16(w, c));
    ++track->tablesRead;
    return kNext;
}

MP4BoxParser::Outcome MP4BoxParser::readEditList(BoxWindowStream& w, Call& c, const BoxHeader& box) {
    MP4Track* track = currentTrack();
    if (track == nullptr || track->hasEdit) return kNext;
    const uint64_t version = u8(w, c);
    u24(w, c);
    if (version > 1) return kNext;
    const int64_t count = int64_t(u32(w, c));
    const int64_t entrySize = version == 1 ? 20 : 12;
    if (c.error || count > (box.payloadSize - 8) / entrySize) return kNext;
    int64_t delay = 0;
    for (int64_t i = 0; i < count && !c.error; ++i) {
        if (c.aborted()) return kFail;
        const int64_t length = version == 1 ? int64_t(u64(w, c)) : int64_t(u32(w, c));
        const int64_t mediaTime = version == 1 ? int64_t(u64(w, c)) : int64_t(int32_t(uint32_t(u32(w, c))));
        u32(w, c);  // rate
        if (c.error || length < 0) return kNext;
        if (mediaTime == -1) {
            // An empty edit delays what follows.
            delay = length > kMaxEditTicks - delay ? kMaxEditTicks : delay + length;
            continue;
        }
        if (mediaTime < 0) return kNext;
        track->hasEdit = 1;
        track->editMediaTime = mediaTime;
        track->editDelay = delay;
        track->editDuration = length;
        return kNext;
    }
    return kNext;
}

MP4BoxParser::Outcome MP4BoxParser::readProgressiveDownload(BoxWindowStream& w, Call& c, const BoxHeader& box) {
    if (!progressive.empty()) {
        // A second table makes the file suspect, but this call still reads on.
        stopped = 1;
        return kNext;
    }
    const uint64_t version = u8(w, c);
    u24(w, c);
    if (version != 0) return kNext;
    const int64_t bytes = box.payloadSize - 4;
    if (bytes < 0 || bytes % 8 != 0) return kNext;
    const int64_t pairs = bytes / 8;
    if (pairs == 0 || pairs >= kMaxProgressivePairs) return kStop;
    progressive.reserve(size_t(pairs));
    for (int64_t i = 0; i < pairs && !c.error; ++i) {
        if (c.aborted()) return kFail;
        ProgressiveDownloadRate r;
        r.rate = uint32_t(u32(w, c));
        r.initialDelay = uint32_t(u32(w, c));
        if (!c.error) progressive.push_back(r);
    }
    progressiveCount = uint32_t(progressive.size());
    return kNext;
}

MP4BoxParser::Outcome MP4BoxParser::readSampleTable(BoxWindowStream& w, Call& c, const BoxHeader& box) {
    MP4Track* track = currentTrack();
    if (track == nullptr) return kStop;
    const uint64_t version = u8(w, c);
    // Version 1 of the composition table differs only in its offsets being signed, as they are
    // read in either version.
    if (version != 0 && !(version == 1 && box.type == fourcc("ctts"))) return kNext;
    u24(w, c);
    const bool earlierError = c.error;
    const uint32_t count = uint32_t(u32(w, c));
    if (count > kMaxTableEntries) return earlierError ? kFail : kStop;

    const uint32_t type = box.type;
    int64_t entrySize = 4;
    bool present = false;
    switch (type) {
    case fourcc("stts"):
        entrySize = 8;
        present = track->timeToSampleCount > 0;
        break;
    case fourcc("ctts"):
        entrySize = 8;
        present = track->compositionCount > 0;
        break;
    case fourcc("stsc"):
        entrySize = 12;
        present = !track->chunkRuns.empty();
        break;
    case fourcc("stss"): present = track->syncSampleCount > 0; break;
    case fourcc("stco"): present = track->chunkCount > 0; break;
    default:
        entrySize = 8;
        present = track->chunkCount > 0;
        break;  // co64
    }
    if (present) return kStop;
    // Room only for what the box can hold: a count beyond it ends at the first failed read.
    const size_t room = size_t(std::min<int64_t>(count, std::max<int64_t>(0, (box.payloadSize - 8) / entrySize)));

    uint64_t runSamples = 0;
    for (uint32_t i = 0; i < count && !c.error; ++i) {
        if (c.aborted()) return kFail;
        switch (type) {
        case fourcc("stts"): {
            if (i == 0) track->timeToSample.reserve(room);
            TimeToSample e;
            e.sampleCount = uint32_t(u32(w, c));
            e.delta = uint32_t(u32(w, c));
            if (e.delta & 0x80000000u) e.delta = 0;
            if (!c.error) track->timeToSample.push_back(e);
            break;
        }
        case fourcc("ctts"): {
            if (i == 0) track->compositionOffsets.reserve(room);
            CompositionOffset e;
            e.sampleCount = uint32_t(u32(w, c));
            e.offset = int32_t(uint32_t(u32(w, c)));
            if (!c.error) track->compositionOffsets.push_back(e);
            break;
        }
        case fourcc("stsc"): {
            if (i == 0) track->chunkRuns.reserve(room + 1);
            ChunkRun e;
            e.firstChunk = uint32_t(u32(w, c)) - 1;
            e.samplesPerChunk = uint32_t(u32(w, c));
            e.descriptionIndex = uint32_t(u32(w, c));
            runSamples += e.samplesPerChunk;
            if (runSamples > kMaxChunkRunSamples) return kStop;
            if (!c.error) track->chunkRuns.push_back(e);
            break;
        }
        case fourcc("stss"): {
            if (i == 0) track->syncSamples.reserve(room);
            SyncSample e;
            e.sampleNumber = uint32_t(u32(w, c));
            if (!c.error) track->syncSamples.push_back(e);
            break;
        }
        case fourcc("stco"): {
            if (i == 0) track->chunkOffsets.reserve(room);
            const int64_t offset = int64_t(u32(w, c));
            if (!c.error) track->chunkOffsets.push_back(offset);
            break;
        }
        default: {
            if (i == 0) track->chunkOffsets.reserve(room);
            const uint64_t offset = u64(w, c);
            if (offset >> 63) return kStop;
            if (!c.error) track->chunkOffsets.push_back(int64_t(offset));
            break;
        }
        }
    }

    switch (type) {
    case fourcc("stts"):
        track->timeToSampleCount = uint32_t(track->timeToSample.size());
        ++track->tablesRead;
        break;
    case fourcc("ctts"): track->compositionCount = uint32_t(track->compositionOffsets.size()); break;
    case fourcc("stsc"): {
        track->chunkRunCount = uint32_t(track->chunkRuns.size());
        ChunkRun sentinel;
        sentinel.firstChunk = kSentinelChunk;
        track->chunkRuns.push_back(sentinel);
        ++track->tablesRead;
        break;
    }
    case fourcc("stss"): track->syncSampleCount = uint32_t(track->syncSamples.size()); break;
    default:
        track->chunkCount = uint32_t(track->chunkOffsets.size());
        ++track->tablesRead;
        break;
    }
    return kNext;
}

MP4BoxParser::Outcome MP4BoxParser::readSampleSizes(BoxWindowStream& w, Call& c, const BoxHeader& box) {
    MP4Track* track = currentTrack();
    if (track == nullptr || track->sampleSizeCount > 0) return kStop;
    const uint64_t version = u8(w, c);
    if (version != 0) return kNext;
    if (box.payloadSize < 12) return kStop;
    u24(w, c);
    const bool earlierError = c.error;
    const uint32_t sampleSize = uint32_t(u32(w, c));
    const uint32_t sampleCount = uint32_t(u32(w, c));
    const int64_t sizes = std::min<int64_t>(sampleCount, (box.payloadSize - 12) / 4);
    if (sizes > kMaxSampleSizes || sampleSize >= kMaxOneSampleSize) return earlierError || c.error ? kFail : kStop;
    if (sampleSize != 0) {
        track->sampleSizes.assign(1, sampleSize);
    } else {
        track->sampleSizes.reserve(size_t(sizes));
        for (int64_t i = 0; i < sizes && !c.error; ++i) {
            if (c.aborted()) return kFail;
            const uint32_t size = uint32_t(u32(w, c));
            if (!c.error) track->sampleSizes.push_back(size);
        }
    }
    track->sampleSizeCount = uint32_t(track->sampleSizes.size());
    ++track->tablesRead;
    return kNext;
}

}  // namespace mediasdk::isobox
