// The render step with the mixer behind it, pulled by the test, and the null device pulling on its
// own thread into WAV.
#include "platform/osx/sound/MacSoundMix.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <thread>

#include "ToneRig.h"
#include "platform/PlatformClock.h"

namespace {
uint32_t Le(const uint8_t* p, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

struct ScriptedDevice : ToneRig {
    explicit ScriptedDevice(double amplitude = 8000) : ToneRig(MacSoundMix::Output::Scripted, amplitude) {
        EXPECT_EQ(device->Format(), 0x0Fu);
        EXPECT_EQ(device->BufferBytes(), 4096);
        EXPECT_EQ(device->BufferFrames(), 1024);
        EXPECT_TRUE(Play(&script));
    }
    ~ScriptedDevice() { device->StopAllSounds(); }
    FakeScriptChannel script{&player};
};

TEST(MacSoundMixTest, OpeningQueuesSilenceAndARenderOfZerosReportsSilence) {
    ScriptedDevice d;
    EXPECT_TRUE(d.device->IsDeviceOpen());
    EXPECT_EQ(d.fills.Fills(), 1);  // buffer 0 with silence
    std::vector<uint8_t> out(4096, 0xAA);
    bool silent = false;
    d.device->Render(out.data(), out.size(), 7, &silent);
    EXPECT_TRUE(silent);
    EXPECT_TRUE(d.device->WasSilent());
    EXPECT_EQ(std::count(out.begin(), out.end(), 0), 4096);
    EXPECT_EQ(d.fills.Fills(), 1);

    // Buffer 0 is used up: the next render mixes it on the spot; the channel's frames of it will
    // have been heard 7 ms after the render.
    const int32_t before = GetTickMillis();
    d.device->Render(out.data(), out.size(), 7, &silent);
    d.device->Render(out.data(), out.size(), 7, &silent);
    const int32_t after = GetTickMillis();
    EXPECT_FALSE(silent);
    EXPECT_FALSE(d.device->WasSilent());
    EXPECT_EQ(d.fills.Fills(), 3);
    CSoundChannel* channel = d.device->Head();
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(channel->framesPlayed, 1024);
    EXPECT_GE(channel->lastBufferTime, before + 7);
    EXPECT_LE(channel->lastBufferTime, after + 7);
}

TEST(MacSoundMixTest, OneNonZeroByteIsNotSilence) {
    ScriptedDevice d(1);  // amplitude 1: the first frames round to 0
    std::vector<uint8_t> out(4096);
    bool silent = false;
    d.device->Render(out.data(), out.size(), 0, &silent);
    ASSERT_TRUE(silent);
    d.device->Render(out.data(), 8, 0, &silent);  // frames 0 and 1
    EXPECT_TRUE(silent);
    d.device->Render(out.data(), out.size() - 8, 0, &silent);
    EXPECT_FALSE(silent);
    EXPECT_FALSE(d.device->WasSilent());
}

TEST(MacSoundMixTest, ALongRenderRefillsTheBufferInTheMiddleAndCarriesOn) {
    ScriptedDevice d;
    std::vector<uint8_t> out(1000);
    d.device->Render(out.data(), out.size(), 0, nullptr);  // 3096 bytes of silence left
    std::vector<uint8_t> big(3096 + 3 * 4096 + 100);
    d.device->Render(big.data(), big.size(), 5, nullptr);
    EXPECT_EQ(d.fills.Fills(), 1 + 4);  // refilled three times, and once more for the last 100
    EXPECT_EQ(std::count(big.begin(), big.begin() + 3096, 0), 3096);
    // The tone carries on across the refills without a gap.
    auto* frames = reinterpret_cast<const int16_t*>(big.data() + 3096);
    size_t count = (big.size() - 3096) / 4;
    for (size_t i = 0; i < count; ++i) {
        ASSERT_EQ(frames[2 * i], ToneSample(8000, static_cast<long>(i))) << i;
        ASSERT_EQ(frames[2 * i + 1], frames[2 * i]) << i;
    }
}

TEST(MacSoundMixTest, ClosedDeviceOutputsZerosAndKeepsNoQueue) {
    ScriptedDevice d;
    d.device->CloseDeviceIfOpen(0);
    EXPECT_FALSE(d.device->IsDeviceOpen());
    std::vector<uint8_t> out(4096, 0xAA);
    bool silent = false;
    d.device->Render(out.data(), out.size(), 0, &silent);
    EXPECT_TRUE(silent);
    EXPECT_EQ(std::count(out.begin(), out.end(), 0), 4096);
    EXPECT_EQ(d.fills.Fills(), 1);
}

TEST(MacSoundMixTest, OpeningTakesEveryScratchBufferBeforeTheRenderThreadNeedsThem) {
    ScriptedDevice d;
    // All 32 exist; the mix takes them from the start again.
    for (int i = 0; i < CoreSoundMix::kScratchBuffers; ++i) EXPECT_NE(d.device->TakeScratch(), nullptr) << i;
    EXPECT_EQ(d.device->TakeScratch(), nullptr);
}

TEST(MacSoundMixTest, ClosingDuringARenderWaitsForItAndLeavesNoQueue) {
    ToneRig rig(MacSoundMix::Output::Null);
    std::promise<void> entered, release;
    std::shared_future<void> released = release.get_future().share();
    const std::thread::id test = std::this_thread::get_id();
    std::atomic<bool> held{false};
    // Holds the first mix of the render thread until the test lets it go.
    rig.fills.onFill = [&](int) {
        if (std::this_thread::get_id() != test && !held.exchange(true)) {
            entered.set_value();
            released.wait();
        }
    };
    ASSERT_TRUE(rig.Play());
    entered.get_future().wait();  // the render thread is inside a mix, holding both locks

    std::atomic<bool> closed{false};
    std::thread closer([&] {
        rig.device->CloseDeviceIfOpen(0);
        closed = true;
    });
    EXPECT_FALSE(closed);  // it cannot have returned while the render holds the sound lock
    release.set_value();
    closer.join();
    EXPECT_TRUE(closed);
    EXPECT_FALSE(rig.device->IsDeviceOpen());
    EXPECT_EQ(rig.device->NullBytesRendered(), 0u);

    // Nothing is left queued: a render of the closed device copies nothing.
    std::vector<uint8_t> out(64, 0xAA);
    bool silent = false;
    rig.device->Render(out.data(), out.size(), 0, &silent);
    EXPECT_TRUE(silent);
    EXPECT_EQ(std::count(out.begin(), out.end(), 0), 64);
}

TEST(MacSoundMixTest, NullDeviceWritesTheToneItPulledToWav) {
    auto path = std::filesystem::temp_directory_path() / ("macsoundmix_" + std::to_string(::getpid()) + ".wav");
    {
        ToneRig rig(MacSoundMix::Output::Null);
        rig.device->SetWavPath(path.string());
        ASSERT_TRUE(rig.Play());
        EXPECT_EQ(rig.device->OpenOutput(), MacSoundMix::Output::Null);
        // Pulls before the device held its output were zeros too; wait for a dozen mixes.
        for (uint64_t pulled = 4096; rig.fills.Fills() < 13; pulled += 4096) {
            ASSERT_TRUE(rig.device->WaitNullBytes(pulled, 60000));
        }
        rig.device->ShutdownDevice();
        EXPECT_FALSE(rig.device->IsDeviceOpen());
    }
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> wav((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove(path);
    ASSERT_GE(wav.size(), 44u + 13 * 4096);
    EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
    EXPECT_EQ(Le(&wav[4], 4), wav.size() - 8);
    EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(Le(&wav[20], 2), 1u);
    EXPECT_EQ(Le(&wav[22], 2), 2u);
    EXPECT_EQ(Le(&wav[24], 4), 44100u);
    EXPECT_EQ(Le(&wav[28], 4), 44100u * 4);
    EXPECT_EQ(Le(&wav[34], 2), 16u);
    EXPECT_EQ(Le(&wav[40], 4), wav.size() - 44);
    EXPECT_EQ((wav.size() - 44) % 4096, 0u);
    // Silence (the buffer that opening queued), then the tone.
    auto* frames = reinterpret_cast<const int16_t*>(&wav[44]);
    size_t total = (wav.size() - 44) / 4, start = 0;
    while (start < total && frames[2 * start] == 0) ++start;
    ASSERT_GE(start, 1024u);
    ASSERT_GE(total - start, 11u * 1024);
    auto tone = MeasureTone(frames + 2 * start, 11 * 1024);
    EXPECT_NEAR(tone.hz, 1000, 10);
    EXPECT_NEAR(tone.rms, 8000 / std::sqrt(2.0), 60);
}
}  // namespace
