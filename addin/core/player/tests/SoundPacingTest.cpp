// Frames paced by a timeline's streaming sound: a device in memory that the test pulls more slowly
// than the frame rate asks, and a movie whose every frame carries one block of its stream.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "MemoryMixGlobals.h"
#include "PlayerFixture.h"
#include "core/splay/DwzTags.h"
#include "platform/osx/sound/MacSoundMix.h"

namespace {

constexpr uint8_t kStreamFormat = 0x3E;   // little-endian PCM, 44100 Hz, 16-bit mono
constexpr int32_t kBlockSamples = 4410;   // one frame at 10 frames a second
constexpr int32_t kBufferSamples = 1024;  // one buffer of the device in memory
constexpr int32_t kFrameMs = 100;

// frames frames at 10 a second, each with one block of the streaming sound when `withSound`.
std::vector<uint8_t> StreamMovie(int32_t frames, bool withSound) {
    DwzWriter writer(5, SRECT{0, 550 * 20, 0, 400 * 20}, 10 << 8);
    if (withSound)
        writer.Tag(kTagSoundStreamHead2, {kStreamFormat, kStreamFormat, kBlockSamples & 0xFF, kBlockSamples >> 8});
    const std::vector<uint8_t> block(kBlockSamples * 2, 0x10);
    for (int32_t i = 0; i < frames; ++i) {
        if (withSound) writer.Tag(kTagSoundStreamBlock, block, true);
        writer.ShowFrame();
    }
    return writer.Finish(false);
}

// The same globals with the player's own device, which nothing pulls but the test.
class ScriptedDeviceGlobals : public SoundGlobals {
public:
    ScriptedDeviceGlobals() {
        s_hooks.makeSoundMix = [](PlatformCriticalSection* lock) -> CoreSoundMix* {
            return MacSoundMix::Create(lock, MacSoundMix::Output::Scripted);
        };
    }
    // The device closes before the collector's heap goes.
    ~ScriptedDeviceGlobals() override {
        if (CoreSoundMix* mix = ExistingSoundMix()) mix->Shutdown();
    }
    ScriptedDeviceGlobals(const ScriptedDeviceGlobals&) = delete;
    ScriptedDeviceGlobals& operator=(const ScriptedDeviceGlobals&) = delete;
    // One device buffer heard.
    void Pull() {
        std::vector<uint8_t> out(MacSoundMix::kBufferBytes);
        static_cast<MacSoundMix*>(GetSoundMix())->Render(out.data(), out.size(), 0, nullptr);
    }
};

class SoundPacingTest : public PlayerTest {};

// pull hears one buffer of 1024 samples.
void ExpectFramesFollowTheSound(ClockPlayer& player, const std::function<void()>& pull) {
    LoadAndStart(&player, StreamMovie(60, true));
    ScriptPlayer* movie = player.RootMovie();

    // A device that plays nothing holds the frames wherever the clock goes (the sound's position
    // runs on by at most a block between buffers).
    for (int32_t tick = 0; tick < 20; ++tick) {
        player.now += kFrameMs;
        player.DoPlay(true);
    }
    EXPECT_LE(movie->CurrentFrame(), 1);
    EXPECT_EQ(player.soundSyncThread, movie);

    // Heard at less than half the pace: two buffers (46 ms) for each frame interval of the clock.
    int32_t heard = 0;
    int32_t last = movie->CurrentFrame();
    for (int32_t tick = 0; tick < 40; ++tick) {
        pull();
        pull();
        heard += 2 * kBufferSamples;
        player.now += kFrameMs;
        player.DoPlay(true);
        const int32_t frame = movie->CurrentFrame();
        EXPECT_GE(frame, last);
        last = frame;
        // The frame is that of the block heard (with half a block of rounding and what the mixer
        // guesses was heard since the last buffer), a frame behind at most where the mixer's
        // guess ran ahead of this tick.
        const int32_t heardFrame = heard / kBlockSamples;
        EXPECT_GE(frame, heardFrame - 1) << "tick " << tick;
        EXPECT_LE(frame, heardFrame + 2) << "tick " << tick;
    }
    EXPECT_LT(movie->CurrentFrame(), 25);

    // Heard faster than the frames: the sound takes each block as it comes and the clock paces.
    for (int32_t tick = 0; tick < 10; ++tick) {
        for (int32_t i = 0; i < 10; ++i) pull();
        const int32_t frame = movie->CurrentFrame();
        player.now += kFrameMs;
        player.DoPlay(true);
        EXPECT_EQ(movie->CurrentFrame(), frame + 1) << "tick " << tick;
    }
}

TEST_F(SoundPacingTest, FramesFollowASoundHeardSlowerThanTheFrameRate) {
    SoundGlobals globals;
    ClockPlayer player(gc());
    ExpectFramesFollowTheSound(player, [&] { globals.Device()->Pull(); });
}

// The program's own device, rendered by the test at the slowed pace.
TEST_F(SoundPacingTest, FramesFollowTheSoundOfThePlayersDevice) {
    ScriptedDeviceGlobals globals;
    ClockPlayer player(gc());
    ExpectFramesFollowTheSound(player, [&] { globals.Pull(); });
}

TEST_F(SoundPacingTest, WithoutASoundTheClockPacesTheFrames) {
    SoundGlobals globals;
    ClockPlayer player(gc());
    LoadAndStart(&player, StreamMovie(60, false));
    for (int32_t tick = 0; tick < 20; ++tick) {
        player.now += kFrameMs;
        player.DoPlay(true);
    }
    EXPECT_EQ(player.RootMovie()->CurrentFrame(), 20);
    EXPECT_EQ(player.soundSyncThread, nullptr);
}

}  // namespace
