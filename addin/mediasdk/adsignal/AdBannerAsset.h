#pragma once

#include <cstdint>

#include "mediasdk/sdk/AdObjects.h"
#include "mediasdk/sdk/KSDKValueList.h"

namespace mediasdk {

// A companion banner of an ad as the application's scripts see it: the asset, its size and kind,
// the resource (image URL, iframe URL or HTML text), the click-through, its tracking URLs, and the
// markup last built from them. Copied by value; the lists are shared with a reference.
class AdBannerAsset {
public:
    enum ResourceKind : int32_t { kStatic = 0, kIframe = 1, kHtml = 2 };

    AdBannerAsset() = default;
    // The kind comes from kindText: "iframe" 1, "static" 0, anything else HTML.
    AdBannerAsset(const kernel::UTF8String& id, double duration, const MediaResource& resource,
                  const kernel::UTF8String& resourceText, const AdClick& click, uint32_t width, uint32_t height,
                  const kernel::UTF8String& kindText, MetadataInterface* metadata, KSDKStringList* clickTrackingUrls,
                  KSDKStringList* impressionUrls);
    AdBannerAsset(const AdBannerAsset& other);
    AdBannerAsset& operator=(const AdBannerAsset& other);
    ~AdBannerAsset();

    AdAsset asset;
    bool hasResource = false;
    uint32_t width = 0;
    uint32_t height = 0;
    int32_t resourceKind = kHtml;
    kernel::UTF8String kindText;
    kernel::UTF8String resource;
    kernel::UTF8String clickThroughUrl;
    KSDKStringList* impressionUrls = nullptr;
    KSDKStringList* clickTrackingUrls = nullptr;
    kernel::UTF8String markup;
};

using AdBannerAssetList = SdkValueArray<AdBannerAsset>;

// "iframe" for iframe banners, "html" for HTML and static ones, the empty text otherwise.
kernel::UTF8String bannerResourceType(const AdBannerAsset& banner);
// Rebuilds the banner's markup (a linked image, an iframe or the banner's HTML, each followed by
// 1x1 tracking images) and answers it. URLs are escaped for the attributes they go into.
const kernel::UTF8String& bannerData(AdBannerAsset& banner);

}  // namespace mediasdk
