#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mediasdk/demux/MP4Demuxer.h"
#include "mediasdk/manifest/ManifestBase.h"
#include "mediasdk/manifest/TrackLists.h"

namespace mediasdk {

class ProgressivePeriod;

// A single media file as a presentation of one period whose only fragment is the whole file.
// A load of kind 4 reads the file's header once through the MP4 demuxer to learn its tracks,
// length, codecs and average bitrate.
class ProgressiveManifest : public ManifestBase {
public:
    static constexpr int32_t kLoadKind = 4;
    static constexpr int32_t kMP4DemuxerType = 26;
    // What plays a file of another load kind is the streaming source's choice.
    static constexpr int32_t kOtherDemuxerType = 35;
    static constexpr int32_t kUnknownDemuxerType = 44;
    static constexpr int64_t kTargetDuration = 10'000'000'000;
    // No byte source or demuxer could be made for the URL.
    static constexpr int32_t kComponentCreationFailure = 27;

    ProgressiveManifest(int32_t kind, const kernel::UTF8String& url, MediaEngine* engine, StreamSource* source,
                        bool redirectBase, const ManifestSettings* settings);
    ~ProgressiveManifest() override;

    int64_t duration() override { return m_duration; }
    void cueRange(int64_t from, int64_t to, int32_t* first, int32_t* last) override;
    AttributeTable* cueAt(int32_t, int64_t*) override { return nullptr; }
    int32_t targetDurationMs() override { return int32_t(m_targetDuration / 1'000'000); }
    // Fails with the byte source's or the demuxer's error and no period when the file cannot be
    // read; a header that turns out bad still yields a period of length 0 with parsed false.
    int32_t parseManifest(ProfileSelector*, bool allowCache, FetchResult*, kernel::UTF8String* outText,
                          int64_t tag) override;
    bool kindFlag() override { return false; }
    bool isParsed() override { return m_parsed; }
    int64_t selectPeriodAt(int64_t time) override;
    void releasePeriods() override;
    int32_t insertPeriodsAt(uint32_t index, PeriodArray* list) override;
    int32_t removePeriod(ManifestPeriod* period) override;
    int32_t appendPeriodsTo(PeriodArray* list) override;
    ManifestBase* clone(int64_t tag) override;

    // Called by a split: the copy goes right after the period it came from.
    void insertAfter(ProgressivePeriod* period, ProgressivePeriod* copy);

    const kernel::Array<ProgressivePeriod*>& periods() const { return m_periods; }
    const TrackLists& manifestTrackLists() const { return m_trackLists; }
    const DemuxMediaInfo& mediaInfo() const { return m_mediaInfo; }
    const std::string& codecs() const { return m_codecs; }
    int64_t bitrate() const { return m_bitrate; }
    int64_t initLength() const { return m_initLength; }
    int32_t demuxerType() const { return m_demuxerType; }
    int32_t kind() const { return m_kind; }

private:
    // Reads the header; 0 with the outcome in headerStatus, or the reason nothing was read.
    int32_t readHeader(int32_t* headerStatus);
    void takeHeader(MP4Demuxer* demuxer);
    // The audio and video entries of the lists from the demuxer's track entries.
    void buildTrackLists();
    void markCaptionChannels();
    void deletePeriods();

    kernel::Array<ProgressivePeriod*> m_periods;
    TrackLists m_trackLists;
    // The texts the track records point at.
    std::vector<DemuxTrackEntry> m_tracks;
    DemuxMediaInfo m_mediaInfo;
    std::string m_codecs = "html5";
    int64_t m_bitrate = 0;
    std::vector<SampleRun> m_samples;
    bool m_parsed = false;
    int64_t m_initLength = kNoTime;
    int64_t m_targetDuration = kTargetDuration;
    int64_t m_duration = 0;
    int32_t m_currentPeriod = 0;
    int32_t m_demuxerType = kUnknownDemuxerType;
    int32_t m_kind;
};

}  // namespace mediasdk
