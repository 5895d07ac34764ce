// Movie fragments (trex, mfhd, tfhd, tfdt, trun, avcn) and the segment index.
#include <algorithm>

#include "mediasdk/demux/isobox/FourCC.h"
#include "mediasdk/demux/isobox/MP4BoxParser.h"
#include "mediasdk/demux/isobox/MediaTime.h"

namespace mediasdk::isobox {

namespace {
constexpr int64_t kMaxConfigSize = 0x1000000;
// No run can be counted beyond the reader's sample total, whatever its per-sample fields.
constexpr uint32_t kMaxRunSamples = 0xFFFFFF;

enum TrackFragmentFlags : uint32_t {
    kBaseDataOffset = 0x01,
    kDescriptionIndex = 0x02,
    kDefaultDuration = 0x08,
    kDefaultSize = 0x10,
    kDefaultFlags = 0x20,
};

enum TrackRunFlags : uint32_t {
    kDataOffset = 0x001,
    kFirstSampleFlags = 0x004,
    kSampleDuration = 0x100,
    kSampleSize = 0x200,
    kSampleFlags = 0x400,
    kSampleCompositionOffset = 0x800,
};

}  // namespace

MP4BoxParser::Outcome MP4BoxParser::readTrackExtends(BoxWindowStream& w, Call& c, const BoxHeader& box) {
    if (trackExtendsCount >= kMaxTrackExtends || box.size != 32) return kFail;
    u32(w, c);
    TrackExtends e;
    e.trackId = uint32_t(u32(w, c));
    e.defaultDescriptionIndex = uint32_t(u32(w, c));
    e.defaultSampleDuration = uint32_t(u32(w, c));
    e.defaultSampleSize = uint32_t(u32(w, c));
    e.defaultSampleFlags = uint32_t(u32(w, c));
    if (c.error) return kFail;
    trackExtends[trackExtendsCount++] = e;
    return kNext;
}

MP4BoxParser::Outcome MP4BoxParser::readFragmentHeader(BoxWindowStream& w, Call& c, const BoxHeader& box) {
    if (box.size != 16) return kFail;
    u32(w, c);
    u32(w, c);
    return c.error ? kFail : kNext;
}

MP4BoxParser::Outcome MP4BoxParser::readTrackFragmentHeader(BoxWindowStream& w, Call& c, const BoxHeader& box) {
    u8(w, c);
    const uint32_t flags = uint32_t(u24(w, c)) & 0xFF;
    const uint32_t trackId = uint32_t(u32(w, c));
    if (c.error) return kFail;
    int32_t index = -1;
    for (int32_t i = 0; i < trackCount; ++i)
        if (tracks[size_t(i)].trackId == trackId) {
            index = i;
            break;
        }
    if (index < 0) return kFail;
    int64_t expected = 16;
    if (flags & kBaseDataOffset) expected += 8;
    for (uint32_t bit : {kDescriptionIndex, kDefaultDuration, kDefaultSize, kDefaultFlags})
        if (flags & bit) expected += 4;
    if (box.size != expected) return kFail;

    TrackExtends defaults;
    for (uint32_t i = 0; i < trackExtendsCount; ++i)
        if (trackExtends[i].trackId == trackId) {
            defaults = trackExtends[i];
            break;
        }
    const int64_t baseOffset = (flags & kBaseDataOffset) ? int64_t(u64(w, c)) : 0;
    const uint32_t description = (flags & kDescriptionIndex) ? uint32_t(u32(w, c)) : defaults.defaultDescriptionIndex;
    const uint32_t duration = (flags & kDefaultDuration) ? uint32_t(u32(w, c)) : defaults.defaultSampleDuration;
    const uint32_t size = (flags & kDefaultSize) ? uint32_t(u32(w, c)) : defaults.defaultSampleSize;
    const uint32_t sampleFlags = (flags & kDefaultFlags) ? uint32_t(u32(w, c)) : defaults.defaultSampleFlags;
    if (c.error) return kFail;

    fragmentTrack = index;
    MP4Track& track = tracks[size_t(index)];
    track.lastDescriptionIndex = -1;
    track.syncIndex = 0;
    track.baseDataOffset = baseOffset;
    track.hasBaseDataOffset = (flags & kBaseDataOffset) ? 1 : 0;
    track.fragmentDescriptionIndex = description;
    track.defaultSampleDuration = duration;
    track.defaultSampleSize = size;
    track.defaultSampleFlags = sampleFlags;
    return kNext;
}

MP4BoxParser::Outcome MP4BoxParser::readDecodeTime(BoxWindowStream& w, Call& c, const BoxHeader& box) {
    MP4Track* track = fragmentTrackRecord();
    if (track == nullptr) return kFail;
    const uint64_t version = u8(w, c);
    u24(w, c);
    if (version > 1 || box.size != (version == 1 ? 20 : 16)) return kFail;
    const int64_t time = int64_t(version == 1 ? u64(w, c) : u32(w, c));
    if (c.error) return kFail;
    track->fragmentBaseDecodeTime = time;
    track->decodeTime = time;
    return kNext;
}

MP4BoxParser::Outcome MP4BoxParser::readTrackRun(BoxWindowStream& w, Call& c, const BoxHeader& box) {
    MP4Track* track = fragmentTrackRecord();
    if (track == nullptr) return kFail;
    u8(w, c);
    const uint32_t flags = uint32_t(u24(w, c)) & 0xFFFF;
    const uint32_t count = uint32_t(u32(w, c));
    if (c.error) return kFail;
    int64_t header = 16;
    if (flags & kDataOffset) header += 4;
    if (flags & kFirstSampleFlags) header += 4;
    int64_t perSample = 0;
    for (uint32_t bit : {kSampleDuration, kSampleSize, kSampleFlags, kSampleCompositionOffset})
        if (flags & bit) perSample += 4;
    if (box.size < header || count > kMaxRunSamples) return kFail;
    if (perSample > 0 && int64_t(count) > (box.size - header) / perSample) return kFail;
    if (box.size != header + int64_t(count) * perSample) return kFail;

    const int64_t dataOffset = (flags & kDataOffset) ? int64_t(u32(w, c)) : 0;
    const uint32_t firstSampleFlags = (flags & kFirstSampleFlags) ? uint32_t(u32(w, c)) : 0;
    std::vector<RunSample> run(count);
    for (RunSample& s : run) {
        if (c.aborted()) return kFail;
        s.duration = (flags & kSampleDuration) ? uint32_t(u32(w, c)) : track->defaultSampleDuration;
        s.size = (flags & kSampleSize) ? uint32_t(u32(w, c)) : track->defaultSampleSize;
        s.flags = (flags & kSampleFlags) ? uint32_t(u32(w, c)) : track->defaultSampleFlags;
        s.compositionOffset = (flags & kSampleCompositionOffset) ? int32_t(uint32_t(u32(w, c))) : 0;
        if (c.error) return kFail;
    }
    // The run's own flags for its first sample win over the per-sample and default ones: encoders
    // mark a fragment's opening key frame this way while the defaults say non-key.
    if ((flags & kFirstSampleFlags) && !run.empty()) run[0].flags = firstSampleFlags;
    track->runSamples = std::move(run);
    track->runSampleCount = count;
    track->runDataOffset = addWrapping(dataOffset, track->baseDataOffset);
    return kNext;
}

MP4BoxParser::Outcome MP4BoxParser::readFragmentConfig(BoxWindowStream& w, Call& c, const BoxHeader& box) {
    MP4Track* track = fragmentTrackRecord();
    if (track == nullptr) return kFail;
    if (track->sampleEntries.empty()) return kNext;
    if (box.payloadSize > kMaxConfigSize) return kFail;
    std::vector<uint8_t> bytes(size_t(box.payloadSize));
    int32_t got = 0;
    const bool ok = read(w, bytes.data(), int32_t(bytes.size()), &got);
    if (!ok || got != int32_t(bytes.size()) || bytes.empty() || bytes[0] != 1) {
        c.error = true;
        return got > 0 ? kStop : kFail;
    }
    MP4SampleEntry& entry = track->sampleEntries[0];
    entry.config = std::move(bytes);
    entry.configSize = int32_t(entry.config.size());
    applyAvcConfig(*track, entry);
    return kNext;
}

MP4BoxParser::Outcome MP4BoxParser::readSegmentIndex(BoxWindowStream& w, Call& c, const BoxHeader& box) {
    const uint64_t version = u8(w, c);
    u24(w, c);
    u32(w, c);
    const uint32_t timescale = uint32_t(u32(w, c));
    if (timescale == 0 || c.error) return kFail;
    const uint64_t earliest = version == 0 ? u32(w, c) : u64(w, c);
    const uint64_t firstOffset = version == 0 ? u32(w, c) : u64(w, c);
    u16(w, c);
    const uint32_t count = uint32_t(u16(w, c));
    if (c.error || box.size != (version == 0 ? 32 : 40) + 12 * int64_t(count)) return kFail;

    segmentStart = ticksToNs(double(earliest), timescale);
    segmentReferenceCount = count;
    segmentIndexPending = 1;
    segmentReferences.assign(count, SegmentReference());
    int64_t offset = int64_t(firstOffset);
    int64_t start = segmentStart;
    for (SegmentReference& r : segmentReferences) {
        if (c.aborted()) return kFail;
        const uint32_t word = uint32_t(u32(w, c));
        r.referenceType = uint8_t(word >> 31);
        r.referencedSize = int32_t(word & 0x7FFFFFFF);
        r.duration = ticksToNs(double(u32(w, c)), timescale);
        const uint32_t sap = uint32_t(u32(w, c));
        r.startsWithSap = uint8_t(sap >> 31);
        r.sapType = int32_t((sap >> 28) & 7);
        r.sapDeltaTime = int32_t(sap & 0x0FFFFFFF);
        r.offset = offset;
        r.startTime = start;
        offset = addWrapping(offset, r.referencedSize);
        start = addWrapping(start, r.duration);
    }
    segmentEnd = start;
    return c.error ? kFail : kNext;
}

}  // namespace mediasdk::isobox
