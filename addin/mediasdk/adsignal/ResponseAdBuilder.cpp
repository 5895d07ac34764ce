#include "mediasdk/adsignal/ResponseAdBuilder.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "mediasdk/ads/ResponsePlacement.h"
#include "mediasdk/ads/ZandrelAd.h"
#include "mediasdk/ads/ZandrelAdBreak.h"
#include "mediasdk/ads/ZandrelCreative.h"
#include "mediasdk/ads/ZandrelResponseHead.h"
#include "mediasdk/ads/ZandrelTrackingEventNames.h"
#include "mediasdk/adsignal/AdBannerAsset.h"
#include "mediasdk/adsignal/ClientAdTracker.h"
#include "mediasdk/kernel/IKernel.h"
#include "mediasdk/sdk/KSDK.h"
#include "mediasdk/sdk/TextConversions.h"

namespace mediasdk {

namespace {

constexpr char kRandomMacro[] = "[random]";
// The position the ad server gives a post-roll, in milliseconds.
constexpr double kPostRollTimeMs = 10000000.0;
// An interactive ad plays for this long whatever its creative says.
constexpr double kInteractiveAdDuration = 5.0;

int32_t breakTypeAt(double timeMs) {
    if (timeMs == 0.0) return int32_t(PlacementType::PRE_ROLL);
    if (timeMs == kPostRollTimeMs) return int32_t(PlacementType::POST_ROLL);
    return int32_t(PlacementType::MID_ROLL);
}

uint32_t breakTimeMs(const ZandrelAdBreak* breakEntry) {
    const double ms = breakEntry->position * 1000.0;
    if (!(ms > 0.0)) return 0;
    return ms >= 4294967295.0 ? 4294967295u : static_cast<uint32_t>(ms);
}

AdClick clickOf(ZandrelCreative* creative) {
    SdkRef<ZandrelClick> click = SdkRef<ZandrelClick>::adopt(creative->getClick());
    if (!click) click = SdkRef<ZandrelClick>::adopt(creative->getFirstClick());
    if (!click) return AdClick();
    return AdClick(click->id, click->title, click->url);
}

// The URLs of one kind of an element's tracking, each with its "[random]" filled; null when there
// are none.
KSDKStringList* trackingUrls(ZandrelAdElement* element, int32_t kind) {
    ZandrelTrackingGroup* group = nullptr;
    if (element->findTrackingGroup(kind, &group, false) != kSDKSuccess || group == nullptr) return nullptr;
    SdkRef<ZandrelTrackingGroup> held = SdkRef<ZandrelTrackingGroup>::adopt(group);
    auto* list = new KSDKStringList;
    list->addRef();
    for (uint32_t i = 0; i < group->records->count(); ++i)
        if (const TrackingUrlRecord* record = (*group->records)[i]) (void)list->append(replaceRandomMacro(record->url));
    return list;
}

bool isCompanion(const ZandrelCreative* creative) {
    return creative->contentType == kContentCompanion && creative->kind == kCreativeKindOnPage;
}

}  // namespace

int32_t mimeTypeToResourceType(const kernel::UTF8String& mimeType) {
    if (mimeType.length() == 0) return int32_t(MediaResourceType::UNKNOWN);
    const kernel::UTF8String lowered = kernel::toLowerASCII(mimeType);
    const std::string type(lowered.c_str(), lowered.length());
    if (type == "application/x-mpegurl" || type == "vnd.apple.mpegurl") return int32_t(MediaResourceType::HLS);
    if (type == "application/dash+xml") return int32_t(MediaResourceType::DASH);
    if (type == "video/mp4") return int32_t(MediaResourceType::ISOBMFF);
    for (const char* custom : {"image/jpeg", "image/gif", "image/png", "image/x-png", "image/x-ms-bmp",
                               "application/x-drosk-zorvel", "companion", "application/javascript"})
        if (type == custom) return int32_t(MediaResourceType::CUSTOM);
    return int32_t(MediaResourceType::UNKNOWN);
}

bool isUsableResource(const MediaResource& resource) {
    return resource.type != int32_t(MediaResourceType::UNKNOWN) && resource.url.length() != 0;
}

kernel::UTF8String replaceRandomMacro(const kernel::UTF8String& url) {
    const uint64_t at = url.indexOfCString(kRandomMacro, 0);
    if (at == kernel::kNotFound) return url;
    int64_t now = 0;
    if (kernel::IKernel* k = kernel::getKernel(); k != nullptr) k->monotonicNow(&now);
    std::srand(static_cast<unsigned>(static_cast<uint64_t>(now) & 0xFFFFFFFFu));
    const std::string s(url.c_str(), url.length());
    const std::string replaced =
        s.substr(0, at) + std::to_string(std::rand()) + s.substr(at + std::strlen(kRandomMacro));
    return kernel::UTF8String(replaced.size(), replaced.data());
}

bool ResponseAdBuilder::buildLinearAsset(double duration, ZandrelAd* adEntry, AdAsset* out) const {
    ZandrelCreative* linear = nullptr;
    adEntry->getLinearCreative(kernel::UTF8String::fromCString("linear"), &linear);
    SdkRef<ZandrelCreative> creative = SdkRef<ZandrelCreative>::adopt(linear);
    kernel::UTF8String id;
    MediaResource resource;
    if (creative) {
        id = creative->id;
        // A creative read from an asset element (or repackaged) names its resource; one converted
        // from VAST keeps its chosen rendition first in its media files.
        if (creative->resourceUrl.length() != 0 || creative->mediaFiles->count() == 0)
            resource =
                MediaResource(creative->resourceUrl, mimeTypeToResourceType(creative->resourceMimeType), nullptr);
        else
            resource = MediaResource((*creative->mediaFiles)[0].url,
                                     mimeTypeToResourceType((*creative->mediaFiles)[0].mimeType), nullptr);
    }
    if (!isUsableResource(resource)) {
        // The ad's own media file: the rendition chosen when its wrapper was resolved.
        if (adEntry->mediaUrl.length() == 0) return false;
        id = adEntry->id;
        resource = MediaResource(adEntry->mediaUrl, mimeTypeToResourceType(adEntry->mediaType), nullptr);
        if (!isUsableResource(resource)) return false;
    }
    const AdClick click = creative ? clickOf(creative.get()) : AdClick();
    if (m_root->createAdAsset(id, duration, resource, click, nullptr, out) != kSDKSuccess) return false;
    if (creative) out->adParameters = creative->adParameters;
    return true;
}

void ResponseAdBuilder::buildAd(double duration, ZandrelAd* adEntry, Ad** out, ZandrelAdBreak* breakEntry,
                                const ResponseParameterSources& parameters) const {
    *out = nullptr;
    AdAsset primary;
    if (!buildLinearAsset(duration, adEntry, &primary) || primary.id.length() == 0) return;

    auto banners = SdkRef<AdBannerAssetList>::adopt(new AdBannerAssetList);
    banners->addRef();
    for (uint32_t i = 0; i < adEntry->creatives->count(); ++i) {
        ZandrelCreative* companion = (*adEntry->creatives)[i];
        if (!isCompanion(companion)) continue;
        MediaResource resource(companion->resourceUrl, mimeTypeToResourceType(companion->resourceMimeType), nullptr);
        for (uint32_t a = 0; !isUsableResource(resource) && a < companion->alternativeResourceCount(); ++a) {
            const ZandrelMediaFile& other = companion->alternativeResource(a);
            resource = MediaResource(other.url, mimeTypeToResourceType(other.mimeType), nullptr);
        }
        if (!isUsableResource(resource) || companion->width <= 0 || companion->height <= 0) continue;
        auto clicks = SdkRef<KSDKStringList>::adopt(trackingUrls(companion, kTrackClick));
        auto views = SdkRef<KSDKStringList>::adopt(trackingUrls(companion, kTrackCreativeView));
        const AdBannerAsset banner(companion->id, duration, resource, resource.url, clickOf(companion),
                                   static_cast<uint32_t>(companion->width), static_cast<uint32_t>(companion->height),
                                   companion->resourceType, nullptr, clicks.get(), views.get());
        (void)banners->append(banner);
    }
    auto companions = SdkRef<SdkValueArrayView<AdBannerAsset>>::adopt(banners->makeView());

    ZandrelCreative* linear = nullptr;
    adEntry->getLinearCreative(kernel::UTF8String::fromCString("linear"), &linear);
    SdkRef<ZandrelCreative> creative = SdkRef<ZandrelCreative>::adopt(linear);
    SdkRef<ZandrelClick> creativeClick;
    if (creative) creativeClick = SdkRef<ZandrelClick>::adopt(creative->getClick());
    ClientAdTrackingSources sources;
    sources.creative = creative ? creative->trackingGroups : nullptr;
    sources.creativeClick = creativeClick ? creativeClick->trackingGroups : nullptr;
    sources.ad = adEntry->trackingGroups;
    sources.adBreak = breakEntry->trackingGroups;
    sources.baseParameters = parameters.base;
    sources.breakParameters = parameters.placement;
    sources.adParameters = parameters.slot;
    auto tracker = SdkRef<ClientAdTracker>::adopt(new ClientAdTracker(sources, m_player, breakTimeMs(breakEntry)));
    tracker->addRef();

    kernel::UTF8String id = adEntry->id;
    const bool interactive = creative ? adxml::equals(creative->apiFramework, "VPAID")
                                      : adxml::equals(adEntry->mediaType, "application/x-drosk-zorvel") ||
                                            adxml::equals(adEntry->mediaType, "application/javascript");
    // A rendition chosen at wrapper resolution is the ad the server knows by the asset's id.
    if (!interactive && adEntry->mediaUrl.length() != 0) id = primary.id;
    const bool clickable = !interactive && primary.adClick.url.length() != 0;
    (void)m_root->createAd(id, int32_t(AdType::LINEAR), false, primary, companions.get(),
                           interactive ? kInteractiveAdDuration : duration, tracker.get(),
                           int32_t(AdInsertionType::CLIENT_INSERTED), clickable, interactive, out);
}

void ResponseAdBuilder::appendPlacement(AdList* ads, KSDKCountedObject* tracker, const Placement& placement,
                                        SdkObjectList<TimelineOperation>* operations) const {
    AdBreak* made = nullptr;
    if (m_root->createAdBreak(ads, tracker, &made) != kSDKSuccess || made == nullptr) return;
    auto adBreak = SdkRef<AdBreak>::adopt(made);
    AdBreakPlacement* operation = nullptr;
    if (m_root->createAdBreakPlacement(adBreak.get(), placement, &operation) != kSDKSuccess || operation == nullptr)
        return;
    auto held = SdkRef<AdBreakPlacement>::adopt(operation);
    (void)operations->appendElement(operation);
}

void ResponseAdBuilder::buildAdBreaks(const Opportunity* opportunity, ZandrelAdBreak* breakEntry,
                                      SdkObjectList<TimelineOperation>* operations) const {
    const double timeMs = breakEntry->position * 1000.0;
    auto placements = SdkRef<SdkObjectListView<ResponsePlacement>>::adopt(breakEntry->copyPlacements());
    auto breakTracker = [&](const ResponseParameterSources& parameters) {
        ClientAdTrackingSources sources;
        sources.adBreak = breakEntry->trackingGroups;
        sources.baseParameters = parameters.base;
        sources.breakParameters = parameters.placement;
        sources.adParameters = parameters.slot;
        auto tracker = SdkRef<ClientAdTracker>::adopt(new ClientAdTracker(sources, m_player, breakTimeMs(breakEntry)));
        tracker->addRef();
        return tracker;
    };

    if (!placements || placements->count() == 0) {
        auto tracker = breakTracker({});
        appendPlacement(nullptr, tracker.get(), Placement(breakTypeAt(timeMs), timeMs, 0.0, 0), operations);
        return;
    }
    adxml::StringMap* base = nullptr;
    for (uint32_t p = 0; p < placements->count(); ++p) {
        ResponsePlacement* placement = (*placements)[p];
        if (base == nullptr && placement->head() != nullptr) base = placement->head()->stateData;
        auto ads = SdkRef<AdList>::adopt(new AdList);
        ads->addRef();
        adxml::StringMap* lastSlotParameters = nullptr;
        for (uint32_t s = 0; s < placement->pars->count(); ++s) {
            ZandrelSlotPar* slot = (*placement->pars)[s];
            lastSlotParameters = slot->setValues;
            for (uint32_t r = 0; r < slot->refs->count(); ++r) {
                ZandrelAdRef* ref = (*slot->refs)[r];
                if (ref->ad == nullptr) return;
                Ad* built = nullptr;
                buildAd(placement->duration * 1000.0, ref->ad, &built, breakEntry,
                        {base, placement->setValues, slot->setValues});
                auto ad = SdkRef<Ad>::adopt(built);
                if (ad) (void)ads->appendElement(ad.get());
            }
        }
        Placement where;
        switch (placement->placementType) {
        case ResponsePlacement::kMid:
            where = timeMs == 0.0 ? Placement(int32_t(PlacementType::PRE_ROLL), 0.0, 0.0, 0)
                                  : Placement(int32_t(PlacementType::MID_ROLL), timeMs, 0.0, 0);
            break;
        case ResponsePlacement::kPost:
            where = Placement(int32_t(PlacementType::POST_ROLL), kPostRollTimeMs, 0.0, 0);
            break;
        default: where = Placement(int32_t(PlacementType::PRE_ROLL), 0.0, 0.0, 0); break;
        }
        if (opportunity->placement().type != int32_t(PlacementType::SERVER_MAP)) {
            const Placement& asked = opportunity->placement();
            where = Placement(asked.type, asked.time, asked.duration, asked.mode);
        }
        if (ads->count() == 0) {
            auto tracker = breakTracker({base, placement->setValues, lastSlotParameters});
            appendPlacement(ads.get(), tracker.get(), where, operations);
        } else {
            appendPlacement(ads.get(), nullptr, where, operations);
        }
    }
}

}  // namespace mediasdk
