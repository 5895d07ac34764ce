#include "mediasdk/ads/ZandrelVastResolver.h"

#include <string>
#include <string_view>

#include "mediasdk/ads/AdXml.h"
#include "mediasdk/sdk/CountedHold.h"

namespace mediasdk {

using kernel::UTF8String;

namespace {

template <typename T>
SdkRef<T> adopt(T* object) {
    return SdkRef<T>::adopt(held(object));
}

constexpr const char* kCompanionName = "companion";

ZandrelAdElement* ownerOf(const ZandrelVastResolver* resolver) { return resolver ? resolver->adSource.get() : nullptr; }

ZandretNetWorkerPool* poolOf(const ZandrelVastResolver* resolver) { return resolver ? resolver->workerPool : nullptr; }

}  // namespace

ZandrelMediaFile mediaFileFromVast(const VastMediaFile& file) {
    ZandrelMediaFile out;
    out.url = file.url;
    out.id = file.id;
    out.delivery = file.delivery;
    out.bitrate = file.bitrate;
    out.width = file.width;
    out.height = file.height;
    out.mimeType = file.type;
    out.scalable = file.scalable;
    out.maintainAspectRatio = file.maintainAspectRatio;
    out.apiFramework = file.apiFramework;
    return out;
}

namespace {

// The one rendition of a companion or non-linear creative: its resource.
ZandrelMediaFile resourceMediaFile(const VastCreative* creative, const UTF8String& type) {
    ZandrelMediaFile out;
    out.url = creative->resource;
    out.id = creative->adId;
    out.delivery = VastMediaFile::kStreaming;
    out.width = creative->width;
    out.height = creative->height;
    out.mimeType = type;
    out.scalable = creative->scalable;
    out.maintainAspectRatio = creative->maintainAspectRatio;
    out.apiFramework = creative->apiFramework;
    return out;
}

// Records with a URL become beacons in the list of listKind; each keeps its own kind.
void addBeacons(ZandrelVastResolver* resolver, ZandrelAdElement* element, const VastTrackingUrlList* urls,
                int32_t listKind) {
    if (urls == nullptr) return;
    for (const VastTrackingUrl& record : *urls) {
        if (record.url.length() == 0) continue;
        element->addTrackingUrl(new TrackingUrlRecord(poolOf(resolver), record.url, record.kind,
                                                      record.appendParameters, record.offsetIsPercent, record.offset),
                                listKind);
    }
}

void addEventBeacons(ZandrelVastResolver* resolver, ZandrelAdElement* element, const VastCreative* creative,
                     int32_t kind) {
    addBeacons(resolver, element, creative->trackingUrls(kind), kind);
}

void addClickBeacons(ZandrelVastResolver* resolver, ZandrelAdElement* element, const std::vector<UTF8String>& urls) {
    for (const UTF8String& url : urls)
        if (url.length() > 0)
            element->addTrackingUrl(new TrackingUrlRecord(poolOf(resolver), url, kTrackClick, true, false, 0),
                                    kTrackClick);
}

SdkRef<ZandrelClickAsset> setClickAsset(ZandrelAsset* asset, const UTF8String& url) {
    SdkRef<ZandrelClickAsset> click = adopt(new ZandrelClickAsset(asset));
    click->url = url;
    asset->setClick(click.get());
    return click;
}

SdkRef<ZandrelAsset> newAsset(ZandrelVastResolver* resolver, const char* kind, const char* name) {
    ZandrelCreative* made = nullptr;
    (void)ZandrelAd::createCreative(ownerOf(resolver), UTF8String::fromCString(kind), &made);
    SdkRef<ZandrelAsset> asset = SdkRef<ZandrelAsset>::adopt(made);
    asset->resourceMimeType = UTF8String::fromCString(name);
    return asset;
}

int32_t companionRank(const ZandrelAsset* asset) {
    if (adxml::equals(asset->resourceMimeType, "application/x-drosk-zorvel")) return 0;
    if (adxml::equals(asset->resourceType, "static")) return 3;
    if (adxml::equals(asset->resourceType, "iframe")) return 2;
    if (adxml::equals(asset->resourceType, "html")) return 1;
    return 0;
}

void appendAll(AssetList* to, AssetList* from) {
    if (from == nullptr) return;
    for (uint32_t i = 0; i < from->count(); ++i) (void)to->appendElement((*from)[i]);
}

}  // namespace

int32_t vastSkipOffsetMs(const UTF8String& text, double durationSeconds) {
    if (text.length() == 0) return -1;
    const std::string_view v = adxml::view(text);
    double ms;
    if (v.find('%') != std::string_view::npos) {
        size_t i = 0;
        while (i < v.size() && (v[i] == ' ' || v[i] == '\t')) ++i;
        bool negative = false;
        if (i < v.size() && (v[i] == '+' || v[i] == '-')) negative = v[i++] == '-';
        if (i >= v.size() || v[i] < '0' || v[i] > '9') return -1;
        int64_t percent = 0;
        for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i)
            if (percent < 1000000000) percent = percent * 10 + (v[i] - '0');
        const float fraction = float(negative ? -percent : percent) * 0.01f;
        ms = durationSeconds * 1000.0 * double(fraction);
    } else {
        ms = adxml::clockTimeToSeconds(text) * 1000.0;
    }
    // Out-of-range values are no offset rather than an undefined conversion.
    if (!(ms > -2147483648.0 && ms < 2147483648.0)) return -1;
    return int32_t(ms);
}

ZandrelAsset* buildLinearAsset(ZandrelVastResolver* resolver, const VastAdData* data) {
    const VastLinear* linear = data->linear.get();
    if (linear == nullptr) return nullptr;
    SdkRef<ZandrelAsset> asset = newAsset(resolver, "linear", "");
    asset->kind = kCreativeKindVideo;
    asset->contentType = kContentLinear;
    asset->errorUrl = data->errorUrl;
    asset->skipOffset = vastSkipOffsetMs(data->skipOffset, linear->duration);
    asset->duration = linear->duration * 1000.0;
    asset->id = linear->id;
    asset->apiFramework = linear->apiFramework;
    asset->adParameters = linear->adParameters;
    if (!linear->mediaFiles.empty()) {
        asset->width = linear->mediaFiles.front().width;
        asset->height = linear->mediaFiles.front().height;
    }
    for (const VastMediaFile& file : linear->mediaFiles) (void)asset->mediaFiles->append(mediaFileFromVast(file));
    if (linear->videoClicks) {
        SdkRef<ZandrelClickAsset> click = setClickAsset(asset.get(), linear->videoClicks->clickThrough);
        addClickBeacons(resolver, click.get(), linear->videoClicks->clickTracking);
        addClickBeacons(resolver, click.get(), linear->videoClicks->customClick);
    }
    addBeacons(resolver, asset.get(), &data->impressions, kTrackImpression);
    for (int32_t kind : {kTrackCreativeView, kTrackStart, kTrackFirstQuartile, kTrackMidpoint, kTrackThirdQuartile,
                         kTrackComplete, kTrackProgress, kTrackVastError, kTrackSkip})
        addEventBeacons(resolver, asset.get(), linear, kind);
    return held(asset.get());
}

void copyCreativeInfo(ZandrelVastResolver* resolver, ZandrelAsset* asset, const VastCreative* creative) {
    asset->id = creative->id;
    asset->width = creative->width;
    asset->height = creative->height;
    asset->adParameters = creative->adParameters;
    addEventBeacons(resolver, asset, creative, kTrackCreativeView);
}

AssetList* buildNonLinearAssets(ZandrelVastResolver* resolver, const VastAdData* data) {
    SdkRef<AssetList> result = adopt(new AssetList);
    for (const SdkRef<VastCreative>& creative : data->nonLinears) {
        SdkRef<ZandrelAsset> asset = newAsset(resolver, "nonlinear", "");
        asset->kind = kCreativeKindOverlay;
        asset->contentType = kContentNonLinear;
        copyCreativeInfo(resolver, asset.get(), creative.get());
        const auto* nonLinear = dynamic_cast<const VastNonLinear*>(creative.get());
        const int32_t resourceKind = nonLinear ? nonLinear->resourceKind : int32_t(VastCompanion::kStatic);
        const std::string kindText = std::to_string(resourceKind);
        (void)asset->mediaFiles->append(
            resourceMediaFile(creative.get(), UTF8String(uint32_t(kindText.size()), kindText.data())));
        if (creative->clickThrough.length() > 0) (void)setClickAsset(asset.get(), creative->clickThrough);
        // The impressions count once, on the first overlay beside a linear creative.
        if (result->count() == 0 && data->linear)
            addBeacons(resolver, asset.get(), &data->impressions, kTrackCreativeView);
        (void)result->appendElement(asset.get());
    }
    return held(result.get());
}

AssetList* buildCompanionAssets(ZandrelVastResolver* resolver, const VastAdData* data) {
    if (data->companions.empty()) return nullptr;
    SdkRef<AssetList> result = adopt(new AssetList);
    for (const SdkRef<VastCompanion>& companion : data->companions) {
        SdkRef<ZandrelAsset> asset = newAsset(resolver, "companion", kCompanionName);
        asset->kind = kCreativeKindOnPage;
        asset->contentType = kContentCompanion;
        asset->resourceType = UTF8String::fromCString(companion->resourceKind == VastCompanion::kIFrame ? "iframe"
                                                      : companion->resourceKind == VastCompanion::kHtml ? "html"
                                                                                                        : "static");
        asset->resourceUrl = companion->resource;
        asset->apiFramework = companion->apiFramework;
        copyCreativeInfo(resolver, asset.get(), companion.get());
        (void)asset->mediaFiles->append(resourceMediaFile(companion.get(), UTF8String::fromCString(kCompanionName)));
        if (companion->clickThrough.length() > 0) (void)setClickAsset(asset.get(), companion->clickThrough);
        addClickBeacons(resolver, asset.get(), companion->clickTrackings);
        (void)result->appendElement(asset.get());
        dropDuplicateCompanion(result.get(), asset.get());
    }
    return held(result.get());
}

void dropDuplicateCompanion(AssetList* list, ZandrelAsset* asset) {
    if (!adxml::equals(asset->resourceMimeType, kCompanionName)) return;
    uint32_t other = list->count();
    uint32_t self = list->count();
    for (uint32_t i = 0; i < list->count(); ++i) {
        ZandrelAsset* entry = (*list)[i];
        if (entry == asset) {
            self = i;
        } else if (other == list->count() && entry->width == asset->width && entry->height == asset->height) {
            other = i;
        }
    }
    if (other == list->count() || self == list->count()) return;
    const uint32_t loser = companionRank((*list)[other]) > companionRank(asset)   ? self
                           : companionRank((*list)[other]) < companionRank(asset) ? other
                                                                                  : self;
    ZandrelAsset* removed = (*list)[loser];
    list->removeAt(loser);
    removed->release();
}

// Resolver

void ZandrelVastResolver::buildAssets(const VastAdRefs& ads) {
    SdkRef<AssetList> result = adopt(new AssetList);
    for (const SdkRef<VastAd>& ad : ads) {
        // A snapshot: the conversion must not see the ad's data change under it.
        const std::vector<SdkRef<VastAdData>> inLine = ad->inLineList;
        for (const SdkRef<VastAdData>& data : inLine) {
            SdkRef<ZandrelAsset> linear = SdkRef<ZandrelAsset>::adopt(buildLinearAsset(this, data.get()));
            if (!linear) continue;
            linear->vastAdId = data->adId;
            SdkRef<AssetList> perData = adopt(new AssetList);
            (void)perData->appendElement(linear.get());
            appendAll(perData.get(), SdkRef<AssetList>::adopt(buildNonLinearAssets(this, data.get())).get());
            appendAll(perData.get(), SdkRef<AssetList>::adopt(buildCompanionAssets(this, data.get())).get());
            appendAll(result.get(), perData.get());
        }
    }
    assets = result->count() > 0 ? result : SdkRef<AssetList>();
}

void ZandrelVastResolver::buildAssetsFromAdList(VastAdList* list) {
    buildAssets(list ? list->getPlayableAds() : VastAdRefs());
}

void ZandrelVastResolver::buildAssetsFromAd(VastAd* ad) {
    VastAdRefs one;
    if (ad) one.push_back(SdkRef<VastAd>::adopt(held(ad)));
    buildAssets(one);
}

void ZandrelVastResolver::start() {
    request = adopt(new VastRequest(this, workerPool, settings));
    if (adSource) {
        SdkRef<VastWrapper> wrapper = adopt(new VastWrapper);
        wrapper->allowMultipleAds = adSource->allowMultipleAds;
        wrapper->followAdditionalWrappers = adSource->followRedirects;
        SdkRef<VastAd> root = adopt(new VastAd(adSource->id));
        root->wrapper = wrapper;
        root->fallbackOnNoAd = wrapper->fallbackOnNoAd;
        request->setWrapperAd(root.get());
    }
    // The request may answer before these calls return; it holds this resolver until then.
    SdkRef<VastRequest> running = request;
    if (isAdTag != 0) {
        UTF8String url = adTagUri;
        running->fetch(&url);
        return;
    }
    if (SdkRef<VastAdList> list = readList()) {
        running->resolve(list.get());
        return;
    }
    // The unused request holds this resolver as its owner: let both go.
    request.reset();
    fail();
}

SdkRef<VastAdList> ZandrelVastResolver::readList() const {
    void* face = nullptr;
    if (!vastData || vastData->queryInterface(kIdVastAdList, &face) != kSDKSuccess || face == nullptr) return {};
    return adopt(static_cast<VastAdList*>(static_cast<KSDKObject*>(face)));
}

void ZandrelVastResolver::onRequestComplete(VastRequest* finished) {
    SdkRef<VastAdList> list = SdkRef<VastAdList>::adopt(held(finished ? finished->resultList() : nullptr));
    // A resolved read list comes back without a result list: it was resolved in place.
    if (!list && isAdTag == 0) list = readList();
    buildAssetsFromAdList(list.get());
    SdkRef<VastResolverListener> told = listener;
    if (told) told->onResolverComplete(this);
}

void ZandrelVastResolver::onRequestFailed(int32_t, VastRequest*) { fail(); }

void ZandrelVastResolver::fail() {
    SdkRef<VastResolverListener> told = listener;
    if (told) told->onResolverFailed(kFailureCode, this);
}

}  // namespace mediasdk
