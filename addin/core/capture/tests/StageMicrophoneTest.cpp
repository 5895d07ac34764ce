// The stage's microphone: its rates, its lookups, the queue rules of what the mixer hands it, and
// the mixer's own output reaching it through the output tap while it captures. What it captures
// is read back as sample data, which keeps the frames as the capture thread processed them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/PlayerHost/CoreGlobals.h"
#include "core/capture/Microphone.h"
#include "core/capture/MicrophoneInstance.h"
#include "core/capture/MicrophoneManager.h"
#include "core/capture/MicrophoneProvider.h"
#include "core/capture/SoundFormatByte.h"
#include "core/capture/StageMicrophone.h"
#include "core/sndmix/testing/SoundMixTesting.h"

namespace {

// Never opened by the stage: it only gives the activity scale.
class ScaleProvider final : public MicrophoneProvider {
public:
    explicit ScaleProvider(Microphone* microphone) : MicrophoneProvider(microphone) {}
    bool ReadSamples(uint8_t*, bool* gotData, bool*) override {
        *gotData = false;
        return false;
    }
    bool OpenImpl(int32_t) override { return false; }
    void Close() override {}
    int32_t LevelScale() const override { return 16384; }
};

class NoDevices final : public MicrophoneManager {
public:
    int32_t GetDefaultIndex() override { return 0; }
    bool GetDeviceName(int32_t, std::string*) override { return false; }
    int32_t GetDeviceCount() override { return 0; }
    MicrophoneProvider* CreateProvider(Microphone* microphone) override { return new ScaleProvider(microphone); }
};

// The process's globals of a test: a mixer on a device in memory that the test pulls.
class MemoryMixGlobals final : public CoreGlobals {
public:
    MemoryMixGlobals() : m_maker(s_hooks.makeSoundMix) {
        s_hooks.makeSoundMix = [](PlatformCriticalSection* lock) -> CoreSoundMix* {
            return MemoryDevice::Create(lock);
        };
        SetInstance(this);
    }
    ~MemoryMixGlobals() override {
        SetInstance(nullptr);
        s_hooks.makeSoundMix = m_maker;
    }
    MemoryDevice* Device() { return static_cast<MemoryDevice*>(GetSoundMix()); }

protected:
    void StartPlatform() override {}
    void StopPlatform() override {}
    std::unique_ptr<CoreFileSystem> NewFileSystem() override { return nullptr; }

private:
    CoreSoundMix* (*m_maker)(PlatformCriticalSection*);
};

bool WaitFor(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class StageCapture : public ::testing::Test {
protected:
    StageCapture() { MicrophoneManager::Install(new NoDevices()); }
    ~StageCapture() override {
        instances.reset();
        MicrophoneManager::Install(nullptr);
    }

    // A stage instance capturing for its sample-data listener.
    StageMicrophone* StartCapture() {
        MicrophoneInstance* instance = instances->GetInstance(Microphone::kStageIndex);
        auto* stage = static_cast<StageMicrophone*>(instance->microphone());
        instance->SetSampleDataListeners(true);
        EXPECT_TRUE(WaitFor([&] { return stage->listening(); }));
        return stage;
    }

    // Waits until sample data of at least `count` samples arrived; them, back as 16-bit samples.
    static std::vector<int16_t> TakeSamples(Microphone* microphone, size_t count) {
        std::vector<int16_t> taken;
        EXPECT_TRUE(WaitFor([&] {
            std::vector<float> samples;
            double position = 0;
            if (microphone->TakeSampleData(&samples, &position)) {
                for (float s : samples) taken.push_back(int16_t(std::lround(s * 32768)));
            }
            return taken.size() >= count;
        })) << taken.size();
        return taken;
    }

    std::unique_ptr<MicrophoneInstanceManager> instances = std::make_unique<MicrophoneInstanceManager>();
};

TEST_F(StageCapture, EachLookupIsANewInstanceOfTheOneStageMicrophoneAtTheMixersRates) {
    MicrophoneInstance* first = instances->GetInstance(Microphone::kStageIndex);
    MicrophoneInstance* second = instances->GetInstance(Microphone::kStageIndex);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first, second);
    EXPECT_NE(first->serial(), second->serial());
    EXPECT_EQ(instances->FindInstance(second->serial()), second);
    Microphone* stage = first->microphone();
    EXPECT_EQ(second->microphone(), stage);
    EXPECT_EQ(MicrophoneManager::Get()->GetStageMicrophone(false), stage);
    EXPECT_EQ(stage->index(), Microphone::kStageIndex);
    EXPECT_EQ(stage->name(), "StageMicrophone");
    EXPECT_EQ(stage->gain(), StageMicrophone::kGain);
    // It starts as the speech codec at 44 kHz, 16-bit mono.
    EXPECT_EQ(stage->rate(), 44);
    EXPECT_EQ(stage->soundFormat().formatByte, 0x6E);
    EXPECT_EQ(stage->soundFormat().FrameBytes(), 4096);
    struct Case {
        int32_t asked, rate;
    };
    for (const Case& c : {Case{8, 44}, Case{11, 11}, Case{16, 44}, Case{22, 22}, Case{5, 44}, Case{44, 44}}) {
        stage->SetRate(c.asked);
        EXPECT_EQ(stage->rate(), c.rate) << c.asked;
    }
    // A refusal never reaches the stage.
    first->SetAccessDenied(true);
    EXPECT_FALSE(first->refused());
}

// Frames are read once more than one waits: with the frame of 2048 samples, what stays queued
// shows what each buffer added.
TEST_F(StageCapture, TheQueueTakesTheLeftChannelAtItsRateAndDropsTheRest) {
    StageMicrophone* stage = StartCapture();
    const int32_t frame = stage->soundFormat().FrameBytes();
    ASSERT_EQ(frame, 4096);
    // Three frames of stereo at 44 kHz: the left channel, two frames read, one waiting.
    std::vector<int16_t> stereo(2 * 3 * 2048);
    for (size_t i = 0; i < stereo.size() / 2; ++i) {
        stereo[2 * i] = int16_t(i);
        stereo[2 * i + 1] = int16_t(-30000);
    }
    stage->AppendIncomingAudio(reinterpret_cast<const uint8_t*>(stereo.data()), int32_t(stereo.size() * 2), 0xF);
    const std::vector<int16_t> heard = TakeSamples(stage, 4096);
    ASSERT_EQ(heard.size(), 4096u);
    for (size_t i = 0; i < heard.size(); ++i) ASSERT_EQ(heard[i], int16_t(i)) << i;
    EXPECT_EQ(stage->queuedBytes(), frame);
    EXPECT_FALSE(stage->silent());

    // Another rate or 8-bit sound is dropped whole; what does not fit is dropped whole.
    const std::vector<uint8_t> some(1000, 1);
    struct Case {
        const char* what;
        int32_t format;
        int32_t bytes;
    };
    for (const Case& c : {Case{"22 kHz", 0xB, 1000}, Case{"11 kHz mono", 0x6, 1000}, Case{"8-bit", 0xD, 1000},
                          Case{"past the room", 0xE, 16 * 4096 - frame + 2}}) {
        std::vector<uint8_t> bytes(size_t(c.bytes), 1);
        stage->AppendIncomingAudio(bytes.data(), c.bytes, c.format);
        EXPECT_EQ(stage->queuedBytes(), frame) << c.what;
    }
    // Mono at its rate is taken as it is: with more than a frame waiting, one is read.
    std::vector<int16_t> quiet(1000, 0);
    stage->AppendIncomingAudio(reinterpret_cast<const uint8_t*>(quiet.data()), 2000, 0xE);
    EXPECT_TRUE(WaitFor([&] { return stage->queuedBytes() == 2000; }));
    // Silence is captured too: the stage is never silent.
    std::vector<int16_t> zeros(2 * 2048, 0);
    stage->AppendIncomingAudio(reinterpret_cast<const uint8_t*>(zeros.data()), 8192, 0xE);
    const std::vector<int16_t> after = TakeSamples(stage, 4096);
    EXPECT_EQ(after[0], int16_t(6144 - 2048));
    EXPECT_FALSE(stage->silent());
}

TEST_F(StageCapture, WhileItCapturesTheMixersOutputReachesItsQueue) {
    MemoryMixGlobals globals;
    MemoryDevice* device = globals.Device();
    ASSERT_NE(device, nullptr);
    // Not capturing: the mixer has no tap and the stage hears nothing.
    MicrophoneInstance* idle = instances->GetInstance(Microphone::kStageIndex);
    auto* stage = static_cast<StageMicrophone*>(idle->microphone());
    FakeSoundPlayer player;
    PcmSound tone = PcmSound::Tone(1000, 0.5, 44100);
    CSoundChannel* channel = NewChannel(&player, &tone.block);
    channel->loops = 100;
    ASSERT_TRUE(device->AddSound(channel, 10));
    channel->Release();
    device->Pull();
    EXPECT_EQ(stage->queuedBytes(), 0);

    idle->SetSampleDataListeners(true);
    ASSERT_TRUE(WaitFor([&] { return stage->listening(); }));
    // Each pulled buffer is mixed and handed on: its left channel is what the stage captures.
    std::vector<int16_t> mixedLeft;
    while (mixedLeft.size() < 3 * 2048) {
        const std::vector<int16_t> mixed = device->Pull();
        ASSERT_FALSE(mixed.empty());
        for (size_t i = 0; i < mixed.size(); i += 2) mixedLeft.push_back(mixed[i]);
    }
    // Each pull gives what it mixed: the stage's first frame is found among them.
    const std::vector<int16_t> heard = TakeSamples(stage, 2048);
    ASSERT_GE(heard.size(), 2048u);
    bool found = false;
    for (size_t at = 0; !found && at + 2048 <= mixedLeft.size(); ++at)
        found = std::equal(heard.begin(), heard.begin() + 2048, mixedLeft.begin() + ptrdiff_t(at));
    EXPECT_TRUE(found);

    // Once it stops, the tap is gone: nothing more is queued.
    idle->SetSampleDataListeners(false);
    ASSERT_TRUE(WaitFor([&] { return !stage->listening(); }));
    device->Pull();
    EXPECT_EQ(stage->queuedBytes(), 0);
    device->StopAllSounds();
    player.DeliverCompletions();
}

}  // namespace
