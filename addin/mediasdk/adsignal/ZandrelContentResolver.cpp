#include "mediasdk/adsignal/ZandrelContentResolver.h"

#include <algorithm>
#include <string>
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
    : m_settings(settings), m_opportunities(new KSDKObjectList<Opportunity>),
      m_placements(new KSDKValueList<Placement>), m_maxPlacements(maxPlacements) {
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

int32_t OpportunityBatch::copyOpportunities(KSDKObjectListSnapshot<Opportunity>** out) const {
    if (out == nullptr) return kSDKNullPointer;
    auto* copy = new KSDKObjectListSnapshot<Opportunity>(*m_opportunities);
    copy->addRef();
    *out = copy;
    return kSDKSuccess;
}

ZandrelContentResolver::ZandrelContentResolver(ZandrelBatchWorker* worker) : m_worker(worker) {
    m_worker->addRef();
    m_worker->attachListener(this);
}

ZandrelContentResolver::~ZandrelContentResolver() {
    m_worker->detachListener();
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_timerArmed = false;
        m_timerCancelled = true;
    }
    // Waits for a callback in progress, unless this runs inside it.
    m_timer.stop();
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
    const int64_t delay = kBatchDelayNs;
    m_timer.start(&delay, &ZandrelContentResolver::timerFired, false, this);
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
    m_timer.stop();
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

void ZandrelContentResolver::timerFired(void* self) { static_cast<ZandrelContentResolver*>(self)->processNext(); }

void ZandrelContentResolver::processNext() {
    OpportunityBatch* batch;
    MediaPlayerItem* item;
    MediaPlayerItemConfig* config;
    bool first;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_closing || m_timerCancelled) return;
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
        ++m_refCount;  // alive (not closing) until this call is done
    }
    MediaPlayer* player = nullptr;
    if (item != nullptr) (void)item->getMediaPlayer(&player);
    m_worker->resolveBatch(batch, player, config, first);
    if (config != nullptr) config->release();
    if (item != nullptr) item->release();
    batch->release();
    release();
}

void ZandrelContentResolver::onBatchResolved(OpportunityBatch* batch, TimelineOperationList* operations) {
    ContentResolverClient* client;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        client = m_client;
        if (client != nullptr) client->addRef();
    }
    KSDKObjectListSnapshot<Opportunity>* opportunities = nullptr;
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
    KSDKObjectListSnapshot<Opportunity>* opportunities = nullptr;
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
