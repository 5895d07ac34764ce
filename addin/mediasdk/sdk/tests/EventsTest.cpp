#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "mediasdk/sdk/KSDK.h"
#include "mediasdk/sdk/KSDKEventClasses.h"
#include "mediasdk/sdk/KSDKEventDispatcher.h"
#include "mediasdk/sdk/KSDKEventQueue.h"

using namespace mediasdk;

namespace {

// An event target with a dispatcher and, when asked to play one, a media player's status.
class Target final : public KSDKCounted<KSDKWithUserData<KSDKEventTargetInterface>> {
public:
    Target(KSDKEventQueue* queue, bool player) : m_dispatcher(new KSDKEventDispatcher(queue)), m_player(player) {
        m_dispatcher->addRef();
    }
    ~Target() override { m_dispatcher->release(); }

    int32_t queryInterface(int32_t id, void** out) override {
        if (id == kIdMediaPlayer && m_player) return answerQuery(out, true, &m_status);
        return answerFull(id, out, id == 1234);
    }
    int32_t interfaceId() const override { return 1234; }
    int32_t getEventDispatcher(KSDKEventDispatcher** out) override {
        m_dispatcher->addRef();
        *out = m_dispatcher;
        return kSDKSuccess;
    }
    KSDKEventDispatcher* dispatcher() { return m_dispatcher; }
    void setStatus(MediaPlayerStatus s) { m_status.value = int32_t(s); }

private:
    struct Status final : MediaPlayerStatusSource {
        uint32_t addRef() override { return 1; }
        uint32_t release() override { return 1; }
        int32_t status() override { return value; }
        int32_t value = int32_t(MediaPlayerStatus::IDLE);
    };
    KSDKEventDispatcher* m_dispatcher;
    bool m_player;
    Status m_status;
};

// Records what it was handed; may remove itself or another listener while it runs.
struct Recorder {
    std::vector<int32_t> types{};
    std::vector<int> order{};
    KSDKEventDispatcher* dispatcher = nullptr;
    bool removeSelf = false;
    int id = 0;
    std::vector<int>* shared = nullptr;

    void onEvent(KSDKEvent* e) {
        types.push_back(e->type());
        if (shared) shared->push_back(id);
        if (removeSelf) {
            KSDKMemberListener<Recorder> key(kAllEventWildcard, this, &Recorder::onEvent);
            EXPECT_EQ(dispatcher->removeEventListener(&key), kSDKSuccess);
        }
    }
};

KSDKEvent* event(int32_t type, Target* target) {
    auto* e = new KSDKEvent(type, target);
    e->addRef();
    return e;
}

void post(KSDKEventDispatcher* d, int32_t type, Target* target) {
    KSDKEvent* e = event(type, target);
    EXPECT_EQ(d->dispatchEvent(e), kSDKSuccess);
    e->release();
}

}  // namespace

TEST(KSDKEventDispatcher, WithoutAQueueDeliversAtOnceByType) {
    auto* target = new Target(nullptr, false);
    target->addRef();
    KSDKEventDispatcher* d = target->dispatcher();
    Recorder time;
    Recorder all;
    d->addEventListener(new KSDKMemberListener<Recorder>(kTimeChanged, &time, &Recorder::onEvent));
    d->addEventListener(new KSDKMemberListener<Recorder>(kAllEventWildcard, &all, &Recorder::onEvent));
    post(d, kSizeAvailable, target);
    post(d, kTimeChanged, target);
    post(d, 150, target);
    EXPECT_EQ(time.types, std::vector<int32_t>{kTimeChanged});
    EXPECT_EQ(all.types, (std::vector<int32_t>{kSizeAvailable, kTimeChanged, 150}));
    EXPECT_EQ(d->dispatchEvent(nullptr), kSDKNullPointer);

    KSDKMemberListener<Recorder> other(kSizeAvailable, &time, &Recorder::onEvent);
    EXPECT_EQ(d->removeEventListener(&other), kSDKInvalidArgument);
    KSDKMemberListener<Recorder> key(kTimeChanged, &time, &Recorder::onEvent);
    EXPECT_EQ(d->removeEventListener(&key), kSDKSuccess);
    EXPECT_EQ(d->listenerSlots(), 1u);
    target->release();
}

TEST(KSDKEventDispatcher, AListenerRemovedDuringDeliveryIsNotCalledAgain) {
    auto* target = new Target(nullptr, false);
    target->addRef();
    KSDKEventDispatcher* d = target->dispatcher();
    std::vector<int> calls;
    Recorder first{.dispatcher = d, .id = 1, .shared = &calls};
    Recorder leaving{.dispatcher = d, .removeSelf = true, .id = 2, .shared = &calls};
    Recorder last{.dispatcher = d, .id = 3, .shared = &calls};
    for (Recorder* r : {&first, &leaving, &last})
        d->addEventListener(new KSDKMemberListener<Recorder>(kAllEventWildcard, r, &Recorder::onEvent));
    post(d, kPlayStart, target);
    EXPECT_EQ(calls, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(d->listenerSlots(), 2u);
    post(d, kPlayStart, target);
    EXPECT_EQ(calls, (std::vector<int>{1, 2, 3, 1, 3}));
    target->release();
}

TEST(KSDKEventQueue, FlushDeliversInOrderAndDropsEventsOfAReleasedPlayer) {
    KSDK* root = nullptr;
    ASSERT_EQ(KSDK::getInstance(&root), kSDKSuccess);
    auto* queue = new KSDKEventQueue;
    queue->addRef();
    auto* player = new Target(queue, true);
    player->addRef();
    Recorder seen;
    player->dispatcher()->addEventListener(
        new KSDKMemberListener<Recorder>(kAllEventWildcard, &seen, &Recorder::onEvent));

    KSDKEvent* stamped = event(kTimeChanged, player);
    const double before = root->currentTime();
    EXPECT_LE(stamped->postedTime(), before);
    EXPECT_EQ(player->dispatcher()->dispatchEvent(stamped), kSDKSuccess);
    post(player->dispatcher(), kSeekBegin, player);
    EXPECT_TRUE(seen.types.empty());
    EXPECT_EQ(queue->pendingCount(), 2u);
    queue->flush();
    EXPECT_EQ(seen.types, (std::vector<int32_t>{kTimeChanged, kSeekBegin}));
    // Stamped when made, not when delivered.
    EXPECT_LE(stamped->postedTime(), before);
    stamped->release();

    seen.types.clear();
    post(player->dispatcher(), kTimeChanged, player);
    post(player->dispatcher(), kStatusChanged, player);
    player->setStatus(MediaPlayerStatus::RELEASED);
    queue->flush();
    EXPECT_EQ(seen.types, std::vector<int32_t>{kStatusChanged});

    auto* other = new Target(queue, false);
    other->addRef();
    post(player->dispatcher(), kTimeChanged, player);
    post(other->dispatcher(), kTimeChanged, other);
    auto* orphan = new KSDKEvent(kTimeChanged, nullptr);
    orphan->addRef();
    EXPECT_TRUE(queue->post(orphan));
    orphan->release();
    queue->removeEventsFor(player);
    EXPECT_EQ(queue->pendingCount(), 2u);
    queue->flush();
    EXPECT_EQ(queue->pendingCount(), 0u);
    other->release();
    player->release();
    queue->release();
}

// Posters on engine threads and a main thread that flushes: every event arrives once, in each
// poster's order, and a listener that removes itself mid-way is never called after that.
TEST(KSDKEventQueue, ThreadsPostWhileTheMainThreadFlushes) {
    constexpr int kPosters = 4;
    constexpr int kPerPoster = 2000;
    auto* queue = new KSDKEventQueue;
    queue->addRef();
    auto* target = new Target(queue, false);
    target->addRef();

    struct Sink {
        std::vector<int32_t> last = std::vector<int32_t>(kPosters, -1);
        int count = 0;
        bool inOrder = true;
        void onEvent(KSDKEvent* e) {
            const int32_t poster = e->type() / 100000;
            const int32_t n = e->type() % 100000;
            inOrder = inOrder && n == last[poster] + 1;
            last[poster] = n;
            ++count;
        }
    } sink;
    struct Quitter {
        KSDKEventDispatcher* d;
        int calls = 0;
        bool calledAfterRemoval = false;
        bool removed = false;
        void onEvent(KSDKEvent*) {
            calledAfterRemoval = calledAfterRemoval || removed;
            if (++calls == 100) {
                KSDKMemberListener<Quitter> key(kAllEventWildcard, this, &Quitter::onEvent);
                EXPECT_EQ(d->removeEventListener(&key), kSDKSuccess);
                removed = true;
            }
        }
    } quitter{target->dispatcher()};
    target->dispatcher()->addEventListener(
        new KSDKMemberListener<Quitter>(kAllEventWildcard, &quitter, &Quitter::onEvent));
    target->dispatcher()->addEventListener(new KSDKMemberListener<Sink>(kAllEventWildcard, &sink, &Sink::onEvent));

    std::atomic<int> running{kPosters};
    std::vector<std::thread> posters;
    for (int p = 0; p < kPosters; ++p)
        posters.emplace_back([&, p] {
            for (int i = 0; i < kPerPoster; ++i) post(target->dispatcher(), p * 100000 + i, target);
            running.fetch_sub(1);
        });
    while (running.load() != 0) queue->flush();
    for (auto& t : posters) t.join();
    queue->flush();

    EXPECT_EQ(sink.count, kPosters * kPerPoster);
    EXPECT_TRUE(sink.inOrder);
    EXPECT_EQ(quitter.calls, 100);
    EXPECT_FALSE(quitter.calledAfterRemoval);
    target->release();
    queue->release();
}

TEST(KSDKEvent, ClassesAnswerTheirIdsAndHoldTheirPayloads) {
    auto* target = new Target(nullptr, false);
    target->addRef();
    auto* adBreak = new AdBreak(nullptr, nullptr, 1);
    adBreak->addRef();
    {
        SdkRef<KSDKEvent> e =
            holdReference<KSDKEvent>(new AdPlaybackEvent(kAdProgress, target, adBreak, nullptr, 0.5f, 1.0f, 2.0));
        EXPECT_EQ(adBreak->refCount(), 2u);
        EXPECT_EQ(target->refCount(), 2u);
        void* face = nullptr;
        EXPECT_EQ(e->queryInterface(kIdAdPlaybackEvent, &face), kSDKSuccess);
        EXPECT_EQ(e->queryInterface(kIdEvent, &face), kSDKSuccess);
        EXPECT_EQ(e->queryInterface(kIdSeekEvent, &face), kSDKInterfaceNotFound);
        EXPECT_EQ(e->interfaceId(), kIdAdPlaybackEvent);
        EXPECT_EQ(e->type(), kAdProgress);
        // Without a root the stamp is 0.
        if (KSDK::existingInstance() == nullptr) EXPECT_EQ(e->postedTime(), 0.0);
        SdkRef<KSDKEvent> timeline = holdReference<KSDKEvent>(new TimelineEvent(kTimelineUpdated, target, adBreak));
        EXPECT_EQ(timeline->interfaceId(), kIdTimelineEvent);
        EXPECT_EQ(adBreak->refCount(), 3u);
    }
    EXPECT_EQ(adBreak->refCount(), 1u);
    EXPECT_EQ(target->refCount(), 1u);
    adBreak->release();
    target->release();
}
