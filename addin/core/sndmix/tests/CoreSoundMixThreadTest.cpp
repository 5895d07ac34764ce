// Admission from several threads at once: the limits hold however the adds interleave.
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <memory>
#include <thread>
#include <vector>

#include "core/sndmix/CoreSoundMix.h"
#include "core/sndmix/testing/SoundMixTesting.h"

namespace {

TEST(CoreSoundMixThreads, ConcurrentAddsNeverPassTheLimitsAndOpenTheDeviceOnce) {
    struct Case {
        int32_t priority;
        int expected;  // channels admitted of 8 threads x 6 adds
    };
    const Case cases[] = {{10, CoreSoundMix::kMaxChannels}, {7, CoreSoundMix::kMaxLegacyChannels}};
    constexpr int kThreads = 8, kAddsPerThread = 6, kRounds = 10;
    for (const Case& c : cases) {
        for (int round = 0; round < kRounds; ++round) {
            FakeSoundPlayer player;
            PlatformCriticalSection lock;
            MemoryDevice* mix = MemoryDevice::Create(&lock);
            std::vector<std::unique_ptr<PcmSound>> sounds;
            for (int i = 0; i < kThreads * kAddsPerThread; ++i)
                sounds.push_back(std::make_unique<PcmSound>(0x0F, std::vector<int16_t>(8192, 1)));
            std::atomic<int> admitted = 0;
            std::latch start(kThreads);
            std::vector<std::thread> threads;
            for (int t = 0; t < kThreads; ++t)
                threads.emplace_back([&, t] {
                    start.arrive_and_wait();
                    for (int i = 0; i < kAddsPerThread; ++i) {
                        CSoundChannel* channel = NewChannel(&player, &sounds[t * kAddsPerThread + i]->block);
                        if (mix->AddSound(channel, c.priority)) ++admitted;
                        channel->Release();
                    }
                });
            for (std::thread& thread : threads) thread.join();
            int listed = 0;
            for (CSoundChannel* ch = mix->Head(); ch; ch = ch->next) ++listed;
            EXPECT_EQ(admitted.load(), c.expected) << c.priority << " round " << round;
            EXPECT_EQ(listed, c.expected);
            EXPECT_EQ(mix->opens.load(), 1);
            mix->Shutdown();
            mix->Destroy();
        }
    }
}

}  // namespace
