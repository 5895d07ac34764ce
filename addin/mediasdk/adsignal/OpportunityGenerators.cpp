#include <algorithm>
#include <vector>

#include "mediasdk/adsignal/OpportunityGenerator.h"
#include "mediasdk/sdk/KSDK.h"
#include "mediasdk/sdk/MediaPlayerItem.h"

namespace mediasdk {

namespace {

// Makes the opportunity and hands it to the client; the generator's reference goes right after.
bool offer(OpportunityGeneratorClient* client, const kernel::UTF8String& id, const Placement& placement,
           MetadataInterface* settings) {
    KSDK* sdk = nullptr;
    Opportunity* opportunity = nullptr;
    if (KSDK::getInstance(&sdk) != kSDKSuccess ||
        sdk->createOpportunity(id, placement, settings, nullptr, &opportunity) != kSDKSuccess || opportunity == nullptr)
        return false;
    if (client != nullptr) (void)client->resolve(opportunity);
    opportunity->release();
    return true;
}

}  // namespace

const kernel::UTF8String& initialOpportunityId() {
    static const kernel::UTF8String id = kernel::UTF8String::fromCString("ksdkInitialOpportunity");
    return id;
}

int32_t InitialOpportunityGenerator::configure(MediaPlayerItem* item, OpportunityGeneratorClient* client, int32_t mode,
                                               double playhead, const TimeRange&) {
    if (item == nullptr) return kSDKNullPointer;
    MediaPlayerItemConfig* config = nullptr;
    const int32_t got = item->getConfig(&config);
    SdkRef<MediaPlayerItemConfig> held = SdkRef<MediaPlayerItemConfig>::adopt(config);
    if (got != kSDKSuccess && got != kSDKDataNotAvailable) return got;
    AdvertisingMetadata* settings = nullptr;
    if (config != nullptr) {
        settings = config->advertisingMetadata;
        if (settings == nullptr || !settings->livePreroll) return kSDKPreRollDisabled;
    }
    if (mode == int32_t(AdSignalingMode::CUSTOM_RANGES)) return kSDKDataNotAvailable;
    const Placement placement =
        mode == int32_t(AdSignalingMode::MANIFEST_CUES)
            ? Placement(int32_t(PlacementType::PRE_ROLL), playhead, kUnknownDuration, int32_t(PlacementMode::DEFAULT))
            : Placement(int32_t(PlacementType::SERVER_MAP), kUnknownPosition, kUnknownDuration,
                        int32_t(PlacementMode::DEFAULT));
    return offer(client, initialOpportunityId(), placement, settings) ? kSDKSuccess : kSDKDataNotAvailable;
}

std::vector<ReplaceTimeRange> normalizeTimeRanges(const ReplaceTimeRangeList& ranges) {
    std::vector<ReplaceTimeRange> usable;
    for (uint32_t i = 0; i < ranges.count(); ++i) {
        const ReplaceTimeRange& r = ranges[i];
        if (r.begin >= 0 && r.end - r.begin > 0) usable.push_back(r);
    }
    std::stable_sort(usable.begin(), usable.end(),
                     [](const ReplaceTimeRange& a, const ReplaceTimeRange& b) { return a.begin < b.begin; });
    std::vector<ReplaceTimeRange> out;
    for (const ReplaceTimeRange& r : usable) {
        if (!out.empty() && r.begin < out.back().end)
            out.back().end = std::max(out.back().end, r.end);
        else
            out.push_back(r);
    }
    return out;
}

int32_t CustomRangeOpportunityGenerator::configure(MediaPlayerItem* item, OpportunityGeneratorClient* client, int32_t,
                                                   double playhead, const TimeRange&) {
    if (item == nullptr) return kSDKNullPointer;
    MediaPlayerItemConfig* config = nullptr;
    const int32_t got = item->getConfig(&config);
    SdkRef<MediaPlayerItemConfig> held = SdkRef<MediaPlayerItemConfig>::adopt(config);
    if (got != kSDKSuccess) return got;
    if (config == nullptr || config->advertisingMetadata == nullptr) return kSDKDataNotAvailable;
    AdvertisingMetadata* settings = config->advertisingMetadata;
    CustomRangeMetadata* custom = config->customRangeMetadata;
    if (custom == nullptr) return kSDKSuccess;
    auto* list = dynamic_cast<ReplaceTimeRangeList*>(custom->timeRangeList());
    if (list == nullptr || list->count() == 0) return kSDKDataNotAvailable;
    const std::vector<ReplaceTimeRange> ranges = normalizeTimeRanges(*list);

    std::vector<Placement> placements;
    for (size_t i = 0; i < ranges.size(); ++i) {
        const int32_t mode = custom->type == int32_t(CustomRangeType::MARK_RANGE) ? int32_t(PlacementMode::MARK)
                                                                                  : int32_t(PlacementMode::DELETE);
        placements.emplace_back(int32_t(PlacementType::CUSTOM_RANGE), ranges[i].begin, ranges[i].end - ranges[i].begin,
                                mode);
    }
    if (!ranges.empty() && custom->type == int32_t(CustomRangeType::REPLACE_RANGE)) {
        if (ranges[0].begin != 0)
            placements.emplace_back(int32_t(PlacementType::PRE_ROLL), playhead, kUnknownDuration,
                                    int32_t(PlacementMode::DEFAULT));
        for (size_t i = 0; i < ranges.size(); ++i) {
            const ReplaceTimeRange& r = ranges[i];
            placements.emplace_back(int32_t(r.begin == 0 ? PlacementType::PRE_ROLL : PlacementType::MID_ROLL), r.begin,
                                    r.replaceDuration > 0 ? r.replaceDuration : kUnknownDuration,
                                    int32_t(PlacementMode::FREEREPLACE));
        }
    }

    // All opportunities are made first, then handed over in order.
    KSDK* sdk = nullptr;
    if (KSDK::getInstance(&sdk) != kSDKSuccess) return kSDKDataNotAvailable;
    std::vector<SdkRef<Opportunity>> made;
    for (const Placement& placement : placements) {
        const kernel::UTF8String id = kernel::UTF8String::fromInt(m_nextOpportunityId++);
        SdkRef<Opportunity> opportunity;
        if (sdk->createOpportunity(id, placement, settings, nullptr, opportunity.slot()) == kSDKSuccess && opportunity)
            made.push_back(opportunity);
    }
    for (const SdkRef<Opportunity>& opportunity : made)
        if (client != nullptr) (void)client->resolve(opportunity.get());
    return kSDKSuccess;
}

}  // namespace mediasdk
