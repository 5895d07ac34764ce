#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "mediasdk/ads/AdRequestSettings.h"
#include "mediasdk/ads/ZandrelAdBreak.h"
#include "mediasdk/ads/ZandrelAdRequester.h"
#include "mediasdk/ads/ZandrelRequestContext.h"
#include "mediasdk/ads/ZandrelResponseResolver.h"
#include "mediasdk/adsignal/SdkValueObjects.h"
#include "mediasdk/adsignal/ZandrelContentResolver.h"

namespace mediasdk {

class NetworkConfiguration;

// Carries one batch at a time through the ad server for its resolver: sends the batch's request
// from its first opportunity, lets every linear break of the answer prepare its creatives, then
// builds the breaks' placements for that opportunity and reports them, or a notification.
//
// Threads: resolveBatch runs on the resolver's dispatch thread, the answer and the breaks'
// readiness on the ad network workers' threads. m_stateMutex guards the batch's fields and is
// never held while calling out; m_listenerMutex is held around every call of the listener and
// by detachListener, so a detached worker reports nothing. They are never held together.
class ZandrelResolutionWorker final : public KSDKCounted<ZandrelBatchWorker>,
                                      public KSDKObject,
                                      private ZandrelCompletionListener,
                                      private ZandrelRepackagingListener {
public:
    static constexpr int32_t kClassId = 10148;

    // Starts the five workers of the pool on the configuration (may be null); their requests go
    // through the network session of sessionOwnerKey (null: the default session).
    explicit ZandrelResolutionWorker(NetworkConfiguration* configuration, SessionOwner* sessionOwnerKey = nullptr);
    ~ZandrelResolutionWorker() override;
    ZandrelResolutionWorker(const ZandrelResolutionWorker&) = delete;
    ZandrelResolutionWorker& operator=(const ZandrelResolutionWorker&) = delete;

    void attachListener(ZandrelBatchListener* listener) override;
    void detachListener() override;
    void resolveBatch(OpportunityBatch* batch, MediaPlayer* player, MediaPlayerItemConfig* config,
                      bool firstRequest) override;
    double firstDeferredBreakTime() const override;
    // 2 gives the counted face; the requester's owner interface and the class id the worker.
    int32_t queryInterface(int32_t id, void** out) override;
    int32_t interfaceId() const override { return kClassId; }
    SessionOwner* sessionOwnerKey() const { return m_pool->sessionOwnerKey(); }

    // The placements of the breaks of an answer for one opportunity (of the batch's first), as
    // a lazy first request, a later lazy request or a request for one break asks for them.
    // Updates *firstDeferred with the earliest break left for later.
    static void buildOperations(const Opportunity* opportunity, const AdBreakList* breaks, bool delayAdLoading,
                                bool preRollOnly, MediaPlayer* player, double* firstDeferred,
                                TimelineOperationList* operations);

private:
    void onAdsReady(KSDKCountedObject** out) override;                 // the answer is read
    void onAdsFailed(int32_t code, KSDKCountedObject** out) override;  // the request failed
    void onAdBreakReady() override;                                    // one break is ready
    void report(OpportunityBatch* batch, TimelineOperationList* operations, Notification* notification);

    SdkRef<ZandretNetWorkerPool> m_pool;
    ZandrelRequestContext m_context;
    std::atomic<int32_t> m_pendingBreaks{0};

    mutable std::mutex m_stateMutex;
    SdkRef<OpportunityBatch> m_batch;
    SdkRef<MediaPlayerItemConfig> m_config;
    SdkRef<ZandrelSettings> m_settings;
    SdkRef<ZandrelAdRequester> m_requester;
    MediaPlayer* m_player = nullptr;
    bool m_preRollOnly = true;
    bool m_haveRequestSettings = false;
    AdRequestSettings m_requestSettings;
    double m_firstDeferredBreakTime = -1;

    std::mutex m_listenerMutex;
    ZandrelBatchListener* m_listener = nullptr;
};

}  // namespace mediasdk
