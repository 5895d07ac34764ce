#pragma once

#include <cstdint>
#include <vector>

#include "mediasdk/adsignal/OpportunityGenerator.h"
#include "mediasdk/sdk/ConfigurationObjects.h"
#include "mediasdk/sdk/TimedMetadata.h"

namespace mediasdk {

// Watches an item's in-stream cues as the item grows and playback moves, judges each new cue
// once, and hands every opportunity it makes to its client. Cues behind the highest cue judged
// so far (the watermark) wait in a late list for a seek back; cues that fall out of the playback
// range are forgotten.
class TimedMetadataOpportunityGenerator : public KSDKCounted<KSDKWithUserData<OpportunityGenerator>> {
public:
    static constexpr int32_t kClassId = 10133;

    TimedMetadataOpportunityGenerator() = default;
    ~TimedMetadataOpportunityGenerator() override;
    TimedMetadataOpportunityGenerator(const TimedMetadataOpportunityGenerator&) = delete;
    TimedMetadataOpportunityGenerator& operator=(const TimedMetadataOpportunityGenerator&) = delete;

    int32_t queryInterface(int32_t id, void** out) override {
        return answerFull(id, out, id == kIdOpportunityGenerator || id == kClassId);
    }
    int32_t configure(MediaPlayerItem* item, OpportunityGeneratorClient* client, int32_t mode, double playhead,
                      const TimeRange& playbackRange) override;
    int32_t update(double playhead, const TimeRange& playbackRange) override;
    int32_t cleanup() override;

    virtual bool isBehindWatermark(const TimedMetadata& cue) const { return cue.time < m_watermark; }
    virtual bool isOpportunity(const TimedMetadata&) const { return false; }
    virtual int32_t createOpportunity(const TimedMetadata&, MetadataInterface*, Opportunity**) {
        return kSDKNotImplemented;
    }

    double watermark() const { return m_watermark; }
    double lastPlayhead() const { return m_lastPlayhead; }
    size_t lateCount() const { return m_late.size(); }
    size_t processedCount() const { return m_processed.size(); }

private:
    using CueList = std::vector<SdkRef<TimedMetadata>>;

    void process(CueList& batch);
    bool isProcessed(const TimedMetadata& cue) const;
    // Drops the cues of list before begin; writes the trace line when the list ends up empty.
    static void removeObsolete(CueList& list, double begin);
    void resetLists();

    MediaPlayerItem* m_item = nullptr;
    OpportunityGeneratorClient* m_client = nullptr;
    int32_t m_mode = int32_t(AdSignalingMode::MANIFEST_CUES);
    AdvertisingMetadata* m_advertisingMetadata = nullptr;
    double m_lastPlayhead = -1;
    double m_watermark = -1;
    CueList m_late;
    CueList m_processed;
};

// Recognises splice-out cues: a cue whose name is found in one of the item's ad tags and whose
// attributes say TYPE "SpliceOut" (with no elapsed time) opens an ad break of its DURATION
// (seconds) under its ID.
class SpliceOutOpportunityGenerator final : public TimedMetadataOpportunityGenerator {
public:
    static constexpr int32_t kSpliceOutClassId = 10134;

    SpliceOutOpportunityGenerator() = default;
    ~SpliceOutOpportunityGenerator() override;

    int32_t queryInterface(int32_t id, void** out) override {
        return answerFull(id, out, id == kIdOpportunityGenerator || id == kClassId || id == kSpliceOutClassId);
    }
    int32_t configure(MediaPlayerItem* item, OpportunityGeneratorClient* client, int32_t mode, double playhead,
                      const TimeRange& playbackRange) override;
    int32_t cleanup() override;
    bool isOpportunity(const TimedMetadata& cue) const override;
    int32_t createOpportunity(const TimedMetadata& cue, MetadataInterface* settings, Opportunity** out) override;

private:
    KSDKStringVector* m_adTags = nullptr;
    int32_t m_cueMode = int32_t(AdSignalingMode::MANIFEST_CUES);
};

}  // namespace mediasdk
