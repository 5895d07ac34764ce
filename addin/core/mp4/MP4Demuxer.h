#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/filestream/MediaDataSource.h"
#include "core/mp4/MP4Fields.h"
#include "core/mp4/MP4Model.h"

// Parses the movie structure of an MP4 file (the movie box and what comes before it) into the
// movie model; the sample bytes stay in the file. Failures are results and the invalid flag,
// never exceptions: a file that breaks a limit is refused, one that has not fully arrived is
// tried again when more of it is there.
class MP4Demuxer {
public:
    static constexpr uint32_t kMaxTracks = 64;
    static constexpr uint32_t kMaxTags = 256;
    static constexpr int64_t kMaxMessages = 16777216;

    enum AudioCodec : uint32_t { kAudioNone = 0, kAudioMP3 = 8, kAudioAAC = 10 };

    MP4Demuxer() { Reset(); }
    virtual ~MP4Demuxer() = default;
    MP4Demuxer(const MP4Demuxer&) = delete;
    MP4Demuxer& operator=(const MP4Demuxer&) = delete;

    void Reset();
    // end -1 is the top-level call: it starts afresh at offset 0 and reads up to the present end
    // of the source. True at top level once the movie box was read and indexed.
    virtual bool Parse(MediaDataSource* source, const volatile uint8_t* abort, int64_t fileLength, int64_t end);

    bool invalid() const { return m_invalid; }
    bool moovParsed() const { return m_moovParsed; }
    uint32_t trackCount() const { return m_trackCount; }
    const MP4Track& track(uint32_t index) const { return m_tracks[index]; }
    uint32_t tagCount() const { return m_tagCount; }
    const MP4Tag& tag(uint32_t index) const { return m_tags[index]; }
    const std::vector<MP4Chapter>& chapters() const { return m_chapters; }
    const std::vector<MP4DownloadEntry>& downloadEntries() const { return m_download; }
    uint32_t movieTimescale() const { return m_movieTimescale; }
    const int32_t* movieMatrix() const { return m_movieMatrix; }
    int64_t moovPosition() const { return m_moovPosition; }
    int64_t messageCount() const { return m_messageCount; }
    int64_t fileLength() const { return m_fileLength; }
    uint32_t videoTrackIndex() const { return m_videoTrack; }
    uint32_t audioTrackIndex() const { return m_audioTrack; }
    uint32_t audioCodec() const { return m_audioCodec; }
    bool hasAVCVideo() const { return m_hasAVC; }
    bool hasVideo() const { return m_hasVideo; }
    bool hasDataTrack() const { return m_hasData; }
    bool hasTextTrack() const { return m_hasText; }
    bool hasImageTrack() const { return m_hasImage; }

    // Counts the messages the sample sequence will yield and fills the sync samples' times and
    // offsets; the sequencer's cursors stay where they are.
    int64_t ScanSampleTables();
    // The samples the chunk table gives a track, over all its chunks.
    static uint64_t ClaimedSamples(const MP4Track& t);
    // The next entry of the sample sequence in decode order; false once it has ended.
    bool NextSample(MP4SampleInfo* info);
    // Samples left out because they are larger than the file can hold.
    uint32_t skippedSamples() const { return m_skipped; }

private:
    // What a box handler tells the loop.
    enum Outcome { kGoOn, kEndCall, kFalse, kInvalid, kMoovDone };

    struct Box {
        uint32_t type;
        int64_t start;
        int64_t payload;  // offset of the payload
        int64_t end;
        int64_t PayloadSize() const { return end - payload; }
    };
    using Fields = MP4Fields;

    Outcome Handle(const Box& box, MediaDataSource* view, const volatile uint8_t* abort);
    Outcome HandleMovie(const Box& box, MediaDataSource* view, const volatile uint8_t* abort);
    Outcome HandleHeader(const Box& box, Fields& in);
    Outcome HandleTable(const Box& box, Fields& in);
    Outcome HandleSampleSizes(const Box& box, Fields& in);
    Outcome HandleDescriptions(const Box& box, Fields& in, const volatile uint8_t* abort);
    Outcome ReadVisualEntry(MP4SampleEntry& entry, int64_t entryEnd, Fields& in, const volatile uint8_t* abort);
    Outcome ReadAudioEntry(MP4SampleEntry& entry, int64_t entryEnd, Fields& in, const volatile uint8_t* abort);
    void ReadTextEntry(MP4SampleEntry& entry, Fields& in);
    // Finds the configuration box by its four letters in [position, entryEnd) and parses it.
    Outcome FindConfiguration(uint32_t type, int64_t entryEnd, Fields& in, const volatile uint8_t* abort);
    Outcome HandleAVCConfig(const Box& box, Fields& in);
    Outcome HandleESDS(const Box& box, Fields& in);
    Outcome HandleItemList(const Box& box, Fields& in);
    Outcome HandleAssetString(const Box& box, Fields& in);
    Outcome HandleChapters(const Box& box, Fields& in);
    Outcome HandleDownloadInfo(const Box& box, Fields& in);
    Outcome HandleUUID(const Box& box, Fields& in);
    bool EndOfSequence(MP4SampleInfo* info);
    MP4Track* CurrentTrack() { return m_trackCount == 0 ? nullptr : &m_tracks[m_trackCount - 1]; }

    bool m_invalid = false;
    bool m_moovParsed = false;
    uint32_t m_videoTrack = 0;
    uint32_t m_audioTrack = 0;
    uint32_t m_audioCodec = kAudioNone;
    bool m_hasAVC = false, m_hasVideo = false, m_hasData = false, m_hasText = false, m_hasImage = false;
    std::array<MP4Tag, kMaxTags> m_tags;
    uint32_t m_tagCount = 0;
    std::array<MP4Track, kMaxTracks> m_tracks;
    uint32_t m_trackCount = 0;
    std::vector<MP4Chapter> m_chapters;
    bool m_hasChapters = false;
    std::vector<MP4DownloadEntry> m_download;
    bool m_hasDownload = false;
    uint32_t m_movieTimescale = 0;
    int32_t m_movieMatrix[9] = {};
    int64_t m_moovPosition = 0;
    int64_t m_messageCount = 0;
    int64_t m_fileLength = -1;
    MP4SampleEntry* m_entry = nullptr;
    uint32_t m_skipped = 0;
};
