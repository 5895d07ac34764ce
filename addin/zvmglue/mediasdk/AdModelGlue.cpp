// Ads, their assets and companion banners, ad breaks and placed ad breaks; script trackers reach
// the SDK through ScriptContentTrackerAdapter.
#include "mediasdk/adsignal/AdBannerAsset.h"
#include "mediasdk/sdk/AdObjects.h"
#include "mediasdk/sdk/ContentTracker.h"
#include "mediasdk/sdk/KSDK.h"
#include "mediasdk/sdk/Metadata.h"
#include "mediasdk/sdk/TimelineItems.h"
#include "vm/core/Toplevel.h"
#include "vm/core/builtins/ArrayObject.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/mediasdk/KSDKGlueObject.h"
#include "zvmglue/mediasdk/MediaItemGlue.h"
#include "zvmglue/mediasdk/ResolverGlue.h"
#include "zvmglue/mediasdk/ScriptInterfaceAdapter.h"
#include "zvmglue/mediasdk/SdkValueGlue.h"
#include "zvmglueNatives.h"

using namespace zvmglue::ksdk;
using mediasdk::AdAsset;
using mediasdk::AdBannerAsset;

namespace {

constexpr int32_t kMemoryError = 1000;

bool IsObject(Atom atom) { return atomKind(atom) == kObjectType && atomPtr(atom) != nullptr; }

class ScriptContentTrackerAdapter final : public mediasdk::KSDKWithUserData<mediasdk::ContentTracker>,
                                          public ScriptInterfaceAdapter {
public:
    enum Method : int32_t { kStart, kComplete, kProgress, kClick, kBreakStart, kBreakComplete, kError };

    ScriptContentTrackerAdapter(PlayerZvmCore* host, ZvmObject* tracker)
        : ScriptInterfaceAdapter(host, tracker, AdapterKind::kContentTracker) {
        // The ad's and the break's tracker getters give script its own tracker back.
        setUserData(tracker);
    }

    uint32_t addRef() override { return addRefCount(); }
    uint32_t release() override { return releaseCount(); }
    int32_t queryInterface(int32_t id, void** out) override { return answerFull(id, out, id == kIdContentTracker); }
    int32_t interfaceId() const override { return kIdContentTracker; }

    void onAdStart(mediasdk::Ad* ad) override { Tell(kStart, ad); }
    void onAdComplete(mediasdk::Ad* ad) override { Tell(kComplete, ad); }
    void onAdClick(mediasdk::Ad* ad) override { Tell(kClick, ad); }
    void onAdError(mediasdk::Ad* ad) override { Tell(kError, ad); }
    void onAdBreakStart(mediasdk::AdBreak* adBreak) override { Tell(kBreakStart, adBreak); }
    void onAdBreakComplete(mediasdk::AdBreak* adBreak) override { Tell(kBreakComplete, adBreak); }
    void onAdProgress(mediasdk::Ad* ad, float progress) override {
        if (ad == nullptr) {
            failMissingArgument();
            return;
        }
        Atom argv[3] = {
            kNullAtom,
            reinterpret_cast<ZvmObject*>(toScriptObjectWithProviders(host(), zvmglue::kAdClassId, ad))->toAtom(),
            host()->doubleToAtom(double(progress))};
        call(kProgress, 2, argv, Answer::kVoid);
    }

private:
    void Tell(int32_t method, mediasdk::Ad* ad) { TellOf(method, ad, zvmglue::kAdClassId); }
    void Tell(int32_t method, mediasdk::AdBreak* adBreak) { TellOf(method, adBreak, zvmglue::kAdBreakClassId); }
    template <class T>
    void TellOf(int32_t method, T* object, int32_t classId) {
        if (object == nullptr) {
            failMissingArgument();
            return;
        }
        Atom argv[2] = {kNullAtom,
                        reinterpret_cast<ZvmObject*>(toScriptObjectWithProviders(host(), classId, object))->toAtom()};
        call(method, 1, argv, Answer::kVoid);
    }
};

// A script tracker's adapter (null for null), with one reference for the caller.
mediasdk::KSDKCountedObject* TrackerAdapter(ZvmCore* core, ScriptObject* tracker) {
    if (tracker == nullptr) return nullptr;
    auto* adapter = new ScriptContentTrackerAdapter(PlayerCoreOf(core), reinterpret_cast<ZvmObject*>(tracker));
    adapter->addRef();
    return static_cast<mediasdk::KSDKCountedObject*>(adapter);
}

// The asset record of an AdAsset or of the asset part of an AdBannerAsset.
AdAsset* AssetOf(ZvmCore* core, ScriptObject* self) {
    KSDKGlueObject* object = glue(self);
    void* record = object->require();
    if (playerClass(core, zvmglue::kAdBannerAssetClassId)->isInstance(object->toAtom()))
        return &static_cast<AdBannerAsset*>(record)->asset;
    return static_cast<AdAsset*>(record);
}

AdBannerAsset* BannerOf(ScriptObject* self) { return static_cast<AdBannerAsset*>(glue(self)->require()); }
mediasdk::Ad* AdOf(ScriptObject* self) { return static_cast<mediasdk::Ad*>(glue(self)->require()); }
mediasdk::AdBreak* BreakOf(ScriptObject* self) { return static_cast<mediasdk::AdBreak*>(glue(self)->require()); }

mediasdk::MediaResource ResourceArgument(ScriptObject* resource) {
    auto* record = static_cast<mediasdk::MediaResource*>(sdkObjectOf(resource));
    return record != nullptr ? *record : mediasdk::MediaResource();
}

mediasdk::AdClick ClickArgument(ScriptObject* click) {
    auto* record = static_cast<mediasdk::AdClick*>(sdkObjectOf(click));
    return record != nullptr ? mediasdk::AdClick(record->id, record->title, record->url) : mediasdk::AdClick();
}

mediasdk::MetadataInterface* MetadataArgument(ScriptObject* metadata) {
    return static_cast<mediasdk::MetadataInterface*>(sdkObjectOf(metadata));
}

// The strings of a list in order (other elements skipped); false when an append failed.
bool FillStrings(ArrayObject* urls, mediasdk::KSDKStringList* out) {
    const uint32_t length = urls->getLength();
    for (uint32_t i = 0; i < length; ++i) {
        Atom element = urls->get(i);
        if (atomKind(element) != kStringType || atomPtr(element) == nullptr) continue;
        if (!out->append(utf8Of(static_cast<String*>(atomPtr(element))))) return false;
    }
    return true;
}

// Walks the elements of a list up to the first that is not an object, giving each object of the
// class with an SDK object to add; false when add failed.
template <class Add>
bool CollectSdkObjects(ZvmCore* core, ArrayObject* list, int32_t classId, Add add) {
    ClassClosure* cls = playerClass(core, classId);
    const uint32_t length = list->getLength();
    for (uint32_t i = 0; i < length; ++i) {
        Atom element = list->get(i);
        if (!IsObject(element)) break;
        if (!cls->isInstance(element)) continue;
        void* record = glue(reinterpret_cast<ScriptObject*>(atomPtr(element)))->sdkObject();
        if (record != nullptr && !add(record)) return false;
    }
    return true;
}

ArrayObject* NewArray(ScriptObject* self) {
    Toplevel* top = glue(self)->toplevel();
    return ArrayClass::newArray(top->getBuiltinClass(Toplevel::kArrayClassIndex), 0);
}

mediasdk::AdBreakTimelineItem* BreakItemOf(ScriptObject* self) {
    auto* object = static_cast<mediasdk::KSDKObject*>(glue(self)->require());
    void* face = nullptr;
    if (object->queryInterface(mediasdk::kIdAdBreakTimelineItem, &face) != mediasdk::kSDKSuccess || face == nullptr)
        return nullptr;
    return dynamic_cast<mediasdk::AdBreakTimelineItem*>(static_cast<mediasdk::KSDKObject*>(face));
}

mediasdk::KSDK* Root() {
    mediasdk::KSDK* root = nullptr;
    if (mediasdk::KSDK::getInstance(&root) != mediasdk::kSDKSuccess) return nullptr;
    return root;
}

constexpr int32_t kClientInserted = 1;

// An ad of the root from script arguments (the companions list already checked for null); the
// root's result, the ad in *out with the caller's reference. A failed collection throws 1000.
int32_t MakeAd(ZvmCore* core, ScriptObject* self, mediasdk::KSDK* root, String* id, int32_t adType, double duration,
               bool isCustomAd, ScriptObject* primaryAsset, ScriptObject* companionAssets, ScriptObject* tracker,
               int32_t adInsertionType, bool isClickable, bool isVPAIDAd, mediasdk::Ad** out) {
    auto* companions = new mediasdk::AdBannerAssetList;
    companions->addRef();
    const bool collected =
        CollectSdkObjects(core, reinterpret_cast<ArrayObject*>(companionAssets), zvmglue::kAdBannerAssetClassId,
                          [&](void* record) { return companions->append(*static_cast<AdBannerAsset*>(record)); });
    if (!collected) {
        companions->release();
        glue(self)->toplevel()->throwError(kMemoryError);
    }
    AdAsset* asset =
        primaryAsset != nullptr && sdkObjectOf(primaryAsset) != nullptr ? AssetOf(core, primaryAsset) : nullptr;
    mediasdk::KSDKCountedObject* adapter = TrackerAdapter(core, tracker);
    int32_t code;
    {
        AdAsset fallback;
        code = root->createAd(utf8Of(id), adType, isCustomAd, asset != nullptr ? *asset : fallback, companions,
                              duration, adapter, adInsertionType, isClickable, isVPAIDAd, out);
    }
    companions->release();
    if (adapter != nullptr) adapter->release();
    return code;
}

// An ad break of the root over the Ad objects of a list (checked for null); as MakeAd.
int32_t MakeAdBreak(ZvmCore* core, ScriptObject* self, mediasdk::KSDK* root, ScriptObject* ads, ScriptObject* tracker,
                    int32_t insertionType, bool withInsertionType, mediasdk::AdBreak** out) {
    auto* list = new mediasdk::AdList;
    list->addRef();
    const bool collected =
        CollectSdkObjects(core, reinterpret_cast<ArrayObject*>(ads), zvmglue::kAdClassId,
                          [&](void* record) { return list->appendElement(static_cast<mediasdk::Ad*>(record)); });
    if (!collected) {
        list->release();
        glue(self)->toplevel()->throwError(kMemoryError);
    }
    mediasdk::KSDKCountedObject* adapter = TrackerAdapter(core, tracker);
    const int32_t code = withInsertionType ? root->createAdBreakEx(list, adapter, insertionType, out)
                                           : root->createAdBreak(list, adapter, out);
    list->release();
    if (adapter != nullptr) adapter->release();
    return code;
}

// The script object of what the root's ad factories made; the tracker stays with it.
template <class T>
ScriptObject* MadeAdObject(ZvmCore* core, int32_t code, T* made, int32_t classId, ScriptObject* tracker) {
    ScriptObject* result = code == mediasdk::kSDKSuccess ? toScriptObjectWithProviders(core, classId, made) : nullptr;
    if (result != nullptr) glue(result)->keep(reinterpret_cast<ZvmObject*>(tracker));
    if (made != nullptr) made->release();
    throwIfFailed(core, code);
    return result;
}

}  // namespace

namespace zvmglue {

// AdAsset and AdBannerAsset.

void AdAsset_ctor(ZvmCore*, ScriptObject* self, String* id, double duration, ScriptObject* resource,
                  ScriptObject* adClick, ScriptObject* metadata) {
    ownRecord(glue(self), new AdAsset(utf8Of(id), ResourceArgument(resource), ClickArgument(adClick),
                                      MetadataArgument(metadata), duration));
}

bool AdAsset_getIsValid(ZvmCore* core, ScriptObject* self) { return AssetOf(core, self)->id.length() > 0; }
String* AdAsset_getId(ZvmCore* core, ScriptObject* self) { return scriptStringOf(core, AssetOf(core, self)->id); }
double AdAsset_getDuration(ZvmCore* core, ScriptObject* self) { return AssetOf(core, self)->duration; }

ScriptObject* AdAsset_getResource(ZvmCore* core, ScriptObject* self) {
    return newResourceObject(core, AssetOf(core, self)->resource);
}

ScriptObject* AdAsset_getAdClick(ZvmCore* core, ScriptObject* self) {
    const mediasdk::AdClick& click = AssetOf(core, self)->adClick;
    return newValueObject(core, kAdClickClassId, mediasdk::AdClick(click.id, click.title, click.url));
}

ScriptObject* AdAsset_getMetadata(ZvmCore* core, ScriptObject* self) {
    return metadataObject(core, AssetOf(core, self)->metadata);
}

String* AdAsset_getAdParameters(ZvmCore* core, ScriptObject* self) {
    return scriptStringOf(core, AssetOf(core, self)->adParameters);
}

void AdAsset_setAdParameters(ZvmCore* core, ScriptObject* self, String* value) {
    AdAsset* asset = AssetOf(core, self);
    asset->adParameters = utf8Of(value);
}

void AdBannerAsset_bannerCtor(ZvmCore* core, ScriptObject* self, String* id, double duration, ScriptObject* resource,
                              String* staticUrl, ScriptObject* adClick, uint32_t width, uint32_t height,
                              String* resourceType, ScriptObject* metadata, ScriptObject* clickTrackingUrls,
                              ScriptObject* viewTrackingUrls) {
    Toplevel* top = glue(self)->toplevel();
    if (clickTrackingUrls == nullptr || viewTrackingUrls == nullptr) top->throwError(kNoSdkObjectError);
    auto* clicks = new mediasdk::KSDKStringList;
    auto* views = new mediasdk::KSDKStringList;
    clicks->addRef();
    views->addRef();
    bool filled = FillStrings(reinterpret_cast<ArrayObject*>(clickTrackingUrls), clicks) &&
                  FillStrings(reinterpret_cast<ArrayObject*>(viewTrackingUrls), views);
    if (filled)
        ownRecord(glue(self), new AdBannerAsset(utf8Of(id), duration, ResourceArgument(resource), utf8Of(staticUrl),
                                                ClickArgument(adClick), width, height, utf8Of(resourceType),
                                                MetadataArgument(metadata), clicks, views));
    clicks->release();
    views->release();
    if (!filled) top->throwError(kMemoryError);
    (void)core;
}

uint32_t AdBannerAsset_getWidth(ZvmCore*, ScriptObject* self) { return BannerOf(self)->width; }
uint32_t AdBannerAsset_getHeight(ZvmCore*, ScriptObject* self) { return BannerOf(self)->height; }

String* AdBannerAsset_getResourceType(ZvmCore* core, ScriptObject* self) {
    // Kind 0 (static) shows as "html", as the SDK names it.
    return core->newStringUTF8(BannerOf(self)->resourceKind == AdBannerAsset::kIframe ? "iframe" : "html", -1);
}

String* AdBannerAsset_getStaticUrl(ZvmCore* core, ScriptObject* self) {
    return scriptStringOf(core, BannerOf(self)->resource);
}

String* AdBannerAsset_getBannerData(ZvmCore* core, ScriptObject* self) {
    return scriptStringOf(core, mediasdk::bannerData(*BannerOf(self)));
}

// Ad.

void Ad_ctor(ZvmCore* core, ScriptObject* self, String* id, int32_t adType, double duration, bool isCustomAd,
             ScriptObject* primaryAsset, ScriptObject* companionAssets, ScriptObject* tracker, int32_t adInsertionType,
             bool isClickable, bool isVPAIDAd) {
    registerInformationProviders(core);
    if (companionAssets == nullptr) glue(self)->toplevel()->throwError(kNoSdkObjectError);
    mediasdk::KSDK* root = Root();
    if (root == nullptr) return;
    mediasdk::Ad* ad = nullptr;
    MakeAd(core, self, root, id, adType, duration, isCustomAd, primaryAsset, companionAssets, tracker, adInsertionType,
           isClickable, isVPAIDAd, &ad);
    if (ad == nullptr) return;
    glue(self)->attachCounted(ad, true);
    ad->release();
    // The adapter's root does not count for the collector's reference counts: the ad's script
    // object keeps the tracker instead.
    glue(self)->keep(reinterpret_cast<ZvmObject*>(tracker));
}

bool Ad_equals(ZvmCore*, ScriptObject* self, ScriptObject* other) {
    mediasdk::Ad* ad = AdOf(self);
    auto* that = static_cast<mediasdk::Ad*>(sdkObjectOf(other));
    return that != nullptr && mediasdk::kernel::UTF8String::compare(ad->id(), that->id()) == 0 &&
           mediasdk::kernel::UTF8String::compare(ad->primaryAsset().id, that->primaryAsset().id) == 0;
}

ScriptObject* Ad_getPrimaryAsset(ZvmCore* core, ScriptObject* self) {
    return newValueObject(core, kAdAssetClassId, AdOf(self)->primaryAsset());
}

// Each banner object points into the ad's list and keeps the list.
ScriptObject* Ad_companions(ZvmCore* core, ScriptObject* self) {
    mediasdk::Ad* ad = AdOf(self);
    ArrayObject* result = NewArray(self);
    if (auto* list = dynamic_cast<mediasdk::AdBannerAssetList*>(ad->companionAssets()))
        for (uint32_t i = 0; i < list->count(); ++i)
            result->set(i, wrapBorrowed(core, kAdBannerAssetClassId, &(*list)[i], list)->toAtom());
    return asScript(result);
}

double Ad_getDuration(ZvmCore*, ScriptObject* self) { return AdOf(self)->duration(); }
String* Ad_getId(ZvmCore* core, ScriptObject* self) { return scriptStringOf(core, AdOf(self)->id()); }
int32_t Ad_getAdType(ZvmCore*, ScriptObject* self) { return AdOf(self)->adType(); }
bool Ad_getIsCustomAd(ZvmCore*, ScriptObject* self) { return AdOf(self)->isCustomAd(); }
int32_t Ad_getAdInsertionType(ZvmCore*, ScriptObject* self) { return AdOf(self)->insertionType(); }
ScriptObject* Ad_getTracker(ZvmCore* core, ScriptObject* self) {
    return contentTrackerObject(core, AdOf(self)->tracker());
}
bool Ad_getIsClickable(ZvmCore*, ScriptObject* self) { return AdOf(self)->isClickable(); }
bool Ad_getIsVPAIDAd(ZvmCore*, ScriptObject* self) { return AdOf(self)->isVPAIDAd(); }

// AdBreak.

void AdBreak_ctor(ZvmCore* core, ScriptObject* self, ScriptObject* ads, ScriptObject* tracker) {
    registerInformationProviders(core);
    if (ads == nullptr) glue(self)->toplevel()->throwError(kNoSdkObjectError);
    mediasdk::KSDK* root = Root();
    if (root == nullptr) return;
    mediasdk::AdBreak* adBreak = nullptr;
    MakeAdBreak(core, self, root, ads, tracker, kClientInserted, false, &adBreak);
    if (adBreak == nullptr) return;
    glue(self)->attachCounted(adBreak, true);
    adBreak->release();
    glue(self)->keep(reinterpret_cast<ZvmObject*>(tracker));
}

double AdBreak_getDuration(ZvmCore*, ScriptObject* self) { return BreakOf(self)->duration(); }

// A new wrapper for every ad; each ad then names the newest.
ScriptObject* AdBreak_adList(ZvmCore* core, ScriptObject* self) {
    mediasdk::AdBreak* adBreak = BreakOf(self);
    ArrayObject* result = NewArray(self);
    if (mediasdk::AdList* ads = adBreak->ads()) {
        uint32_t slot = 0;
        for (uint32_t i = 0; i < ads->count(); ++i)
            if (mediasdk::Ad* ad = (*ads)[i]) {
                result->set(slot++, wrapCounted(core, kAdClassId, ad)->toAtom());
                registerInformationProviders(core);
            }
    }
    return asScript(result);
}

ScriptObject* AdBreak_getTracker(ZvmCore* core, ScriptObject* self) {
    return contentTrackerObject(core, BreakOf(self)->tracker());
}
int32_t AdBreak_getInsertionType(ZvmCore*, ScriptObject* self) { return BreakOf(self)->insertionType(); }

// AdBreakTimelineItem.

ScriptObject* AdBreakTimelineItem_getAdBreak(ZvmCore* core, ScriptObject* self) {
    mediasdk::AdBreakTimelineItem* item = BreakItemOf(self);
    if (item == nullptr) return nullptr;
    mediasdk::AdBreak* adBreak = nullptr;
    const int32_t code = item->adBreak(&adBreak);
    ScriptObject* result =
        code == mediasdk::kSDKSuccess ? toScriptObjectWithProviders(core, kAdBreakClassId, adBreak) : nullptr;
    if (adBreak != nullptr) adBreak->release();
    throwIfFailed(core, code);
    return result;
}

ScriptObject* AdBreakTimelineItem_adItems(ZvmCore* core, ScriptObject* self) {
    ArrayObject* result = NewArray(self);
    mediasdk::AdBreakTimelineItem* item = BreakItemOf(self);
    if (item == nullptr) return asScript(result);
    mediasdk::AdTimelineItemList* list = nullptr;
    const int32_t code = item->items(&list);
    if (code != mediasdk::kSDKSuccess && code != mediasdk::kSDKDataNotAvailable) {
        if (list != nullptr) list->release();
        glue(self)->toplevel()->throwError(kNoSdkObjectError);
    }
    if (list != nullptr) {
        uint32_t slot = 0;
        for (uint32_t i = 0; i < list->count(); ++i)
            if (mediasdk::AdTimelineItem* adItem = (*list)[i])
                result->set(slot++, wrapCounted(core, kAdTimelineItemClassId, adItem)->toAtom());
        list->release();
    }
    return asScript(result);
}

int32_t AdBreakTimelineItem_getPlacementType(ZvmCore*, ScriptObject* self) {
    mediasdk::AdBreakTimelineItem* item = BreakItemOf(self);
    return item != nullptr ? item->placementType : 0;
}

// The root's ad factories: the constructors' steps, on the receiver's root.

ScriptObject* KSDK_createAdAsset(ZvmCore* core, ScriptObject* self, String* id, double duration, ScriptObject* resource,
                                 ScriptObject* adClick, ScriptObject* metadata) {
    auto* root = static_cast<mediasdk::KSDK*>(glue(self)->require());
    ScriptObject* result = nullptr;
    int32_t code;
    {
        AdAsset record;
        code = root->createAdAsset(utf8Of(id), duration, ResourceArgument(resource), ClickArgument(adClick),
                                   MetadataArgument(metadata), &record);
        if (code == mediasdk::kSDKSuccess) result = newValueObject(core, kAdAssetClassId, record);
    }
    throwIfFailed(core, code);
    return result;
}

ScriptObject* KSDK_createAd(ZvmCore* core, ScriptObject* self, String* id, int32_t adType, double duration,
                            bool isCustomAd, ScriptObject* primaryAsset, ScriptObject* companionAssets,
                            ScriptObject* tracker, int32_t adInsertionType, bool isClickable, bool isVPAIDAd) {
    if (companionAssets == nullptr) glue(self)->toplevel()->throwError(kNoSdkObjectError);
    auto* root = static_cast<mediasdk::KSDK*>(glue(self)->require());
    mediasdk::Ad* ad = nullptr;
    const int32_t code = MakeAd(core, self, root, id, adType, duration, isCustomAd, primaryAsset, companionAssets,
                                tracker, adInsertionType, isClickable, isVPAIDAd, &ad);
    return MadeAdObject(core, code, ad, kAdClassId, tracker);
}

ScriptObject* KSDK_createAdBreak(ZvmCore* core, ScriptObject* self, ScriptObject* ads, ScriptObject* tracker) {
    if (ads == nullptr) glue(self)->toplevel()->throwError(kNoSdkObjectError);
    auto* root = static_cast<mediasdk::KSDK*>(glue(self)->require());
    mediasdk::AdBreak* adBreak = nullptr;
    const int32_t code = MakeAdBreak(core, self, root, ads, tracker, kClientInserted, false, &adBreak);
    return MadeAdObject(core, code, adBreak, kAdBreakClassId, tracker);
}

ScriptObject* KSDK_createAdBreakEx(ZvmCore* core, ScriptObject* self, ScriptObject* ads, ScriptObject* tracker,
                                   int32_t insertionType) {
    if (ads == nullptr) glue(self)->toplevel()->throwError(kNoSdkObjectError);
    auto* root = static_cast<mediasdk::KSDK*>(glue(self)->require());
    mediasdk::AdBreak* adBreak = nullptr;
    const int32_t code = MakeAdBreak(core, self, root, ads, tracker, insertionType, true, &adBreak);
    return MadeAdObject(core, code, adBreak, kAdBreakClassId, tracker);
}

}  // namespace zvmglue
