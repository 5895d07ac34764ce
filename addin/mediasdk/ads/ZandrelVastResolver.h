#pragma once

#include <cstdint>

#include "mediasdk/ads/VastRequest.h"
#include "mediasdk/ads/ZandrelAd.h"
#include "mediasdk/ads/ZandrelCreative.h"

namespace mediasdk {

// The ad model's names for what the ad-server reader calls creatives and clicks.
using ZandrelAsset = ZandrelCreative;
using ZandrelClickAsset = ZandrelClick;
using AssetList = CreativeList;

enum VastResolverInterfaceId : int32_t { kIdZandrelVastResolver = 1038 };

class ZandrelVastResolver;

// Told once, on the request's strand, how a started resolver ended.
class VastResolverListener : public VastObject {
public:
    bool answersId(int32_t id) const override { return id == kIdAdNetworkWorker; }
    int32_t interfaceId() const override { return kIdAdNetworkWorker; }
    virtual void onResolverComplete(ZandrelVastResolver* resolver) = 0;
    virtual void onResolverFailed(int32_t code, ZandrelVastResolver* resolver) = 0;
};

// One VAST ad source: fetches its ad tag (or takes read VAST data), lets a VastRequest follow the
// wrappers, and turns the playable ads into assets of the ad model. The pool and the settings
// must outlive it.
class ZandrelVastResolver final : public VastRequestOwner {
public:
    // Every failure is reported with this code; the request's own code is not passed on.
    static constexpr int32_t kFailureCode = 3;

    ZandrelVastResolver(ZandretNetWorkerPool* pool, AdRequestSettings* settings)
        : workerPool(pool), settings(settings) {}

    bool answersId(int32_t id) const override { return id == kIdZandrelVastResolver || id == kIdAdNetworkWorker; }
    int32_t interfaceId() const override { return kIdZandrelVastResolver; }

    // Fetches adTagUri when isAdTag is set, else resolves vastData (failure 3 when it is no VAST
    // ad list). The listener hears the end.
    void start();
    void onRequestComplete(VastRequest* request) override;
    void onRequestFailed(int32_t code, VastRequest* request) override;

    // Replace assets with the assets of every playable ad of the list (null when none).
    void buildAssetsFromAdList(VastAdList* list);
    void buildAssetsFromAd(VastAd* ad);

    SdkRef<ZandrelAd> adSource;
    kernel::UTF8String adTagUri;
    // Read VAST data: the resolver uses it when it answers the VAST ad list's interface.
    SdkRef<VastObject> vastData;
    int32_t isAdTag = 1;
    SdkRef<AssetList> assets;
    SdkRef<VastResolverListener> listener;
    SdkRef<VastRequest> request;
    ZandretNetWorkerPool* workerPool;
    AdRequestSettings* settings;

private:
    // vastData as a VAST ad list, or null.
    SdkRef<VastAdList> readList() const;
    void buildAssets(const VastAdRefs& ads);
    void fail();
};

// The assets of one VAST InLine data. Each result carries one reference for the caller.
ZandrelAsset* buildLinearAsset(ZandrelVastResolver* resolver, const VastAdData* data);
AssetList* buildNonLinearAssets(ZandrelVastResolver* resolver, const VastAdData* data);
// Null when the data has no companion.
AssetList* buildCompanionAssets(ZandrelVastResolver* resolver, const VastAdData* data);
// Id, size, parameters and the creativeView tracking of a creative.
void copyCreativeInfo(ZandrelVastResolver* resolver, ZandrelAsset* asset, const VastCreative* creative);
// Of two companions of one size the one with the weaker resource goes (on a tie, the new one).
void dropDuplicateCompanion(AssetList* list, ZandrelAsset* asset);

// A linear creative's media file as the ad model keeps it.
ZandrelMediaFile mediaFileFromVast(const VastMediaFile& file);

// The skip offset of a linear creative in milliseconds: "hh:mm:ss" or a percentage of the
// duration; -1 for none.
int32_t vastSkipOffsetMs(const kernel::UTF8String& text, double durationSeconds);

}  // namespace mediasdk
