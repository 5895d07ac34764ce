#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "mediasdk/sdk/ContentFactory.h"
#include "mediasdk/sdk/KSDKEvent.h"

namespace mediasdk {

struct AdPolicyInfo;
class MediaPlayerCore;
class MediaPlayerItem;
class Timeline;

// Finds and resolves the ads of one prepared item: the content factory's generators propose
// opportunities, the first resolver that can answer one resolves it, and the operations it finds
// go to the timeline's queue. Resolvers answer on any thread; their answers reach the manager as
// events through the player's queue, so everything the manager changes runs on the queue's
// thread. With delayed ad loading the generators start only when the player hands over its
// playback range for the first time.
class AdManager {
public:
    // The internal event that carries a resolver's answer to the player's queue.
    static constexpr int32_t kEventResolverAnswer = 190;

    // Takes a reference to the item, the factory and the timeline; the core outlives the manager.
    AdManager(MediaPlayerItem* item, ContentFactory* factory, Timeline* timeline, MediaPlayerCore* core);
    ~AdManager();
    AdManager(const AdManager&) = delete;
    AdManager& operator=(const AdManager&) = delete;

    // Starts resolution for the playback range from the start point: 3 without an item or a
    // factory, else 0. The start point overrides where a pre-roll goes.
    int32_t start(int32_t startPeriod, double startPosition, bool delayed);
    // Ends resolution: answers that come later are dropped; resolvers and generators clean up.
    void stop();
    // The playback range changed (mode 5 or 7): 1 for a range before 0 or another mode, 3 without
    // an item; else the generators look at the new range (started now when resolution waited).
    int32_t updatePlaybackRange(const TimeRange& range, int32_t mode, double time, float rate);
    // Whether opportunities wait for their resolvers.
    bool resolving() const { return !m_waiting.empty(); }
    bool started() const { return m_generatorsStarted; }
    // The ad policy's information for a seek from the time (played clock, ms), over the
    // factory's selector for the item: one reference for the caller, null without an item, a
    // factory or a selector.
    AdPolicyInfo* makePolicyInfo(double time);
    // A resolver's answer event, on the queue's thread.
    void onResolverAnswer(KSDKEvent* event);

private:
    class Client;
    class Generators;
    // The generators' client: offers the opportunity to the first resolver that can resolve it.
    int32_t offer(Opportunity* opportunity);
    void startGenerators(double playhead, const TimeRange& range);
    // Tells the core when nothing waits any more.
    void checkIdle();

    MediaPlayerItem* m_item;
    ContentFactory* m_factory;
    Timeline* m_timeline;
    MediaPlayerCore* m_core;
    Client* m_client = nullptr;
    Generators* m_generatorClient = nullptr;
    ContentResolverList* m_resolvers = nullptr;
    OpportunityGeneratorList* m_generators = nullptr;
    // Opportunities handed to a resolver and not answered yet (one reference each).
    std::vector<Opportunity*> m_waiting;
    bool m_generatorsStarted = false;
    bool m_stopped = false;
    // Nested offers (a generator proposing inside a resolver's answer) report idle once.
    int32_t m_depth = 0;
};

}  // namespace mediasdk
