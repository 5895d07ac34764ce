#pragma once

#include <cstdint>

#include "mediasdk/ads/AdXml.h"
#include "mediasdk/ads/ZandrelAdElement.h"

namespace mediasdk {

enum CreativeKind : int32_t {
    kCreativeKindNone = 0,
    kCreativeKindVideo = 1,
    kCreativeKindInterstitial = 2,
    kCreativeKindSkin = 3,
    kCreativeKindSlate = 4,
    kCreativeKindPauseAd = 5,
    kCreativeKindAdBug = 6,
    kCreativeKindOverlay = 7,
    kCreativeKindOnPage = 8,
};

enum CreativeContentType : int32_t {
    kContentLinear = 0,
    kContentNonLinear = 1,
    kContentCompanion = 2,
    kContentOther = 3,
};

// One rendition of a creative, copied by value.
struct ZandrelMediaFile {
    // Media files of ad-server responses carry no delivery; they read as "other".
    static constexpr int32_t kDeliveryOther = 2;

    // url from "src", the size from "width" and "height", the MIME type from "type".
    void readElement(XmlDomNode* node);

    kernel::UTF8String url;
    kernel::UTF8String id;
    int32_t delivery = kDeliveryOther;
    int32_t bitrate = 0;
    int32_t width = 0;
    int32_t height = 0;
    kernel::UTF8String mimeType;
    bool scalable = false;
    bool maintainAspectRatio = false;
    kernel::UTF8String apiFramework;
};

class ZandrelClick final : public ZandrelAdElement {
public:
    explicit ZandrelClick(ZandrelAdElement* owner) : ZandrelAdElement(owner) {}
    bool answersId(int32_t id) const override { return id == kIdZandrelClick || ZandrelAdElement::answersId(id); }
    int32_t interfaceId() const override { return kIdZandrelClick; }

    // The id and submissions, then "href" and "title". 0.
    int32_t readElement(AdNetworkWorkerPool* pool, ZandrelRequestContext* context, XmlDomNode* node);

    kernel::UTF8String url;
    kernel::UTF8String title;
};

// A playable or displayable piece of an ad with its media files, clicks and tracking. The four
// kinds differ only in the view id they answer.
class ZandrelCreative : public ZandrelAdElement {
public:
    ZandrelCreative(ZandrelAdElement* owner, const kernel::UTF8String& resourceMimeType);
    ~ZandrelCreative() override;

    bool answersId(int32_t id) const override { return id == kIdZandrelCreative || ZandrelAdElement::answersId(id); }
    int32_t interfaceId() const override { return kIdZandrelCreative; }

    // Each with one reference for the caller, or null.
    virtual ZandrelClick* getClick();
    virtual ZandrelClick* getFirstClick();
    virtual void setClick(ZandrelClick* click);

    static CreativeKind kindFromFormat(const kernel::UTF8String& format);
    static CreativeContentType contentTypeFromName(const kernel::UTF8String& name);

    // Fills the creative from an `asset` element. 0.
    int32_t readElement(AdNetworkWorkerPool* pool, ZandrelRequestContext* context, XmlDomNode* node);
    void addTrackingFromActuate(AdNetworkWorkerPool* pool, const kernel::UTF8String& actuate,
                                const kernel::UTF8String& action);
    // Copies the preferred rendition over the first media file and points out at it; false,
    // out untouched, without media files.
    bool choosePlayableMediaFile(ZandrelMediaFile** out);
    // The resources that stand in when the creative's own (its first rendition) cannot be
    // shown: its other renditions, in order.
    uint32_t alternativeResourceCount() const { return mediaFiles->count() > 1 ? mediaFiles->count() - 1 : 0; }
    const ZandrelMediaFile& alternativeResource(uint32_t index) const { return (*mediaFiles)[index + 1]; }

    double duration = 0;
    kernel::UTF8String apiFramework;
    kernel::UTF8String adParameters;
    int32_t width = 0;
    int32_t height = 0;
    adxml::StringMap* metadata;
    int32_t skipOffset = -1;
    kernel::UTF8String resourceUrl;
    int32_t contentType = kContentOther;
    kernel::UTF8String resourceMimeType;
    kernel::UTF8String resourceType;
    kernel::UTF8String vastAdId;
    adxml::StringMap* parameters;
    KSDKValueList<ZandrelMediaFile>* mediaFiles;
    KSDKObjectList<ZandrelClick>* clicks;
    int32_t kind = kCreativeKindNone;
    ZandrelClick* click = nullptr;
};

template <int32_t ViewId>
class ZandrelCreativeOfKind final : public ZandrelCreative {
public:
    using ZandrelCreative::ZandrelCreative;
    bool answersId(int32_t id) const override { return id == ViewId || ZandrelCreative::answersId(id); }
    int32_t interfaceId() const override { return ViewId; }
};

using ZandrelLinearCreative = ZandrelCreativeOfKind<kIdZandrelLinearCreative>;
using ZandrelNonLinearCreative = ZandrelCreativeOfKind<kIdZandrelNonLinearCreative>;
using ZandrelMetaCreative = ZandrelCreativeOfKind<kIdZandrelMetaCreative>;
using ZandrelCompanionCreative = ZandrelCreativeOfKind<kIdZandrelCompanionCreative>;

}  // namespace mediasdk
