// Sound objects: the volume, pan and channel transform of the player or of a target clip, the
// object's own settings, and a refused loadSound answering through onLoad.
#include <gtest/gtest.h>

#include <algorithm>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "MoviePlay.h"
#include "NativeCalls.h"
#include "TwoDomains.h"
#include "core/CoreFileSystem.h"
#include "core/PlayerHost/CoreGlobals.h"
#include "core/Security/SecurityContext.h"
#include "core/player/PlayerSound.h"
#include "core/sndmix/testing/SoundMixTesting.h"
#include "platform/PlayerTrace.h"

namespace {

using namespace NativeCalls;

std::vector<uint8_t> EmptyMovie(uint8_t version) {
    DwzWriter movie(version, SRECT{0, 8000, 0, 6000}, 12 << 8);
    movie.ShowFrame();
    return movie.Finish(false);
}

std::string TraceTransform(const std::string& sound) {
    std::string code = Method(sound, "getTransform", {});
    for (const char* name : {"ll", "lr", "rr", "rl"})
        code += "pushDuplicate\npush \"" + std::string(name) + "\"\ngetMember\ntrace\n";
    return code + "pop\n";
}

TEST(SoundNativesTest, PanVolumeAndTransformOfATarget) {
    MoviePlay play(EmptyMovie(8));
    play.Run("", Method("_root", "createEmptyMovieClip", {"\"c\"", "1"}) + "pop\n" + Set("s", New("Sound", {"\"c\""})) +
                     Set("t", New("Sound", {"\"c\""})));
    struct Case {
        std::string code;
        std::vector<std::string> traced;
    };
    const Case cases[] = {
        {TraceTransform("s") + Trace(Method("s", "getVolume", {})) + Trace(Method("s", "getPan", {})),
         {"100", "0", "100", "0", "100", "0"}},
        {Method("s", "setPan", {"50"}) + "pop\n" + Trace(Method("s", "getPan", {})), {"50"}},
        {Method("s", "setPan", {"-30"}) + "pop\n" + Trace(Method("s", "getPan", {})), {"-30"}},
        // No clamping: ll becomes -50, which reads back as a pan of 50.
        {Method("s", "setPan", {"150"}) + "pop\n" + Trace(Method("s", "getPan", {})) + TraceTransform("s"),
         {"50", "-50", "0", "100", "0"}},
        {Method("s", "setPan", {}) + "pop\n" + Trace(Method("s", "getPan", {})), {"0"}},
        {Method("s", "setVolume", {"250"}) + "pop\n" + Trace(Method("s", "getVolume", {})), {"250"}},
        {Method("s", "setVolume", {}) + "pop\n" + Trace(Method("s", "getVolume", {})), {"0"}},
        {Set("o", New("Object", {})) + SetMember("o", "lr", "push 40\n") +
             Method("s", "setTransform", {"@" + Get("o")}) + "pop\n" + TraceTransform("s"),
         {"100", "40", "100", "0"}},
        // Another Sound of the same clip shares its settings.
        {TraceTransform("t"), {"100", "40", "100", "0"}},
        {Method("s", "setTransform", {"7"}) + "pop\n" + TraceTransform("s"), {"100", "40", "100", "0"}},
        {Method("s", "setDuration", {"1000"}) + "pop\n" + Trace(Method("s", "getDuration", {})), {"undefined"}},
        {Trace(Get("s.checkPolicyFile")) + SetMember("s", "checkPolicyFile", "push true\n") +
             Trace(Get("s.checkPolicyFile")),
         {"false", "true"}},
        // Named for version 9 content only.
        {Trace(Method("s", "areSoundsInaccessible", {})), {"undefined"}},
        // A target that names nothing ends the call.
        {Set("n", New("Sound", {"\"nowhere\""})) + Trace(Method("n", "getVolume", {})), {"undefined"}},
        // The members need a Sound: Sound.prototype's own getVolume on a plain object does nothing.
        {Set("p", New("Object", {})) + SetMember("p", "v", Get("Sound.prototype.getVolume")) +
             Trace(Method("p", "v", {})),
         {"undefined"}},
    };
    for (const Case& c : cases) EXPECT_EQ(play.Run("", c.code), c.traced) << c.code;
}

// Version 9 movies: older ones of two domains still reach each other.
TEST(SoundNativesTest, AnotherDomainsCodeReadsButCannotChangeATargetsSound) {
    MoviePlay play(EmptyMovie(9));
    const TwoDomains domains(play.player, 9);
    ASSERT_TRUE(domains.Ok());
    SecurityContext* own = domains.own;
    // A context of the player's table is refused the owner's clip by any path before the Sound
    // sees it; one made outside the table carries no domains for that check, so the Sound's own
    // check decides.
    SecurityContext outsider;
    outsider.url = domains.guest->url;
    outsider.movieVersion = 9;
    SecurityContext* guest = &outsider;
    play.Run("", Method("_root", "createEmptyMovieClip", {"\"c\"", "1"}) + "pop\n");
    std::vector<std::string> log;
    SetPlayerTraceObserver([&log](const char* line) { log.emplace_back(line); });
    // Run as code of no timeline in the context given, with a Sound of its own on the owner's clip.
    const std::string change = Set("s", New("Sound", {"\"_level0.c\""})) + Method("s", "setVolume", {"40"}) + "pop\n" +
                               Method("s", "setPan", {"20"}) + "pop\n" + Method("s", "stop", {}) + "pop\n" +
                               Trace(Method("s", "getVolume", {})) + Trace(Method("s", "getPan", {}));
    play.in().SetSecurityContext(guest, nullptr);
    EXPECT_EQ(play.RunOutside(change), (std::vector<std::string>{"100", "0"}));
    const std::string blocked = "[security] Blocking insecure request for http://www.owner.example/root.dwz "
                                "requested by http://www.guest.example/guest.dwz\n";
    size_t refusals = 0;
    for (const std::string& line : log) refusals += line == blocked ? 1 : 0;
    EXPECT_EQ(refusals, 3u);
    // Without a target the settings are the whole player's, which the root movie's context guards.
    log.clear();
    const std::string global = Set("g", New("Sound", {})) + Method("g", "setVolume", {"40"}) + "pop\n" +
                               Method("g", "stop", {}) + "pop\n" + Trace(Method("g", "getVolume", {}));
    EXPECT_EQ(play.RunOutside(global), (std::vector<std::string>{"100"}));
    EXPECT_EQ(std::count(log.begin(), log.end(), blocked), 2);
    SetPlayerTraceObserver(nullptr);
    // The owner's own code changes them.
    play.in().SetSecurityContext(own, nullptr);
    EXPECT_EQ(play.RunOutside(change), (std::vector<std::string>{"40", "20"}));
    EXPECT_EQ(play.RunOutside(global), (std::vector<std::string>{"40"}));
}

TEST(SoundNativesTest, WithoutATargetTheGlobalTransformChanges) {
    MoviePlay play(EmptyMovie(8));
    PlayerSound* sound = play.player.GetPlayerSound();
    ASSERT_NE(sound, nullptr);
    play.Run("", Set("g", New("Sound", {})) + Method("g", "setVolume", {"30"}) + "pop\n" +
                     Method("g", "setPan", {"-20"}) + "pop\n");
    const SoundXform x = sound->GlobalSoundXform();
    EXPECT_EQ(x.volume, 30);
    EXPECT_EQ(x.ll, 100);
    EXPECT_EQ(x.rr, 80);
    EXPECT_EQ(play.Run("", Trace(Method("g", "getVolume", {}))), std::vector<std::string>{"30"});
    EXPECT_EQ(
        MoviePlay(EmptyMovie(9)).Run("", Set("g", New("Sound", {})) + Trace(Method("g", "areSoundsInaccessible", {}))),
        std::vector<std::string>{"false"});
}

TEST(SoundNativesTest, ARefusedLoadAnswersAtOnce) {
    MoviePlay play(EmptyMovie(8));
    SecurityContext context;
    context.url = "http://example.org/movie.dwz";
    play.in().SetSecurityContext(&context, &context);
    const std::string onLoad = SetMember(
        "s", "onLoad",
        "defineFunction \"\" \"ok\" olEnd\npush \"loaded \"\npush \"ok\"\ngetVariable\nadd2\ntrace\nolEnd:\n");
    EXPECT_EQ(play.Run("", Set("s", New("Sound", {})) + onLoad + Method("s", "loadSound", {"\"javascript:x()\""}) +
                               "pop\n" + Trace(Get("s.duration") + "typeOf\n")),
              (std::vector<std::string>{"loaded false", "undefined"}));
}

// An MP3 sound's data: a version 2 tag (when given), one frame, a version 1 block (when given).
std::vector<uint8_t> Mp3Data(const std::vector<uint8_t>& v2, bool v1) {
    std::vector<uint8_t> data = v2;
    std::vector<uint8_t> frame = {0xFF, 0xFB, 0x90, 0xC4};
    frame.resize(417, 0);
    data.insert(data.end(), frame.begin(), frame.end());
    if (v1) {
        std::vector<uint8_t> tag(128, 0);
        auto put = [&](size_t at, const std::string& text) { std::copy(text.begin(), text.end(), tag.begin() + at); };
        put(0, "TAG");
        put(3, "One Song  \t");
        put(33, "An Artist");
        put(63, "The Album");
        put(93, "1999");
        put(97, "a comment of 28 bytes, cut..XX");
        tag[125] = 0;
        tag[126] = 7;
        tag[127] = 12;
        data.insert(data.end(), tag.begin(), tag.end());
    }
    return data;
}

std::vector<uint8_t> SoundsMovie(uint8_t version = 8) {
    std::ifstream in(std::string(SDOACTIONS_TEST_DATA) + "/id3/v23.id3", std::ios::binary);
    const std::vector<uint8_t> v23{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_FALSE(v23.empty());
    DwzWriter movie(version, SRECT{0, 8000, 0, 6000}, 12 << 8);
    movie.DefineSound(1, 0x2E, 1152, Mp3Data({}, true));
    movie.DefineSound(2, 0x2E, 1152, Mp3Data(v23, true));
    movie.DefineSound(3, 0x3A, 22050, std::vector<uint8_t>(44100, 0));  // 22 kHz, 16-bit mono PCM
    movie.DefineSound(4, 0x2E, 1152, Mp3Data({}, false));
    movie.ExportAssets({{1, "v1"}, {2, "both"}, {3, "pcm"}, {4, "bare"}});
    movie.ShowFrame();
    return movie.Finish(false);
}

// An attached sound's duration and tags, and onID3 told once when tags were found.
TEST(SoundNativesTest, AttachedSoundsGiveTheirDurationAndTheirTags) {
    MoviePlay play(SoundsMovie());
    const std::string onId3 =
        SetMember("s", "onID3",
                  "defineFunction \"\" \"ok\" idEnd\npush \"id3 \"\npush \"ok\"\ngetVariable\nadd2\ntrace\nidEnd:\n");
    auto attach = [&](const char* name) {
        return Set("s", New("Sound", {})) + onId3 + Method("s", "attachSound", {std::string("\"") + name + "\""}) +
               "pop\n";
    };
    auto id3 = [&](const char* member) { return Trace(Get(std::string("s.id3.") + member)); };
    struct Case {
        std::string code;
        std::vector<std::string> traced;
    };
    const Case cases[] = {
        {attach("pcm") + Trace(Method("s", "getDuration", {})) + Trace(Get("s.duration")) +
             Trace(Get("s.id3") + "typeOf\n"),
         {"1000", "1000", "undefined"}},
        // The version 1 block: fields cut at their NUL and trailing blanks, a track from byte 126 and
        // a 28-byte comment when byte 125 is 0, the genre's number.
        {attach("v1") + id3("songname") + id3("artist") + id3("album") + id3("year") + id3("comment") + id3("track") +
             id3("genre"),
         {"id3 true", "One Song", "An Artist", "The Album", "1999", "a comment of 28 bytes, cut..", "7", "12"}},
        // Version 2 frames over the version 1 fields, every frame but comments under its own id too,
        // the comments in an array.
        {attach("both") + id3("songname") + id3("track") + id3("artist") + id3("TALB") + id3("TXXX") + id3("comment") +
             id3("COMM.length") + Trace(Get("s.id3.COMM") + "push 0\ngetMember\n"),
         {"id3 true", "Straße 🎵 ♪", "3/12", "Zoë Ünder", "Ålbum", "calm", "a comment", "1", "a comment"}},
        {attach("bare") + Trace(Get("s.id3") + "typeOf\n"), {"undefined"}},
    };
    for (const Case& c : cases) EXPECT_EQ(play.Run("", c.code), c.traced) << c.code;
}

// The tags of a target's sound are that movie's content: code of another domain gets none, and
// the refusal is traced; the owner's own code reads them.
TEST(SoundNativesTest, AnotherDomainsCodeReadsNoTagsOfATargetsSound) {
    MoviePlay play(SoundsMovie(9));
    const TwoDomains domains(play.player, 9);
    ASSERT_TRUE(domains.Ok());
    SecurityContext outsider;
    outsider.url = domains.guest->url;
    outsider.movieVersion = 9;
    const std::string read = Set("s", New("Sound", {"\"_level0\""})) + Method("s", "attachSound", {"\"v1\""}) +
                             "pop\n" + Trace(Get("s.id3") + "typeOf\n") + Trace(Get("s.id3.songname"));
    std::vector<std::string> log;
    SetPlayerTraceObserver([&log](const char* line) { log.emplace_back(line); });
    play.in().SetSecurityContext(&outsider, nullptr);
    EXPECT_EQ(play.RunOutside(read), (std::vector<std::string>{"undefined", "undefined"}));
    SetPlayerTraceObserver(nullptr);
    EXPECT_EQ(std::count(log.begin(), log.end(),
                         "[security] Blocking insecure request for http://www.owner.example/root.dwz "
                         "requested by http://www.guest.example/guest.dwz\n"),
              2);
    play.in().SetSecurityContext(domains.own, nullptr);
    EXPECT_EQ(play.RunOutside(read), (std::vector<std::string>{"object", "One Song"}));
}

// Process globals whose mixer is a device in memory.
class MemoryMixGlobals : public CoreGlobals {
public:
    MemoryMixGlobals() : m_maker(s_hooks.makeSoundMix) {
        s_hooks.makeSoundMix = [](PlatformCriticalSection* lock) -> CoreSoundMix* {
            return MemoryDevice::Create(lock);
        };
        SetInstance(this);
    }
    ~MemoryMixGlobals() override {
        if (CoreSoundMix* mix = ExistingSoundMix()) mix->Shutdown();
        SetInstance(nullptr);
        s_hooks.makeSoundMix = m_maker;
    }
    MemoryDevice* Mix() { return static_cast<MemoryDevice*>(GetSoundMix()); }

protected:
    void StartPlatform() override {}
    void StopPlatform() override {}
    std::unique_ptr<CoreFileSystem> NewFileSystem() override { return nullptr; }

private:
    CoreSoundMix* (*m_maker)(PlatformCriticalSection*);
};

// Two exported sounds of a second of 44.1 kHz mono (samples 0x0101 and 0x0202) and a clip "c".
std::vector<uint8_t> TwoSoundsAndAClip() {
    DwzWriter sprite(8, SRECT{0, 0, 0, 0}, 12 << 8);
    sprite.ShowFrame();
    DwzWriter movie(8, SRECT{0, 8000, 0, 6000}, 12 << 8);
    movie.DefineSound(1, 0x3E, 44100, std::vector<uint8_t>(88200, 1));  // a second of 44.1 kHz mono
    movie.DefineSound(2, 0x3E, 44100, std::vector<uint8_t>(88200, 2));
    movie.ExportAssets({{1, "a"}, {2, "b"}});
    movie.DefineSprite(3, sprite);
    DwzPlacement place;
    place.depth = 1;
    place.id = 3;
    place.name = "c";
    movie.PlaceObject2(place);
    movie.ShowFrame();
    return movie.Finish(false);
}

// Which started sound each stop silences: a name on the root movie or on a target, all of a
// target's, or all of the running content's; and the start's offset, loops and position.
TEST(SoundNativesTest, StartsAndStopsReachTheMixersChannels) {
    const std::vector<uint8_t> bytes = TwoSoundsAndAClip();
    auto start = [](const char* object, const char* target, const char* name, std::initializer_list<std::string> args) {
        return Set(object, target == nullptr ? New("Sound", {}) : New("Sound", {std::string("\"") + target + "\""})) +
               Method(object, "attachSound", {std::string("\"") + name + "\""}) + "pop\n" +
               Method(object, "start", args) + "pop\n";
    };
    const std::string starts =
        start("ra", nullptr, "a", {}) + start("rb", nullptr, "b", {}) + start("ca", "c", "a", {"double:0.5", "2"});
    struct Case {
        std::string stop;
        std::vector<std::string> left;  // owner and export name of the channels still playing
    };
    const Case cases[] = {
        {"", {"root a", "root b", "c a"}},
        {Method("ra", "stop", {"\"A\""}), {"root b", "c a"}},
        {Method("ca", "stop", {"\"a\""}), {"root a", "root b"}},
        {Method("ca", "stop", {}), {"root a", "root b"}},
        {Method("ra", "stop", {}), {}},
        // The stopSounds action silences every channel of the mixer.
        {"push 0\nstopSounds\n", {}},
    };
    SecurityContext context;
    context.url = "http://example.org/movie.dwz";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stop);
        MemoryMixGlobals globals;
        MoviePlay play(bytes);
        play.in().SetSecurityContext(&context, &context);
        ScriptThread* clip = play.in().FindTarget(&play.movie(), "c");
        ASSERT_NE(clip, nullptr);
        play.Run("", starts + c.stop + (c.stop.empty() ? "" : "pop\n"));
        std::vector<std::string> left;
        MemoryDevice* mix = globals.Mix();
        {
            SoundLockHold hold(mix);
            for (CSoundChannel* ch = mix->Head(); ch != nullptr; ch = ch->next) {
                if (ch->finished) continue;
                const std::string owner = ch->startedBy == &play.movie() ? "root" : ch->startedBy == clip ? "c" : "?";
                left.push_back(owner + " " + ch->soundInfo->ExportName());
                if (ch->startedBy == clip) {
                    EXPECT_EQ(ch->inPoint, 22050);
                    EXPECT_EQ(ch->loops, 2);
                }
            }
        }
        EXPECT_EQ(left, c.left);
        if (!c.stop.empty()) continue;
        // One device buffer heard: the first sound is 1024 frames on, the offset sound 22050 + 1024.
        (void)mix->Pull();
        EXPECT_EQ(play.Run("", Trace(Method("ra", "getPosition", {})) + Trace(Method("ca", "getPosition", {}))),
                  (std::vector<std::string>{"23", "523"}));
    }
}

// What is heard of a clip's sound: the clip's volume and pan, and the player's volume over them.
TEST(SoundNativesTest, TheClipsAndThePlayersSettingsShapeWhatIsHeard) {
    struct Case {
        std::string settings;
        int16_t left, right;
    };
    const Case cases[] = {
        {"", 257, 257},
        {Method("t", "setVolume", {"50"}) + "pop\n", 128, 128},
        {Method("t", "setVolume", {"50"}) + "pop\n" + Method("t", "setPan", {"-100"}) + "pop\n", 128, 0},
        {Method("t", "setVolume", {"50"}) + "pop\n" + Method("g", "setVolume", {"50"}) + "pop\n", 64, 64},
    };
    SecurityContext context;
    context.url = "http://example.org/movie.dwz";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        MemoryMixGlobals globals;
        MoviePlay play(TwoSoundsAndAClip());
        play.in().SetSecurityContext(&context, &context);
        play.Run("", Set("t", New("Sound", {"\"c\""})) + Set("g", New("Sound", {})) + c.settings +
                         Method("t", "attachSound", {"\"a\""}) + "pop\n" + Method("t", "start", {}) + "pop\n");
        const std::vector<int16_t> heard = globals.Mix()->Pull();
        ASSERT_GT(heard.size(), 201u);
        EXPECT_EQ(heard[200], c.left);
        EXPECT_EQ(heard[201], c.right);
    }
}

}  // namespace
