#pragma once
// TestPlayer: the application's side of a player core for end-to-end tests: the owner of the
// core, its dispatcher and an event queue that the test flushes on its own (the binding) thread
// whenever an engine thread posts, so that a test waits for what it needs and never sleeps on a
// guess. Every event delivered goes to onEvent, when set.
//
//   auto* player = new TestPlayer;  player->addRef();
//   player->onEvent = [&](KSDKEvent* e) { ... };
//   player->core()->load(...);
//   ASSERT_TRUE(player->runUntil([&] { return player->core()->status() == MediaPlayerStatus::INITIALIZED; }));
//   player->finish();  player->release();

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "mediasdk/sdk/KSDKEventDispatcher.h"
#include "mediasdk/sdk/KSDKEventQueue.h"
#include "mediasdk/sdk/MediaPlayerCore.h"

namespace mediasdk {

// Wakes the waiting test thread at every post.
class WakingEventQueue final : public KSDKEventQueue {
public:
    void signal() override;
    // Flushes until done() holds (looked at after every flush), then once more for what the last
    // handler posted; false when two minutes pass first (a failing run only).
    bool runUntil(const std::function<bool()>& done);

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    uint64_t m_signals = 0;
};

class TestPlayer final : public KSDKCounted<KSDKWithUserData<KSDKEventTargetInterface>> {
public:
    static constexpr int32_t kIdTestPlayer = 4322;

    TestPlayer();
    ~TestPlayer() override;
    TestPlayer(const TestPlayer&) = delete;
    TestPlayer& operator=(const TestPlayer&) = delete;

    int32_t queryInterface(int32_t id, void** out) override { return answerFull(id, out, id == kIdTestPlayer); }
    int32_t interfaceId() const override { return kIdTestPlayer; }
    int32_t getEventDispatcher(KSDKEventDispatcher** out) override;

    MediaPlayerCore* core() { return m_core; }
    bool runUntil(const std::function<bool()>& done) { return m_queue->runUntil(done); }
    // Releases the core's pipeline and drops the queued events (they hold the player).
    void finish();

    std::function<void(KSDKEvent*)> onEvent;

private:
    void deliver(KSDKEvent* event) {
        if (onEvent) onEvent(event);
    }
    WakingEventQueue* m_queue;
    KSDKEventDispatcher* m_dispatcher;
    MediaPlayerCore* m_core;
};

}  // namespace mediasdk
