#include "mediasdk/sdk/ConfigurationObjects.h"

#include "mediasdk/sdk/CountedHold.h"

namespace mediasdk {

using kernel::UTF8String;

int32_t makeStringVector(const kernel::Array<UTF8String>& list, KSDKStringVector** out) {
    if (out == nullptr) return kSDKNullPointer;
    auto* vector = new KSDKStringVector(list);
    vector->addRef();
    *out = vector;
    return kSDKSuccess;
}

AdvertisingMetadata::AdvertisingMetadata(MetadataInterface* inner) : m_metadata(held(inner)) {
    if (m_metadata == nullptr) {
        m_metadata = new Metadata;
        m_metadata->addRef();
    }
}

AdvertisingMetadata::~AdvertisingMetadata() { drop(m_metadata); }

int32_t AdvertisingMetadata::clone(MetadataInterface** out) {
    if (out == nullptr) return kSDKNullPointer;
    MetadataInterface* inner = nullptr;
    const int32_t result = m_metadata->clone(&inner);
    if (result != kSDKSuccess) return result;
    auto* copy = new AdvertisingMetadata(inner);
    inner->release();
    copy->adBreakAsWatched = adBreakAsWatched;
    copy->livePreroll = livePreroll;
    copy->preroll = preroll;
    copy->delayAdLoading = delayAdLoading;
    copy->addRef();
    *out = copy;
    return kSDKSuccess;
}

NetworkConfiguration::~NetworkConfiguration() {
    drop(m_cookieHeaders);
    drop(m_customHeaders);
}

int32_t NetworkConfiguration::addCustomHeader(const UTF8String& name, const kernel::Array<UTF8String>& values) {
    if (m_customHeaders == nullptr) m_customHeaders = held(new KSDKHeaderTable);
    const uint32_t n = values.count();
    const bool moneyTrace = name.compareCString(HttpRequestOptions::kMoneyTraceHeader) == 0;
    const bool id = !moneyTrace && name.compareCString(HttpRequestOptions::kIdHeader) == 0;
    if (!(moneyTrace && n >= 1 && n <= 3) && !(id && n == 1)) return kSDKInvalidArgument;
    m_customHeaders->headers().put(name, KSDKHeaderValues(values));
    return kSDKSuccess;
}

MediaPlayerItemConfig::MediaPlayerItemConfig(KSDKStringVector* subscribeTags, KSDKStringVector* adTags,
                                             KSDKCountedObject* advertisingFactory,
                                             NetworkConfiguration* networkConfiguration,
                                             AdvertisingMetadata* advertisingMetadata,
                                             CustomRangeMetadata* customRangeMetadata, int32_t adSignalingMode)
    : subscribeTags(held(subscribeTags)), adTags(held(adTags)), advertisingFactory(held(advertisingFactory)),
      networkConfiguration(held(networkConfiguration)), advertisingMetadata(held(advertisingMetadata)),
      customRangeMetadata(held(customRangeMetadata)), adSignalingMode(adSignalingMode) {}

MediaPlayerItemConfig::~MediaPlayerItemConfig() {
    drop(billingMetricsConfiguration);
    drop(customRangeMetadata);
    drop(advertisingMetadata);
    drop(networkConfiguration);
    drop(advertisingFactory);
    drop(adTags);
    drop(subscribeTags);
}

}  // namespace mediasdk
