#include "mediasdk/demux/isobox/MP4BoxParser.h"

#include <limits>

#include "mediasdk/demux/isobox/FourCC.h"
#include "mediasdk/demux/isobox/MediaTime.h"

namespace mediasdk::isobox {

namespace {
constexpr int64_t kNoEnd = std::numeric_limits<int64_t>::max();
constexpr int64_t kMaxTotalSamples = 0xFFFFFF;

bool isContainer(uint32_t type) {
    switch (type) {
    case fourcc("moov"):
    case fourcc("mvex"):
    case fourcc("moof"):
    case fourcc("trak"):
    case fourcc("mdia"):
    case fourcc("edts"):
    case fourcc("minf"):
    case fourcc("stbl"):
    case fourcc("traf"):
    case fourcc("udta"):
    case fourcc("meta"): return true;
    default: return false;
    }
}
}  // namespace

MP4Track::MP4Track() {
    matrix[0] = 0x10000;
    matrix[4] = 0x10000;
    matrix[8] = 0x40000000;
}

MP4BoxParser::MP4BoxParser(uint32_t accepted) : acceptedAudio(accepted) { reset(); }

MP4BoxParser::~MP4BoxParser() { reset(); }

void MP4BoxParser::clearTrack(MP4Track& track) { track = MP4Track(); }

void MP4BoxParser::reset() {
    for (int32_t i = 0; i < trackCount; ++i) clearTrack(tracks[size_t(i)]);
    for (uint32_t i = 0; i < metadataCount; ++i) metadata[i] = MetadataItem();
    chapters.clear();
    progressive.clear();
    segmentReferences.clear();
    trackCount = 0;
    metadataCount = 0;
    trackExtendsCount = 0;
    segmentReferenceCount = 0;
    segmentStart = segmentEnd = 0;
    segmentIndexPending = 0;
    totalSamples = 0;
    movieBoxPayload = 0;
    sampleSizeLimit = 0;
    mdatSize = 0;
    movieTimescale = 0;
    movieDuration = 0;
    progressiveCount = 0;
    chapterCount = 0;
    chapterListSeen = 0;
    videoTrack = audioTrack = fragmentTrack = -1;
    stopped = ready = fragmented = segmentAnchored = 0;
    audioCodec = 0;
    currentEntry = nullptr;
    haveAvcConfig = haveHevcConfig = videoConfigured = 0;
    hasDataTrack = hasTextTrack = hasImageTrack = 0;
    oversizedSamples = 0;
    lastOversizedSize = 0;
    m_moofStart = 0;
}

void MP4BoxParser::dropSegmentIndex() {
    totalSamples = 0;
    segmentReferences.clear();
    segmentReferenceCount = 0;
    segmentAnchored = 0;
}

bool MP4BoxParser::isSegmentReferenceOffset(int64_t offset) const {
    for (const SegmentReference& r : segmentReferences)
        if (r.offset == offset) return true;
    return false;
}

MP4Track* MP4BoxParser::fragmentTrackRecord() {
    if (fragmentTrack < 0 || fragmentTrack >= trackCount) return nullptr;
    return &tracks[size_t(fragmentTrack)];
}

int64_t MP4BoxParser::logicalPosition(ByteSource& s) {
    int64_t at = 0;
    return tell(s, &at) ? at : -1;
}

bool MP4BoxParser::parse(ByteSource& source, const std::atomic<bool>* abort, int64_t limit, int64_t end) {
    if (stopped) return false;
    Call call;
    call.abort = abort;
    call.limit = limit;
    int64_t rangeEnd = end;
    if (end == -1) {
        reset();
        if (!seek(source, 0)) return false;
        if (!source.getLength(&rangeEnd)) return false;
        call.wholeFile = true;
    } else if (end == 0 || end == 1) {
        rangeEnd = kNoEnd;
    }
    sampleSizeLimit = limit;
    return parseLevel(source, call, rangeEnd, true);
}

bool MP4BoxParser::parseLevel(ByteSource& source, Call& call, int64_t end, bool topLevel) {
    struct Depth {
        int32_t& d;
        explicit Depth(int32_t& depth) : d(++depth) {}
        ~Depth() { --d; }
    } depth(call.depth);
    if (call.depth > kMaxDepth) {
        stopped = 1;
        return false;
    }
    auto finish = [&] { return call.wholeFile && topLevel ? ready != 0 : true; };

    for (;;) {
        if (call.aborted()) return false;
        int64_t position = 0;
        if (!tell(source, &position)) return false;
        if (call.limit >= 0 && position >= call.limit - 1 && movieBoxPayload == 0) {
            stopped = 1;
            return finish();
        }
        if (position >= end) return finish();

        BoxHeader box;
        box.start = position;
        bool readError = false;
        const uint64_t size32 = readUInt(source, 4, &readError);
        if (readError) return finish();
        box.type = uint32_t(readUInt(source, 4, &readError));
        if (readError) return false;
        int64_t header = 8;
        if (size32 == 1) {
            const uint64_t large = readUInt(source, 8, &readError);
            if (readError) return false;
            if (large >> 63) {
                stopped = 1;
                return false;
            }
            box.size = int64_t(large);
            header = 16;
        } else if (size32 == 0) {
            int64_t target = end;
            if (target == kNoEnd && !source.getLength(&target)) return false;
            if (!seek(source, target)) return false;
            return finish();
        } else {
            box.size = int64_t(size32);
        }
        if (box.size < header || box.size > kNoEnd - box.start) {
            stopped = 1;
            return false;
        }
        if (call.error || call.aborted()) return false;
        box.end = box.start + box.size;
        box.payloadSize = box.size - header;

        if (isContainer(box.type)) {
            bool result = false;
            if (!enterContainer(source, call, box, &result)) return result;
            continue;
        }
        if (box.type == fourcc("mdat")) {
            resumePosition = box.end;
            mdatSize = box.payloadSize;
            if (ready) return true;
            BoxWindowStream window(source, box.end);
            skip(window, box.payloadSize);
            continue;
        }

        BoxWindowStream window(source, box.end);
        switch (dispatchLeaf(window, call, box)) {
        case kFail: return false;
        case kStop: stopped = 1; return false;
        case kEndLevel: return true;
        case kNext: break;
        }
        const int64_t at = logicalPosition(window);
        if (at >= 0 && at < box.end) skip(window, box.end - at);
        if (call.error) return finish();
    }
}

bool MP4BoxParser::enterContainer(ByteSource& source, Call& call, const BoxHeader& box, bool* result) {
    *result = false;
    BoxWindowStream window(source, box.end);
    const bool movieBox = box.type == fourcc("moov") || box.type == fourcc("moof");
    if (box.type == fourcc("trak")) {
        if (trackCount >= kMaxTracks) return false;
        MP4Track& track = tracks[size_t(trackCount++)];
        clearTrack(track);
        track.timescale = movieTimescale;
        track.lastDescriptionIndex = -1;
    } else if (box.type == fourcc("mvex")) {
        fragmented = 1;
    } else if (movieBox) {
        movieBoxPayload = logicalPosition(window);
        if (box.type == fourcc("moov")) {
            call.moovRead = true;
        } else {
            m_moofStart = box.start;
            anchorSegmentIndex(box.start, call.moovRead);
            if (call.moovRead) {
                // The movie's tables come first: the fragment is read by the next call.
                resumePosition = movieBoxPayload;
                *result = seek(source, box.start);
                return false;
            }
        }
        int64_t length = 0;
        const bool haveLength = source.getLength(&length);
        if (!haveLength || (source.lengthKnown() && length < box.end)) {
            if (call.limit >= 0 && call.limit < box.end) stopped = 1;
            return false;
        }
    }

    if (box.type == fourcc("moof")) {
        // A fragment holds only the runs it names: a track it leaves out has nothing in it, rather
        // than its previous run handed out a second time.
        for (int32_t i = 0; i < trackCount; ++i) {
            tracks[size_t(i)].runSamples.clear();
            tracks[size_t(i)].runSampleCount = 0;
        }
    }
    if (!parseLevel(window, call, box.end, false) || call.error || call.aborted()) return false;
    if (movieBox) {
        countSamples(box.type == fourcc("moof"));
        if (totalSamples > kMaxTotalSamples) return false;
        ready = 1;
        resumePosition = box.end;
    }
    return true;
}

void MP4BoxParser::anchorSegmentIndex(int64_t moofStart, bool moovRead) {
    if (!segmentIndexPending) return;
    segmentIndexPending = 0;
    if (moovRead) segmentAnchored = 1;
    for (SegmentReference& r : segmentReferences) r.offset = addWrapping(r.offset, moofStart);
}

MP4BoxParser::Outcome MP4BoxParser::dispatchLeaf(BoxWindowStream& w, Call& c, const BoxHeader& box) {
    switch (box.type) {
    case fourcc("mvhd"): allowReadAhead(box.payloadSize); return readMovieHeader(w, c);
    case fourcc("tkhd"): allowReadAhead(box.payloadSize); return readTrackHeader(w, c);
    case fourcc("mdhd"): allowReadAhead(box.payloadSize); return readMediaHeader(w, c);
    case fourcc("elst"): allowReadAhead(box.payloadSize); return readEditList(w, c, box);
    case fourcc("pdin"): allowReadAhead(box.payloadSize); return readProgressiveDownload(w, c, box);
    case fourcc("stts"):
    case fourcc("ctts"):
    case fourcc("stsc"):
    case fourcc("stss"):
    case fourcc("stco"):
    case fourcc("co64"): allowReadAhead(box.payloadSize); return readSampleTable(w, c, box);
    case fourcc("stsz"): allowReadAhead(box.payloadSize); return readSampleSizes(w, c, box);
    case fourcc("trex"): allowReadAhead(box.payloadSize); return readTrackExtends(w, c, box);
    case fourcc("mfhd"): allowReadAhead(box.payloadSize); return readFragmentHeader(w, c, box);
    case fourcc("tfhd"): allowReadAhead(box.payloadSize); return readTrackFragmentHeader(w, c, box);
    case fourcc("tfdt"): allowReadAhead(box.payloadSize); return readDecodeTime(w, c, box);
    case fourcc("trun"): allowReadAhead(box.payloadSize); return readTrackRun(w, c, box);
    case fourcc("avcn"): return readFragmentConfig(w, c, box);
    case fourcc("sidx"): allowReadAhead(box.payloadSize); return readSegmentIndex(w, c, box);
    case fourcc("titl"):
    case fourcc("dscp"):
    case fourcc("auth"):
    case fourcc("cprt"): allowReadAhead(box.payloadSize); return readUserString(w, c, box);
    case fourcc("chpl"): allowReadAhead(box.payloadSize); return readChapters(w, c, box);
    case fourcc("ilst"): allowReadAhead(box.payloadSize); return readItemList(w, c, box);
    case fourcc("stsd"): allowReadAhead(box.payloadSize); return readSampleDescriptions(w, c, box);
    case fourcc("avcC"): return readVideoConfig(w, c, box, false);
    case fourcc("hvcC"): return readVideoConfig(w, c, box, true);
    case fourcc("esds"): return readElementaryStream(w, c, box);
    default: return kNext;
    }
}

}  // namespace mediasdk::isobox
