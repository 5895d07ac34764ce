#include "mediasdk/sdk/AdManager.h"

#include <algorithm>

#include "mediasdk/sdk/AdPolicySelector.h"
#include "mediasdk/sdk/ConfigurationObjects.h"
#include "mediasdk/sdk/KSDKEventClasses.h"
#include "mediasdk/sdk/MediaPlayerCore.h"
#include "mediasdk/sdk/MediaPlayerItem.h"
#include "mediasdk/sdk/Timeline.h"

namespace mediasdk {

namespace {

enum class Answer : int32_t { Process, Completed, Failed };

// One answer of a resolver, carried to the queue's thread.
class ResolverAnswerEvent final : public KSDKEvent {
public:
    ResolverAnswerEvent(KSDKEventTargetInterface* target, uint64_t manager, Answer answer,
                        TimelineOperationList* operations, Opportunity* opportunity, Notification* notification)
        : KSDKEvent(AdManager::kEventResolverAnswer, target), manager(manager), answer(answer),
          operations(holdReference(operations)), opportunity(holdReference(opportunity)),
          notification(holdReference(notification)) {}
    const uint64_t manager;
    const Answer answer;
    const SdkRef<TimelineOperationList> operations;
    const SdkRef<Opportunity> opportunity;
    const SdkRef<Notification> notification;
};

// Each manager's answers name it, so that a late answer never reaches the next item's manager.
std::atomic<uint64_t> g_nextManagerSerial{1};

}  // namespace

// The resolvers' client. Resolvers keep it as long as they like and call it from their own
// threads; it posts each answer to the player's queue while its manager lives.
class AdManager::Client final : public KSDKCounted<ContentResolverClient> {
public:
    explicit Client(MediaPlayerCore* core) : m_core(core), m_serial(g_nextManagerSerial.fetch_add(1)) {}
    uint64_t serial() const { return m_serial; }
    void detach() {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        m_core = nullptr;
    }
    int32_t process(TimelineOperationList* operations) override {
        return post(Answer::Process, operations, nullptr, nullptr);
    }
    int32_t notifyCompleted(Opportunity* opportunity) override {
        return post(Answer::Completed, nullptr, opportunity, nullptr);
    }
    int32_t notifyFailed(Opportunity* opportunity, Notification* notification) override {
        return post(Answer::Failed, nullptr, opportunity, notification);
    }

private:
    int32_t post(Answer answer, TimelineOperationList* operations, Opportunity* opportunity,
                 Notification* notification) {
        // Held while posting: the core stays while its manager is attached. Posting only queues
        // the event (a dispatcher without a queue delivers at once, hence the recursive lock).
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        if (m_core == nullptr) return kSDKIllegalState;
        m_core->postInternal(
            new ResolverAnswerEvent(m_core->owner(), m_serial, answer, operations, opportunity, notification));
        return kSDKSuccess;
    }

    std::recursive_mutex m_lock;
    MediaPlayerCore* m_core;
    const uint64_t m_serial;
};

// The generators' client: hands each opportunity to the manager.
class AdManager::Generators final : public OpportunityGeneratorClient {
public:
    explicit Generators(AdManager* manager) : m_manager(manager) {}
    int32_t resolve(Opportunity* opportunity) override { return m_manager->offer(opportunity); }

private:
    AdManager* m_manager;
};

AdManager::AdManager(MediaPlayerItem* item, ContentFactory* factory, Timeline* timeline, MediaPlayerCore* core)
    : m_item(item), m_factory(factory), m_timeline(timeline), m_core(core) {
    if (m_item) m_item->addRef();
    if (m_factory) m_factory->addRef();
    if (m_timeline) m_timeline->addRef();
}

AdManager::~AdManager() {
    stop();
    if (m_timeline) m_timeline->release();
    if (m_factory) m_factory->release();
    if (m_item) m_item->release();
}

int32_t AdManager::start(int32_t startPeriod, double startPosition, bool delayed) {
    if (m_item == nullptr || m_factory == nullptr) return kSDKIllegalState;
    if (m_stopped || m_client != nullptr) return kSDKIllegalState;
    if (m_timeline) {
        m_timeline->prerollPeriodIndex = startPeriod;
        m_timeline->prerollTime = startPosition;
    }
    m_client = new Client(m_core);
    m_client->addRef();
    m_generatorClient = new Generators(this);
    if (m_factory->retrieveResolvers(m_item, &m_resolvers) != kSDKSuccess) m_resolvers = nullptr;
    if (m_factory->retrieveOpportunityGenerators(m_item, &m_generators) != kSDKSuccess) m_generators = nullptr;
    if (m_resolvers) {
        for (uint32_t i = 0; i < m_resolvers->count(); ++i)
            if (ContentResolver* r = (*m_resolvers)[i]) (void)r->configure(m_item, m_client);
    }
    if (delayed) {
        // Nothing is resolved before playback starts; preparation need not wait.
        checkIdle();
        return kSDKSuccess;
    }
    TimeRange range;
    if (m_core->playbackRange(&range) != kSDKSuccess) range = TimeRange();
    startGenerators(startPosition, range);
    return kSDKSuccess;
}

void AdManager::startGenerators(double playhead, const TimeRange& range) {
    m_generatorsStarted = true;
    ++m_depth;
    MediaPlayerItemConfig* config = nullptr;
    (void)m_item->getConfig(&config);
    const int32_t mode = config != nullptr ? config->adSignalingMode : int32_t(AdSignalingMode::DEFAULT);
    if (config) config->release();
    if (m_generators) {
        for (uint32_t i = 0; i < m_generators->count() && !m_stopped; ++i)
            if (OpportunityGenerator* g = (*m_generators)[i])
                (void)g->configure(m_item, m_generatorClient, mode, playhead, range);
    }
    --m_depth;
    checkIdle();
}

int32_t AdManager::updatePlaybackRange(const TimeRange& range, int32_t mode, double time, float) {
    if (range.begin < 0 || (mode != 5 && mode != 7)) return kSDKInvalidArgument;
    if (m_item == nullptr) return kSDKIllegalState;
    if (m_stopped || m_client == nullptr) return kSDKIllegalState;
    if (!m_generatorsStarted) {
        startGenerators(time, range);
        return kSDKSuccess;
    }
    ++m_depth;
    if (m_generators) {
        for (uint32_t i = 0; i < m_generators->count() && !m_stopped; ++i)
            if (OpportunityGenerator* g = (*m_generators)[i]) (void)g->update(time, range);
    }
    --m_depth;
    checkIdle();
    return kSDKSuccess;
}

int32_t AdManager::offer(Opportunity* opportunity) {
    if (opportunity == nullptr) return kSDKNullPointer;
    if (m_stopped || m_resolvers == nullptr) return kSDKIllegalState;
    for (uint32_t i = 0; i < m_resolvers->count(); ++i) {
        ContentResolver* resolver = (*m_resolvers)[i];
        if (resolver == nullptr || !resolver->canResolve(opportunity)) continue;
        opportunity->addRef();
        m_waiting.push_back(opportunity);
        // The resolver keeps its own references; an answer comes back as an event.
        SdkRef<ContentResolver> held = holdReference(resolver);
        (void)resolver->resolve(opportunity);
        return kSDKSuccess;
    }
    return kSDKElementNotFound;
}

void AdManager::onResolverAnswer(KSDKEvent* event) {
    auto* answer = dynamic_cast<ResolverAnswerEvent*>(event);
    if (answer == nullptr || m_client == nullptr || answer->manager != m_client->serial() || m_stopped) return;
    switch (answer->answer) {
    case Answer::Process:
        if (answer->operations && m_timeline) {
            // Held apart from the list: the resolver may still change its own.
            std::vector<SdkRef<TimelineOperation>> operations;
            for (uint32_t i = 0; i < answer->operations->count(); ++i)
                operations.push_back(holdReference((*answer->operations)[i]));
            for (const SdkRef<TimelineOperation>& op : operations)
                if (op && !m_stopped) (void)m_timeline->addOperation(op.get());
        }
        return;
    case Answer::Failed:
        if (answer->notification)
            m_core->postInternal(new NotificationEvent(kOperationFailed, m_core->owner(), answer->notification.get()));
        [[fallthrough]];
    case Answer::Completed: {
        const auto found = std::find(m_waiting.begin(), m_waiting.end(), answer->opportunity.get());
        if (found == m_waiting.end()) return;
        Opportunity* done = *found;
        m_waiting.erase(found);
        done->release();
        checkIdle();
        return;
    }
    }
}

void AdManager::checkIdle() {
    if (m_depth == 0 && !m_stopped && m_waiting.empty()) m_core->adResolutionIdle();
}

void AdManager::stop() {
    if (m_stopped) return;
    m_stopped = true;
    if (m_client) m_client->detach();
    if (m_generators) {
        for (uint32_t i = 0; i < m_generators->count(); ++i)
            if (OpportunityGenerator* g = (*m_generators)[i]) (void)g->cleanup();
        m_generators->release();
        m_generators = nullptr;
    }
    if (m_resolvers) {
        for (uint32_t i = 0; i < m_resolvers->count(); ++i)
            if (ContentResolver* r = (*m_resolvers)[i]) (void)r->cleanup();
        m_resolvers->release();
        m_resolvers = nullptr;
    }
    for (Opportunity* o : m_waiting) o->release();
    m_waiting.clear();
    if (m_client) m_client->release();
    m_client = nullptr;
    delete m_generatorClient;
    m_generatorClient = nullptr;
}

AdPolicyInfo* AdManager::makePolicyInfo(double time) {
    if (m_item == nullptr || m_factory == nullptr) return nullptr;
    SdkRef<AdPolicySelector> selector;
    if (m_factory->retrieveAdPolicySelector(m_item, selector.slot()) != kSDKSuccess || !selector) return nullptr;
    auto* info = new AdPolicyInfo(m_core, m_timeline, selector.get());
    info->addRef();
    info->currentTime = time;
    info->rate = m_core ? m_core->currentRate() : 1.0f;
    return info;
}

}  // namespace mediasdk
