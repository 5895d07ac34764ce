// The media engine's PCM through the mixer: what the presenter writes is what the device plays,
// the played time trails what was pulled by the output's lead, close stops the pulls, and formats
// the mixer cannot play are refused without a channel.
#include <gtest/gtest.h>

#include <vector>

#include "core/sndmix/testing/SoundMixTesting.h"
#include "zvmglue/mediasdk/MixerAudioOutput.h"

namespace {

class CountingPresenter : public mediasdk::PresenterAudio {
public:
    int32_t pullAudio(uint8_t* buffer, int32_t frames, int32_t latencyMs) override {
        ++pulls;
        latencies.push_back(latencyMs);
        auto* samples = reinterpret_cast<int16_t*>(buffer);
        for (int32_t i = 0; i < frames * 2; ++i) samples[i] = int16_t(next++);
        return frames;
    }
    mediasdk::MediaSample* nextAudioSample() override { return nullptr; }
    int pulls = 0;
    int16_t next = 1;
    std::vector<int32_t> latencies;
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

    FakeSoundPlayer player;
    PlatformCriticalSection soundLock;
    MemoryDevice* mix = MemoryDevice::Create(&soundLock);
};

mediasdk::OutputAudioFormat Format(int32_t rate, uint8_t channels, uint8_t bytes) {
    mediasdk::OutputAudioFormat format;
    format.outputSampleRate = rate;
    format.outputChannels = channels;
    format.outputBytesPerSample = bytes;
    return format;
}

TEST(MixerAudioOutput, ThePresentersPcmPlaysOnTheMixerUntilClose) {
    MixerHost host;
    CountingPresenter presenter;
    MixerAudioOutput output(&host);
    EXPECT_EQ(output.playedTime(), 0);
    output.open(&presenter, Format(44100, 2, 2));
    ASSERT_EQ(output.lastOpenResult(), AudioShimLayer::kSuccess);
    host.mix->OpenDevice();
    std::vector<int16_t> played;
    for (int i = 0; i < 6; ++i) {
        const std::vector<int16_t> buffer = host.mix->Pull();
        if (i > 0) played.insert(played.end(), buffer.begin(), buffer.end());  // past the fade-in
    }
    ASSERT_GT(presenter.pulls, 0);
    ASSERT_FALSE(played.empty());
    for (size_t i = 1; i < played.size(); ++i) ASSERT_EQ(int16_t(played[i - 1] + 1), played[i]) << i;
    for (int32_t latency : presenter.latencies) EXPECT_GE(latency, 0);
    // Heard time: not ahead of what was pulled.
    const int64_t pulledNs = int64_t(presenter.next - 1) / 2 * 1000000000LL / 44100;
    EXPECT_GT(output.playedTime(), 0);
    EXPECT_LE(output.playedTime(), pulledNs);
    output.setVolume(&presenter, 50);
    output.close(&presenter);
    const int pulls = presenter.pulls;
    host.mix->Pull();
    EXPECT_EQ(presenter.pulls, pulls);
}

TEST(MixerAudioOutput, FormatsTheMixerCannotPlayAreRefused) {
    struct Case {
        const char* what;
        mediasdk::OutputAudioFormat format;
    };
    const Case cases[] = {
        {"no rate", Format(0, 2, 2)},
        {"no channels", Format(44100, 0, 2)},
        {"six channels", Format(48000, 6, 2)},
        {"32-bit samples", Format(48000, 2, 4)},
    };
    for (const Case& c : cases) {
        MixerHost host;
        CountingPresenter presenter;
        MixerAudioOutput output(&host);
        output.open(&presenter, c.format);
        EXPECT_EQ(output.lastOpenResult(), AudioShimLayer::kInvalidParameter) << c.what;
        host.mix->OpenDevice();
        host.mix->Pull();
        EXPECT_EQ(presenter.pulls, 0) << c.what;
    }
    MixerHost host;
    MixerAudioOutput output(&host);
    output.open(nullptr, Format(44100, 2, 2));
    EXPECT_EQ(output.lastOpenResult(), AudioShimLayer::kInvalidParameter);
}

}  // namespace
