// The root's factories of players, loaders, dispatchers, configurations and the values script
// code places on a timeline.
#include <atomic>
#include <cstdlib>

#include "mediasdk/engine/MediaEngine.h"
#include "mediasdk/sdk/AdPolicySelector.h"
#include "mediasdk/sdk/DefaultContentFactory.h"
#include "mediasdk/sdk/KSDK.h"
#include "mediasdk/sdk/KSDKEventDispatcher.h"
#include "mediasdk/sdk/MediaPlayer.h"
#include "mediasdk/sdk/MediaPlayerItemLoader.h"
#include "mediasdk/sdk/QOSProvider.h"
#include "mediasdk/sdk/SignallingFactories.h"
#include "mediasdk/sdk/TimedMetadata.h"

namespace mediasdk {

namespace {

constexpr const char* kDefaultAdTag = "#EXT-X-CUE";

template <typename T>
int32_t handOut(T* object, T** out) {
    if (out == nullptr) {
        object->addRef();
        object->release();
        return kSDKNullPointer;
    }
    object->addRef();
    *out = object;
    return kSDKSuccess;
}

// A vector holding the one default cue tag, with the caller's reference.
KSDKStringVector* cueTagVector() {
    kernel::StringArray tags(kernel::kArrayInitialCapacity);
    (void)tags.append(kernel::UTF8String::fromCString(kDefaultAdTag));
    KSDKStringVector* vector = nullptr;
    (void)makeStringVector(tags, &vector);
    return vector;
}

}  // namespace

int32_t KSDK::createDispatcher(KSDKEventQueue* queue, KSDKEventDispatcher** out) {
    return handOut(new KSDKEventDispatcher(queue), out);
}

int32_t KSDK::createMediaPlayer(KSDKEventDispatcher* dispatcher, int32_t option, MediaPlayer** out) {
    if (dispatcher == nullptr) return kSDKInvalidArgument;
    if (option != 0 && m_engine) m_engine->setFlags(option);
    return handOut(new MediaPlayer(dispatcher), out);
}

int32_t KSDK::createMediaPlayerItemLoader(KSDKEventDispatcher* dispatcher, MediaPlayerItemLoader** out) {
    if (dispatcher == nullptr) return kSDKInvalidArgument;
    return handOut(new MediaPlayerItemLoader(dispatcher), out);
}

int32_t KSDK::createAdAsset(const kernel::UTF8String& id, double duration, const MediaResource& resource,
                            const AdClick& adClick, MetadataInterface* metadata, AdAsset* out) {
    if (out == nullptr) return kSDKNullPointer;
    *out = AdAsset(id, resource, adClick, metadata, duration);
    return kSDKSuccess;
}

int32_t KSDK::createAdBreakPlacement(AdBreak* adBreak, const Placement& placement, AdBreakPlacement** out) {
    return handOut(new AdBreakPlacement(adBreak, placement), out);
}

int32_t KSDK::createDeleteRangeTimelineOperation(const Placement& placement, DeleteRangeTimelineOperation** out) {
    return handOut(new DeleteRangeTimelineOperation(placement), out);
}

int32_t KSDK::createOpportunity(const kernel::UTF8String& id, const Placement& placement, MetadataInterface* settings,
                                MetadataInterface* customParameters, Opportunity** out) {
    return handOut(new Opportunity(id, placement, settings, customParameters), out);
}

int32_t KSDK::createMediaPlayerItemConfig(KSDKStringVector* subscribeTags, KSDKStringVector* adTags,
                                          KSDKCountedObject* contentFactory, NetworkConfiguration* networkConfiguration,
                                          AdvertisingMetadata* advertisingMetadata,
                                          CustomRangeMetadata* customRangeMetadata, int32_t adSignalingMode,
                                          MediaPlayerItemConfig** out) {
    auto* config = new MediaPlayerItemConfig(subscribeTags, adTags, contentFactory, networkConfiguration,
                                             advertisingMetadata, customRangeMetadata, adSignalingMode);
    config->useHardwareDecoder = true;
    BillingMetricsConfiguration* billing = nullptr;
    if (createDefaultBillingMetricsConfiguration(&billing) == kSDKSuccess)
        config->billingMetricsConfiguration = billing;
    return handOut(config, out);
}

int32_t KSDK::createDefaultMediaPlayerItemConfig(MediaPlayerItemConfig** out) {
    DefaultContentFactory* factory = nullptr;
    (void)createDefaultContentFactory(&factory);
    KSDKStringVector* subscribe = cueTagVector();
    KSDKStringVector* ads = cueTagVector();
    AdvertisingMetadata* advertising = nullptr;
    (void)createAdvertisingMetadata(&advertising);
    NetworkConfiguration* network = nullptr;
    (void)createDefaultNetworkConfiguration(&network);
    CustomRangeMetadata* ranges = nullptr;
    (void)createCustomRangeMetadata(&ranges);
    const int32_t result = createMediaPlayerItemConfig(subscribe, ads, factory, network, advertising, ranges,
                                                       int32_t(AdSignalingMode::DEFAULT), out);
    // The configuration holds each part once.
    for (KSDKCountedObject* part :
         std::initializer_list<KSDKCountedObject*>{factory, subscribe, ads, advertising, network, ranges})
        if (part) part->release();
    return result;
}

int32_t KSDK::createDefaultBillingMetricsConfiguration(BillingMetricsConfiguration** out) {
    if (out == nullptr) return kSDKNullPointer;
    ApplicationInformation* application = nullptr;
    if (getApplicationInformation(&application) != kSDKSuccess || application == nullptr) return kSDKDataNotAvailable;
    auto* billing = new BillingMetricsConfiguration;
    billing->publisherId = application->publisherId();
    kernel::UTF8String visitor = application->visitorId();
    application->release();
    if (visitor.isNull() || visitor.length() == 0) {
        // Seeding and drawing happen once, so another user of the generator between the two
        // cannot give a later configuration of this root a different id.
        std::call_once(m_visitorIdOnce, [this] {
            std::srand(unsigned(uint32_t(m_creationTime / 1000000)));
            m_defaultVisitorId = kernel::UTF8String::fromInt(std::rand());
        });
        visitor = m_defaultVisitorId;
    }
    billing->visitorId = visitor;
    return handOut(billing, out);
}

int32_t KSDK::createQOSProvider(QOSProvider** out) { return handOut(new QOSProvider, out); }

int32_t KSDK::createDefaultContentFactory(DefaultContentFactory** out) {
    return handOut(new DefaultContentFactory, out);
}

namespace {

std::atomic<SignallingFactories*> g_signalling{nullptr};

constexpr int32_t kTagDecoderScte35 = 0;

}  // namespace

void KSDK::setSignallingFactories(SignallingFactories* factories) { g_signalling.store(factories); }

SignallingFactories* KSDK::signallingFactories() { return g_signalling.load(); }

int32_t KSDK::createTagDecoder(int32_t type, KSDKFullObject** out) {
    if (out == nullptr) return kSDKNullPointer;
    if (type != kTagDecoderScte35) {
        if (*out == nullptr) return kSDKDataNotAvailable;
        (*out)->addRef();
        return kSDKSuccess;
    }
    SignallingFactories* factories = g_signalling.load();
    return factories ? factories->createTagDecoder(out) : kSDKNotImplemented;
}

int32_t KSDK::createContentResolver(int32_t type, ContentResolver** out) {
    if (type < RESOLVER_ZANDREL || type > RESOLVER_JSON) return kSDKElementNotFound;
    SignallingFactories* factories = g_signalling.load();
    return factories ? factories->createContentResolver(type, out) : kSDKNotImplemented;
}

int32_t KSDK::createOpportunityGenerator(int32_t type, OpportunityGenerator** out) {
    if (type != SPLICE_OUT) return kSDKElementNotFound;
    SignallingFactories* factories = g_signalling.load();
    return factories ? factories->createOpportunityGenerator(type, out) : kSDKNotImplemented;
}

int32_t KSDK::createZandrelSettings(AdvertisingMetadata** out) {
    SignallingFactories* factories = g_signalling.load();
    return factories ? factories->createZandrelSettings(out) : kSDKNotImplemented;
}

int32_t KSDK::createAdPolicySelector(int32_t type, MediaPlayerItem* item, AdPolicySelector** out) {
    if (type != DefaultAdPolicySelector::AD_POLICY_SELECTOR_DEFAULT) return kSDKElementNotFound;
    AdPolicySelector* selector = new DefaultAdPolicySelector(item);
    return handOut(selector, out);
}

int32_t KSDK::createTimedMetadata(int32_t type, const kernel::UTF8String& id, const kernel::UTF8String& name,
                                  const kernel::UTF8String& content, MetadataInterface* metadata, double time,
                                  TimedMetadata** out) {
    return handOut(new TimedMetadata(type, id, name, content, metadata, time), out);
}

int32_t KSDK::createAdvertisingMetadata(AdvertisingMetadata** out) {
    Metadata* inner = nullptr;
    if (const int32_t made = createMetadata(&inner); made != kSDKSuccess) return made;
    const int32_t result = handOut(new AdvertisingMetadata(inner), out);
    inner->release();
    return result;
}

int32_t KSDK::createCustomRangeMetadata(CustomRangeMetadata** out) { return handOut(new CustomRangeMetadata, out); }

int32_t KSDK::createDefaultNetworkConfiguration(NetworkConfiguration** out) {
    return handOut(new NetworkConfiguration, out);
}

}  // namespace mediasdk
