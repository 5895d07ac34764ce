#include "mediasdk/adsignal/JSONMetadataResolver.h"

#include "mediasdk/sdk/KSDK.h"

namespace mediasdk {

namespace {

const char kMetadataKey[] = "json_metadata";
const char kInvalidMetadata[] = "Invalid JSON metadata.";

template <typename T>
void replaceCounted(T*& slot, T* object) {
    if (object != nullptr) object->addRef();
    if (slot != nullptr) slot->release();
    slot = object;
}

// A number member, or the default when it is absent or not a number.
double numberOf(const JSONMetadataNode& node, const char* key, double fallback) {
    const JSONMetadataNode* m = node.member(key);
    return m != nullptr && m->type == JSONMetadataNode::kNumber ? m->number : fallback;
}

// A string member (a number gives its characters as written); empty otherwise.
kernel::UTF8String textOf(const JSONMetadataNode& node, const char* key) {
    const JSONMetadataNode* m = node.member(key);
    if (m == nullptr || (m->type != JSONMetadataNode::kString && m->type != JSONMetadataNode::kNumber)) return {};
    return kernel::UTF8String(m->text.size(), m->text.data());
}

bool usable(const JSONMetadataNode& node) {
    return (node.type == JSONMetadataNode::kObject && !node.members.empty()) ||
           (node.type == JSONMetadataNode::kArray && !node.elements.empty());
}

TimelineOperationList* newOperationList() {
    auto* list = new TimelineOperationList;
    list->addRef();
    return list;
}

}  // namespace

JSONAdSchedule::JSONAdSchedule(int32_t resourceType)
    : m_fixedBreaks(new SdkObjectList<AdBreakPlacement>), m_adPool(new AdList), m_resourceType(resourceType) {
    m_fixedBreaks->addRef();
    m_adPool->addRef();
    (void)KSDK::getInstance(&m_sdk);
}

JSONAdSchedule::~JSONAdSchedule() {
    m_adPool->release();
    m_fixedBreaks->release();
}

void JSONAdSchedule::clear() {
    m_fixedBreaks->releaseAll();
    m_adPool->releaseAll();
    m_poolSize = 0;
    m_poolCursor = -1;
}

int32_t JSONAdSchedule::build(const JSONMetadataTree& tree, TimelineOperationList* operations) {
    const JSONMetadataNode& root = tree.root();
    if (root.members.empty() && root.elements.empty()) return kSDKInvalidArgument;
    if (root.elements.empty()) return kSDKElementNotFound;
    for (const JSONMetadataNode* entry : root.elements) {
        if (!usable(*entry)) continue;
        const double time = numberOf(*entry, "time", 0.0);
        const double replace = numberOf(*entry, "replace", 0.0);
        const Placement placement(int32_t(time == 0.0 ? PlacementType::PRE_ROLL : PlacementType::MID_ROLL), time,
                                  replace, int32_t(PlacementMode::DEFAULT));
        const JSONMetadataNode* list = entry->member("ad-list");
        if (list == nullptr) continue;
        SdkRef<AdList> ads = SdkRef<AdList>::adopt(new AdList);
        ads->addRef();
        for (const JSONMetadataNode* adEntry : list->elements) {
            if (!usable(*adEntry)) continue;
            const kernel::UTF8String tag = textOf(*adEntry, "tag");
            const double duration = numberOf(*adEntry, "duration", -1.0);
            const MediaResource resource(textOf(*adEntry, "url"), m_resourceType, nullptr);
            const AdClick click(tag, kernel::UTF8String(), kernel::UTF8String());
            AdAsset asset;
            if (m_sdk == nullptr ||
                m_sdk->createAdAsset(tag, duration, resource, click, nullptr, &asset) != kSDKSuccess)
                continue;
            Ad* ad = nullptr;
            if (m_sdk->createAd(tag, int32_t(AdType::LINEAR), false, asset, nullptr, duration, nullptr,
                                int32_t(AdInsertionType::CLIENT_INSERTED), false, false, &ad) != kSDKSuccess ||
                ad == nullptr)
                continue;
            (void)ads->appendElement(ad);
            ad->release();
        }
        if (ads->count() == 0) continue;
        AdBreak* adBreak = nullptr;
        if (m_sdk->createAdBreak(ads.get(), nullptr, &adBreak) != kSDKSuccess || adBreak == nullptr) continue;
        AdBreakPlacement* operation = nullptr;
        if (m_sdk->createAdBreakPlacement(adBreak, placement, &operation) == kSDKSuccess && operation != nullptr) {
            (void)operations->appendElement(operation);
            operation->release();
        }
        adBreak->release();
    }
    return operations->count() == 0 ? kSDKElementNotFound : kSDKSuccess;
}

int32_t JSONAdSchedule::update(const kernel::UTF8String& text) {
    if (m_parsedText.length() != 0 && kernel::UTF8String::compare(m_parsedText, text) == 0) return kSDKSuccess;
    clear();
    if (text.length() == 0) return kSDKSuccess;
    ++m_parseCount;
    JSONMetadataTree tree;
    (void)tree.parse(text.c_str(), static_cast<size_t>(text.length()));
    TimelineOperationList* operations = newOperationList();
    const int32_t built = build(tree, operations);
    if (built == kSDKSuccess) {
        for (uint32_t i = 0; i < operations->count(); ++i) {
            auto* operation = static_cast<AdBreakPlacement*>((*operations)[i]);
            Placement placement;
            (void)operation->getPlacement(&placement);
            if (placement.time >= 0) {
                (void)m_fixedBreaks->appendElement(operation);
            } else if (AdBreak* adBreak = operation->adBreak(); adBreak != nullptr && adBreak->ads() != nullptr) {
                for (uint32_t k = 0; k < adBreak->ads()->count(); ++k)
                    (void)m_adPool->appendElement((*adBreak->ads())[k]);
            }
        }
        m_poolSize = static_cast<int32_t>(m_adPool->count());
        m_parsedText = text;
    }
    operations->release();
    return built;
}

TimelineOperationList* JSONAdSchedule::fillFromPool(const Placement& placement) {
    if (m_poolSize < 1) return nullptr;
    SdkRef<AdList> taken = SdkRef<AdList>::adopt(new AdList);
    taken->addRef();
    double remaining = placement.duration;
    int32_t cursor = m_poolCursor < 0 ? 0 : m_poolCursor;
    bool wrapped = false, takenSinceWrap = false;
    while (remaining > 0) {
        if (cursor >= m_poolSize) {
            if (wrapped && !takenSinceWrap) {
                cursor = -1;
                break;
            }
            cursor = 0;
            wrapped = true;
            takenSinceWrap = false;
        }
        Ad* ad = (*m_adPool)[static_cast<uint32_t>(cursor++)];
        // Ads of no length would never fill the break; they are passed over like ads too long.
        if (ad->duration() > remaining || !(ad->duration() > 0)) continue;
        if (!taken->appendElement(ad)) break;
        remaining -= ad->duration();
        takenSinceWrap = true;
    }
    m_poolCursor = cursor;
    if (taken->count() == 0) return nullptr;
    AdBreak* adBreak = nullptr;
    if (m_sdk->createAdBreak(taken.get(), nullptr, &adBreak) != kSDKSuccess || adBreak == nullptr) return nullptr;
    AdBreakPlacement* operation = nullptr;
    TimelineOperationList* answer = nullptr;
    if (m_sdk->createAdBreakPlacement(adBreak, placement, &operation) == kSDKSuccess && operation != nullptr) {
        answer = newOperationList();
        (void)answer->appendElement(operation);
        operation->release();
    }
    adBreak->release();
    return answer;
}

TimelineOperationList* JSONAdSchedule::answer(const Opportunity& opportunity) {
    const Placement& placement = opportunity.placement();
    if (placement.type == int32_t(PlacementType::MID_ROLL)) return fillFromPool(placement);
    TimelineOperationList* list = newOperationList();
    for (uint32_t i = 0; i < m_fixedBreaks->count(); ++i) {
        AdBreakPlacement* fixed = (*m_fixedBreaks)[i];
        if (placement.type == int32_t(PlacementType::SERVER_MAP)) {
            (void)list->appendElement(fixed);
            continue;
        }
        Placement own;
        (void)fixed->getPlacement(&own);
        if (own.type != placement.type) continue;
        AdBreakPlacement* moved = nullptr;
        if (m_sdk->createAdBreakPlacement(fixed->adBreak(), placement, &moved) == kSDKSuccess && moved != nullptr) {
            (void)list->appendElement(moved);
            moved->release();
        }
    }
    return list;
}

JSONMetadataResolver::~JSONMetadataResolver() {
    replaceCounted(m_schedule, static_cast<JSONAdSchedule*>(nullptr));
    replaceCounted(m_client, static_cast<ContentResolverClient*>(nullptr));
    replaceCounted(m_item, static_cast<MediaPlayerItem*>(nullptr));
}

int32_t JSONMetadataResolver::configure(MediaPlayerItem* item, ContentResolverClient* client) {
    if (item == nullptr || client == nullptr) return kSDKNullPointer;
    replaceCounted(m_item, item);
    replaceCounted(m_client, client);
    MediaResource resource;
    m_resourceType = item->getResource(&resource) == kSDKSuccess ? resource.type : int32_t(MediaResourceType::HLS);
    auto* schedule = new JSONAdSchedule(m_resourceType);
    replaceCounted(m_schedule, static_cast<JSONAdSchedule*>(schedule));
    return kSDKSuccess;
}

bool JSONMetadataResolver::canResolve(Opportunity* opportunity) {
    return opportunity != nullptr && opportunity->settings() != nullptr &&
           opportunity->settings()->containsKey(kernel::UTF8String::fromCString(kMetadataKey));
}

int32_t JSONMetadataResolver::resolve(Opportunity* opportunity) {
    if (opportunity == nullptr || m_client == nullptr || m_schedule == nullptr) return kSDKNullPointer;
    // The client may drop its last reference to this resolver from within a callback.
    SdkRef<JSONMetadataResolver> self = SdkRef<JSONMetadataResolver>::adopt(this);
    addRef();
    SdkRef<ContentResolverClient> client = SdkRef<ContentResolverClient>::adopt(m_client);
    m_client->addRef();
    const kernel::UTF8String key = kernel::UTF8String::fromCString(kMetadataKey);
    kernel::UTF8String text;
    if (MetadataInterface* settings = opportunity->settings(); settings != nullptr && settings->containsKey(key))
        text = settings->getValue(key);
    const int32_t updated = m_schedule->update(text);
    if (updated != kSDKSuccess) {
        Notification* failure = makeResolverFailure(kSDKInvalidArgument, kInvalidMetadata);
        client->notifyFailed(opportunity, failure);
        if (failure != nullptr) failure->release();
        return updated;
    }
    TimelineOperationList* operations = text.length() != 0 ? m_schedule->answer(*opportunity) : nullptr;
    client->process(operations);
    client->notifyCompleted(opportunity);
    if (operations != nullptr) operations->release();
    return kSDKSuccess;
}

}  // namespace mediasdk
