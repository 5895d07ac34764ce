// The engine's PCM through the audio shim: an endless channel of the mixer plays what the source
// fills, the source hears its lead over the loudspeaker, and the sink's refusals.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/sndmix/testing/SoundMixTesting.h"
#include "core/video/ShimLayers.h"

namespace {

class CountingSource : public ShimSampleSource {
public:
    int32_t FillSamples(uint8_t* destination, int32_t count, int32_t latencyMs) override {
        counts.push_back(count);
        latencies.push_back(latencyMs);
        const int32_t frames = limit >= 0 ? std::min(count, limit) : count;
        auto* samples = reinterpret_cast<int16_t*>(destination);
        for (int32_t i = 0; destination != nullptr && i < frames * 2; ++i) samples[i] = int16_t(next++);
        return frames;
    }
    int32_t limit = -1;
    int16_t next = 1;
    std::vector<int32_t> counts, latencies;
};

class MixerHost : public ShimAudioHost {
public:
    ~MixerHost() override {
        mix->Shutdown();
        mix->Destroy();
    }
    SoundMixPlayer* SoundPlayer() override { return &player; }
    CoreSoundMix* SoundMix() override { return mix; }
    SecurityContext* SoundSecurityContext() override { return TestSecurityContext(); }
    int32_t CurrentDwzVersion() override { return 15; }
    int32_t OutputDelayMs(CSoundChannel*) override { return outputDelay; }

    int32_t outputDelay = 0;
    FakeSoundPlayer player;
    PlatformCriticalSection soundLock;
    MemoryDevice* mix = MemoryDevice::Create(&soundLock);
};

const ShimAudioFormat kStereo44{44100, 2, 2};

TEST(AudioShimLayer, TheEnginesPcmPlaysThroughAnEndlessChannel) {
    MixerHost host;
    CountingSource source;
    AudioShimLayer layer(&host);
    EXPECT_EQ(layer.Start(nullptr, kStereo44), AudioShimLayer::kInvalidParameter);
    EXPECT_EQ(layer.channel(), nullptr);
    ASSERT_EQ(layer.Start(&source, kStereo44), AudioShimLayer::kSuccess);
    ASSERT_NE(layer.channel(), nullptr);
    EXPECT_EQ(layer.soundTag(), 0x0F);  // 44100 Hz, 16-bit, stereo
    host.mix->OpenDevice();
    std::vector<int16_t> played;
    for (int i = 0; i < 6; ++i) {
        const std::vector<int16_t> buffer = host.mix->Pull();
        if (i > 0) played.insert(played.end(), buffer.begin(), buffer.end());  // past the fade-in
    }
    ASSERT_FALSE(source.counts.empty());
    ASSERT_FALSE(played.empty());
    // The device plays the source's samples in order, unchanged.
    for (size_t i = 1; i < played.size(); ++i) ASSERT_EQ(int16_t(played[i - 1] + 1), played[i]) << i;
    // The lead over what was heard grows with what was delivered and never goes below zero.
    for (int32_t latency : source.latencies) EXPECT_GE(latency, 0);
    layer.Stop();
    EXPECT_EQ(layer.channel(), nullptr);
    const size_t pulls = source.counts.size();
    host.mix->Pull();
    EXPECT_EQ(source.counts.size(), pulls);
}

TEST(AudioShimLayer, PullsCountAt44100HzAndTheOutputDelayIsBounded) {
    MixerHost host;
    CountingSource source;
    AudioShimLayer layer(&host);
    // No source: nothing is asked.
    EXPECT_EQ(layer.Pull(nullptr, 10), 0);
    ASSERT_EQ(layer.Start(&source, ShimAudioFormat{22050, 2, 2}), AudioShimLayer::kSuccess);
    std::vector<uint8_t> bytes(100 * 4);
    source.limit = 100;
    EXPECT_EQ(layer.Pull(bytes.data(), 100), 100);
    EXPECT_EQ(layer.delivered(), 200);
    // A negative count asks for nothing.
    EXPECT_EQ(layer.Pull(bytes.data(), -5), 0);
    EXPECT_EQ(source.counts.back(), 0);
    // 200 frames ahead of the loudspeaker are 4 ms; the output's delay adds at most 500 ms.
    host.outputDelay = 2000;
    layer.Pull(bytes.data(), 1);
    EXPECT_EQ(source.latencies.back(), 200 * 10 / 441 + 500);
    host.outputDelay = 30;
    layer.Pull(bytes.data(), 1);
    EXPECT_EQ(source.latencies.back(), 202 * 10 / 441 + 30);
}

TEST(AudioShimLayer, AMixerThatRefusesTheSoundIsADeviceError) {
    MixerHost host;
    CountingSource source;
    // The mixer takes so many channels at once; the next is refused.
    std::vector<std::unique_ptr<AudioShimLayer>> layers;
    for (int i = 0; i < CoreSoundMix::kMaxChannels; ++i) {
        layers.push_back(std::make_unique<AudioShimLayer>(&host));
        ASSERT_EQ(layers.back()->Start(&source, kStereo44), AudioShimLayer::kSuccess) << i;
    }
    AudioShimLayer refused(&host);
    EXPECT_EQ(refused.Start(&source, kStereo44), AudioShimLayer::kDeviceOpenError);
    EXPECT_EQ(refused.channel(), nullptr);
    layers.clear();
    EXPECT_EQ(refused.Start(&source, kStereo44), AudioShimLayer::kSuccess);
}

}  // namespace
