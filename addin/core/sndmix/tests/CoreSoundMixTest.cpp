// The channel list and the mix of device buffers, against a device in memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "codecs/g711/G711.h"
#include "codecs/g711/G711Concealer.h"
#include "core/sndcodec/CoreSoundDecompressor.h"
#include "core/sndmix/CoreSoundMix.h"
#include "core/sndmix/testing/SoundMixTesting.h"

namespace {

class CoreSoundMixTest : public ::testing::Test {
protected:
    void TearDown() override {
        mix->Shutdown();
        mix->Destroy();
        player.DeliverCompletions();
    }

    // An event sound of `sound` added at `priority`; returns whether it was admitted.
    bool Play(PcmSound& sound, int32_t priority = 10, int loops = 1, CSoundChannel** out = nullptr) {
        CSoundChannel* c = NewChannel(&player, &sound.block);
        c->loops = loops;
        const bool added = mix->AddSound(c, priority);
        if (out) *out = added ? c : nullptr;
        c->Release();
        return added;
    }

    int Listed() {
        int n = 0;
        for (CSoundChannel* c = mix->Head(); c; c = c->next) n += c->finished ? 0 : 1;
        return n;
    }

    FakeSoundPlayer player;
    PlatformCriticalSection lock;
    MemoryDevice* mix = MemoryDevice::Create(&lock);
};

PcmSound Constant(int16_t value, int frames = 4096) {
    return PcmSound(0x0F, std::vector<int16_t>(static_cast<size_t>(frames) * 2, value));
}

TEST_F(CoreSoundMixTest, AdmissionByCountAndPriority) {
    std::vector<PcmSound> sounds;
    for (int i = 0; i < 34; ++i) sounds.push_back(Constant(1));
    // Eight channels of old content fill its share; a ninth of old content is refused, new content is not.
    for (int i = 0; i < 8; ++i) EXPECT_TRUE(Play(sounds[i], 7)) << i;
    EXPECT_FALSE(Play(sounds[8], 7));
    EXPECT_TRUE(Play(sounds[8], 8));
    for (int i = 9; i < 32; ++i) EXPECT_TRUE(Play(sounds[i], 10)) << i;
    EXPECT_EQ(Listed(), 32);
    EXPECT_FALSE(Play(sounds[32], 10));
    EXPECT_EQ(player.users, 32);  // each listed channel (the device opened before the first was listed)
    mix->StopAllSounds();
    EXPECT_EQ(Listed(), 0);
    EXPECT_EQ(mix->Head(), nullptr);
}

TEST_F(CoreSoundMixTest, SyncFlagsAndRanges) {
    PcmSound a = Constant(1), b = Constant(2);
    ASSERT_TRUE(Play(a));
    // Do not start a block that already plays.
    CSoundChannel* again = NewChannel(&player, &a.block);
    again->syncFlags = CSoundChannel::kSyncNoMultiple;
    EXPECT_FALSE(mix->AddSound(again, 10));
    again->Release();
    EXPECT_TRUE(mix->IsPlaying(&a.block));
    // Stop: the block's channels stop, and the new channel does not play.
    CSoundChannel* stop = NewChannel(&player, &a.block);
    stop->syncFlags = CSoundChannel::kSyncStop;
    EXPECT_FALSE(mix->AddSound(stop, 10));
    stop->Release();
    EXPECT_FALSE(mix->IsPlaying(&a.block));
    // An in-point at or past the sound's end finishes the channel at once.
    CSoundChannel* late = NewChannel(&player, &b.block);
    late->inPoint = b.block.sampleCount;
    EXPECT_FALSE(mix->AddSound(late, 10));
    EXPECT_EQ(late->mixer, nullptr);
    late->Release();
    EXPECT_EQ(Listed(), 0);
}

TEST_F(CoreSoundMixTest, ARefusedChannelThatAsksToStopStillStops) {
    std::vector<PcmSound> sounds;
    for (int i = 0; i < 32; ++i) sounds.push_back(Constant(1));
    for (auto& s : sounds) ASSERT_TRUE(Play(s));
    CSoundChannel* stop = NewChannel(&player, &sounds[5].block);
    stop->syncFlags = CSoundChannel::kSyncStop;
    EXPECT_FALSE(mix->AddSound(stop, 10));
    stop->Release();
    EXPECT_FALSE(mix->IsPlaying(&sounds[5].block));
    EXPECT_EQ(Listed(), 31);
}

TEST_F(CoreSoundMixTest, StopsByPlayerDataObjectAndName) {
    struct Character : SoundCharacterInfo {
        const char* ExportName() override { return "Click_Sound"; }
    } character;
    struct Clip : SoundTimeline {
        SoundSettings settings;
        SoundSettings& GetSoundSettings() override { return settings; }
        SoundTimeline* ParentTimeline() override { return nullptr; }
    } clip;
    PcmSound a = Constant(1), b = Constant(2);
    FakeSoundPlayer other;
    CSoundChannel* named = NewChannel(&player, &a.block);
    named->startedBy = &clip;
    named->soundInfo = &character;
    ASSERT_TRUE(mix->AddSound(named, 10));
    named->Release();
    CSoundChannel* foreign = NewChannel(&other, &b.block);
    ASSERT_TRUE(mix->AddSound(foreign, 10));
    foreign->Release();

    mix->StopSoundsOfObject(&clip, "other");
    EXPECT_TRUE(mix->IsPlaying(&a.block));
    mix->StopSoundsOfObject(&clip, "CLICK_sound");  // ASCII case does not matter
    EXPECT_FALSE(mix->IsPlaying(&a.block));
    EXPECT_TRUE(mix->HasPlayerSounds(&other));
    mix->StopSoundsOfData(nullptr);
    EXPECT_TRUE(mix->IsPlaying(&b.block));
    mix->StopSoundsOfData(b.bytes.data());
    EXPECT_FALSE(mix->HasPlayerSounds(&other));
}

TEST_F(CoreSoundMixTest, ACompletedScriptSoundGoesToItsPlayerAndLoopsPlayTheirCount) {
    // 1024 frames: one device buffer per pass.
    PcmSound sound = Constant(1000, 1024);
    FakeScriptChannel script(&player);
    CSoundChannel* c = NewChannel(&player, &sound.block);
    c->SetScriptChannel(&script);
    c->loops = 3;
    ASSERT_TRUE(mix->AddSound(c, 10));
    EXPECT_EQ(script.starts, 1);
    c->Release();
    int owner = 0;
    c->spectrumOwner = &owner;
    for (int pass = 0; pass < 3; ++pass) {
        std::vector<int16_t> out = mix->Pull();
        EXPECT_EQ(std::count(out.begin(), out.end(), 1000), 2048) << pass;
    }
    // A script channel keeps the last mix for spectrum analysis, with the channels' owners.
    ASSERT_TRUE(mix->CaptureEnabled());
    EXPECT_EQ(mix->Capture()[0], 1000);
    EXPECT_EQ(mix->Capture()[CoreSoundMix::kCaptureFrames + 511], 1000);
    EXPECT_EQ(mix->CaptureOwners()[0], &owner);
    EXPECT_EQ(mix->CaptureOwners()[1], nullptr);
    // The fourth buffer ends the sound: silence, and the channel goes to the completion list.
    std::vector<int16_t> out = mix->Pull();
    EXPECT_EQ(std::count(out.begin(), out.end(), 0), 2048);
    mix->Purge();
    ASSERT_EQ(player.completions.size(), 1u);
    EXPECT_EQ(player.completions[0], c);
    EXPECT_TRUE(c->completionWanted);
    EXPECT_EQ(c->RefCount(), 1);  // the mixer's reference, now the player's
    EXPECT_EQ(script.refs, 1);
    player.DeliverCompletions();
    EXPECT_EQ(script.refs, 0);
}

TEST_F(CoreSoundMixTest, An11kHzMono8BitSoundBecomesFourDeviceFramesPerSourceFrame) {
    std::vector<int16_t> samples;
    for (int i = 0; i < 256; ++i) samples.push_back(static_cast<int16_t>(128 + (i % 64)));
    PcmSound sound(0x04, samples);  // 11025 Hz, 8-bit, mono
    ASSERT_TRUE(Play(sound));
    std::vector<int16_t> out = mix->Pull();
    EXPECT_EQ(out[0], 0);  // the first source frame, widened
    EXPECT_EQ(out[1], 0);
    for (int k = 1; k < 64; ++k) {
        EXPECT_EQ(out[2 * (4 * k + 3)], k * 256) << k;
        EXPECT_EQ(out[2 * (4 * k + 3) + 1], k * 256) << k;
    }
}

TEST_F(CoreSoundMixTest, SumsOfChannelsSaturate) {
    struct Case {
        std::vector<int16_t> values;
        int16_t expected;
    };
    const Case cases[] = {
        {{32767, 32767}, 32767},
        {{-20000, -15000, -5000}, -32768},
        {{1000, -400, 30}, 630},
        {{5}, 5},
    };
    for (const Case& c : cases) {
        std::vector<PcmSound> sounds;
        for (int16_t v : c.values) sounds.push_back(Constant(v));
        for (auto& s : sounds) ASSERT_TRUE(Play(s));
        std::vector<int16_t> out = mix->Pull();
        EXPECT_EQ(out[100], c.expected) << c.values.size();
        mix->StopAllSounds();
    }
}

// Records what a tap saw of the last buffer.
struct RecordingTap : SoundOutputTap {
    void OnSoundOutput(const uint8_t* data, int bytes, uint32_t format) override {
        seen.assign(data, data + bytes);
        seenFormat = format;
        ++calls;
    }
    std::vector<uint8_t> seen;
    uint32_t seenFormat = 0;
    int calls = 0;
};

TEST(CoreSoundMixDevices, ChannelsAreConvertedAndSummedForEachDeviceFormatAndBothTapsSeeIt) {
    struct Case {
        uint32_t deviceBits;
        uint8_t second;  // the 8-bit mono 11025 Hz channel's sample
        int expected;    // each device sample (16-bit signed or 8-bit unsigned)
    };
    // The first channel is 16-bit stereo at 44100 Hz, 4000 on both sides (15 in the high byte).
    const Case cases[] = {
        {0x08, 150, 128 + 15 + 22},    // 22050 Hz 8-bit mono
        {0x08, 250, 255},              // the same, saturated
        {0x0D, 150, 128 + 15 + 22},    // 44100 Hz 8-bit stereo
        {0x0A, 150, 4000 + 22 * 256},  // 22050 Hz 16-bit mono
        {0x03, 90, 4000 - 38 * 256},   // 5512 Hz 16-bit stereo
    };
    for (const Case& c : cases) {
        FakeSoundPlayer player;
        PlatformCriticalSection lock;
        MemoryDevice* mix = MemoryDevice::Create(&lock, c.deviceBits);
        RecordingTap hook, recorder;
        mix->SetOutputTap(kAudioOutputHookTap, &hook);
        mix->SetOutputTap(kOfflineRecorderTap, &recorder);
        PcmSound first(0x0F, std::vector<int16_t>(8192 * 2, 4000));
        PcmSound second(0x04, std::vector<int16_t>(4096, c.second));
        for (PcmSound* sound : {&first, &second}) {
            CSoundChannel* channel = NewChannel(&player, &sound->block);
            ASSERT_TRUE(mix->AddSound(channel, 10));
            channel->Release();
        }
        const std::vector<uint8_t> out = mix->PullBytes();
        ASSERT_EQ(out.size(), 4096u);
        const bool wide = (c.deviceBits & 0x02) != 0;
        const int samples = wide ? 2048 : 4096;
        int wrong = 0;
        for (int i = 0; i < samples; ++i) {
            int16_t v16;
            std::memcpy(&v16, out.data() + 2 * i * wide, 2);
            wrong += (wide ? v16 : out[static_cast<size_t>(i)]) != c.expected;
        }
        EXPECT_EQ(wrong, 0) << std::hex << c.deviceBits << " " << int(c.second);
        EXPECT_EQ(hook.seen, out);
        EXPECT_EQ(recorder.seen, out);
        EXPECT_EQ(recorder.seenFormat & 0x0F, c.deviceBits);
        EXPECT_EQ(hook.calls, recorder.calls);
        // Once the sounds stop the device hears its own silence.
        mix->StopAllSounds();
        const std::vector<uint8_t> quiet = mix->PullBytes();
        EXPECT_EQ(quiet, std::vector<uint8_t>(4096, wide ? 0 : 128));
        mix->Shutdown();
        mix->Destroy();
    }
}

TEST_F(CoreSoundMixTest, EnvelopesAndTransformsShapeTheMix) {
    PcmSound a = Constant(10000), b = Constant(10000);
    CSoundChannel* quiet = nullptr;
    ASSERT_TRUE(Play(a, 10, 1, &quiet));
    quiet->envelope.count = 1;
    quiet->envelope.points[0] = {0, 0, 0};
    std::vector<int16_t> out = mix->Pull();
    EXPECT_EQ(std::count(out.begin(), out.end(), 0), 2048);
    quiet->envelope.points[0] = {0, 32768, 32768};
    out = mix->Pull();
    EXPECT_EQ(out[7], 10000);
    mix->StopAllSounds();

    // Own transform: left only at half volume; the player's global transform halves again.
    CSoundChannel* panned = nullptr;
    ASSERT_TRUE(Play(b, 10, 1, &panned));
    panned->SetTransform({50, 100, 0, 0, 0});
    player.global = {50, 100, 0, 0, 100};
    out = mix->Pull();
    EXPECT_EQ(out[0], 2500);
    EXPECT_EQ(out[1], 0);
    EXPECT_TRUE(mix->IsDeviceOpen());
    EXPECT_FALSE(mix->IsPlayerAudible(&player));  // 25 % is not audible
    player.global = {};
    panned->SetTransform({100, 100, 0, 0, 100});
    EXPECT_TRUE(mix->IsPlayerAudible(&player));
}

// A stream source that hands out blocks of PCM until it runs dry.
struct StreamFeed {
    static bool Next(CSoundChannel* c) {
        auto* feed = static_cast<StreamFeed*>(c->legacyTarget);
        ++feed->calls;
        if (feed->left == 0) return false;
        --feed->left;
        c->block->data = feed->sound.bytes.data();
        c->block->length = static_cast<int32_t>(feed->sound.bytes.size());
        c->block->sampleCount = feed->sound.block.sampleCount;
        c->decompressor->Setup(c->block, true, false);
        c->blockFramesLeft = feed->sound.block.sampleCount;
        c->blockSilent = false;
        return true;
    }
    PcmSound sound = Constant(3000, 512);
    int left = 0;
    int calls = 0;
};

TEST_F(CoreSoundMixTest, AStreamPlaysItsBlocksFadesInAndGoesIdleWhenDry) {
    StreamFeed feed;
    feed.left = 2;
    CompressedSoundData block = feed.sound.block;
    block.sampleCount = 0;
    block.samplesPerBlock = 512;
    CSoundChannel* c = NewChannel(&player, &block);
    c->callback = &StreamFeed::Next;
    c->legacyTarget = &feed;
    ASSERT_TRUE(mix->AddSound(c, 10));
    c->Release();
    // Two blocks of 512 frames fill the first buffer, faded in from 0.
    std::vector<int16_t> out = mix->Pull();
    EXPECT_EQ(out[0], 0);
    EXPECT_GT(out[2 * 1000], 0);
    EXPECT_LT(out[2 * 1000], 3000);
    EXPECT_EQ(c->bufferFrames[0], 1024);
    // Dry: silence, not idle until a completed buffer held none of its frames.
    out = mix->Pull();
    EXPECT_EQ(std::count(out.begin(), out.end(), 0), 2048);
    EXPECT_TRUE(c->sourceEnded);
    EXPECT_EQ(mix->IdleBuffers(), 0);
    for (int i = 0; i < 4; ++i) mix->Pull(1);
    EXPECT_TRUE(c->drained);
    // Two blocks of 512 frames played: the position is the block being heard, half-way in.
    int ms = -1;
    EXPECT_EQ(c->framesPlayed, 1024);
    EXPECT_EQ(c->GetStreamPosition(&ms), 2);
    EXPECT_EQ(ms, 6);
    EXPECT_GT(mix->IdleBuffers(), 0);
    // About ten seconds of idle silence close the device.
    while (int64_t{mix->IdleBuffers()} * mix->BufferFrames() < CoreSoundMix::kIdleCloseFrames) {
        mix->CheckIdle();
        ASSERT_TRUE(mix->IsDeviceOpen());
        mix->Pull(1);
    }
    mix->CheckIdle();
    EXPECT_FALSE(mix->IsDeviceOpen());
    // The stream resumes: the device opens again and the channel fades in.
    feed.left = 1;
    c->sourceEnded = false;
    mix->ReopenDevice(&player);
    EXPECT_TRUE(mix->IsDeviceOpen());
    EXPECT_TRUE(c->fadeInPending);
    out = mix->Pull();
    EXPECT_EQ(out[0], 0);
    EXPECT_GT(out[2 * 400], 0);
    EXPECT_LT(out[2 * 400], 3000);
}

// A stream of a continuous tone, one 441-frame block after another, optionally with a gap.
struct ToneFeed : SoundStreamSource {
    static bool Next(CSoundChannel* c) {
        auto* feed = static_cast<ToneFeed*>(c->legacyTarget);
        if (feed->gapBefore == feed->blocks) {
            feed->gapBefore = -1;
            c->announcedGap = -300;
            c->gapPending = true;
            return true;
        }
        ++feed->blocks;
        c->block->data = feed->tone.bytes.data();
        c->block->length = static_cast<int32_t>(feed->tone.bytes.size());
        c->block->sampleCount = feed->tone.block.sampleCount;
        c->decompressor->Setup(c->block, true, false);
        c->blockFramesLeft = feed->tone.block.sampleCount;
        return true;
    }
    int CatchUpFactor() override { return k; }
    PcmSound tone = PcmSound::Tone(1000, 8000, 441);
    int blocks = 0;
    int gapBefore = -1;
    int k = 0;
};

CSoundChannel* NewStream(FakeSoundPlayer* player, ToneFeed* feed, CompressedSoundData* block) {
    *block = feed->tone.block;
    block->sampleCount = 0;
    CSoundChannel* c = NewChannel(player, block);
    c->callback = &ToneFeed::Next;
    c->legacyTarget = feed;
    c->streamSource = feed;
    c->fadeInPending = false;
    return c;
}

TEST_F(CoreSoundMixTest, AnAnnouncedGapPlaysAsSilenceBetweenBlocks) {
    ToneFeed feed;
    feed.gapBefore = 1;
    CompressedSoundData block;
    CSoundChannel* c = NewStream(&player, &feed, &block);
    ASSERT_TRUE(mix->AddSound(c, 10));
    c->Release();
    std::vector<int16_t> out = mix->Pull();
    // Block 0 (441 frames), 300 frames of gap, then block 1 from its start.
    EXPECT_EQ(out[2 * 10], feed.tone.bytes[40] | (feed.tone.bytes[41] << 8));
    for (int f = 441; f < 741; ++f) ASSERT_EQ(out[2 * f], 0) << f;
    for (int f = 741; f < 1024; ++f) ASSERT_EQ(out[2 * f], out[2 * (f - 741)]) << f;
    EXPECT_EQ(c->bufferFrames[0], 1024);
}

TEST_F(CoreSoundMixTest, TheShifterPlaysAStreamFasterWithoutGaps) {
    ToneFeed feed;
    feed.k = 5;  // 1.25 times as fast
    CompressedSoundData block;
    CSoundChannel* c = NewStream(&player, &feed, &block);
    c->CreateShifter();
    ASSERT_TRUE(mix->AddSound(c, 10));
    c->Release();
    constexpr int kBuffers = 40;
    for (int b = 0; b < kBuffers; ++b) {
        std::vector<int16_t> out = mix->Pull();
        if (b < 2) continue;
        double sum = 0;
        for (int f = 0; f < 1024; ++f) sum += double(out[2 * f]) * out[2 * f];
        // Every buffer is full of tone: no frames were lost between the shifter and the buffer.
        EXPECT_NEAR(std::sqrt(sum / 1024), 8000 / std::sqrt(2.0), 600) << b;
    }
    const double consumed = feed.blocks * 441.0 - c->blockFramesLeft;
    EXPECT_NEAR(consumed / (kBuffers * 1024.0), 1.25, 0.05);
}

TEST_F(CoreSoundMixTest, AStoppedStreamTimelineEndsItsChannel) {
    struct Clip : SoundTimeline {
        SoundSettings settings;
        SoundSettings& GetSoundSettings() override { return settings; }
        SoundTimeline* ParentTimeline() override { return nullptr; }
    } clip;
    ToneFeed feed;
    CompressedSoundData block;
    CSoundChannel* c = NewStream(&player, &feed, &block);
    c->streamTimeline = &clip;
    ASSERT_TRUE(mix->AddSound(c, 10));
    c->Release();
    mix->Pull();
    EXPECT_TRUE(mix->HasPlayerSounds(&player));
    clip.settings.streamStopped = true;
    mix->Pull();
    EXPECT_EQ(player.soundEvents, 1);
    mix->Purge();
    EXPECT_FALSE(mix->HasPlayerSounds(&player));
    // The feed stands in the channel's completion target: the player is told.
    ASSERT_EQ(player.completions.size(), 1u);
    EXPECT_TRUE(player.completions[0]->completionWanted);
}

TEST_F(CoreSoundMixTest, ADeferredChannelStartsWhenServiced) {
    PcmSound sound = Constant(700);
    CSoundChannel* c = NewChannel(&player, &sound.block);
    c->deferStart = true;
    ASSERT_TRUE(mix->AddSound(c, 10));
    c->Release();
    std::vector<int16_t> out = mix->Pull();
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(mix->IdleBuffers(), 0);  // waiting to start is not idle
    mix->ServiceChannels(&player);
    EXPECT_FALSE(c->deferStart);
    out = mix->Pull();
    EXPECT_EQ(out[0], 700);
}

TEST_F(CoreSoundMixTest, TimelineSettingsComposeUpTheChainAndDecideAudibility) {
    struct Clip : SoundTimeline {
        SoundSettings settings;
        Clip* parent = nullptr;
        SoundSettings& GetSoundSettings() override { return settings; }
        SoundTimeline* ParentTimeline() override { return parent; }
    } root, child;
    child.parent = &root;
    PcmSound sound = Constant(10000);
    CSoundChannel* c = nullptr;
    ASSERT_TRUE(Play(sound, 10, 1, &c));
    c->timeline = &child;
    child.settings.xform = {100, 100, 0, 0, 0};  // the child keeps the left side only
    root.settings.xform = {50, 100, 0, 0, 100};  // the root halves the volume
    std::vector<int16_t> out = mix->Pull();
    EXPECT_EQ(out[0], 5000);
    EXPECT_EQ(out[1], 0);
    EXPECT_FALSE(mix->IsPlayerAudible(&player));
    root.settings.xform = {};
    EXPECT_TRUE(mix->IsPlayerAudible(&player));
    // When the child goes away its sounds follow its parent's settings.
    mix->ReparentSounds(&child);
    EXPECT_EQ(c->timeline, &root);
    out = mix->Pull();
    EXPECT_EQ(out[1], 10000);
}

TEST_F(CoreSoundMixTest, AnEventSoundSharesItsPositionAndMetersItsPeaks) {
    std::vector<int16_t> samples;
    for (int i = 0; i < 4096; ++i) {
        samples.push_back(static_cast<int16_t>(i % 2 ? 3000 : -1000));
        samples.push_back(static_cast<int16_t>(i % 2 ? 200 : 100));
    }
    PcmSound sound(0x0F, samples);
    SoundPositionRecord shared;
    CSoundChannel* c = nullptr;
    ASSERT_TRUE(Play(sound, 10, 1, &c));
    c->sharedPosition = &shared;
    c->meterPeaks = true;
    mix->Pull();
    EXPECT_EQ(shared.Get(), 1024);
    EXPECT_EQ(c->leftPeak, 4000);
    EXPECT_EQ(c->rightPeak, 100);
    c->sharedPosition = nullptr;
}

TEST_F(CoreSoundMixTest, AProgressiveSoundPlaysSilenceWhereItsDataEndsAndResumes) {
    std::vector<int16_t> samples(2 * 2048);
    for (int i = 0; i < 2048; ++i) samples[2 * i] = samples[2 * i + 1] = static_cast<int16_t>(i + 1);
    PcmSound sound(0x0F, samples);
    sound.block.complete = 0;
    sound.block.length = 512 * 4;  // 512 frames loaded so far
    FakeScriptChannel script(&player);
    CSoundChannel* c = NewChannel(&player, &sound.block);
    c->SetScriptChannel(&script);
    ASSERT_TRUE(mix->AddSound(c, 10));
    c->Release();
    std::vector<int16_t> out = mix->Pull();
    EXPECT_EQ(out[2 * 511], 512);
    // PCM counts the frames past the data as played silence; the rest of the sound follows later.
    EXPECT_EQ(out[2 * 600], 0);
    sound.block.length = static_cast<int32_t>(sound.bytes.size());
    sound.block.complete = 1;
    out = mix->Pull();
    EXPECT_EQ(out[0], 1025);
    mix->StopAllSounds();
    EXPECT_EQ(script.refs, 0);
}

// G.711 decodes at most one concealer block a call: an in-point further in than that is still
// where the sound starts, on its first pass and on each loop, and the sound plays to its end: as an
// event sound and as a script's.
TEST_F(CoreSoundMixTest, AMuLawSoundStartsAtAnInPointPastOneDecoderCall) {
    constexpr int kFrames = 5000;
    constexpr int kInPoint = 2500;
    // Runs of 40 frames, each of its own code, none of them silence.
    std::vector<uint8_t> codes(kFrames);
    for (int i = 0; i < kFrames; ++i) codes[static_cast<size_t>(i)] = static_cast<uint8_t>(i / 40);
    CompressedSoundData block;
    block.format = kSoundCodecUlaw | kSound16Bit | kSoundRateMask;  // mono at 44.1 kHz: no resampling
    block.data = codes.data();
    block.ownerData = codes.data();
    block.length = kFrames;
    block.sampleCount = kFrames;
    block.complete = 1;
    FakeScriptChannel script(&player);
    for (const bool scripted : {false, true}) {
        SCOPED_TRACE(scripted ? "a script's sound" : "an event sound");
        CSoundChannel* c = NewChannel(&player, &block);
        if (scripted) c->SetScriptChannel(&script);
        c->inPoint = kInPoint;
        c->loops = 2;
        ASSERT_TRUE(mix->AddSound(c, 10));
        c->Release();
        std::vector<int16_t> expected;
        for (int pass = 0; pass < 2; ++pass)
            for (int i = kInPoint; i < kFrames; ++i) expected.push_back(ulawToLinear(codes[static_cast<size_t>(i)]));
        std::vector<int16_t> played;
        while (played.size() < expected.size() + 1024) {
            const std::vector<int16_t> out = mix->Pull();
            ASSERT_FALSE(out.empty());
            for (size_t k = 0; k + 1 < out.size(); k += 2) played.push_back(out[k]);
        }
        // The loss concealer delays its output by up to its overlap, whose last frames never play.
        const auto start = std::find_if(played.begin(), played.end(), [](int16_t v) { return v != 0; });
        ASSERT_LE(start - played.begin(), G711Concealer::kMaxOverlap);
        const auto kept = static_cast<long>(expected.size()) - G711Concealer::kMaxOverlap;
        EXPECT_EQ(std::vector<int16_t>(start, start + kept),
                  std::vector<int16_t>(expected.begin(), expected.begin() + kept));
        EXPECT_TRUE(
            std::all_of(start + static_cast<long>(expected.size()), played.end(), [](int16_t v) { return v == 0; }));
        mix->StopAllSounds();
        player.DeliverCompletions();
    }
}

// A decoder that fails at its first frame (an MP3 decoder's fatal state is its ended state).
class FailedDecoder : public CoreSoundDecompressor {
public:
    FailedDecoder() : CoreSoundDecompressor(nullptr) {}
    int Decompress(void*, int) override { return 0; }
    int GetDecodeState() override { return 3; }
};

TEST_F(CoreSoundMixTest, ALoadedSoundWhoseDecoderFailsEndsItsChannel) {
    PcmSound sound = Constant(1000, 2048);
    FakeScriptChannel script(&player);
    CSoundChannel* c = NewChannel(&player, &sound.block);
    c->SetScriptChannel(&script);
    c->loops = 2;
    ASSERT_TRUE(mix->AddSound(c, 10));
    c->Release();
    delete c->decompressor;
    c->decompressor = new FailedDecoder();
    // Each pass ends at once; the channel ends with its last loop (it played silence for ever).
    std::vector<int16_t> out = mix->Pull();
    EXPECT_EQ(std::count(out.begin(), out.end(), 0), 2048);
    mix->Purge();
    ASSERT_EQ(player.completions.size(), 1u);
    EXPECT_EQ(player.completions[0], c);
    player.DeliverCompletions();
    EXPECT_EQ(script.refs, 0);
}

TEST_F(CoreSoundMixTest, AFailedDeviceOpenStopsEverySound) {
    mix->failOpen = true;
    PcmSound a = Constant(1);
    EXPECT_FALSE(Play(a));
    EXPECT_FALSE(mix->IsDeviceOpen());
    EXPECT_EQ(mix->Head(), nullptr);
}

}  // namespace
