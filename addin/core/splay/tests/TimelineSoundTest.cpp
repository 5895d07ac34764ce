// The movie's sounds: sound characters kept by the loader, the channels its StartSound tags and its
// streams start in a mixer whose device lives in memory, the timelines' sound settings behind those
// channels, and damaged sound tags that start nothing.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/CoreFileSystem.h"
#include "core/CorePlayer/CorePlayer.h"
#include "core/PlayerHost/CoreGlobals.h"
#include "core/sndmix/testing/SoundMixTesting.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SObject.h"
#include "core/splay/DwzTags.h"
#include "core/splay/ScriptPlayer.h"
#include "core/splay/TimelineSound.h"
#include "dwz/DwzScenes.h"
#include "dwz/DwzWriter.h"

namespace {

using S = DwzSoundTags;

// Process globals whose mixer is a device in memory, and the timelines' hooks to a player double.
class MemoryMixGlobals : public CoreGlobals {
public:
    MemoryMixGlobals()
        : m_maker(s_hooks.makeSoundMix), m_player(TimelineSoundHooks::player), m_context(TimelineSoundHooks::context) {
        s_hooks.makeSoundMix = [](PlatformCriticalSection* lock) -> CoreSoundMix* {
            return MemoryDevice::Create(lock);
        };
        s_fake = &fake;
        TimelineSoundHooks::player = [](CorePlayer*) -> SoundMixPlayer* { return s_fake; };
        TimelineSoundHooks::context = [](CorePlayer*) { return TestSecurityContext(); };
        SetInstance(this);
    }
    ~MemoryMixGlobals() override {
        // The channels go before the player double; the globals free the mixer.
        if (CoreSoundMix* mix = ExistingSoundMix()) mix->Shutdown();
        fake.DeliverCompletions();
        SetInstance(nullptr);
        s_hooks.makeSoundMix = m_maker;
        TimelineSoundHooks::player = m_player;
        TimelineSoundHooks::context = m_context;
    }
    MemoryDevice* Mix() { return static_cast<MemoryDevice*>(GetSoundMix()); }

    FakeSoundPlayer fake;

protected:
    void StartPlatform() override {}
    void StopPlatform() override {}
    std::unique_ptr<CoreFileSystem> NewFileSystem() override { return nullptr; }

private:
    static inline FakeSoundPlayer* s_fake = nullptr;
    CoreSoundMix* (*m_maker)(PlatformCriticalSection*);
    SoundMixPlayer* (*m_player)(CorePlayer*);
    SecurityContext* (*m_context)(CorePlayer*);
};

std::vector<uint8_t> ReadData(const std::string& name) {
    std::ifstream in(std::string(SPLAY_TEST_DATA) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct LoadedMovie {
    explicit LoadedMovie(const std::vector<uint8_t>& bytes) : display(&player), movie(&player) {
        movie.SetDisplayList(&display, true);
        movie.PushData(bytes.data(), static_cast<int32_t>(bytes.size()), 1);
        movie.FinishData();
        movie.SetDataComplete(true, 8);
    }
    CorePlayer player;
    DisplayList display;
    ScriptPlayer movie;
};

// The channels listed now.
std::vector<CSoundChannel*> Channels(CoreSoundMix* mix) {
    SoundLockHold hold(mix);
    std::vector<CSoundChannel*> out;
    for (CSoundChannel* c = mix->Head(); c != nullptr; c = c->next)
        if (!c->finished) out.push_back(c);
    return out;
}

CSoundChannel* StreamOf(CoreSoundMix* mix, const ScriptThread* timeline) {
    for (CSoundChannel* c : Channels(mix))
        if (c->streamTimeline == timeline) return c;
    return nullptr;
}

TEST(TimelineSoundTest, TheLoaderKeepsEachSoundCharacterOverTheMovieData) {
    const std::vector<uint8_t> bytes = ReadData("sound_tags.dwz");
    ASSERT_EQ(bytes, MakeDwzScene("sound-tags", false));
    MemoryMixGlobals globals;
    LoadedMovie m(bytes);
    struct Expected {
        uint16_t id;
        uint32_t format;
        int32_t samples;
        int32_t skip;
        const char* name;
    };
    const Expected expected[] = {
        {S::kPcm, S::kPcmFormat, S::kPcmFrames, 0, "ramp"},
        {S::kAdpcm, S::kAdpcmFormat, 200, 0, nullptr},
        {S::kMp3, S::kMp3Format, 1152, S::kMp3Skip, "frame"},
        // The count a sound claims is lowered to the frames its data holds.
        {S::kShortPcm, S::kPcmFormat, S::kShortPcmFrames, 0, nullptr},
    };
    const uint8_t* base = m.movie.ScriptData();
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.id);
        SCharacter* ch = m.movie.FindCharacter(e.id);
        ASSERT_NE(ch, nullptr);
        EXPECT_EQ(ch->type, SCharacter::kSound);
        EXPECT_EQ(ch->sound.format, e.format);
        EXPECT_EQ(ch->sound.sampleCount, e.samples);
        EXPECT_EQ(ch->sound.initialSkip, e.skip);
        EXPECT_EQ(ch->sound.ownerData, base);
        ASSERT_NE(ch->sound.data, nullptr);
        EXPECT_GE(ch->sound.data, base);
        EXPECT_LE(ch->sound.data + ch->sound.length, base + m.movie.ScriptLength());
        EXPECT_EQ(ch->ExportName() == nullptr ? std::string() : std::string(ch->ExportName()),
                  e.name == nullptr ? std::string() : std::string(e.name));
        EXPECT_TRUE(ch->WantsCompletion());
    }
}

TEST(TimelineSoundTest, FramesStartStopAndStreamTheirSoundsAndTheTimelinesSettingsShapeThem) {
    MemoryMixGlobals globals;
    LoadedMovie m(ReadData("sound_tags.dwz"));
    MemoryDevice* mix = globals.Mix();
    ASSERT_EQ(m.movie.CountChildTimelines(), 1);
    ScriptThread* sprite = m.movie.ChildTimeline(0);

    // Frame 0: the sound with every sound-info field, one of the two no-multiple starts, and the
    // streams of the main timeline and of the sprite.
    SCharacter* pcm = m.movie.FindCharacter(S::kPcm);
    SCharacter* once = m.movie.FindCharacter(S::kShortPcm);
    std::vector<CSoundChannel*> channels = Channels(mix);
    ASSERT_EQ(channels.size(), 4u);
    CSoundChannel* event = channels[0];
    EXPECT_EQ(event->block, &pcm->sound);
    EXPECT_EQ(event->soundInfo, pcm);
    EXPECT_EQ(event->startedBy, &m.movie);
    EXPECT_EQ(event->inPoint, static_cast<int32_t>(S::kInPoint));
    EXPECT_EQ(event->outPoint, static_cast<int32_t>(S::kOutPoint));
    EXPECT_EQ(event->loops, S::kLoops);
    ASSERT_EQ(event->envelope.count, 2);
    EXPECT_EQ(event->envelope.points[1].position, 32);
    EXPECT_EQ(event->envelope.points[1].left, 32768);
    EXPECT_EQ(event->priority, 8);
    EXPECT_EQ(channels[1]->block, &once->sound);
    ASSERT_NE(StreamOf(mix, &m.movie), nullptr);
    CSoundChannel* spriteStream = StreamOf(mix, sprite);
    ASSERT_NE(spriteStream, nullptr);
    EXPECT_EQ(sprite->ParentTimeline(), &m.movie);
    EXPECT_EQ(sprite->CharacterType(), kSoundSpriteCharacter);
    EXPECT_EQ(m.movie.CharacterType(), kSoundMovieCharacter);

    // The sprite's stream is heard through its own settings and the movie's.
    {
        SoundLockHold hold(mix);
        sprite->GetSoundSettings().xform.volume = 50;
        m.movie.GetSoundSettings().xform.volume = 80;
    }
    EXPECT_EQ(CoreSoundMix::ChannelXform(spriteStream).volume, 40);
    // The first pull takes the first block of each stream.
    (void)mix->Pull();
    EXPECT_EQ(m.movie.StreamSound()->Queued(&m.player), 0u);

    // Frame 1: a stop silences the no-multiple sound; the main stream's next block is queued and
    // the sprite's stream goes on from its own frame 1.
    m.movie.AdvanceFrame();
    EXPECT_FALSE(mix->IsPlaying(&once->sound));
    EXPECT_EQ(m.movie.StreamSound()->Queued(&m.player), 1u);
    EXPECT_EQ(sprite->StreamSound()->Queued(&m.player), 1u);

    // Frame 2 removes the sprite: its stream ends with it.
    m.movie.AdvanceFrame();
    EXPECT_EQ(m.movie.CountChildTimelines(), 0);
    EXPECT_EQ(StreamOf(mix, sprite), nullptr);
    EXPECT_NE(StreamOf(mix, &m.movie), nullptr);
    // A script's stop of the timeline stops its stream and forgets what was queued.
    m.movie.StopPlay();
    EXPECT_EQ(StreamOf(mix, &m.movie), nullptr);
    EXPECT_EQ(m.movie.StreamSound()->Queued(&m.player), 0u);
}

// A sound character let go stops the channels that play it, and only those.
TEST(TimelineSoundTest, AReleasedSoundCharacterStopsItsChannels) {
    MemoryMixGlobals globals;
    LoadedMovie m(ReadData("sound_tags.dwz"));
    MemoryDevice* mix = globals.Mix();
    SCharacter* pcm = m.movie.FindCharacter(S::kPcm);
    SCharacter* once = m.movie.FindCharacter(S::kShortPcm);
    ASSERT_TRUE(mix->IsPlaying(&pcm->sound));
    ASSERT_TRUE(mix->IsPlaying(&once->sound));
    m.movie.ReleaseTypeResources(pcm);
    EXPECT_FALSE(mix->IsPlaying(&pcm->sound));
    EXPECT_TRUE(mix->IsPlaying(&once->sound));
}

TEST(TimelineSoundTest, DamagedSoundTagsStartNothing) {
    // A PCM sound to start, then each damaged tag after it.
    auto movieWith = [](int32_t code, const std::vector<uint8_t>& body) {
        DwzWriter movie(8, SRECT{0, 4000, 0, 3000}, 12 << 8);
        movie.DefineSound(1, S::kPcmFormat, 4, std::vector<uint8_t>(16, 1));
        movie.Tag(code, body);
        movie.ShowFrame();
        return movie.Finish(false);
    };
    struct Case {
        const char* what;
        int32_t code;
        std::vector<uint8_t> body;
        size_t channels;
    };
    const Case cases[] = {
        {"a sound without its sample count", kTagDefineSound, {7, 0, S::kPcmFormat, 4, 0}, 0},
        {"a start of the cut sound", kTagStartSound, {9, 0, 0}, 0},
        {"an in point cut", kTagStartSound, {1, 0, kSoundInfoHasInPoint, 1, 2}, 0},
        {"an envelope cut", kTagStartSound, {1, 0, kSoundInfoHasEnvelope, 2, 0, 0, 0, 0, 0, 0, 0, 0}, 0},
        {"a start of no sound", kTagStartSound, {2, 0, 0}, 0},
        {"a stream head cut", kTagSoundStreamHead2, {0, S::kStreamFormat}, 0},
        {"a block without a head", kTagSoundStreamBlock, {1, 2, 3, 4}, 0},
        {"a whole start", kTagStartSound, {1, 0, 0}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryMixGlobals globals;
        std::vector<uint8_t> bytes = movieWith(c.code, c.body);
        if (c.code == kTagStartSound && c.body[0] == 9) {
            // The cut sound, then a start of it.
            DwzWriter movie(8, SRECT{0, 4000, 0, 3000}, 12 << 8);
            movie.Tag(kTagDefineSound, {9, 0, S::kPcmFormat, 4, 0});
            movie.Tag(c.code, c.body);
            movie.ShowFrame();
            bytes = movie.Finish(false);
        }
        LoadedMovie m(bytes);
        EXPECT_EQ(m.movie.LoadStatus(), 0);
        EXPECT_EQ(Channels(globals.Mix()).size(), c.channels);
    }
    // More envelope points than the mixer applies: the first eight are kept.
    MemoryMixGlobals globals;
    std::vector<uint8_t> body = {1, 0, kSoundInfoHasEnvelope, 10};
    for (int i = 0; i < 10; ++i) body.insert(body.end(), {static_cast<uint8_t>(i), 0, 0, 0, 0, 0x80, 0, 0x80});
    LoadedMovie m(movieWith(kTagStartSound, body));
    std::vector<CSoundChannel*> channels = Channels(globals.Mix());
    ASSERT_EQ(channels.size(), 1u);
    EXPECT_EQ(channels[0]->envelope.count, SoundEnvelope::kMaxPoints);
    EXPECT_EQ(channels[0]->envelope.points[7].position, 7);
}

}  // namespace
