#include "mediasdk/ads/ZandrelAd.h"

#include <string>
#include <vector>

#include "mediasdk/ads/ZandrelVastDocument.h"
#include "mediasdk/sdk/CountedHold.h"

namespace mediasdk {

using kernel::UTF8String;

namespace {

UTF8String empty() { return UTF8String::fromCString(""); }

template <typename T>
void replaceWithNew(T*& slot) {
    T* fresh = held(new T);
    drop(slot);
    slot = fresh;
}

}  // namespace

ZandrelParGroup::ZandrelParGroup(const UTF8String& id, CreativeList* creatives) : id(id), creatives(held(creatives)) {}

ZandrelParGroup::~ZandrelParGroup() { drop(creatives); }

ZandrelAd::ZandrelAd() { reset(); }

ZandrelAd::~ZandrelAd() {
    drop(linearCreative);
    drop(nonLinearCreative);
    drop(companionCreative);
    drop(vastDocument);
    drop(parameters);
    drop(parGroupsById);
    drop(parGroups);
    drop(creativesById);
    drop(creatives);
    drop(metaCreatives);
}

void ZandrelAd::reset() {
    drop(linearCreative);
    drop(nonLinearCreative);
    drop(companionCreative);
    drop(vastDocument);
    adSystem = empty();
    adTagURI = empty();
    sourceFlag = true;
    isWrapper = false;
    wrapperFailed = false;
    crenabled = false;
    resolved = false;
    replaceWithNew(parameters);
    replaceWithNew(parGroupsById);
    replaceWithNew(parGroups);
    replaceWithNew(creativesById);
    replaceWithNew(creatives);
    replaceWithNew(metaCreatives);
}

int32_t ZandrelAd::parse(AdNetworkWorkerPool* pool, ZandrelRequestContext* context, XmlDomNode* element) {
    (void)readElement(pool, context, element);
    if (XmlDomNode* wrapper = adxml::firstChildNamed(element, "wrapper")) {
        const UTF8String uri = adxml::attributeValue(wrapper, "adTagURI");
        if (uri.length() > 0) adTagURI = uri;
        const UTF8String system = adxml::attributeValue(wrapper, "adSystem");
        if (system.length() > 0) {
            adSystem = system;
            isWrapper = true;
        }
    }
    SdkRef<SettingsTable> settings = SdkRef<SettingsTable>::adopt(held(new SettingsTable));
    UTF8String scr = empty();
    if (XmlDomNode* extensions = adxml::firstChildNamed(element, "Extensions")) {
        adxml::ElementList list;
        adxml::childElementsNamed(extensions, "Extension", &list);
        parseBehaviors(list, &scr, settings.get());
    }
    adxml::ElementList assets;
    adxml::childElementsNamed(element, "asset", &assets);
    readAssets(pool, context, assets, settings.get());
    if (ZandrelCreative* source = linearCreative ? linearCreative : nonLinearCreative)
        assignCounted(&parameters, source->parameters);
    readSmil(adxml::firstChildNamed(element, "smil"));
    return kSDKSuccess;
}

void ZandrelAd::parseBehaviors(const adxml::ElementList& extensions, UTF8String* scr, SettingsTable* settings) {
    adxml::ElementList selected;
    adxml::elementsWithAttribute(extensions, "type", "Behavior", &selected);
    if (selected.count() == 0) return;
    adxml::ElementList behaviors;
    adxml::childElementsNamed(selected[0], "Behavior", &behaviors);
    for (uint32_t i = 0; i < behaviors.count(); ++i) {
        const UTF8String type = adxml::attributeValue(behaviors[i], "type");
        const UTF8String text = adxml::elementText(behaviors[i]);
        if (type.length() == 0 || text.length() == 0) continue;
        if (adxml::equals(type, "scr")) {
            *scr = text;
        } else if (adxml::equals(type, "crenabled")) {
            crenabled = adxml::equals(text, "true");
        } else {
            SdkRef<adxml::StringMap> table = SdkRef<adxml::StringMap>::adopt(held(new adxml::StringMap));
            adxml::parseKeyValueList(text, "&", "=", table.get());
            putBehavior(settings, type, table.get());
        }
    }
}

void ZandrelAd::putBehavior(SettingsTable* table, const UTF8String& type, adxml::StringMap* settings) {
    if (table) (void)table->put(type, settings);
}

void ZandrelAd::readAssets(AdNetworkWorkerPool* pool, ZandrelRequestContext* context, const adxml::ElementList& assets,
                           SettingsTable* settings) {
    for (uint32_t i = 0; i < assets.count(); ++i) {
        XmlDomNode* asset = assets[i];
        const UTF8String assetId = adxml::attributeValue(asset, "id");
        UTF8String format = empty();
        if (assetId.length() > 0 && settings) {
            if (adxml::StringMap* const* table = settings->find(assetId)) {
                if (const UTF8String* value = (*table)->find("format")) format = *value;
            }
        }
        const UTF8String contentType = adxml::attributeValue(asset, "contentType");
        SdkRef<ZandrelCreative> creative;
        if (createCreative(this, contentType, creative.slot()) != kSDKSuccess) continue;
        creative->readElement(pool, context, asset);
        creative->kind = ZandrelCreative::kindFromFormat(format);
        if (adxml::equals(format, "meta")) {
            (void)metaCreatives->appendElement(creative->answers(kIdZandrelMetaCreative) ? creative.get() : nullptr);
            continue;
        }
        registerCreative(creative.get());
        if (!isWrapper) continue;
        if (adxml::equals(contentType, "companion")) creative->resourceMimeType = contentType;
        setCreativeByContentType(creative.get(), contentType);
    }
}

int32_t ZandrelAd::createCreative(ZandrelAdElement* owner, const UTF8String& contentType, ZandrelCreative** inOut) {
    SdkRef<ZandrelAdElement> holdOwner = SdkRef<ZandrelAdElement>::adopt(held(owner));
    ZandrelCreative* made = nullptr;
    if (adxml::equals(contentType, "linear"))
        made = new ZandrelLinearCreative(owner, contentType);
    else if (adxml::equals(contentType, "nonlinear"))
        made = new ZandrelNonLinearCreative(owner, contentType);
    else if (adxml::equals(contentType, "companion"))
        made = new ZandrelCompanionCreative(owner, contentType);
    else if (adxml::equals(contentType, "meta"))
        made = new ZandrelMetaCreative(owner, contentType);
    drop(*inOut);
    if (made == nullptr) return kSDKInterfaceNotFound;
    *inOut = held(made);
    return kSDKSuccess;
}

int32_t ZandrelAd::registerCreative(ZandrelCreative* creative) {
    if (creative == nullptr) return kSDKInterfaceNotFound;
    putCreativeById(creative);
    (void)creatives->appendElement(creative);
    return kSDKSuccess;
}

void ZandrelAd::putCreativeById(ZandrelCreative* creative) { (void)creativesById->put(creative->id, creative); }

int32_t ZandrelAd::setCreativeByContentType(ZandrelCreative* creative, const UTF8String& contentType) {
    if (creative == nullptr) return kSDKInterfaceNotFound;
    const auto view = [&](int32_t id) { return creative->answers(id) ? creative : nullptr; };
    if (adxml::equals(contentType, "linear"))
        assignCounted(&linearCreative, view(kIdZandrelLinearCreative));
    else if (adxml::equals(contentType, "nonlinear"))
        assignCounted(&nonLinearCreative, view(kIdZandrelNonLinearCreative));
    else if (adxml::equals(contentType, "companion"))
        assignCounted(&companionCreative, view(kIdZandrelCompanionCreative));
    return kSDKSuccess;
}

void ZandrelAd::collectCreativesOfKind2(CreativeList* out) const {
    if (out == nullptr) return;
    for (uint32_t i = 0; i < creatives->count(); ++i)
        if ((*creatives)[i]->contentType == kContentCompanion && !out->appendElement((*creatives)[i])) return;
}

void ZandrelAd::findVideoOrVpaidCreative(ZandrelCreative** inOut) const {
    for (uint32_t i = 0; i < creatives->count(); ++i) {
        ZandrelCreative* c = (*creatives)[i];
        if (c->kind == kCreativeKindVideo || adxml::equals(c->apiFramework, "VPAID")) {
            assignCounted(inOut, c->answers(kIdZandrelLinearCreative) ? c : nullptr);
            return;
        }
    }
}

void ZandrelAd::getLinearCreative(const UTF8String& contentType, ZandrelCreative** inOut) const {
    if (linearCreative && adxml::equals(contentType, "linear")) assignCounted(inOut, linearCreative);
}

void ZandrelAd::readSmil(XmlDomNode* smil) {
    if (smil == nullptr) return;
    adxml::ElementList children;
    adxml::collectChildren(smil, &children);
    for (uint32_t c = 0; c < children.count(); ++c) {
        if (children[c]->isText()) continue;
        adxml::ElementList pars;
        adxml::childElementsNamed(children[c], "par", &pars);
        for (uint32_t p = 0; p < pars.count(); ++p) {
            const UTF8String groupId = adxml::attributeValue(pars[p], "id");
            SdkRef<CreativeList> list = SdkRef<CreativeList>::adopt(held(new CreativeList));
            adxml::ElementList refs;
            adxml::childElementsNamed(pars[p], "ref", &refs);
            for (uint32_t r = 0; r < refs.count(); ++r) {
                SdkRef<ZandrelCreative> creative =
                    SdkRef<ZandrelCreative>::adopt(resolveAssetRef(adxml::attributeValue(refs[r], "asset")));
                if (creative) (void)list->appendElement(creative.get());
            }
            if (groupId.length() == 0) continue;
            SdkRef<ZandrelParGroup> group =
                SdkRef<ZandrelParGroup>::adopt(held(new ZandrelParGroup(groupId, list.get())));
            (void)parGroupsById->put(groupId, group.get());
            (void)parGroups->appendElement(group.get());
        }
    }
}

ZandrelCreative* ZandrelAd::resolveAssetRef(const UTF8String& ref) const {
    if (ref.length() == 0) return nullptr;
    // Parts between the separators; a trailing separator adds no part.
    std::vector<std::string_view> parts;
    const std::string_view all = adxml::view(ref);
    size_t start = 0;
    while (start < all.size()) {
        const size_t dot = all.find('.', start);
        if (dot == std::string_view::npos) {
            parts.push_back(all.substr(start));
            break;
        }
        parts.push_back(all.substr(start, dot - start));
        start = dot + 1;
    }
    std::string_view creativeId;
    if (parts.size() == 2) {
        if (parts[0] != adxml::view(id)) return nullptr;
        creativeId = parts[1];
    } else if (parts.size() == 1) {
        creativeId = parts[0];
    } else {
        return nullptr;
    }
    ZandrelCreative* const* found = creativesById->find(adxml::text(creativeId));
    return found ? held(*found) : nullptr;
}

void ZandrelAd::copyParGroupCreatives(const UTF8String& groupId, CreativeListSnapshot** inOut) const {
    ZandrelParGroup* const* group = parGroupsById->find(groupId);
    if (group == nullptr || (*group)->creatives->count() == 0) return;
    CreativeListSnapshot::take((*group)->creatives, inOut);
}

void setMediaFile(ZandrelAd* ad, const UTF8String& url, const UTF8String& type, const UTF8String& creativeText,
                  int32_t width, int32_t height) {
    if (ad == nullptr) return;
    ad->mediaUrl = url;
    ad->mediaType = type;
    ad->mediaCreativeText = creativeText;
    ad->mediaWidth = width;
    ad->mediaHeight = height;
}

}  // namespace mediasdk
