#include "mediasdk/adsignal/ZandrelContentResolver.h"

#include <algorithm>
#include <string>
#include <unordered_set>
#include <vector>

#include "mediasdk/sdk/KSDK.h"
#include "mediasdk/sdk/MediaPlayer.h"
#include "mediasdk/sdk/PlayerSettings.h"

namespace mediasdk {

namespace {

bool isOpenPreRoll(const Placement& p) {
    return p.type == int32_t(PlacementType::PRE_ROLL) && p.duration == kUnknownDuration;
}

std::vector<std::string> sortedKeys(MetadataInterface* m) {
    std::vector<std::string> keys;
    KSDKStringListSnapshot* set = nullptr;
    if (m->keySet(&set) == kSDKSuccess && set != nullptr) {
        for (uint32_t i = 0; i < set->count(); ++i) keys.emplace_back((*set)[i].c_str(), (*set)[i].length());
        set->release();
    }
    std::sort(keys.begin(), keys.end());
    return keys;
}

template <typename T>
void replaceCounted(T*& slot, T* object) {
    if (object != nullptr) object->addRef();
    if (slot != nullptr) slot->release();
    slot = object;
}

const kernel::UTF8String& midAndPostRollId() {
    static const kernel::UTF8String id = kernel::UTF8String::fromCString("ksdkMidAndPostRollOpportunity");
    return id;
}

}  // namespace

bool metadataEqual(MetadataInterface* a, MetadataInterface* b) {
    if (a == b) return true;
    if (a == nullptr || b == nullptr) return false;
    const std::vector<std::string> keysA = sortedKeys(a), keysB = sortedKeys(b);
    if (keysA != keysB) return false;
    for (const std::string& key : keysA) {
        const kernel::UTF8String k(key.size(), key.data());
        if (kernel::UTF8String::compare(a->getValue(k), b->getValue(k)) != 0) return false;
    }
    return true;
}

OpportunityBatch::OpportunityBatch(MetadataInterface* settings, uint32_t maxPlacements)
    : m_settings(settings), m_opportunities(new SdkObjectList<Opportunity>), m_placements(new SdkValueArray<Placement>),
      m_maxPlacements(maxPlacements) {
    m_settings->addRef();
    m_opportunities->addRef();
    m_placements->addRef();
}

OpportunityBatch::~OpportunityBatch() {
    m_placements->release();
    m_opportunities->release();
    m_settings->release();
}

int32_t OpportunityBatch::create(Opportunity* opportunity, uint32_t maxPlacements, OpportunityBatch** out) {
    if (out == nullptr) return kSDKNullPointer;
    *out = nullptr;
    if (opportunity == nullptr || maxPlacements == 0 || opportunity->settings() == nullptr) return kSDKInvalidArgument;
    auto* batch = new OpportunityBatch(opportunity->settings(), maxPlacements);
    batch->addRef();
    batch->add(opportunity);
    *out = batch;
    return kSDKSuccess;
}

void OpportunityBatch::add(Opportunity* opportunity) {
    if (opportunity == nullptr || !m_opportunities->appendElement(opportunity)) return;
    const Placement& p = opportunity->placement();
    if (p.type == int32_t(PlacementType::SERVER_MAP)) return;
    if (m_placements->append(p)) m_latestTime = std::max(m_latestTime, p.time);
}

bool OpportunityBatch::canAdd(Opportunity* opportunity) const {
    if (opportunity == nullptr || opportunity->settings() == nullptr || opportunity->settings() != m_settings)
        return false;
    if (m_maxPlacements != kUnlimited && m_maxPlacements <= m_placements->count()) return false;
    if (m_placements->count() > 0) {
        if (m_placements->count() == 1 && isOpenPreRoll((*m_placements)[0])) return false;
        if (isOpenPreRoll(opportunity->placement())) return false;
    }
    if (m_opportunities->count() > 0 &&
        !metadataEqual((*m_opportunities)[0]->customParameters(), opportunity->customParameters()))
        return false;
    return true;
}

int32_t OpportunityBatch::copyOpportunities(SdkObjectListView<Opportunity>** out) const {
    if (out == nullptr) return kSDKNullPointer;
    auto* copy = new SdkObjectListView<Opportunity>(*m_opportunities);
    copy->addRef();
    *out = copy;
    return kSDKSuccess;
}

struct ZandrelContentResolver::TimerLink {
    std::mutex mutex;
    ZandrelContentResolver* owner;
};

struct ZandrelContentResolver::TimerContext {
    std::shared_ptr<TimerLink> link;
    uint64_t generation;
    std::mutex mutex;  // guards timer, written right after the timer was started
    kernel::DispatchTimer* timer = nullptr;
};

namespace {

// The timers not fired yet, each freed by its own callback; kept reachable so that one still
// pending when the process ends is known. The mutex is a leaf.
std::mutex g_pendingMutex;
std::unordered_set<void*>& pendingTimers() {
    static auto* pending = new std::unordered_set<void*>;
    return *pending;
}

}  // namespace

ZandrelContentResolver::ZandrelContentResolver(ZandrelBatchWorker* worker)
    : m_worker(worker), m_link(std::make_shared<TimerLink>()) {
    m_link->owner = this;
    m_worker->addRef();
    m_worker->attachListener(this);
}

ZandrelContentResolver::~ZandrelContentResolver() {
    m_worker->detachListener();
    {
        // A pending timer fires later, finds no owner and frees itself.
        std::lock_guard<std::mutex> lock(m_link->mutex);
        m_link->owner = nullptr;
    }
    for (OpportunityBatch* batch : m_queue) batch->release();
    if (m_inFlight != nullptr) m_inFlight->release();
    m_worker->release();
    if (m_config != nullptr) m_config->release();
    if (m_client != nullptr) m_client->release();
    if (m_item != nullptr) m_item->release();
}

uint32_t ZandrelContentResolver::addRef() {
    std::lock_guard<std::mutex> lock(m_lock);
    return static_cast<uint32_t>(++m_refCount);
}

bool ZandrelContentResolver::tryRetain() {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_closing) return false;
    ++m_refCount;
    return true;
}

uint32_t ZandrelContentResolver::release() {
    int32_t left;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        left = --m_refCount;
        if (left == 0) m_closing = true;
    }
    if (left == 0) delete this;
    return static_cast<uint32_t>(left);
}

int32_t ZandrelContentResolver::queryInterface(int32_t id, void** out) {
    if (out != nullptr && id == OpportunityGenerator::kIdOpportunityGenerator) {
        *out = static_cast<KSDKObject*>(&m_generator);
        return kSDKSuccess;
    }
    if (out != nullptr && id == kListenerFaceId) {
        *out = static_cast<ZandrelBatchListener*>(this);
        return kSDKSuccess;
    }
    return answerFull(id, out, id == kIdContentResolver || id == kClassId);
}

int32_t ZandrelContentResolver::configure(MediaPlayerItem* item, ContentResolverClient* client) {
    if (item == nullptr || client == nullptr) return kSDKNullPointer;
    MediaPlayerItemConfig* config = nullptr;
    (void)item->getConfig(&config);
    std::lock_guard<std::mutex> lock(m_lock);
    replaceCounted(m_item, item);
    replaceCounted(m_client, client);
    if (m_config != nullptr) m_config->release();
    m_config = config;  // the reference getConfig gave
    return kSDKSuccess;
}

bool ZandrelContentResolver::canResolve(Opportunity* opportunity) {
    if (opportunity == nullptr || opportunity->settings() == nullptr) return false;
    void* face = nullptr;
    if (opportunity->settings()->queryInterface(kIdZandrelSettings, &face) != kSDKSuccess) return false;
    const int32_t mode = opportunity->placement().mode;
    return mode != int32_t(PlacementMode::DELETE) && mode != int32_t(PlacementMode::MARK);
}

void ZandrelContentResolver::armLocked() {
    if (m_timerArmed || m_queue.empty()) return;
    m_timerCancelled = false;
    m_timerArmed = true;
    auto* context = new TimerContext{m_link, ++m_timerGeneration, {}, nullptr};
    const int64_t delay = kBatchDelayNs;
    {
        std::lock_guard<std::mutex> pendingLock(g_pendingMutex);
        pendingTimers().insert(context);
    }
    // The callback reads context->timer: it waits until the timer is stored.
    std::lock_guard<std::mutex> contextLock(context->mutex);
    context->timer = kernel::DispatchTimer::create(&delay, &ZandrelContentResolver::timerFired, false, context);
}

int32_t ZandrelContentResolver::resolve(Opportunity* opportunity) {
    if (opportunity == nullptr) return kSDKNullPointer;
    const Placement& p = opportunity->placement();
    const bool ownBatch = p.type == int32_t(PlacementType::SERVER_MAP) || isOpenPreRoll(p);
    std::lock_guard<std::mutex> lock(m_lock);
    if (!ownBatch) {
        for (OpportunityBatch* batch : m_queue) {
            if (!batch->canAdd(opportunity)) continue;
            batch->add(opportunity);
            armLocked();
            return kSDKSuccess;
        }
    }
    OpportunityBatch* batch = nullptr;
    const int32_t made = OpportunityBatch::create(opportunity, 1, &batch);
    if (made == kSDKSuccess) m_queue.push_back(batch);
    armLocked();
    return made;
}

int32_t ZandrelContentResolver::cleanup() {
    std::deque<OpportunityBatch*> dropped;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        dropped.swap(m_queue);
        if (m_timerArmed) {
            m_timerCancelled = true;
            m_timerArmed = false;
        }
    }
    for (OpportunityBatch* batch : dropped) batch->release();
    return kSDKSuccess;
}

size_t ZandrelContentResolver::queuedBatches() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_queue.size();
}

bool ZandrelContentResolver::batchInFlight() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_inFlight != nullptr;
}

void ZandrelContentResolver::timerFired(void* opaque) {
    auto* context = static_cast<TimerContext*>(opaque);
    ZandrelContentResolver* owner;
    kernel::DispatchTimer* timer;
    {
        std::lock_guard<std::mutex> lock(context->mutex);
        timer = context->timer;
    }
    {
        // Holding the link keeps the owner's destructor from finishing while it is retained.
        // Lock order: the link, then the resolver's mutex.
        std::lock_guard<std::mutex> lock(context->link->mutex);
        owner = context->link->owner;
        if (owner != nullptr && !owner->tryRetain()) owner = nullptr;
    }
    // Stopped from its own callback, the timer is not touched again by the dispatch thread.
    timer->stop();
    kernel::DispatchTimer::destroy(timer);
    const uint64_t generation = context->generation;
    {
        std::lock_guard<std::mutex> pendingLock(g_pendingMutex);
        pendingTimers().erase(context);
    }
    delete context;
    if (owner != nullptr) {
        owner->processNext(generation);
        owner->release();
    }
}

void ZandrelContentResolver::processNext(uint64_t generation) {
    OpportunityBatch* batch;
    MediaPlayerItem* item;
    MediaPlayerItemConfig* config;
    bool first;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_closing || m_timerCancelled || generation != m_timerGeneration) return;
        if (m_timerArmed) {
            m_timerCancelled = true;
            m_timerArmed = false;
        }
        if (m_inFlight != nullptr || m_queue.empty()) return;
        m_inFlight = m_queue.front();  // the queue's reference moves to the flight
        m_queue.pop_front();
        batch = m_inFlight;
        batch->addRef();
        item = m_item;
        if (item != nullptr) item->addRef();
        config = m_config;
        if (config != nullptr) config->addRef();
        first = m_firstRequest;
    }
    MediaPlayer* player = nullptr;
    if (item != nullptr) (void)item->getMediaPlayer(&player);
    m_worker->resolveBatch(batch, player, config, first);
    if (config != nullptr) config->release();
    if (item != nullptr) item->release();
    batch->release();
}

void ZandrelContentResolver::onBatchResolved(OpportunityBatch* batch, TimelineOperationList* operations) {
    ContentResolverClient* client;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        client = m_client;
        if (client != nullptr) client->addRef();
    }
    SdkObjectListView<Opportunity>* opportunities = nullptr;
    if (client != nullptr) {
        client->process(operations);
        if (batch != nullptr && batch->copyOpportunities(&opportunities) == kSDKSuccess) {
            for (uint32_t i = 0; i < opportunities->count(); ++i) client->notifyCompleted((*opportunities)[i]);
            opportunities->release();
        }
        client->release();
    }
    OpportunityBatch* done = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_inFlight == batch) std::swap(done, m_inFlight);
        m_firstRequest = false;
        armLocked();
    }
    if (done != nullptr) done->release();
}

void ZandrelContentResolver::onBatchFailed(OpportunityBatch* batch, Notification* notification) {
    ContentResolverClient* client;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        client = m_client;
        if (client != nullptr) client->addRef();
    }
    SdkObjectListView<Opportunity>* opportunities = nullptr;
    if (client != nullptr) {
        if (batch != nullptr && batch->copyOpportunities(&opportunities) == kSDKSuccess) {
            for (uint32_t i = 0; i < opportunities->count(); ++i)
                client->notifyFailed((*opportunities)[i], notification);
            opportunities->release();
        }
        client->release();
    }
    OpportunityBatch* done = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_inFlight == batch) std::swap(done, m_inFlight);
        armLocked();
    }
    if (done != nullptr) done->release();
}

AdvertisingMetadata* ZandrelContentResolver::advertisingMetadata(MediaPlayerItemConfig** config) const {
    *config = nullptr;
    if (m_item == nullptr || m_item->getConfig(config) != kSDKSuccess || *config == nullptr) return nullptr;
    return (*config)->advertisingMetadata;
}

int32_t ZandrelContentResolver::configureGenerator(MediaPlayerItem* item, OpportunityGeneratorClient* client,
                                                   int32_t mode, double playhead, const TimeRange&) {
    if (item == nullptr) return kSDKNullPointer;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_generatorClient = client;
        replaceCounted(m_item, item);
        m_firstRequest = true;
        m_midPostRollDone = false;
    }
    MediaPlayerItemConfig* config = nullptr;
    const int32_t got = item->getConfig(&config);
    SdkRef<MediaPlayerItemConfig> keep = SdkRef<MediaPlayerItemConfig>::adopt(config);
    if (got != kSDKSuccess) return got;
    AdvertisingMetadata* settings = config->advertisingMetadata;
    if (settings == nullptr) return kSDKDataNotAvailable;
    const bool live = item->isLive();
    if ((live && !settings->livePreroll && !settings->preroll) ||
        (!live && settings->delayAdLoading && !settings->preroll))
        return kSDKPreRollDisabled;
    if (mode == int32_t(AdSignalingMode::CUSTOM_RANGES)) return kSDKDataNotAvailable;
    Placement placement =
        mode == int32_t(AdSignalingMode::MANIFEST_CUES)
            ? Placement(int32_t(PlacementType::PRE_ROLL), playhead, kUnknownDuration, int32_t(PlacementMode::DEFAULT))
            : Placement(int32_t(PlacementType::SERVER_MAP), kUnknownPosition, kUnknownDuration,
                        int32_t(PlacementMode::DEFAULT));
    MediaPlayer* player = nullptr;
    if (!live && settings->delayAdLoading && item->getMediaPlayer(&player) == kSDKSuccess && player != nullptr) {
        BufferControlParameters buffer;
        (void)player->getBufferControlParameters(&buffer);
        placement.duration = buffer.initialBufferTime;
    }
    KSDK* sdk = nullptr;
    Opportunity* opportunity = nullptr;
    if (KSDK::getInstance(&sdk) != kSDKSuccess ||
        sdk->createOpportunity(initialOpportunityId(), placement, settings, nullptr, &opportunity) != kSDKSuccess)
        return kSDKDataNotAvailable;
    if (client != nullptr) (void)client->resolve(opportunity);
    opportunity->release();
    return kSDKSuccess;
}

int32_t ZandrelContentResolver::updateGenerator(double playhead, const TimeRange&) {
    MediaPlayerItem* item;
    OpportunityGeneratorClient* client;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_item == nullptr || m_item->isLive() || m_midPostRollDone) return kSDKUnsupportedOperation;
        m_midPostRollDone = true;
        item = m_item;
        item->addRef();
        client = m_generatorClient;
    }
    SdkRef<MediaPlayerItem> keepItem = SdkRef<MediaPlayerItem>::adopt(item);
    MediaPlayerItemConfig* config = nullptr;
    const int32_t got = item->getConfig(&config);
    SdkRef<MediaPlayerItemConfig> keep = SdkRef<MediaPlayerItemConfig>::adopt(config);
    // Without ad settings there is nothing to defer.
    if (got != kSDKSuccess || config->advertisingMetadata == nullptr || !config->advertisingMetadata->delayAdLoading)
        return kSDKUnsupportedOperation;
    AdvertisingMetadata* settings = config->advertisingMetadata;
    double t = m_worker->firstDeferredBreakTime();
    if (t == -1 && settings->preroll) return kSDKUnsupportedOperation;
    if (t == 0 && !settings->preroll) t = kMidAndPostRollLead;
    MediaPlayer* player = nullptr;
    if (t < playhead)
        t = item->getMediaPlayer(&player) == kSDKSuccess && player != nullptr ? playhead + kMidAndPostRollLead
                                                                              : playhead;
    KSDK* sdk = nullptr;
    Opportunity* opportunity = nullptr;
    if (KSDK::getInstance(&sdk) != kSDKSuccess ||
        sdk->createOpportunity(
            midAndPostRollId(),
            Placement(int32_t(PlacementType::SERVER_MAP), t, kUnknownDuration, int32_t(PlacementMode::DEFAULT)),
            settings, nullptr, &opportunity) != kSDKSuccess)
        return kSDKDataNotAvailable;
    if (client != nullptr) (void)client->resolve(opportunity);
    opportunity->release();
    return kSDKSuccess;
}

}  // namespace mediasdk
