#include "mediasdk/adsignal/TestContentResolver.h"

#include "mediasdk/sdk/KSDK.h"

namespace mediasdk {

#ifndef QUENTH_TEST_AD_URL
#define QUENTH_TEST_AD_URL "http://127.0.0.1:8080/test-ad/index.m3u8"
#endif

const char* TestContentResolver::testAdUrl() { return QUENTH_TEST_AD_URL; }

TestContentResolver::~TestContentResolver() {
    if (m_client != nullptr) m_client->release();
}

int32_t TestContentResolver::configure(MediaPlayerItem*, ContentResolverClient* client) {
    if (client != nullptr) client->addRef();
    if (m_client != nullptr) m_client->release();
    m_client = client;
    return kSDKSuccess;
}

TimelineOperationList* TestContentResolver::buildOperations() {
    KSDK* sdk = nullptr;
    if (KSDK::getInstance(&sdk) != kSDKSuccess) return nullptr;
    auto* operations = new TimelineOperationList;
    operations->addRef();
    auto* tracker = new NullContentTracker;
    tracker->addRef();

    const MediaResource resource(kernel::UTF8String::fromCString(testAdUrl()), int32_t(MediaResourceType::HLS),
                                 nullptr);
    AdAsset asset;
    Ad* ad = nullptr;
    if (sdk->createAdAsset(kernel::UTF8String(), kAdDuration, resource, AdClick(), nullptr, &asset) == kSDKSuccess &&
        sdk->createAd(kernel::UTF8String::fromCString("2"), int32_t(AdType::LINEAR), false, asset, nullptr, kAdDuration,
                      static_cast<KSDKCountedObject*>(tracker), int32_t(AdInsertionType::CLIENT_INSERTED), false, false,
                      &ad) == kSDKSuccess &&
        ad != nullptr) {
        auto* ads = new AdList;
        ads->addRef();
        (void)ads->appendElement(ad);
        AdBreak* adBreak = nullptr;
        if (sdk->createAdBreak(ads, nullptr, &adBreak) == kSDKSuccess && adBreak != nullptr) {
            const Placement placement(int32_t(PlacementType::MID_ROLL), kAdTime, kAdDuration,
                                      int32_t(PlacementMode::DEFAULT));
            AdBreakPlacement* operation = nullptr;
            if (sdk->createAdBreakPlacement(adBreak, placement, &operation) == kSDKSuccess && operation != nullptr) {
                void* face = nullptr;
                if (operation->queryInterface(kIdTimelineOperation, &face) == kSDKSuccess)
                    (void)operations->appendElement(static_cast<TimelineOperation*>(operation));
                operation->release();
            }
            adBreak->release();
        }
        ads->release();
        ad->release();
    }
    tracker->release();
    // The caller gets its own copy, as a snapshot, so the working list can go.
    auto* snapshot = new TimelineOperationSnapshot(*operations);
    snapshot->addRef();
    operations->release();
    return snapshot;
}

int32_t TestContentResolver::resolve(Opportunity* opportunity) {
    if (opportunity == nullptr || m_client == nullptr) return kSDKNullPointer;
    SdkRef<ContentResolverClient> client = SdkRef<ContentResolverClient>::adopt(m_client);
    m_client->addRef();
    TimelineOperationList* operations = buildOperations();
    if (operations == nullptr) {
        client->notifyFailed(opportunity, nullptr);
        return kSDKSuccess;
    }
    client->process(operations);
    client->notifyCompleted(opportunity);
    operations->release();
    return kSDKSuccess;
}

}  // namespace mediasdk
