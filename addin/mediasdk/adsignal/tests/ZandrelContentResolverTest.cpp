#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "ResolverFixtures.h"
#include "mediasdk/adsignal/SdkValueObjects.h"
#include "mediasdk/adsignal/ZandrelContentResolver.h"

using namespace mediasdk;
using namespace resolvertest;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int32_t kPre = 0, kMid = 1, kServerMap = 3;

// A worker that records each batch it is given; the test ends the flights itself, as the ad
// network's threads would.
class ScriptedWorker final : public KSDKCounted<ZandrelBatchWorker> {
public:
    void attachListener(ZandrelBatchListener* l) override { listener = l; }
    void detachListener() override {
        std::lock_guard<std::mutex> lock(m_mutex);
        listener = nullptr;
    }
    void resolveBatch(OpportunityBatch* batch, MediaPlayer*, MediaPlayerItemConfig*, bool firstRequest) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        batch->addRef();
        batches.push_back(SdkRef<OpportunityBatch>::adopt(batch));
        firsts.push_back(firstRequest);
        times.push_back(Clock::now());
        m_changed.notify_all();
    }
    double firstDeferredBreakTime() const override { return deferred; }

    // Waits for the n-th batch (from 1).
    OpportunityBatch* waitForBatch(size_t n) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return batches.size() >= n; });
        return batches[n - 1].get();
    }
    size_t count() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return batches.size();
    }

    ZandrelBatchListener* listener = nullptr;
    std::vector<SdkRef<OpportunityBatch>> batches;
    std::vector<bool> firsts;
    std::vector<Clock::time_point> times;
    double deferred = -1;

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
};

struct Fixture {
    Fixture() {
        worker = new ScriptedWorker;
        worker->addRef();
        resolver = new ZandrelContentResolver(worker);
        resolver->addRef();
        client = new RecordingClient;
        client->addRef();
        settings = new ZandrelSettings;
        settings->addRef();
        playerItem = item(1);
        EXPECT_EQ(resolver->configure(playerItem.get(), client), 0);
    }
    ~Fixture() {
        resolver->release();
        worker->release();
        client->release();
        settings->release();
    }
    SdkRef<Opportunity> make(const char* id, int32_t type, double time, double duration, MetadataInterface* s,
                             MetadataInterface* custom = nullptr) {
        KSDK* sdk = nullptr;
        (void)KSDK::getInstance(&sdk);
        SdkRef<Opportunity> o;
        (void)sdk->createOpportunity(u(id), Placement(type, time, duration, 0), s, custom, o.slot());
        return o;
    }
    void finish(OpportunityBatch* batch) {
        auto* ops = new TimelineOperationList;
        ops->addRef();
        worker->listener->onBatchResolved(batch, ops);
        ops->release();
    }

    ScriptedWorker* worker;
    ZandrelContentResolver* resolver;
    RecordingClient* client;
    ZandrelSettings* settings;
    SdkRef<MediaPlayerItem> playerItem;
};

}  // namespace

TEST(ZandrelContentResolver, MidRollsTravelAloneAtLeastTheDelayApart) {
    Fixture f;
    SdkRef<Opportunity> a = f.make("a", kMid, 30000, 15000, f.settings);
    SdkRef<Opportunity> b = f.make("b", kMid, 60000, 15000, f.settings);
    EXPECT_EQ(f.resolver->resolve(a.get()), 0);
    EXPECT_EQ(f.resolver->resolve(b.get()), 0);
    EXPECT_EQ(f.resolver->queuedBatches(), 2u);
    OpportunityBatch* first = f.worker->waitForBatch(1);
    EXPECT_EQ(first->opportunityCount(), 1u);
    EXPECT_TRUE(f.worker->firsts[0]);
    // The second waits for the first's outcome plus a fresh delay.
    const Clock::time_point finished = Clock::now();
    f.finish(first);
    OpportunityBatch* second = f.worker->waitForBatch(2);
    EXPECT_GE(f.worker->times[1] - finished, std::chrono::milliseconds(250));
    EXPECT_FALSE(f.worker->firsts[1]);
    f.finish(second);
    EXPECT_EQ(f.client->events, (std::vector<std::string>{"process", "completed a", "process", "completed b"}));
}

TEST(ZandrelContentResolver, WhatJoinsABatch) {
    Fixture f;
    auto* other = new ZandrelSettings;
    other->addRef();
    SdkRef<Metadata> p1 = settingsWith("k", "1"), p1again = settingsWith("k", "1"), p2 = settingsWith("k", "2");
    SdkRef<Opportunity> map = f.make("map", kServerMap, -1, -1, f.settings, p1.get());
    SdkRef<Opportunity> joins = f.make("joins", kMid, 30000, 15000, f.settings, p1again.get());
    SdkRef<Opportunity> otherParams = f.make("p2", kMid, 40000, 15000, f.settings, p2.get());
    SdkRef<Opportunity> otherSettings = f.make("os", kMid, 50000, 15000, other, p1.get());
    SdkRef<Opportunity> openPre = f.make("pre", kPre, 0, -1, f.settings, p1.get());
    for (Opportunity* o : {map.get(), joins.get(), otherParams.get(), otherSettings.get(), openPre.get()})
        EXPECT_EQ(f.resolver->resolve(o), 0);
    EXPECT_EQ(f.resolver->queuedBatches(), 4u);
    OpportunityBatch* first = f.worker->waitForBatch(1);
    EXPECT_EQ(first->opportunityCount(), 2u);
    EXPECT_EQ(first->placementCount(), 1u);
    EXPECT_EQ(first->latestTime(), 30000);

    // An open pre-roll never joins, and nothing joins it.
    OpportunityBatch* pre = nullptr;
    ASSERT_EQ(OpportunityBatch::create(openPre.get(), OpportunityBatch::kUnlimited, &pre), 0);
    EXPECT_FALSE(pre->canAdd(joins.get()));
    OpportunityBatch* mid = nullptr;
    ASSERT_EQ(OpportunityBatch::create(joins.get(), OpportunityBatch::kUnlimited, &mid), 0);
    EXPECT_FALSE(mid->canAdd(openPre.get()));
    pre->release();
    mid->release();
    SdkRef<Opportunity> bare = f.make("bare", kMid, 1, 1, nullptr);
    OpportunityBatch* none = nullptr;
    EXPECT_EQ(OpportunityBatch::create(bare.get(), 1, &none), kSDKInvalidArgument);
    EXPECT_EQ(OpportunityBatch::create(joins.get(), 0, &none), kSDKInvalidArgument);
    EXPECT_EQ(f.resolver->resolve(bare.get()), kSDKInvalidArgument);
    EXPECT_EQ(f.resolver->resolve(nullptr), kSDKNullPointer);

    EXPECT_TRUE(f.resolver->canResolve(joins.get()));
    EXPECT_FALSE(f.resolver->canResolve(bare.get()));
    SdkRef<Metadata> plain = settingsWith("x", "y");
    SdkRef<Opportunity> notServer = f.make("n", kMid, 1, 1, plain.get());
    EXPECT_FALSE(f.resolver->canResolve(notServer.get()));
    KSDK* sdk = nullptr;
    (void)KSDK::getInstance(&sdk);
    for (const int32_t mode : {3, 4}) {
        SdkRef<Opportunity> o;
        (void)sdk->createOpportunity(u("d"), Placement(4, 0, 1000, mode), f.settings, nullptr, o.slot());
        EXPECT_FALSE(f.resolver->canResolve(o.get())) << mode;
    }
    f.resolver->cleanup();
    f.finish(first);
    other->release();
}

TEST(ZandrelContentResolver, CleanupDropsTheQueueButTheFlightStillEnds) {
    Fixture f;
    SdkRef<Opportunity> a = f.make("a", kMid, 30000, 15000, f.settings);
    SdkRef<Opportunity> b = f.make("b", kMid, 60000, 15000, f.settings);
    EXPECT_EQ(f.resolver->resolve(a.get()), 0);
    OpportunityBatch* flight = f.worker->waitForBatch(1);
    EXPECT_EQ(f.resolver->resolve(b.get()), 0);
    EXPECT_EQ(f.resolver->cleanup(), 0);
    EXPECT_EQ(f.resolver->queuedBatches(), 0u);
    EXPECT_TRUE(f.resolver->batchInFlight());
    Notification* failure = makeAdServerFailure(5);
    f.worker->listener->onBatchFailed(flight, failure);
    failure->release();
    EXPECT_EQ(f.client->events, std::vector<std::string>{"failed a"});
    EXPECT_EQ(f.client->failureCode, 202);
    EXPECT_FALSE(f.resolver->batchInFlight());
    EXPECT_EQ(f.worker->count(), 1u);
}

TEST(ZandrelContentResolver, GeneratorInitialAndLazyOpportunities) {
    class Collect final : public OpportunityGeneratorClient {
    public:
        int32_t resolve(Opportunity* o) override {
            seen.push_back(str(o->id()) + " " + std::to_string(o->placement().type) + " " +
                           std::to_string(static_cast<int>(o->placement().time)) + " " +
                           std::to_string(static_cast<int>(o->placement().duration)));
            return 0;
        }
        std::vector<std::string> seen;
    };
    auto makeItem = [](AdvertisingMetadata* settings) {
        auto* config = new MediaPlayerItemConfig(nullptr, nullptr, nullptr, nullptr, settings, nullptr, 0);
        config->addRef();
        auto* i = new MediaPlayerItem(nullptr, MediaResource(u("http://c.test/vod.m3u8"), 1, nullptr), 1, config);
        i->addRef();
        config->release();
        return SdkRef<MediaPlayerItem>::adopt(i);
    };
    Fixture f;
    OpportunityGenerator* g = f.resolver->generator();
    void* face = nullptr;
    EXPECT_EQ(f.resolver->queryInterface(31, &face), 0);
    EXPECT_EQ(face, static_cast<KSDKObject*>(g));

    f.settings->delayAdLoading = true;
    f.settings->preroll = true;
    SdkRef<MediaPlayerItem> vod = makeItem(f.settings);
    Collect client;
    EXPECT_EQ(g->configure(vod.get(), &client, 2, 0, TimeRange{}), 0);
    f.worker->deferred = 300;
    EXPECT_EQ(g->update(0, TimeRange{}), 0);
    EXPECT_EQ(g->update(0, TimeRange{}), kSDKUnsupportedOperation);
    EXPECT_EQ(client.seen,
              (std::vector<std::string>{"ksdkInitialOpportunity 3 -1 -1", "ksdkMidAndPostRollOpportunity 3 300 -1"}));

    // Lazy loading without a pre-roll: no initial opportunity; the later one at the playhead
    // (the item has no player to lead it by a minute).
    client.seen.clear();
    f.settings->preroll = false;
    f.worker->deferred = -1;
    EXPECT_EQ(g->configure(vod.get(), &client, 2, 0, TimeRange{}), kSDKPreRollDisabled);
    EXPECT_EQ(g->update(5000, TimeRange{}), 0);
    EXPECT_EQ(client.seen, std::vector<std::string>{"ksdkMidAndPostRollOpportunity 3 5000 -1"});
    f.worker->deferred = 0;
    EXPECT_EQ(g->configure(vod.get(), &client, 1, 0, TimeRange{}), kSDKPreRollDisabled);
    EXPECT_EQ(g->update(0, TimeRange{}), 0);
    EXPECT_EQ(client.seen.back(), "ksdkMidAndPostRollOpportunity 3 60000 -1");

    f.settings->delayAdLoading = false;
    client.seen.clear();
    EXPECT_EQ(g->configure(vod.get(), &client, 1, 12000, TimeRange{}), 0);
    EXPECT_EQ(g->update(0, TimeRange{}), kSDKUnsupportedOperation);
    EXPECT_EQ(g->configure(vod.get(), &client, 3, 0, TimeRange{}), kSDKDataNotAvailable);
    EXPECT_EQ(client.seen, std::vector<std::string>{"ksdkInitialOpportunity 0 12000 -1"});
    SdkRef<MediaPlayerItem> bare = makeItem(nullptr);
    EXPECT_EQ(g->configure(bare.get(), &client, 1, 0, TimeRange{}), kSDKDataNotAvailable);
}
