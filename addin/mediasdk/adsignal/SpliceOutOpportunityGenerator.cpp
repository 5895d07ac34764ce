#include "mediasdk/adsignal/SpliceOutOpportunityGenerator.h"

#include <algorithm>
#include <cstdio>

#include "mediasdk/sdk/KSDK.h"
#include "mediasdk/sdk/MediaPlayerItem.h"
#include "mediasdk/sdk/TextConversions.h"

namespace mediasdk {

namespace {

constexpr double kMillisecondsPerSecond = 1000.0;

kernel::UTF8String text(const char* s) { return kernel::UTF8String::fromCString(s); }

void sortByTime(std::vector<SdkRef<TimedMetadata>>& list) {
    std::stable_sort(list.begin(), list.end(),
                     [](const SdkRef<TimedMetadata>& a, const SdkRef<TimedMetadata>& b) { return a->time < b->time; });
}

SdkRef<TimedMetadata> held(TimedMetadata* cue) {
    cue->addRef();
    return SdkRef<TimedMetadata>::adopt(cue);
}

}  // namespace

TimedMetadataOpportunityGenerator::~TimedMetadataOpportunityGenerator() {
    if (m_advertisingMetadata != nullptr) m_advertisingMetadata->release();
    if (m_item != nullptr) m_item->release();
}

bool TimedMetadataOpportunityGenerator::isProcessed(const TimedMetadata& cue) const {
    for (const SdkRef<TimedMetadata>& seen : m_processed)
        if (seen->equals(&cue)) return true;
    return false;
}

void TimedMetadataOpportunityGenerator::process(CueList& batch) {
    for (SdkRef<TimedMetadata>& cue : batch) {
        if (isProcessed(*cue)) continue;
        if (isBehindWatermark(*cue)) {
            m_late.push_back(cue);
            continue;
        }
        m_processed.push_back(cue);
        m_watermark = std::max(m_watermark, cue->time);
        if (!isOpportunity(*cue)) continue;
        Opportunity* opportunity = nullptr;
        if (createOpportunity(*cue, m_advertisingMetadata, &opportunity) == kSDKSuccess && opportunity != nullptr &&
            m_client != nullptr)
            (void)m_client->resolve(opportunity);
        if (opportunity != nullptr) opportunity->release();
    }
    sortByTime(m_late);
    sortByTime(m_processed);
}

int32_t TimedMetadataOpportunityGenerator::configure(MediaPlayerItem* item, OpportunityGeneratorClient* client,
                                                     int32_t mode, double playhead, const TimeRange&) {
    if (item != m_item) {
        if (item != nullptr) item->addRef();
        if (m_item != nullptr) m_item->release();
        m_item = item;
    }
    m_client = client;
    m_mode = mode;
    if (mode != int32_t(AdSignalingMode::MANIFEST_CUES)) return kSDKSuccess;
    if (m_item == nullptr) return kSDKNullPointer;
    MediaPlayerItemConfig* config = nullptr;
    const int32_t got = m_item->getConfig(&config);
    SdkRef<MediaPlayerItemConfig> keep = SdkRef<MediaPlayerItemConfig>::adopt(config);
    if (got != kSDKSuccess) return got;
    assignCounted(&m_advertisingMetadata, config->advertisingMetadata);
    if (m_advertisingMetadata == nullptr) return kSDKDataNotAvailable;
    m_lastPlayhead = playhead;
    m_watermark = playhead;
    SdkObjectListView<TimedMetadata>* cues = nullptr;
    CueList batch;
    if (m_item->getTimedMetadata(&cues) == kSDKSuccess && cues != nullptr) {
        for (uint32_t i = 0; i < cues->count(); ++i)
            if ((*cues)[i] != nullptr) batch.push_back(held((*cues)[i]));
        cues->release();
    }
    process(batch);
    return kSDKSuccess;
}

void TimedMetadataOpportunityGenerator::removeObsolete(CueList& list, double begin) {
    size_t removed = 0;
    while (removed < list.size() && list[removed]->time < begin) ++removed;
    list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(removed));
    if (list.empty())
        std::fprintf(stderr, "TimedMetadataOpportunityGenerator::removeObsoleteMetadata  items removed count = %d \n",
                     static_cast<int>(removed));
}

int32_t TimedMetadataOpportunityGenerator::update(double playhead, const TimeRange& playbackRange) {
    if (m_item == nullptr) return kSDKInvalidArgument;
    if (m_mode != int32_t(AdSignalingMode::MANIFEST_CUES)) return kSDKUnsupportedOperation;
    removeObsolete(m_late, playbackRange.begin);
    removeObsolete(m_processed, playbackRange.begin);

    CueList batch;
    // A seek back (a NaN on either side counts as one) brings the late cues back.
    if (!(playhead >= m_lastPlayhead)) {
        batch.swap(m_late);
        m_watermark = playhead;
    }
    SdkObjectListView<TimedMetadata>* cues = nullptr;
    if (m_item->getTimedMetadata(&cues) == kSDKSuccess && cues != nullptr) {
        // Only the new tail: walk back from the last cue to the first one judged or behind. A cue
        // before the range was judged and then forgotten above: it is not new.
        for (uint32_t i = cues->count(); i-- > 0;) {
            TimedMetadata* cue = (*cues)[i];
            if (cue == nullptr) continue;
            if (cue->time < m_watermark || cue->time < playbackRange.begin || isProcessed(*cue)) break;
            batch.push_back(held(cue));
        }
        cues->release();
    }
    if (batch.empty()) return kSDKSuccess;
    sortByTime(batch);
    m_lastPlayhead = playhead;
    process(batch);
    return kSDKSuccess;
}

void TimedMetadataOpportunityGenerator::resetLists() {
    m_late.clear();
    m_processed.clear();
}

int32_t TimedMetadataOpportunityGenerator::cleanup() {
    if (m_item != nullptr) m_item->release();
    m_item = nullptr;
    m_lastPlayhead = -1;
    m_watermark = -1;
    resetLists();
    return kSDKSuccess;
}

SpliceOutOpportunityGenerator::~SpliceOutOpportunityGenerator() {
    if (m_adTags != nullptr) m_adTags->release();
}

int32_t SpliceOutOpportunityGenerator::configure(MediaPlayerItem* item, OpportunityGeneratorClient* client,
                                                 int32_t mode, double playhead, const TimeRange& playbackRange) {
    if (item == nullptr || client == nullptr) return kSDKNullPointer;
    MediaPlayerItemConfig* config = nullptr;
    const int32_t got = item->getConfig(&config);
    SdkRef<MediaPlayerItemConfig> keep = SdkRef<MediaPlayerItemConfig>::adopt(config);
    if (got != kSDKSuccess) return got;
    if (m_adTags != nullptr) m_adTags->release();
    m_adTags = nullptr;
    if (config->adTags == nullptr) return kSDKDataNotAvailable;
    m_adTags = config->adTags;
    m_adTags->addRef();
    m_cueMode = mode;
    return TimedMetadataOpportunityGenerator::configure(item, client, mode, playhead, playbackRange);
}

int32_t SpliceOutOpportunityGenerator::cleanup() {
    if (m_adTags != nullptr) m_adTags->release();
    m_adTags = nullptr;
    return TimedMetadataOpportunityGenerator::cleanup();
}

bool SpliceOutOpportunityGenerator::isOpportunity(const TimedMetadata& cue) const {
    if (m_adTags == nullptr) return false;
    bool tagged = false;
    for (uint32_t i = 0; i < m_adTags->count() && !tagged; ++i)
        tagged = (*m_adTags)[i].indexOf(cue.name, 0) != kernel::kNotFound;
    if (!tagged || cue.metadata == nullptr) return false;
    const kernel::UTF8String type = text("TYPE"), elapsed = text("ELAPSED");
    if (!cue.metadata->containsKey(type) || cue.metadata->getValue(type).compareCString("SpliceOut") != 0) return false;
    if (!cue.metadata->containsKey(elapsed)) return true;
    double value = 0;
    return kernel::parseDouble(cue.metadata->getValue(elapsed), &value) && value == 0;
}

int32_t SpliceOutOpportunityGenerator::createOpportunity(const TimedMetadata& cue, MetadataInterface* settings,
                                                         Opportunity** out) {
    const kernel::UTF8String durationKey = text("DURATION"), idKey = text("ID");
    double seconds = 0;
    if (cue.metadata != nullptr && cue.metadata->containsKey(durationKey) &&
        !kernel::parseDouble(cue.metadata->getValue(durationKey), &seconds))
        seconds = 0;
    const double duration = seconds * kMillisecondsPerSecond;
    if (!(duration > 0) || cue.metadata == nullptr || !cue.metadata->containsKey(idKey)) return kSDKCreationFailed;
    const Placement placement(int32_t(cue.time > 0 ? PlacementType::MID_ROLL : PlacementType::PRE_ROLL), cue.time,
                              duration,
                              int32_t(m_cueMode == int32_t(AdSignalingMode::MANIFEST_CUES) ? PlacementMode::REPLACE
                                                                                           : PlacementMode::DEFAULT));
    KSDK* sdk = nullptr;
    if (KSDK::getInstance(&sdk) != kSDKSuccess) return kSDKCreationFailed;
    return sdk->createOpportunity(cue.metadata->getValue(idKey), placement, settings, nullptr, out);
}

}  // namespace mediasdk
