// The player as the mixer's player: the process-wide mixer made once by the globals, a script
// sound's completion delivered by the player's tick, the global transform on what is heard, and a
// player's channels stopped when it goes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "MemoryMixGlobals.h"
#include "PlayerFixture.h"
#include "core/PlayerHost/CoreGlobals.h"
#include "core/Security/SecurityContext.h"
#include "core/player/PlayerSound.h"
#include "core/sndcodec/PCMDecomp.h"
#include "core/sndcodec/SoundDecompressorSet.h"
#include "core/sndmix/SoundChannel.h"
#include "core/sndmix/testing/SoundMixTesting.h"

namespace {

// 1024 stereo 16-bit 44100 Hz frames of one value: one device buffer.
PcmSound OneBuffer(int16_t value) { return PcmSound(0x0F, std::vector<int16_t>(2048, value)); }

struct Completions {
    std::vector<CSoundChannel*> seen;
    int scriptRefsSeen = -1;
    static void Record(void* context, CSoundChannel* channel) {
        auto* self = static_cast<Completions*>(context);
        self->seen.push_back(channel);
        self->scriptRefsSeen = channel->ScriptChannel() != nullptr ? 1 : 0;
    }
};

using PlayerSoundTest = PlayerTest;

TEST_F(PlayerSoundTest, TheGlobalsMakeOneMixerOnFirstUseAndThePlayerFindsIt) {
    SoundGlobals globals;
    EXPECT_EQ(globals.ExistingSoundMix(), nullptr);
    ClockPlayer player(gc());
    // The tick does not make a mixer nobody asked for.
    player.DoPlay(true);
    EXPECT_EQ(globals.ExistingSoundMix(), nullptr);
    CoreSoundMix* mix = player.GetPlayerSound()->SoundMix();
    ASSERT_NE(mix, nullptr);
    EXPECT_EQ(globals.GetSoundMix(), mix);
    EXPECT_EQ(globals.ExistingSoundMix(), mix);
    EXPECT_EQ(player.GetPlayerSound(), player.GetPlayerSound());
}

TEST_F(PlayerSoundTest, AFinishedScriptSoundsCompletionReachesThePlayersTick) {
    SoundGlobals globals;
    PcmSound tone = OneBuffer(1200);
    Completions completions;
    ClockPlayer player(gc());
    RecordingTelemetry telemetry;
    player.telemetry = &telemetry;
    LoadAndStart(&player, MakeMovie(120, 10 << 8));
    PlayerSound* sound = player.GetPlayerSound();
    sound->SetCompletionHandler(&Completions::Record, &completions);
    MemoryDevice* device = globals.Device();
    FakeScriptChannel script(sound);
    CSoundChannel* c = NewChannel(sound, &tone.block);
    c->SetScriptChannel(&script);
    ASSERT_TRUE(device->AddSound(c, 10));
    c->Release();
    EXPECT_EQ(sound->SoundUsers(), 1);
    std::vector<int16_t> heard = device->Pull();
    EXPECT_EQ(std::count(heard.begin(), heard.end(), 1200), 2048);
    // The next buffer ends the sound on the device's side; nothing reaches the content yet.
    device->Pull();
    EXPECT_TRUE(completions.seen.empty());
    EXPECT_EQ(script.refs, 1);
    // The tick purges the ended channel and delivers its completion, script channel attached, then
    // lets the channel go.
    player.now += 100;
    player.DoPlay(true);
    ASSERT_EQ(completions.seen.size(), 1u);
    EXPECT_EQ(completions.seen[0], c);
    EXPECT_EQ(completions.scriptRefsSeen, 1);
    EXPECT_EQ(script.refs, 0);
    EXPECT_EQ(sound->SoundUsers(), 0);
    EXPECT_FALSE(device->HasPlayerSounds(sound));
    // Delivered once.
    player.now += 100;
    player.DoPlay(true);
    EXPECT_EQ(completions.seen.size(), 1u);
    // The idle step and each frame run deliver, each delivery a span of the player's telemetry:
    // two ticks, each running one frame.
    EXPECT_EQ(player.framesRun, 2);
    EXPECT_EQ(telemetry.Count(".player.soundcompletioncallback"), 4);
}

// A player that counts what it asks of the screen saver, and whose platform may forbid sound to
// keep the display awake.
class SleepPlayer : public ClockPlayer {
public:
    using ClockPlayer::ClockPlayer;
    void PreventDisplaySleep() override { events.emplace_back("prevent"); }
    void AllowDisplaySleep() override { events.emplace_back("allow"); }
    bool MediaKeepsDisplayAwake() override { return mediaKeepsAwake; }
    bool mediaKeepsAwake = true;
};

// The display sleep check runs every 10001 ms: while the player's sounds are in the mixer it keeps
// the display awake, unless the platform says sound may not; without them it lets it sleep.
TEST_F(PlayerSoundTest, ThePlayersSoundsKeepTheDisplayAwake) {
    SoundGlobals globals;
    PcmSound tone = OneBuffer(700);
    SleepPlayer player(gc());
    LoadAndStart(&player, MakeMovie(1000, 10 << 8));
    // The constructor read the core's clock, not the test's.
    player.lastPowerCheckTime = player.now;
    CSoundChannel* c = NewChannel(player.GetPlayerSound(), &tone.block);
    c->loops = 1000;
    ASSERT_TRUE(globals.Device()->AddSound(c, 10));
    c->Release();
    const auto checkAfter = [&](int32_t ms) {
        player.events.clear();
        player.now += ms;
        player.DoPlay(true);
        std::vector<std::string> asked;
        for (const std::string& e : player.events)
            if (e == "prevent" || e == "allow") asked.push_back(e);
        return asked;
    };
    const std::vector<std::string> none, prevent{"prevent"}, allow{"allow"};
    EXPECT_EQ(checkAfter(10001), prevent);
    EXPECT_EQ(checkAfter(10000), none);
    player.mediaKeepsAwake = false;
    EXPECT_EQ(checkAfter(10001), allow);
    player.mediaKeepsAwake = true;
    EXPECT_EQ(checkAfter(10001), prevent);
    player.GetPlayerSound()->StopSounds();
    EXPECT_EQ(checkAfter(10001), allow);
}

TEST_F(PlayerSoundTest, ThePlayersGlobalTransformShapesItsSounds) {
    SoundGlobals globals;
    ClockPlayer player(gc());
    PlayerSound* sound = player.GetPlayerSound();
    SoundXform half;
    half.volume = 50;
    sound->SetGlobalSoundXform(half);
    PcmSound tone = OneBuffer(1000);
    CSoundChannel* c = NewChannel(sound, &tone.block);
    ASSERT_TRUE(globals.Device()->AddSound(c, 10));
    c->Release();
    std::vector<int16_t> heard = globals.Device()->Pull();
    EXPECT_EQ(std::count(heard.begin(), heard.end(), 500), 2048);
}

TEST_F(PlayerSoundTest, APlayerThatGoesTakesItsSoundsWithIt) {
    SoundGlobals globals;
    MemoryDevice* device = globals.Device();
    PcmSound tone = OneBuffer(900);
    PlayerSound* gone = nullptr;
    {
        ClockPlayer player(gc());
        gone = player.GetPlayerSound();
        CSoundChannel* c = NewChannel(gone, &tone.block);
        c->loops = 100;
        ASSERT_TRUE(device->AddSound(c, 10));
        c->Release();
        ASSERT_TRUE(device->HasPlayerSounds(gone));
    }
    EXPECT_FALSE(device->HasPlayerSounds(gone));
    std::vector<int16_t> heard = device->Pull();
    EXPECT_EQ(std::count(heard.begin(), heard.end(), 0), 2048);
}

TEST_F(PlayerSoundTest, AResetEndsTheOldContentsSoundsAndItsUndeliveredCompletions) {
    SoundGlobals globals;
    MemoryDevice* device = globals.Device();
    PcmSound tone = OneBuffer(900);
    PcmSound other = OneBuffer(300);
    PcmSound shortTone = OneBuffer(100);
    Completions completions;
    ClockPlayer player(gc());
    ClockPlayer neighbour(gc());
    LoadAndStart(&player, MakeMovie(120, 10 << 8));
    PlayerSound* sound = player.GetPlayerSound();
    sound->SetCompletionHandler(&Completions::Record, &completions);
    FakeScriptChannel script(sound);
    CSoundChannel* looping = NewChannel(sound, &tone.block);
    looping->loops = 100;
    CSoundChannel* ending = NewChannel(sound, &shortTone.block);
    ending->SetScriptChannel(&script);
    CSoundChannel* beside = NewChannel(neighbour.GetPlayerSound(), &other.block);
    beside->loops = 100;
    for (CSoundChannel* c : {looping, ending, beside}) {
        ASSERT_TRUE(device->AddSound(c, 10));
        c->Release();
    }
    device->Pull();
    // The short sound has ended on the device's side; its completion waits for the tick.
    device->Pull();
    player.ResetPlayer(false);
    EXPECT_FALSE(device->HasPlayerSounds(sound));
    EXPECT_TRUE(device->HasPlayerSounds(neighbour.GetPlayerSound())) << "another player's sounds play on";
    std::vector<int16_t> heard = device->Pull();
    EXPECT_EQ(std::count(heard.begin(), heard.end(), 300), 2048);
    // The new content hears nothing of the old one's sounds.
    player.now += 100;
    player.DoPlay(true);
    EXPECT_TRUE(completions.seen.empty());
    EXPECT_EQ(script.refs, 0);
}

TEST_F(PlayerSoundTest, APlayersChannelKeepsWhatItHoldsAliveForTheCollector) {
    ClockPlayer player(gc());
    FakeSoundPlayer noCollector;
    PcmSound tone = OneBuffer(1);
    CSoundChannel* plain = NewChannel(&noCollector, &tone.block);
    EXPECT_FALSE(plain->IsCollectorRoot());
    plain->Release();
    CSoundChannel* c = NewChannel(player.GetPlayerSound(), &tone.block);
    ASSERT_TRUE(c->IsCollectorRoot());
    constexpr size_t kHeld = 4096;
    c->legacyTarget = gc()->alloc(kHeld);
    // The first collection ends the cycle under way.
    gc()->collect(false, true);
    gc()->collect(false, true);
    const size_t held = gc()->getLiveBytes();
    c->legacyTarget = nullptr;
    gc()->collect(false, true);
    EXPECT_GE(held - gc()->getLiveBytes(), kHeld);
    c->Release();
}

// Which content reaches which sounds: its own, its domain's, and every sound for the system's.
TEST_F(PlayerSoundTest, ContentReachesTheSoundsOfItsOwnDomain) {
    ClockPlayer player(gc());
    PlayerSound* sound = player.GetPlayerSound();
    auto context = [](const char* url, bool system = false, int32_t version = 8) {
        SecurityContext c;
        c.url = url;
        c.systemDomain = system;
        c.movieVersion = version;
        return c;
    };
    SecurityContext owner = context("http://www.example.org/a/movie.dwz");
    struct Case {
        SecurityContext accessor;
        bool reaches;
    };
    const Case cases[] = {
        {context("http://www.example.org/b/other.dwz"), true},
        {context("http://elsewhere.net/movie.dwz"), false},
        {context("http://elsewhere.net/movie.dwz", true), true},
        // Before version 7 a subdomain counts as its domain; from 7 domains compare exactly.
        {context("http://media.example.org/movie.dwz", false, 6), true},
        {context("http://media.example.org/movie.dwz", false, 7), false},
    };
    for (const Case& c : cases) EXPECT_EQ(sound->CanAccessSound(&c.accessor, &owner), c.reaches) << c.accessor.url;
    EXPECT_TRUE(sound->CanAccessSound(&owner, &owner));
    EXPECT_FALSE(sound->CanAccessSound(nullptr, &owner));
    EXPECT_FALSE(sound->CanAccessSound(&owner, nullptr));
}

// A stream's decompressor set asks its player, which asks the platform player first.
TEST_F(PlayerSoundTest, AStreamsDecompressorSetAsksThePlatformPlayerFirst) {
    struct PlatformDecomp final : CoreSoundDecompressor {
        using CoreSoundDecompressor::CoreSoundDecompressor;
        int Decompress(void*, int) override { return 0; }
    };
    class PlatformPlayer : public ClockPlayer {
    public:
        using ClockPlayer::ClockPlayer;
        CoreSoundDecompressor* CreatePlatformSoundDecompressor(uint32_t codec) override {
            asked.push_back(codec);
            return codec == 0xA0 ? new PlatformDecomp(this) : nullptr;
        }
        std::vector<uint32_t> asked;
    };
    PlatformPlayer player(gc());
    SoundDecompressorSet set;
    set.Init(&player);
    EXPECT_NE(dynamic_cast<PlatformDecomp*>(set.Get(0xA0, true)), nullptr);
    EXPECT_NE(dynamic_cast<CPCMDecomp*>(set.Get(0x00, true)), nullptr);
    EXPECT_EQ(player.asked, (std::vector<uint32_t>{0xA0, 0x00}));
    set.Destroy();
}

}  // namespace
