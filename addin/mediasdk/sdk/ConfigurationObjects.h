#pragma once

#include "mediasdk/kernel/UTF8String.h"
#include "mediasdk/sdk/HttpRequestOptions.h"
#include "mediasdk/sdk/KSDKValueList.h"
#include "mediasdk/sdk/Metadata.h"
#include "mediasdk/sdk/UsageMetrics.h"

namespace mediasdk {

class SessionOwner;

// A counted list of strings (interface 12, also 2).
using KSDKStringVector = KSDKValueListSnapshot<kernel::UTF8String>;

// A new vector with a copy of each string of list, in order, with one reference for the caller.
int32_t makeStringVector(const kernel::Array<kernel::UTF8String>& list, KSDKStringVector** out);

enum class AdBreakWatchedPolicy : int32_t { WATCHED_ON_BEGIN = 0, WATCHED_ON_END = 1, NEVER = 2 };
enum class CustomRangeType : int32_t { MARK_RANGE = 1, DELETE_RANGE = 2, REPLACE_RANGE = 3 };
enum class AdSignalingMode : int32_t { DEFAULT = 0, MANIFEST_CUES = 1, SERVER_MAP = 2, CUSTOM_RANGES = 3 };

// The ad settings of an item: a dictionary (every operation but clone goes to the inner one) with
// four settings of its own.
class AdvertisingMetadata : public KSDKCounted<KSDKWithUserData<MetadataInterface>> {
public:
    // Takes a reference to inner; a new empty dictionary when it is null.
    explicit AdvertisingMetadata(MetadataInterface* inner = nullptr);
    ~AdvertisingMetadata() override;

    int32_t queryInterface(int32_t id, void** out) override {
        return answerFull(id, out, id == kIdAdvertisingMetadata);
    }
    int32_t interfaceId() const override { return kIdAdvertisingMetadata; }

    bool containsKey(const kernel::UTF8String& key) const override { return m_metadata->containsKey(key); }
    bool isEmpty() const override { return m_metadata->isEmpty(); }
    int32_t keySet(KSDKStringListSnapshot** out) override { return m_metadata->keySet(out); }
    // The four settings and a clone of the inner dictionary, with one reference for the caller.
    int32_t clone(MetadataInterface** out) override;
    kernel::UTF8String getValue(const kernel::UTF8String& key) const override { return m_metadata->getValue(key); }
    int32_t setValue(const kernel::UTF8String& key, const kernel::UTF8String& value) override {
        return m_metadata->setValue(key, value);
    }
    int32_t getMetadata(const kernel::UTF8String& key, MetadataInterface** out) override {
        return m_metadata->getMetadata(key, out);
    }
    int32_t setMetadata(const kernel::UTF8String& key, MetadataInterface* value) override {
        return m_metadata->setMetadata(key, value);
    }
    int32_t getObject(const kernel::UTF8String& key, KSDKCountedObject** out) override {
        return m_metadata->getObject(key, out);
    }
    int32_t setObject(const kernel::UTF8String& key, KSDKCountedObject* value) override {
        return m_metadata->setObject(key, value);
    }
    int32_t getByteArray(const kernel::UTF8String& key, KSDKByteArray** out) override {
        return m_metadata->getByteArray(key, out);
    }
    int32_t setByteArray(const kernel::UTF8String& key, KSDKByteArray* value) override {
        return m_metadata->setByteArray(key, value);
    }

    MetadataInterface* metadata() const { return m_metadata; }
    // Whether the application plays its own (VPAID) ads in a live item's pre-roll; only the
    // ad-server settings can allow it.
    virtual bool vpaidAdWithLive() const { return false; }
    int32_t adBreakAsWatched = int32_t(AdBreakWatchedPolicy::WATCHED_ON_BEGIN);
    bool livePreroll = true;
    bool preroll = true;
    bool delayAdLoading = true;

private:
    MetadataInterface* m_metadata = nullptr;
};

// The network settings of an item.
class NetworkConfiguration final : public KSDKCounted<KSDKWithUserData<KSDKFullObject>> {
public:
    NetworkConfiguration() = default;
    ~NetworkConfiguration() override;
    NetworkConfiguration(const NetworkConfiguration&) = delete;
    NetworkConfiguration& operator=(const NetworkConfiguration&) = delete;

    int32_t queryInterface(int32_t id, void** out) override {
        return answerFull(id, out, id == kIdNetworkConfiguration);
    }
    int32_t interfaceId() const override { return kIdNetworkConfiguration; }

    // Only the tracing headers: "X-MoneyTrace" with 1 to 3 values or "X-ID" with exactly one
    // (names compared exactly). 1 for anything else, with nothing else changed; else the values
    // replace those of the same header. 0.
    int32_t addCustomHeader(const kernel::UTF8String& name, const kernel::Array<kernel::UTF8String>& values);

    // The custom headers, null until the first addCustomHeader.
    KSDKHeaderTable* customHeaders() const { return m_customHeaders; }
    // Takes its own reference (null clears).
    void setCookieHeaders(MetadataInterface* cookies) { assignCounted(&m_cookieHeaders, cookies); }
    MetadataInterface* cookieHeaders() const { return m_cookieHeaders; }

    bool forceNativeNetworking = false;
    bool useRedirectedUrl = true;
    bool readSetCookieHeader = true;
    int32_t masterUpdateInterval = -1;
    bool useCookieHeaderForAllRequests = false;
    int32_t readLimit = 1;
    int32_t numFragmentsToTryBeforeError = 5;
    bool keepAlive = true;
    bool useParentManifestQueryParameters = true;

private:
    MetadataInterface* m_cookieHeaders = nullptr;
    KSDKHeaderTable* m_customHeaders = nullptr;
};

class CustomRangeMetadata final : public KSDKCounted<KSDKWithUserData<KSDKFullObject>> {
public:
    CustomRangeMetadata() = default;
    ~CustomRangeMetadata() override {
        if (m_timeRangeList) m_timeRangeList->release();
    }

    int32_t queryInterface(int32_t id, void** out) override {
        return answerFull(id, out, id == kIdCustomRangeMetadata);
    }
    int32_t interfaceId() const override { return kIdCustomRangeMetadata; }

    KSDKCountedObject* timeRangeList() const { return m_timeRangeList; }
    void setTimeRangeList(KSDKCountedObject* list) { assignCounted(&m_timeRangeList, list); }

    int32_t type = int32_t(CustomRangeType::MARK_RANGE);
    bool adjustSeekPosition = true;

private:
    KSDKCountedObject* m_timeRangeList = nullptr;
};

// The configuration of a media item; every counted field holds a reference of its own.
class MediaPlayerItemConfig final : public KSDKCounted<KSDKWithUserData<KSDKCountedUserObject>> {
public:
    MediaPlayerItemConfig(KSDKStringVector* subscribeTags, KSDKStringVector* adTags,
                          KSDKCountedObject* advertisingFactory, NetworkConfiguration* networkConfiguration,
                          AdvertisingMetadata* advertisingMetadata, CustomRangeMetadata* customRangeMetadata,
                          int32_t adSignalingMode);
    // Releases the billing configuration, the custom ranges, the ad settings, the network
    // settings, the ad factory, the ad tags and the subscribed tags, in that order.
    ~MediaPlayerItemConfig() override;
    MediaPlayerItemConfig(const MediaPlayerItemConfig&) = delete;
    MediaPlayerItemConfig& operator=(const MediaPlayerItemConfig&) = delete;

    KSDKStringVector* subscribeTags = nullptr;
    KSDKStringVector* adTags = nullptr;
    KSDKCountedObject* advertisingFactory = nullptr;
    NetworkConfiguration* networkConfiguration = nullptr;
    AdvertisingMetadata* advertisingMetadata = nullptr;
    CustomRangeMetadata* customRangeMetadata = nullptr;
    // Made by the root's factories when the application information is known; else null.
    BillingMetricsConfiguration* billingMetricsConfiguration = nullptr;
    int32_t adSignalingMode;
    bool useHardwareDecoder = true;
    // Names the network session the item's ad requests go through (null: the default one). The
    // player glue that owns the session keeps it alive; the configuration holds no reference.
    SessionOwner* networkSessionOwner = nullptr;
};

}  // namespace mediasdk
