#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "mediasdk/demux/isobox/BoxReader.h"
#include "mediasdk/demux/isobox/BoxWindowStream.h"
#include "mediasdk/demux/isobox/MP4Records.h"

namespace mediasdk::isobox {

// Reads ISO base media boxes (whole files, init and media segments) into the tables the MP4
// demuxer needs, and hands out the samples of the enabled tracks in file order. The tables are
// plain members: the demuxer reads the tracks and sample entries directly.
class MP4BoxParser : public BoxReader {
public:
    static constexpr int32_t kMaxTracks = 64;
    static constexpr uint32_t kMaxMetadata = 256;
    static constexpr uint32_t kMaxTrackExtends = 256;
    // Containers nest no deeper than this; a deeper file is refused.
    static constexpr int32_t kMaxDepth = 32;
    // Samples larger than this (or than a positive size limit) are never handed out.
    static constexpr int32_t kDefaultSampleCap = 0x1000000;

    explicit MP4BoxParser(uint32_t acceptedAudio);
    ~MP4BoxParser() override;
    MP4BoxParser(const MP4BoxParser&) = delete;
    MP4BoxParser& operator=(const MP4BoxParser&) = delete;

    void reset();
    // end -1: the whole source (resets first); 1: go on from the current position; 0: go on
    // after the caller sought to resumePosition; otherwise the absolute end of the box sequence.
    bool parse(ByteSource& source, const std::atomic<bool>* abort, int64_t limit, int64_t end) override;
    bool nextSample(SampleInfo* info);
    void countSamples(bool afterFragment);
    void dropSegmentIndex();
    bool isSegmentReferenceOffset(int64_t offset) const;

    int32_t videoTrack = -1;
    int32_t audioTrack = -1;
    int32_t fragmentTrack = -1;
    uint32_t progressiveCount = 0;
    std::vector<ProgressiveDownloadRate> progressive;
    uint8_t chapterCount = 0;
    std::vector<Chapter> chapters;
    // Set by the file's first chapter list, even an empty one: later lists are not read.
    uint8_t chapterListSeen = 0;
    uint8_t stopped = 0;
    uint8_t ready = 0;
    uint32_t acceptedAudio = 0;
    int32_t audioCodec = 0;
    uint8_t haveAvcConfig = 0;
    uint8_t haveHevcConfig = 0;
    uint8_t videoConfigured = 0;
    uint8_t hasDataTrack = 0;
    uint8_t hasTextTrack = 0;
    uint8_t hasImageTrack = 0;
    std::array<MetadataItem, kMaxMetadata> metadata;
    std::array<TrackExtends, kMaxTrackExtends> trackExtends;
    std::array<MP4Track, kMaxTracks> tracks;
    uint32_t segmentReferenceCount = 0;
    int64_t segmentStart = 0;
    int64_t segmentEnd = 0;
    uint8_t segmentAnchored = 0;
    std::vector<SegmentReference> segmentReferences;
    uint32_t metadataCount = 0;
    int32_t trackCount = 0;
    uint32_t trackExtendsCount = 0;
    uint32_t movieTimescale = 0;
    int64_t movieDuration = 0;
    int64_t totalSamples = 0;
    int64_t movieBoxPayload = 0;
    int64_t resumePosition = 0;
    int64_t segmentIndexPending = 0;
    int64_t sampleSizeLimit = 0;
    int64_t mdatSize = 0;
    MP4SampleEntry* currentEntry = nullptr;
    uint8_t fragmented = 0;
    // Samples passed over because they were larger than the size cap; the last one's size.
    uint32_t oversizedSamples = 0;
    int64_t lastOversizedSize = 0;

private:
    enum Outcome { kNext, kFail, kStop, kEndLevel };

    struct BoxHeader {
        uint32_t type = 0;
        int64_t start = 0;
        int64_t size = 0;
        int64_t payloadSize = 0;
        int64_t end = 0;
    };

    struct Call {
        const std::atomic<bool>* abort = nullptr;
        int64_t limit = -1;
        bool wholeFile = false;
        bool error = false;
        bool moovRead = false;
        int32_t depth = 0;
        bool aborted() const { return abort != nullptr && abort->load(std::memory_order_relaxed); }
    };

    bool parseLevel(ByteSource& source, Call& call, int64_t end, bool topLevel);
    // Returns true to go on with the next box; *result is the level's answer otherwise.
    bool enterContainer(ByteSource& source, Call& call, const BoxHeader& box, bool* result);
    Outcome dispatchLeaf(BoxWindowStream& w, Call& call, const BoxHeader& box);
    void clearTrack(MP4Track& track);
    MP4Track* currentTrack() { return trackCount > 0 ? &tracks[size_t(trackCount - 1)] : nullptr; }
    MP4Track* fragmentTrackRecord();

    uint64_t u8(ByteSource& s, Call& c) { return readUInt(s, 1, &c.error); }
    uint64_t u16(ByteSource& s, Call& c) { return readUInt(s, 2, &c.error); }
    uint64_t u24(ByteSource& s, Call& c) { return readUInt(s, 3, &c.error); }
    uint64_t u32(ByteSource& s, Call& c) { return readUInt(s, 4, &c.error); }
    uint64_t u64(ByteSource& s, Call& c) { return readUInt(s, 8, &c.error); }
    bool skipBytes(ByteSource& s, int64_t n) { return skip(s, n); }
    int64_t logicalPosition(ByteSource& s);

    // Movie and track structure, sample tables.
    Outcome readMovieHeader(BoxWindowStream& w, Call& c);
    Outcome readTrackHeader(BoxWindowStream& w, Call& c);
    Outcome readMediaHeader(BoxWindowStream& w, Call& c);
    Outcome readEditList(BoxWindowStream& w, Call& c, const BoxHeader& box);
    Outcome readProgressiveDownload(BoxWindowStream& w, Call& c, const BoxHeader& box);
    Outcome readSampleTable(BoxWindowStream& w, Call& c, const BoxHeader& box);
    Outcome readSampleSizes(BoxWindowStream& w, Call& c, const BoxHeader& box);
    // Fragments and the segment index.
    Outcome readTrackExtends(BoxWindowStream& w, Call& c, const BoxHeader& box);
    Outcome readFragmentHeader(BoxWindowStream& w, Call& c, const BoxHeader& box);
    Outcome readTrackFragmentHeader(BoxWindowStream& w, Call& c, const BoxHeader& box);
    Outcome readDecodeTime(BoxWindowStream& w, Call& c, const BoxHeader& box);
    Outcome readTrackRun(BoxWindowStream& w, Call& c, const BoxHeader& box);
    Outcome readFragmentConfig(BoxWindowStream& w, Call& c, const BoxHeader& box);
    Outcome readSegmentIndex(BoxWindowStream& w, Call& c, const BoxHeader& box);
    void anchorSegmentIndex(int64_t moofStart, bool moovRead);
    // User data and metadata.
    Outcome readUserString(BoxWindowStream& w, Call& c, const BoxHeader& box);
    Outcome readChapters(BoxWindowStream& w, Call& c, const BoxHeader& box);
    Outcome readItemList(BoxWindowStream& w, Call& c, const BoxHeader& box);
    Outcome readItemData(BoxWindowStream& w, Call& c, uint32_t atom, int64_t childEnd);
    // Sample descriptions and decoder configurations.
    Outcome readSampleDescriptions(BoxWindowStream& w, Call& c, const BoxHeader& box);
    Outcome readVisualEntry(BoxWindowStream& w, Call& c, MP4Track& track, MP4SampleEntry& entry, int64_t entryEnd);
    Outcome readAudioEntry(BoxWindowStream& w, Call& c, MP4Track& track, MP4SampleEntry& entry, int64_t entryEnd);
    Outcome readTextEntry(BoxWindowStream& w, Call& c, MP4Track& track, MP4SampleEntry& entry);
    void readAudioSpecificBox(BoxWindowStream& w, Call& c, uint32_t format);
    Outcome readVideoConfig(BoxWindowStream& w, Call& c, const BoxHeader& box, bool hevc);
    Outcome readElementaryStream(BoxWindowStream& w, Call& c, const BoxHeader& box);
    Outcome readDecoderSpecificInfo(BoxWindowStream& w, Call& c, MP4Track& track, MP4SampleEntry& entry,
                                    uint32_t objectTypeIndication);
    void applyAvcConfig(MP4Track& track, const MP4SampleEntry& entry);
    void applyHevcConfig(MP4Track& track, const MP4SampleEntry& entry);
    uint32_t readDescriptorLength(ByteSource& s, Call& c);
    // Reads the child box found inside a sample entry (the read position is on its header)
    // through a nested level that ends with the entry.
    Outcome readEntryChild(BoxWindowStream& w, Call& c, int64_t entryEnd);

    // Sample output.
    bool chooseTrack(int32_t* winner);
    bool endOfOutput(SampleInfo* info);
    void endTrack(MP4Track& track);
    int32_t sampleCap() const;
    int64_t runStart(const MP4Track& track) const;

    int64_t m_moofStart = 0;
};

}  // namespace mediasdk::isobox
