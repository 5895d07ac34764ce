#include "core/mp4/MP4Demuxer.h"

#include "core/mp4/MP4BoxView.h"

namespace {

constexpr uint64_t kTopBit = uint64_t{1} << 63;

MediaDataSource* RealSource(MediaDataSource* source) {
    while (source->IsView()) source = static_cast<MP4BoxView*>(source)->inner();
    return source;
}

}  // namespace

void MP4Demuxer::Reset() {
    for (uint32_t i = 0; i < m_trackCount; ++i) m_tracks[i] = MP4Track();
    for (uint32_t i = 0; i < m_tagCount; ++i) m_tags[i] = MP4Tag();
    m_trackCount = 0;
    m_tagCount = 0;
    m_chapters.clear();
    m_hasChapters = false;
    m_download.clear();
    m_hasDownload = false;
    m_invalid = m_moovParsed = false;
    m_videoTrack = m_audioTrack = 0;
    m_audioCodec = kAudioNone;
    m_hasAVC = m_hasVideo = m_hasData = m_hasText = m_hasImage = false;
    m_movieTimescale = 0;
    for (int32_t& v : m_movieMatrix) v = 0;
    m_moovPosition = 0;
    m_entry = nullptr;
    m_skipped = 0;
}

bool MP4Demuxer::Parse(MediaDataSource* source, const volatile uint8_t* abort, int64_t fileLength, int64_t end) {
    if (m_invalid) return false;
    const bool top = end == -1;
    if (top) {
        Reset();
        int64_t at = 0;
        if (!source->Seek(0, kSeekFromStart, at) || !source->GetLength(end)) return false;
    }
    m_fileLength = fileLength;
    for (;;) {
        int64_t position = 0;
        if (*abort != 0 || !source->Tell(position)) return false;
        if (fileLength >= 0 && position >= fileLength - 1 && m_moovPosition == 0) {
            m_invalid = true;
            return false;
        }
        if (position == end) return top ? m_moovParsed : true;
        Fields header(source);
        Box box{};
        box.start = position;
        uint64_t size = header.U32();
        box.type = header.U32();
        if (header.shortRead()) return false;
        if (size == 0) {
            int64_t at = 0;
            const bool moved = source->Seek(end, kSeekFromStart, at);
            return top ? moved && m_moovParsed : moved;
        }
        int64_t headerSize = 8;
        if (size == 1) {
            size = header.U64();
            if (header.shortRead()) return false;
            if ((size & kTopBit) != 0) {
                m_invalid = true;
                return false;
            }
            headerSize = 16;
        }
        if (size < static_cast<uint64_t>(headerSize) || size > static_cast<uint64_t>(INT64_MAX - box.start)) {
            m_invalid = true;
            return false;
        }
        box.payload = box.start + headerSize;
        box.end = box.start + static_cast<int64_t>(size);
        // A child never reads past its parent, whatever its own size says.
        MP4BoxView view(RealSource(source), top ? box.end : std::min(box.end, end));
        const Outcome outcome = Handle(box, &view, abort);
        switch (outcome) {
        case kGoOn: break;
        case kEndCall: return top ? m_moovParsed : true;
        case kFalse: return false;
        case kInvalid: m_invalid = true; return false;
        case kMoovDone: return true;
        }
        int64_t at = 0;
        if (!source->Tell(at)) return false;
        if (at < box.end) source->SeekTo(box.end - at, kSeekFromCurrent);
    }
}

MP4Demuxer::Outcome MP4Demuxer::Handle(const Box& box, MediaDataSource* view, const volatile uint8_t* abort) {
    Fields in(view);
    Outcome outcome = kGoOn;
    switch (box.type) {
    case FourCC("moov"): return HandleMovie(box, view, abort);
    case FourCC("trak"):
        if (m_trackCount == kMaxTracks) return kInvalid;  // a limit, not missing data
        m_tracks[m_trackCount] = MP4Track();
        m_tracks[m_trackCount].timescale = m_movieTimescale;
        ++m_trackCount;
        return Parse(view, abort, m_fileLength, box.end) ? kGoOn : kFalse;
    case FourCC("meta"): in.Skip(4); [[fallthrough]];
    case FourCC("mdia"):
    case FourCC("minf"):
    case FourCC("stbl"):
    case FourCC("udta"): return Parse(view, abort, m_fileLength, box.end) ? kGoOn : kFalse;
    case FourCC("mvhd"):
    case FourCC("tkhd"):
    case FourCC("mdhd"): outcome = HandleHeader(box, in); break;
    case FourCC("stsd"): outcome = HandleDescriptions(box, in, abort); break;
    case FourCC("stts"):
    case FourCC("stsc"):
    case FourCC("stco"):
    case FourCC("co64"):
    case FourCC("ctts"):
    case FourCC("stss"): outcome = HandleTable(box, in); break;
    case FourCC("stsz"): outcome = HandleSampleSizes(box, in); break;
    case FourCC("avcC"): outcome = HandleAVCConfig(box, in); break;
    case FourCC("esds"): outcome = HandleESDS(box, in); break;
    case FourCC("ilst"): outcome = HandleItemList(box, in); break;
    case FourCC("auth"):
    case FourCC("cprt"):
    case FourCC("dscp"):
    case FourCC("titl"): outcome = HandleAssetString(box, in); break;
    case FourCC("chpl"): outcome = HandleChapters(box, in); break;
    case FourCC("pdin"): outcome = HandleDownloadInfo(box, in); break;
    case FourCC("uuid"): outcome = HandleUUID(box, in); break;
    default: break;
    }
    if (outcome == kGoOn && in.shortRead()) return kEndCall;
    return outcome;
}

MP4Demuxer::Outcome MP4Demuxer::HandleMovie(const Box& box, MediaDataSource* view, const volatile uint8_t* abort) {
    m_moovPosition = box.payload;
    int64_t present = 0;
    if (!RealSource(view)->GetLength(present)) return kFalse;
    if (present < box.end) return m_fileLength >= 0 && m_fileLength < box.end ? kInvalid : kFalse;
    if (!Parse(view, abort, m_fileLength, box.end)) return kFalse;
    ScanSampleTables();
    if (m_messageCount >= kMaxMessages) return kInvalid;  // a limit: trying again cannot help
    m_moovParsed = true;
    return kMoovDone;
}

MP4Demuxer::Outcome MP4Demuxer::HandleHeader(const Box& box, Fields& in) {
    MP4Track* track = CurrentTrack();
    if (box.type != FourCC("mvhd") && track == nullptr) return kInvalid;
    if (box.type == FourCC("mvhd") && m_movieTimescale != 0) return kInvalid;
    if (box.type == FourCC("mdhd") && track->duration != 0) return kInvalid;
    const uint8_t version = in.U8();
    if (version > 1) return kGoOn;
    if (box.type == FourCC("tkhd")) {
        in.Skip(version == 1 ? 35 : 23);  // flags, times, id, reserved, duration
        in.Skip(16);
        for (int32_t& v : track->matrix) v = static_cast<int32_t>(in.U32());
        return kGoOn;
    }
    in.Skip(version == 1 ? 19 : 11);
    const uint32_t timescale = in.U32();
    if (timescale == 0) return kGoOn;
    if (box.type == FourCC("mvhd")) {
        m_movieTimescale = timescale;
        in.Skip(version == 1 ? 8 : 4);
        in.Skip(16);
        for (int32_t& v : m_movieMatrix) v = static_cast<int32_t>(in.U32());
        return kGoOn;
    }
    const uint64_t duration = version == 1 ? in.U64() : in.U32();
    if ((duration & kTopBit) != 0) return kInvalid;
    if (duration == 0) return kGoOn;
    track->timescale = timescale;
    track->duration = static_cast<int64_t>(duration);
    track->language = in.U16();
    ++track->tablesRead;
    return kGoOn;
}

MP4Demuxer::Outcome MP4Demuxer::HandleTable(const Box& box, Fields& in) {
    static constexpr uint32_t kMaxEntries = 1398101;
    MP4Track* track = CurrentTrack();
    if (track == nullptr) return kInvalid;
    if (in.U8() != 0) return kGoOn;
    in.Skip(3);
    const uint32_t count = in.U32();
    if (in.shortRead()) return kEndCall;
    const bool sync = box.type == FourCC("stss");
    if (count == 0 && sync) return kGoOn;
    if (count == 0 || count > kMaxEntries) return kInvalid;
    int64_t entrySize = 8;
    switch (box.type) {
    case FourCC("stsc"): entrySize = 12; break;
    case FourCC("stco"):
    case FourCC("stss"): entrySize = 4; break;
    default: break;
    }
    // A count the box cannot hold would only allocate for nothing.
    if (static_cast<int64_t>(count) * entrySize > box.PayloadSize() - 8) return kInvalid;
    switch (box.type) {
    case FourCC("stts"): {
        if (!track->timeToSample.empty()) return kInvalid;
        track->timeToSample.resize(count);
        for (MP4TimeToSample& e : track->timeToSample) {
            e.count = in.U32();
            const auto delta = static_cast<int32_t>(in.U32());
            e.delta = delta < 0 ? 0 : static_cast<uint32_t>(delta);
        }
        ++track->tablesRead;
        break;
    }
    case FourCC("stsc"): {
        if (!track->sampleToChunk.empty()) return kInvalid;
        track->sampleToChunk.resize(count + 1);
        uint64_t sum = 0;
        for (uint32_t i = 0; i < count; ++i) {
            MP4SampleToChunk& e = track->sampleToChunk[i];
            e.firstChunk = in.U32() - 1;
            e.samplesPerChunk = in.U32();
            e.descriptionIndex = in.U32();
            sum += e.samplesPerChunk;
            if (sum > 16777215) return kInvalid;
        }
        track->sampleToChunk[count] = {0xFFFFFFFF, 0, 0};
        ++track->tablesRead;
        break;
    }
    case FourCC("stco"):
    case FourCC("co64"): {
        if (!track->chunkOffsets.empty()) return kInvalid;
        track->chunkOffsets.resize(count);
        for (uint64_t& offset : track->chunkOffsets) {
            offset = box.type == FourCC("co64") ? in.U64() : in.U32();
            if ((offset & kTopBit) != 0) return kInvalid;
        }
        ++track->tablesRead;
        break;
    }
    case FourCC("ctts"): {
        if (!track->compositionOffsets.empty()) return kInvalid;
        track->compositionOffsets.resize(count);
        for (MP4CompositionOffset& e : track->compositionOffsets) {
            e.count = in.U32();
            e.offset = static_cast<int32_t>(in.U32());
        }
        break;
    }
    default: {
        if (track->hasSyncSamples) return kInvalid;
        track->hasSyncSamples = true;
        track->syncSamples.resize(count);
        for (MP4SyncSample& e : track->syncSamples) e.number = in.U32();
        break;
    }
    }
    return kGoOn;
}

MP4Demuxer::Outcome MP4Demuxer::HandleSampleSizes(const Box& box, Fields& in) {
    MP4Track* track = CurrentTrack();
    if (track == nullptr || track->hasSampleSizes) return kInvalid;
    if (in.U8() != 0) return kGoOn;
    in.Skip(3);
    const uint32_t size = in.U32();
    uint32_t count = in.U32();
    if (box.PayloadSize() < 12) return kInvalid;
    count = static_cast<uint32_t>(std::min<int64_t>(count, (box.PayloadSize() - 12) / 4));
    if (count > 4194304 || (size == 0 && count == 0) || size > 16777215) return kInvalid;
    track->hasSampleSizes = true;
    if (size != 0) {
        track->sampleSizes.assign(1, size);
    } else {
        track->sampleSizes.resize(count);
        for (uint32_t& s : track->sampleSizes) s = in.U32();
    }
    ++track->tablesRead;
    return kGoOn;
}
