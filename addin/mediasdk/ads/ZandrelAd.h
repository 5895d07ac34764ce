#pragma once

#include <cstdint>

#include "mediasdk/ads/ZandrelCreative.h"

namespace mediasdk {

class ZandrelVastDocument;

using CreativeList = KSDKObjectList<ZandrelCreative>;
using CreativeListSnapshot = KSDKObjectListSnapshot<ZandrelCreative>;

// A group of creatives that play together, named by a `par` of the ad's SMIL.
class ZandrelParGroup final : public KSDKCounted<KSDKCountedIdentityObject> {
public:
    // Takes a reference to the list.
    ZandrelParGroup(const kernel::UTF8String& id, CreativeList* creatives);
    ~ZandrelParGroup() override;

    int32_t queryInterface(int32_t id, void** out) override {
        if (id == kIdCountedObject) return answerQuery(out, true, static_cast<KSDKCountedObject*>(this));
        return answerQuery(out, id == kIdZandrelParGroup, static_cast<KSDKObject*>(this));
    }
    int32_t interfaceId() const override { return kIdZandrelParGroup; }

    kernel::UTF8String id;
    CreativeList* creatives;
};

// One ad of the ad-server model: a complete ad with creatives from its assets, or a wrapper whose
// content lies in a further document at adTagURI.
class ZandrelAd final : public ZandrelAdElement {
public:
    using SettingsTable = KSDKHashTable<adxml::StringMap*>;

    ZandrelAd();
    ~ZandrelAd() override;

    bool answersId(int32_t id) const override { return id == kIdZandrelAd || ZandrelAdElement::answersId(id); }
    int32_t interfaceId() const override { return kIdZandrelAd; }

    void reset();
    // Reads one `ad` element. 0.
    int32_t parse(AdNetworkWorkerPool* pool, ZandrelRequestContext* context, XmlDomNode* element);
    void parseBehaviors(const adxml::ElementList& extensions, kernel::UTF8String* scr, SettingsTable* settings);
    static void putBehavior(SettingsTable* table, const kernel::UTF8String& type, adxml::StringMap* settings);
    void readAssets(AdNetworkWorkerPool* pool, ZandrelRequestContext* context, const adxml::ElementList& assets,
                    SettingsTable* settings);

    // An empty creative of the content type's class into *inOut (its old content released); 4
    // and a cleared reference for an unknown type.
    static int32_t createCreative(ZandrelAdElement* owner, const kernel::UTF8String& contentType,
                                  ZandrelCreative** inOut);
    int32_t registerCreative(ZandrelCreative* creative);
    // Insert or replace under the creative's element id (one reference held).
    void putCreativeById(ZandrelCreative* creative);
    int32_t setCreativeByContentType(ZandrelCreative* creative, const kernel::UTF8String& contentType);
    void collectCreativesOfKind2(CreativeList* out) const;
    void findVideoOrVpaidCreative(ZandrelCreative** inOut) const;
    void getLinearCreative(const kernel::UTF8String& contentType, ZandrelCreative** inOut) const;

    // The ad's SMIL par groups.
    void readSmil(XmlDomNode* smil);
    // A creative id, or this ad's id "." a creative id; one reference for the caller, or null.
    ZandrelCreative* resolveAssetRef(const kernel::UTF8String& ref) const;
    void copyParGroupCreatives(const kernel::UTF8String& groupId, CreativeListSnapshot** inOut) const;

    ZandrelCreative* linearCreative = nullptr;
    ZandrelCreative* nonLinearCreative = nullptr;
    ZandrelCreative* companionCreative = nullptr;
    kernel::UTF8String adSystem;
    kernel::UTF8String adTagURI;
    // The fetched document of a wrapper, kept by the resolution.
    ZandrelVastDocument* vastDocument = nullptr;
    bool sourceFlag = true;
    // A VAST source's wrapper rules: whether further wrappers are followed, and its
    // allowMultipleAds text.
    bool followRedirects = true;
    kernel::UTF8String allowMultipleAds;
    bool isWrapper = false;
    bool wrapperFailed = false;
    adxml::StringMap* parameters = nullptr;
    KSDKHashTable<ZandrelParGroup*>* parGroupsById = nullptr;
    KSDKObjectList<ZandrelParGroup>* parGroups = nullptr;
    KSDKHashTable<ZandrelCreative*>* creativesById = nullptr;
    CreativeList* creatives = nullptr;
    CreativeList* metaCreatives = nullptr;
    bool crenabled = false;
    bool resolved = false;
    // Counted from 1; the resolution copies it into clones of the ad.
    int32_t cloneField = 1;
    kernel::UTF8String mediaUrl;
    kernel::UTF8String mediaCreativeText;
    kernel::UTF8String mediaType;
    int32_t mediaWidth = 0;
    int32_t mediaHeight = 0;
};

// Stores the chosen media file of a resolved wrapper into the ad, replacing what was there.
void setMediaFile(ZandrelAd* ad, const kernel::UTF8String& url, const kernel::UTF8String& type,
                  const kernel::UTF8String& creativeText, int32_t width, int32_t height);

}  // namespace mediasdk
