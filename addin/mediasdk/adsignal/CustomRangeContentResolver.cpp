#include "mediasdk/adsignal/CustomRangeContentResolver.h"

#include "mediasdk/sdk/KSDK.h"

namespace mediasdk {

namespace {

template <typename T>
void replaceCounted(T*& slot, T* object) {
    if (object != nullptr) object->addRef();
    if (slot != nullptr) slot->release();
    slot = object;
}

}  // namespace

CustomRangeContentResolver::CustomRangeContentResolver() { (void)KSDK::getInstance(&m_sdk); }

CustomRangeContentResolver::~CustomRangeContentResolver() {
    replaceCounted(m_config, static_cast<MediaPlayerItemConfig*>(nullptr));
    replaceCounted(m_client, static_cast<ContentResolverClient*>(nullptr));
    replaceCounted(m_item, static_cast<MediaPlayerItem*>(nullptr));
}

int32_t CustomRangeContentResolver::configure(MediaPlayerItem* item, ContentResolverClient* client) {
    if (item == nullptr || client == nullptr) return kSDKNullPointer;
    replaceCounted(m_item, item);
    replaceCounted(m_client, client);
    MediaPlayerItemConfig* config = nullptr;
    (void)item->getConfig(&config);
    if (m_config != nullptr) m_config->release();
    m_config = config;  // the reference getConfig gave
    return kSDKSuccess;
}

bool CustomRangeContentResolver::canResolve(Opportunity* opportunity) {
    if (opportunity == nullptr) return false;
    const int32_t mode = opportunity->placement().mode;
    return mode == int32_t(PlacementMode::DELETE) || mode == int32_t(PlacementMode::MARK);
}

int32_t CustomRangeContentResolver::resolve(Opportunity* opportunity) {
    if (opportunity == nullptr) return kSDKNullPointer;
    if (opportunity->placement().mode == int32_t(PlacementMode::MARK)) return markRange(opportunity);
    if (opportunity->placement().mode == int32_t(PlacementMode::DELETE)) return deleteRange(opportunity);
    return kSDKSuccess;
}

int32_t CustomRangeContentResolver::deliver(Opportunity* opportunity, TimelineOperation* operation) {
    if (m_client == nullptr) return kSDKSuccess;
    SdkRef<ContentResolverClient> client = SdkRef<ContentResolverClient>::adopt(m_client);
    m_client->addRef();
    auto* list = new TimelineOperationList;
    list->addRef();
    if (operation != nullptr) (void)list->appendElement(operation);
    auto* snapshot = new TimelineOperationSnapshot(*list);
    snapshot->addRef();
    list->release();
    if (snapshot->count() != 0) {
        client->process(snapshot);
        client->notifyCompleted(opportunity);
    } else {
        client->notifyFailed(opportunity, nullptr);
    }
    snapshot->release();
    return kSDKSuccess;
}

int32_t CustomRangeContentResolver::deleteRange(Opportunity* opportunity) {
    DeleteRangeTimelineOperation* operation = nullptr;
    if (m_sdk == nullptr ||
        m_sdk->createDeleteRangeTimelineOperation(opportunity->placement(), &operation) != kSDKSuccess ||
        operation == nullptr)
        return kSDKInvalidArgument;
    const int32_t result = deliver(opportunity, operation);
    operation->release();
    return result;
}

int32_t CustomRangeContentResolver::markRange(Opportunity* opportunity) {
    if (opportunity->settings() == nullptr || m_sdk == nullptr) return kSDKInvalidArgument;
    const Placement& placement = opportunity->placement();
    const MediaResource resource(kernel::UTF8String(), int32_t(MediaResourceType::HLS), opportunity->settings());
    const kernel::UTF8String id = kernel::UTF8String::fromInt(m_nextAdId++);
    AdAsset asset;
    if (m_sdk->createAdAsset(id, placement.duration, resource, AdClick(), nullptr, &asset) != kSDKSuccess)
        return kSDKInvalidArgument;
    SdkRef<Ad> ad;
    if (m_sdk->createAd(id, int32_t(AdType::LINEAR), true, asset, nullptr, placement.duration, nullptr,
                        int32_t(AdInsertionType::CLIENT_INSERTED), false, false, ad.slot()) != kSDKSuccess ||
        !ad)
        return kSDKInvalidArgument;
    SdkRef<AdList> ads = SdkRef<AdList>::adopt(new AdList);
    ads->addRef();
    (void)ads->appendElement(ad.get());
    SdkRef<AdBreak> adBreak;
    if (m_sdk->createAdBreak(ads.get(), nullptr, adBreak.slot()) != kSDKSuccess || !adBreak) return kSDKInvalidArgument;
    SdkRef<AdBreakPlacement> operation;
    if (m_sdk->createAdBreakPlacement(adBreak.get(), placement, operation.slot()) != kSDKSuccess || !operation)
        return kSDKInvalidArgument;
    return deliver(opportunity, operation.get());
}

}  // namespace mediasdk
