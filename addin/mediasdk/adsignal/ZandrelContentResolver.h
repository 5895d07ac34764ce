#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "mediasdk/adsignal/ContentResolver.h"
#include "mediasdk/adsignal/OpportunityGenerator.h"
#include "mediasdk/kernel/DispatchTimer.h"
#include "mediasdk/sdk/KSDKValueList.h"
#include "mediasdk/sdk/MediaPlayerItem.h"

namespace mediasdk {

class MediaPlayer;

// A group of opportunities that travels as one ad request: all share one settings object and
// equal custom parameters.
class OpportunityBatch final : public KSDKCounted<KSDKCountedUserObject> {
public:
    static constexpr uint32_t kUnlimited = 0xFFFFFFFFu;

    // 1 for a null opportunity, a zero limit or an opportunity without settings.
    static int32_t create(Opportunity* opportunity, uint32_t maxPlacements, OpportunityBatch** out);
    ~OpportunityBatch() override;
    OpportunityBatch(const OpportunityBatch&) = delete;
    OpportunityBatch& operator=(const OpportunityBatch&) = delete;

    void* getUserData() const override { return nullptr; }
    void setUserData(void*) override {}

    void add(Opportunity* opportunity);
    bool canAdd(Opportunity* opportunity) const;
    // A snapshot of the opportunities, one reference for the caller; 7 without a list.
    int32_t copyOpportunities(SdkObjectListView<Opportunity>** out) const;

    MetadataInterface* settings() const { return m_settings; }
    uint32_t placementCount() const { return m_placements->count(); }
    uint32_t opportunityCount() const { return m_opportunities->count(); }
    double latestTime() const { return m_latestTime; }

private:
    OpportunityBatch(MetadataInterface* settings, uint32_t maxPlacements);

    MetadataInterface* m_settings;
    SdkObjectList<Opportunity>* m_opportunities;
    SdkValueArray<Placement>* m_placements;
    uint32_t m_maxPlacements;
    double m_latestTime = -1;
};

// Two dictionaries are equal when they are the same object, or hold the same keys with the same
// values (compared as strings).
bool metadataEqual(MetadataInterface* a, MetadataInterface* b);

// The resolver's face the worker reports to, on an ad network worker's thread.
class ZandrelBatchListener {
public:
    virtual ~ZandrelBatchListener() = default;
    virtual void onBatchResolved(OpportunityBatch* batch, TimelineOperationList* operations) = 0;
    virtual void onBatchFailed(OpportunityBatch* batch, Notification* notification) = 0;
};

// What carries one batch at a time through the ad server (the resolution worker).
class ZandrelBatchWorker : public KSDKCountedObject {
public:
    virtual void attachListener(ZandrelBatchListener* listener) = 0;
    // After it returns the listener hears nothing more.
    virtual void detachListener() = 0;
    virtual void resolveBatch(OpportunityBatch* batch, MediaPlayer* player, MediaPlayerItemConfig* config,
                              bool firstRequest) = 0;
    // The earliest break a lazy first request left for later, or -1.
    virtual double firstDeferredBreakTime() const = 0;
};

// Resolves opportunities through the ad server: queues them in batches, sends one batch at a
// time to its worker 250 ms after the queue last became busy, and reports each opportunity's
// outcome to the client. It is also the item's opportunity generator (interface 31): the initial
// opportunity and, for lazy ad loading, one later opportunity for the mid- and post-rolls.
//
// Threads: resolve, cleanup and both configures run on the player core's thread, the timer's
// callback on the dispatch thread, the batch outcomes on a worker's thread. One mutex guards the
// queue, the batch in flight, the first-request flag and the timer fields; the client and the
// worker are never called with it held. The count is kept under the same mutex, so the timer's
// callback can take a reference only while the resolver is alive.
class ZandrelContentResolver final : public KSDKWithUserData<ContentResolver>, private ZandrelBatchListener {
public:
    static constexpr int32_t kClassId = 1042;
    static constexpr int32_t kListenerFaceId = 10137;
    static constexpr int64_t kBatchDelayNs = 250'000'000;
    static constexpr double kMidAndPostRollLead = 60000;

    // Takes a reference to the worker and attaches itself as its listener.
    explicit ZandrelContentResolver(ZandrelBatchWorker* worker);
    ZandrelContentResolver(const ZandrelContentResolver&) = delete;
    ZandrelContentResolver& operator=(const ZandrelContentResolver&) = delete;

    uint32_t addRef() override;
    uint32_t release() override;
    int32_t queryInterface(int32_t id, void** out) override;

    int32_t configure(MediaPlayerItem* item, ContentResolverClient* client) override;
    bool canResolve(Opportunity* opportunity) override;
    int32_t resolve(Opportunity* opportunity) override;
    int32_t cleanup() override;

    // The generator face's operations.
    int32_t configureGenerator(MediaPlayerItem* item, OpportunityGeneratorClient* client, int32_t mode, double playhead,
                               const TimeRange& playbackRange);
    int32_t updateGenerator(double playhead, const TimeRange& playbackRange);
    OpportunityGenerator* generator() { return &m_generator; }

    ZandrelBatchWorker* batchWorker() const { return m_worker; }
    size_t queuedBatches() const;
    bool batchInFlight() const;

private:
    class GeneratorFace final : public KSDKWithUserData<OpportunityGenerator> {
    public:
        explicit GeneratorFace(ZandrelContentResolver* owner) : m_owner(owner) {}
        int32_t queryInterface(int32_t id, void** out) override { return m_owner->queryInterface(id, out); }
        int32_t interfaceId() const override { return kIdContentResolver; }
        uint32_t addRef() override { return m_owner->addRef(); }
        uint32_t release() override { return m_owner->release(); }
        int32_t configure(MediaPlayerItem* item, OpportunityGeneratorClient* client, int32_t mode, double playhead,
                          const TimeRange& range) override {
            return m_owner->configureGenerator(item, client, mode, playhead, range);
        }
        int32_t update(double playhead, const TimeRange& range) override {
            return m_owner->updateGenerator(playhead, range);
        }
        int32_t cleanup() override { return m_owner->cleanup(); }

    private:
        ZandrelContentResolver* m_owner;
    };

    ~ZandrelContentResolver() override;
    void onBatchResolved(OpportunityBatch* batch, TimelineOperationList* operations) override;
    void onBatchFailed(OpportunityBatch* batch, Notification* notification) override;
    struct TimerLink;
    struct TimerContext;
    static void timerFired(void* context);
    // The timer of arm number generation fired.
    void processNext(uint64_t generation);
    // A reference unless the resolver is already being destroyed.
    bool tryRetain();
    // Under m_lock: starts the one-shot timer unless one is pending or the queue is empty.
    void armLocked();
    AdvertisingMetadata* advertisingMetadata(MediaPlayerItemConfig** config) const;

    mutable std::mutex m_lock;
    int32_t m_refCount = 0;
    bool m_closing = false;
    GeneratorFace m_generator{this};
    MediaPlayerItem* m_item = nullptr;
    ContentResolverClient* m_client = nullptr;
    MediaPlayerItemConfig* m_config = nullptr;
    std::deque<OpportunityBatch*> m_queue;  // one reference each, oldest first
    ZandrelBatchWorker* m_worker;
    OpportunityBatch* m_inFlight = nullptr;
    OpportunityGeneratorClient* m_generatorClient = nullptr;
    bool m_firstRequest = true;
    bool m_midPostRollDone = false;
    // Each arm starts a fresh one-shot timer that stops and frees itself in its callback, so no
    // timer is ever stopped or restarted from another thread; a cancelled or stale timer finds
    // its generation outdated (or the resolver gone, through the shared link) and does nothing.
    std::shared_ptr<TimerLink> m_link;
    uint64_t m_timerGeneration = 0;
    bool m_timerCancelled = false;
    bool m_timerArmed = false;
};

}  // namespace mediasdk
