#pragma once

#include <cstdint>
#include <mutex>

#include "mediasdk/kernel/UTF8String.h"
#include "mediasdk/sdk/AdObjects.h"
#include "mediasdk/sdk/ConfigurationObjects.h"
#include "mediasdk/sdk/Metadata.h"
#include "mediasdk/sdk/UsageMetrics.h"

namespace mediasdk {

class AdPolicySelector;
class ContentResolver;
class DefaultContentFactory;
class KSDKEventDispatcher;
class KSDKEventQueue;
class MediaEngine;
class MediaPlayer;
class MediaPlayerItem;
class MediaPlayerItemLoader;
class OpportunityGenerator;
class QOSProvider;
class SignallingFactories;
class TimedMetadata;

// The process-wide root of the SDK: it starts the media kernel and the engine on first use, keeps
// the SDK clock (milliseconds since its creation), holds the device and application information
// the embedding application supplies, and makes SDK objects. Not counted.
class KSDK final : public KSDKWithUserData<KSDKProcessWideObject> {
public:
    // The root (no reference), made on first use; 0, or 5 with null when none could be made.
    static int32_t getInstance(KSDK** out);
    // The root if one exists, without making one (engine threads stamping events).
    static KSDK* existingInstance();

    int32_t queryInterface(int32_t id, void** out) override;
    int32_t interfaceId() const override { return kIdKSDK; }

    // Destroys the root; 0, or 3 when none exists. The object is gone after a 0.
    int32_t destroy();

    int32_t createMetadata(Metadata** out);
    int32_t createAd(const kernel::UTF8String& id, int32_t adType, bool isCustomAd, const AdAsset& primaryAsset,
                     KSDKCountedObject* companionAssets, double duration, KSDKCountedObject* tracker,
                     int32_t adInsertionType, bool isClickable, bool isVPAIDAd, Ad** out);
    // Client-inserted.
    int32_t createAdBreak(AdList* ads, KSDKCountedObject* tracker, AdBreak** out);
    int32_t createAdBreakEx(AdList* ads, KSDKCountedObject* tracker, int32_t insertionType, AdBreak** out);

    // The factories of the objects script code makes; each hands out the new object with the
    // caller's reference.
    int32_t createDispatcher(KSDKEventQueue* queue, KSDKEventDispatcher** out);
    // 1 without a dispatcher; a non-zero option word becomes the engine's flags.
    int32_t createMediaPlayer(KSDKEventDispatcher* dispatcher, int32_t option, MediaPlayer** out);
    int32_t createMediaPlayerItemLoader(KSDKEventDispatcher* dispatcher, MediaPlayerItemLoader** out);
    int32_t createAdAsset(const kernel::UTF8String& id, double duration, const MediaResource& resource,
                          const AdClick& adClick, MetadataInterface* metadata, AdAsset* out);
    int32_t createAdBreakPlacement(AdBreak* adBreak, const Placement& placement, AdBreakPlacement** out);
    int32_t createDeleteRangeTimelineOperation(const Placement& placement, DeleteRangeTimelineOperation** out);
    int32_t createOpportunity(const kernel::UTF8String& id, const Placement& placement, MetadataInterface* settings,
                              MetadataInterface* customParameters, Opportunity** out);
    int32_t createMediaPlayerItemConfig(KSDKStringVector* subscribeTags, KSDKStringVector* adTags,
                                        KSDKCountedObject* contentFactory, NetworkConfiguration* networkConfiguration,
                                        AdvertisingMetadata* advertisingMetadata,
                                        CustomRangeMetadata* customRangeMetadata, int32_t adSignalingMode,
                                        MediaPlayerItemConfig** out);
    // The default content factory, the cue tag as the only subscribed and ad tag, and default
    // advertising, network and custom-range settings.
    int32_t createDefaultMediaPlayerItemConfig(MediaPlayerItemConfig** out);
    int32_t createQOSProvider(QOSProvider** out);
    int32_t createDefaultContentFactory(DefaultContentFactory** out);
    // Type 0: the built-in selector for the item (null allowed); another type: 18, out untouched.
    int32_t createAdPolicySelector(int32_t type, MediaPlayerItem* item, AdPolicySelector** out);
    int32_t createTimedMetadata(int32_t type, const kernel::UTF8String& id, const kernel::UTF8String& name,
                                const kernel::UTF8String& content, MetadataInterface* metadata, double time,
                                TimedMetadata** out);
    int32_t createAdvertisingMetadata(AdvertisingMetadata** out);
    int32_t createCustomRangeMetadata(CustomRangeMetadata** out);
    int32_t createDefaultNetworkConfiguration(NetworkConfiguration** out);
    // 7 without application information. Else new settings with the application's publisher id
    // and its visitor id or, when that is empty, the root's own: the decimal text of one value of
    // the C library's generator seeded with the root's creation time in milliseconds.
    int32_t createDefaultBillingMetricsConfiguration(BillingMetricsConfiguration** out);

    // Makers of the ad-signalling objects (process-wide; null removes them). Without them the
    // four factories below answer 19.
    static void setSignallingFactories(SignallingFactories* factories);
    static SignallingFactories* signallingFactories();
    // Type 0 (SCTE35) a new decoder; another type the object already in *out with a new
    // reference, or 7 when *out holds none.
    int32_t createTagDecoder(int32_t type, KSDKFullObject** out);
    // 0 the ad-server resolver, 1 the test resolver, 2 the JSON metadata resolver; else 18, *out
    // untouched.
    int32_t createContentResolver(int32_t type, ContentResolver** out);
    // 0 the splice-out generator; else 18.
    int32_t createOpportunityGenerator(int32_t type, OpportunityGenerator** out);
    // New ad-server settings with their defaults.
    int32_t createZandrelSettings(AdvertisingMetadata** out);

    // A new string with the name of a result code.
    kernel::UTF8String kSDKErrorToString(int32_t code) const;
    kernel::UTF8String engineResultToString(int32_t code) const;

    // The same object changes nothing; else the old one is released and the new one kept with a
    // reference of its own. 0.
    int32_t setDeviceInformation(KSDKCountedObject* info);
    // 7 when none is stored; else the object with a new reference. 0.
    int32_t getDeviceInformation(KSDKCountedObject** out);
    int32_t setApplicationInformation(ApplicationInformation* info);
    int32_t getApplicationInformation(ApplicationInformation** out);

    // Milliseconds since the root was made; safe from any thread.
    double currentTime() const;
    // A monotonic kernel time in nanoseconds on the SDK clock, in milliseconds.
    double toSdkTime(int64_t timestampNs) const { return double(timestampNs - m_creationTime) * 0.000001; }
    int64_t creationTime() const { return m_creationTime; }
    // The media engine the root started (players build their pipelines on it).
    MediaEngine* engine() const { return m_engine; }

    // Kept only while no path is set: a second call changes nothing.
    void setLocalStoragePath(const kernel::UTF8String& path);
    const kernel::UTF8String& localStoragePath() const { return m_localStoragePath; }

private:
    KSDK();
    ~KSDK() override;

    KSDKCountedObject* m_deviceInformation = nullptr;
    ApplicationInformation* m_applicationInformation = nullptr;
    // Drawn once: every configuration of this root gets the same visitor id.
    std::once_flag m_visitorIdOnce;
    kernel::UTF8String m_defaultVisitorId;
    MediaEngine* m_engine = nullptr;
    int64_t m_creationTime = 0;
    kernel::UTF8String m_localStoragePath;
};

}  // namespace mediasdk
