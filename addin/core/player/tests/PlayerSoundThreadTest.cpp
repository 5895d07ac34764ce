// The player's sound services called from device threads while its tick delivers: every queued
// completion reaches the content exactly once and the sound-user count comes back to zero.
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "PlayerFixture.h"
#include "core/player/PlayerSound.h"
#include "core/player/testing/PlayerHooksEnvironment.h"
#include "core/sndmix/SoundChannel.h"
#include "core/sndmix/testing/SoundMixTesting.h"

namespace {

using PlayerSoundThreadTest = PlayerTest;

TEST_F(PlayerSoundThreadTest, CompletionsQueuedFromOtherThreadsAreDeliveredOnceByTheTick) {
    constexpr int kThreads = 4, kPerThread = 200;
    ClockPlayer player(gc());
    LoadAndStart(&player, MakeMovie(100000, 10 << 8));
    PlayerSound* sound = player.GetPlayerSound();
    std::multiset<CSoundChannel*> delivered;
    sound->SetCompletionHandler(
        [](void* context, CSoundChannel* channel) {
            static_cast<std::multiset<CSoundChannel*>*>(context)->insert(channel);
        },
        &delivered);
    std::vector<std::vector<CSoundChannel*>> made(kThreads);
    for (auto& list : made)
        for (int i = 0; i < kPerThread; ++i) {
            auto* c = new CSoundChannel(sound, TestSecurityContext());
            c->AddRef();
            list.push_back(c);
        }
    // What the threads write lives off the main stack, which the tick's deferred frees scan.
    struct Shared {
        std::latch start{kThreads + 1};
        std::atomic<int> done = 0;
    };
    auto shared = std::make_unique<Shared>();
    std::latch& start = shared->start;
    std::atomic<int>& done = shared->done;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            for (CSoundChannel* c : made[t]) {
                sound->CountSoundUser(true);
                sound->NoteSoundEvent();
                sound->QueueSoundCompletion(c);
                sound->CountSoundUser(false);
            }
            ++done;
        });
    start.arrive_and_wait();
    // Tick until every thread is done, then once more for what the last ones queued.
    while (done.load() < kThreads) {
        player.now += 50;
        player.DoPlay(true);
    }
    for (std::thread& t : threads) t.join();
    player.now += 50;
    player.DoPlay(true);
    ASSERT_EQ(delivered.size(), static_cast<size_t>(kThreads * kPerThread));
    for (const auto& list : made)
        for (CSoundChannel* c : list) EXPECT_EQ(delivered.count(c), 1u);
    EXPECT_EQ(sound->SoundUsers(), 0);
}

}  // namespace
