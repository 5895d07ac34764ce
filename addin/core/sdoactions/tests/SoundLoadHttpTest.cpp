// Sounds that legacy script loads by URL from nginx on a free loopback port: the MP3 arrives
// through the player's loader, onLoad reports it, and what the mixer's null device heard is what
// ffmpeg decodes from the same file; missing and unreadable files answer onLoad(false).
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "MoviePlay.h"
#include "NativeCalls.h"
#include "NullDeviceSound.h"
#include "core/Security/SecurityContext.h"
#include "core/player/PlayerSound.h"
#include "testpeers/nginxfolderserver.h"
#include "testpeers/peerstatus.h"
#include "testpeers/tempdirectory.h"

namespace {

using namespace NativeCalls;
using namespace nulldevicesound;
using Lines = std::vector<std::string>;
namespace fs = std::filesystem;

std::string Quote(const std::string& text) { return "\"" + text + "\""; }
std::string Str(const std::string& text) { return "push " + Quote(text) + "\n"; }

// /slow/ sends about a quarter of a second of the long tone each second.
struct Server {
    Server()
        : www("legacy-sound-loads-www"),
          nginx("nginx-legacy-sound-loads", www.Path(), "location /slow/ { limit_rate 1k; }\n") {
        fs::copy_file(std::string(SDOACTIONS_TEST_DATA) + "/sound/tone440.mp3", www.Path() / "tone.mp3");
        fs::create_directory(www.Path() / "slow");
        fs::copy_file(std::string(SDOACTIONS_TEST_DATA) + "/sound/tone440-2s.mp3", www.Path() / "slow" / "long.mp3");
        std::ofstream(www.Path() / "page.html") << "<html>no sound here</html>";
    }
    quenth::testpeers::TempDirectory www;
    quenth::testpeers::NginxFolderServer nginx;
};

// A Sound "s" whose onLoad traces its answer, byte counts and duration (and, with start, starts
// the sound), and whose onSoundComplete traces the position at the end.
std::string TracingSound(bool startOnLoad) {
    const std::string counts = Str(" ") + "add2\n" + Method("this", "getBytesLoaded", {}) + "add2\n" + Str("/") +
                               "add2\n" + Method("this", "getBytesTotal", {}) + "add2\n" + Str(" ") + "add2\n" +
                               Method("this", "getDuration", {}) + "add2\n";
    std::string onLoad = "push \"onLoad \"\npush \"ok\"\ngetVariable\nadd2\n" + counts + "trace\n";
    if (startOnLoad) onLoad += Method("this", "start", {}) + "pop\n";
    return Set("s", New("Sound", {})) +
           SetMember("s", "onLoad", "defineFunction \"\" \"ok\" olEnd\n" + onLoad + "olEnd:\n") +
           SetMember("s", "onSoundComplete",
                     "defineFunction \"\" ocEnd\npush \"complete \"\n" + Method("this", "getPosition", {}) +
                         "add2\ntrace\nocEnd:\n");
}

// A movie with no content of its own, in a player whose movie came from the origin.
struct Stage {
    explicit Stage(const std::string& origin) {
        DwzWriter movie(8, SRECT{0, 8000, 0, 6000}, 12 << 8);
        movie.ShowFrame();
        play = std::make_unique<MoviePlay>(movie.Finish(false));
        context.url = origin + "/movie.dwz";
        play->in().SetSecurityContext(&context, &context);
    }
    // The script, then its loads to their end; what was traced.
    Lines RunAndLoad(const std::string& script) {
        Lines traced = play->Run("", script);
        play->trace.lines.clear();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while ((play->player.PolicyFileLoadsPending() || play->player.MovieLoadsPending()) &&
               std::chrono::steady_clock::now() < until) {
            play->player.StepPolicyFiles(1000);
            play->player.StepMovieLoads(1000);
        }
        EXPECT_FALSE(play->player.MovieLoadsPending());
        traced.insert(traced.end(), play->trace.lines.begin(), play->trace.lines.end());
        play->trace.lines.clear();
        return traced;
    }
    SecurityContext context;
    std::unique_ptr<MoviePlay> play;
};

std::string WavPath(const std::string& name) {
    return (fs::temp_directory_path() / ("sdoactions_soundload_" + std::to_string(::getpid()) + "_" + name + ".wav"))
        .string();
}

// The process's mixer as the null device, open and pulling.
std::unique_ptr<NullDeviceGlobals> OpenNullDevice(const std::string& wavPath) {
    auto globals = std::make_unique<NullDeviceGlobals>(wavPath);
    globals->Device()->CoreSoundMix::OpenDevice();
    EXPECT_EQ(globals->Device()->OpenOutput(), MacSoundMix::Output::Null);
    return globals;
}

// The mixer stops and the players go; what the device heard, its file removed.
Frames HeardWhenDone(std::unique_ptr<NullDeviceGlobals>& globals, std::unique_ptr<Stage>& stage,
                     const std::string& wavPath) {
    globals->ShutDownMixer();
    stage.reset();
    globals.reset();
    int rate = 0;
    Frames wav = Decode(wavPath, &rate);
    fs::remove(wavPath);
    return wav;
}

// The two-second tone loaded whole by script and started from its onLoad.
void StartLongTone(Stage& stage, Server& server) {
    fs::copy_file(server.www.Path() / "slow" / "long.mp3", server.www.Path() / "long.mp3");
    EXPECT_EQ(
        stage
            .RunAndLoad(TracingSound(true) + Method("s", "loadSound", {Quote(server.nginx.url("/long.mp3"))}) + "pop\n")
            .size(),
        1u);
}

// Sounds play for some buffers, then end() ends them: the device heard them before and nothing
// after, but for the buffers it had already taken.
void ExpectQuietAfter(std::unique_ptr<NullDeviceGlobals>& globals, std::unique_ptr<Stage>& stage,
                      const std::string& wavPath, const std::function<void()>& end) {
    MacSoundMix* device = globals->Device();
    const uint64_t playing = device->NullBytesRendered() + 8ull * MacSoundMix::kBufferBytes;
    while (device->NullBytesRendered() < playing) device->WaitNullBytes(playing, 1000);
    end();
    const uint64_t endedAt = device->NullBytesRendered() / 4;
    const uint64_t quietFrom = endedAt + 2ull * 4 * kBufferFrames;
    const uint64_t until = device->NullBytesRendered() + 40ull * MacSoundMix::kBufferBytes;
    while (device->NullBytesRendered() < until) device->WaitNullBytes(until, 1000);
    const Frames wav = HeardWhenDone(globals, stage, wavPath);
    ASSERT_GE(Loud(wav), 0);
    ASSERT_LT(static_cast<uint64_t>(Loud(wav)), endedAt);
    ASSERT_GT(wav.size() / 2, quietFrom);
    size_t loud = 0;
    for (size_t i = 2 * quietFrom; i < wav.size(); ++i) loud += std::abs(wav[i]) > 2;
    EXPECT_EQ(loud, 0u);
}

TEST(SoundLoadHttpTest, ALoadedMp3IsHeardAsFfmpegDecodesItWhetherStartedOrStreamed) {
    Server server;
    QUENTH_START_PEER(server.nginx.Start());
    const std::string mp3Path = (server.www.Path() / "tone.mp3").string();
    int rate = 0;
    const Frames reference = Decode(mp3Path, &rate);
    ASSERT_EQ(rate, 44100);
    const int frames = static_cast<int>(reference.size() / 2);
    const std::string size = std::to_string(fs::file_size(mp3Path));
    const std::string ms = std::to_string(std::lround(frames * 1000.0 / 44100));
    struct Case {
        const char* name;
        bool streaming;
        // The movie's origin: the sound's own, or another host of the same server, from which
        // the sound waits for a policy check that is refused and loads all the same.
        bool otherHost;
        // The loaded sound's own volume: the player's global one stays as it was.
        int volume;
    };
    for (const Case& c : {Case{"started from onLoad", false, false, 70}, Case{"streaming", true, true, 100}}) {
        SCOPED_TRACE(c.name);
        const std::string wavPath = WavPath(c.streaming ? "stream" : "event");
        auto globals = OpenNullDevice(wavPath);
        MacSoundMix* device = globals->Device();
        std::string origin = server.nginx.url("");
        if (c.otherHost) origin.replace(origin.find("127.0.0.1"), 9, "localhost");
        auto stage = std::make_unique<Stage>(origin);
        std::string script = TracingSound(!c.streaming);
        if (c.otherHost) script += SetMember("s", "checkPolicyFile", "push true\n");
        const std::string url = Quote(server.nginx.url("/tone.mp3"));
        script += Trace(Method("s", "getBytesTotal", {})) +
                  (c.streaming ? Method("s", "loadSound", {url, "true"}) : Method("s", "loadSound", {url})) + "pop\n" +
                  Method("s", "setVolume", {std::to_string(c.volume)}) + "pop\n" + Trace(Method("s", "getVolume", {})) +
                  Set("g", New("Sound", {})) + Trace(Method("g", "getVolume", {}));
        Lines traced = stage->RunAndLoad(script);
        EXPECT_EQ(traced,
                  (Lines{"undefined", std::to_string(c.volume), "100", "onLoad true " + size + "/" + size + " " + ms}));

        // The device pulls until the whole sound and a few buffers more were heard and it completed.
        PlayerSound* sound = stage->play->player.GetPlayerSound();
        const uint64_t want = device->NullBytesRendered() + 4ull * frames + 4ull * 4 * kBufferFrames;
        int completions = 0;
        for (int waits = 0; waits < 600; ++waits) {
            completions += sound->DeliverSoundCompletions();
            if (device->NullBytesRendered() >= want && completions >= 1) break;
            device->WaitNullBytes(device->NullBytesRendered() + MacSoundMix::kBufferBytes, 1000);
        }
        EXPECT_EQ(completions, 1);
        EXPECT_EQ(stage->play->trace.lines, Lines{"complete " + ms});
        const Frames wav = HeardWhenDone(globals, stage, wavPath);
        Frames expected = reference;
        for (int16_t& sample : expected) sample = static_cast<int16_t>(sample * c.volume / 100);
        const long base = Loud(wav) - Loud(expected);
        ASSERT_GE(Loud(expected), 0);
        ASSERT_GE(base, 0);
        ASSERT_LE(static_cast<size_t>(base + frames) * 2, wav.size());
        EXPECT_LE(WorstDifference(wav, base, expected, 0), 2);
    }
}

// Whether the device heard the reference whole and in order, with silence wherever the sound ran
// out of data: frames within 2 of the reference's match it, a quiet frame (the silence, and a frame
// near a zero crossing of either) may be passed over on either side; every loud frame is matched.
bool HeardWithGaps(const Frames& heard, const Frames& reference, std::string* why) {
    const auto quiet = [](const Frames& f, size_t i) { return std::abs(f[2 * i]) <= 2 && std::abs(f[2 * i + 1]) <= 2; };
    const size_t heardFrames = heard.size() / 2, referenceFrames = reference.size() / 2;
    // The two start together at their first loud frames (the data lasts past the first).
    const long base = Loud(heard) - Loud(reference);
    if (Loud(reference) < 0 || base < 0) {
        *why = "nothing loud was heard";
        return false;
    }
    size_t i = static_cast<size_t>(base), j = 0;
    while (j < referenceFrames && i < heardFrames) {
        if (std::abs(heard[2 * i] - reference[2 * j]) <= 2 && std::abs(heard[2 * i + 1] - reference[2 * j + 1]) <= 2) {
            ++i, ++j;
        } else if (quiet(heard, i)) {
            ++i;
        } else if (quiet(reference, j)) {
            ++j;
        } else {
            *why = "heard frame " + std::to_string(i) + " (" + std::to_string(heard[2 * i]) +
                   ") is not reference frame " + std::to_string(j) + " (" + std::to_string(reference[2 * j]) + ")";
            return false;
        }
    }
    while (j < referenceFrames && quiet(reference, j)) ++j;
    if (j < referenceFrames) *why = "the reference's frames from " + std::to_string(j) + " on were never heard";
    return j == referenceFrames;
}

// A sound loaded to stream plays while the rest of it still arrives: its position moves and its
// duration counts what arrived before the load ends; at the end every frame was heard once, in
// order, with silence where the data ran out.
TEST(SoundLoadHttpTest, AStreamingSoundPlaysWhileTheRestStillArrives) {
    Server server;
    QUENTH_START_PEER(server.nginx.Start());
    const std::string mp3Path = (server.www.Path() / "slow" / "long.mp3").string();
    int rate = 0;
    const Frames reference = Decode(mp3Path, &rate);
    ASSERT_EQ(rate, 44100);
    const int frames = static_cast<int>(reference.size() / 2);
    const std::string ms = std::to_string(std::lround(frames * 1000.0 / 44100));
    const std::string size = std::to_string(fs::file_size(mp3Path));
    const std::string wavPath = WavPath("arriving");
    auto globals = OpenNullDevice(wavPath);
    MacSoundMix* device = globals->Device();
    auto stage = std::make_unique<Stage>(server.nginx.url(""));
    MoviePlay& play = *stage->play;
    play.Run("", TracingSound(false) + Method("s", "loadSound", {Quote(server.nginx.url("/slow/long.mp3")), "true"}) +
                     "pop\n");
    const std::string probe = Trace(Method("s", "getPosition", {})) + Trace(Method("s", "getDuration", {}));
    const auto number = [](const std::string& line) { return line == "undefined" ? -1.0 : std::stod(line); };
    // The load's steps take what arrived; between them the device plays what the sound holds.
    bool heardEarly = false;
    double earlyDuration = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (play.player.MovieLoadsPending() && std::chrono::steady_clock::now() < until) {
        play.player.StepMovieLoads(100);
        if (!play.player.MovieLoadsPending() || heardEarly) continue;
        Lines now = play.Run("", probe);
        ASSERT_EQ(now.size(), 2u);
        if (number(now[1]) <= 0) continue;
        // Its first frames are there: the device plays them before the load steps on.
        for (int waits = 0; waits < 60 && number(now[0]) <= 0; ++waits) {
            device->WaitNullBytes(device->NullBytesRendered() + MacSoundMix::kBufferBytes, 1000);
            now = play.Run("", probe);
        }
        heardEarly = number(now[0]) > 0;
        earlyDuration = number(now[1]);
        play.trace.lines.clear();
    }
    EXPECT_FALSE(play.player.MovieLoadsPending());
    EXPECT_TRUE(heardEarly);
    EXPECT_GT(earlyDuration, 0);
    EXPECT_LT(earlyDuration, std::stod(ms));
    EXPECT_EQ(play.trace.lines, (Lines{"onLoad true " + size + "/" + size + " " + ms}));
    play.trace.lines.clear();

    PlayerSound* sound = play.player.GetPlayerSound();
    int completions = 0;
    for (int waits = 0; waits < 600 && completions == 0; ++waits) {
        completions += sound->DeliverSoundCompletions();
        if (completions == 0) device->WaitNullBytes(device->NullBytesRendered() + MacSoundMix::kBufferBytes, 1000);
    }
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(play.trace.lines, Lines{"complete " + ms});
    const Frames wav = HeardWhenDone(globals, stage, wavPath);
    std::string why;
    EXPECT_TRUE(HeardWithGaps(wav, reference, &why)) << why;
}

// The last frame with a loud sample, or -1.
long LastLoud(const Frames& f) {
    for (size_t i = f.size(); i-- > 0;)
        if (std::abs(f[i]) > 2000) return static_cast<long>(i / 2);
    return -1L;
}

// A streaming sound's start goes to the frame of its movie before the one its offset falls in
// (one MP3 frame of 1152 samples each): its position says so, and from there to its end it is
// heard as ffmpeg decodes the file.
TEST(SoundLoadHttpTest, AStreamingStartGoesToTheFrameItsOffsetNames) {
    Server server;
    const std::string mp3Path = (server.www.Path() / "long.mp3").string();
    fs::copy_file(server.www.Path() / "slow" / "long.mp3", mp3Path);
    QUENTH_START_PEER(server.nginx.Start());
    int rate = 0;
    const Frames reference = Decode(mp3Path, &rate);
    ASSERT_EQ(rate, 44100);
    const std::string wavPath = WavPath("seek");
    // The device pulls only once the positions are read: a pull between a start and its read
    // would move the position on by a buffer (a busy machine makes that likely).
    auto globals = std::make_unique<NullDeviceGlobals>(wavPath);
    MacSoundMix* device = globals->Device();
    auto stage = std::make_unique<Stage>(server.nginx.url(""));
    const std::string url = Quote(server.nginx.url("/long.mp3"));
    EXPECT_EQ(stage->RunAndLoad(TracingSound(false) + Method("s", "loadSound", {url, "true"}) + "pop\n"),
              Lines{"onLoad true " + std::to_string(fs::file_size(mp3Path)) + "/" +
                    std::to_string(fs::file_size(mp3Path)) + " 2038"});
    // Seconds, and the position in milliseconds of the frame's start that each goes to.
    std::string script = Method("s", "stop", {}) + "pop\n";
    for (const char* offset : {"0", "double:0.03", "double:0.06", "10", "double:0.5"})
        script += Method("s", "start", {offset}) + "pop\n" + Trace(Method("s", "getPosition", {}));
    EXPECT_EQ(stage->play->Run("", script), (Lines{"0", "0", "52", "2038", "496"}));
    const int64_t startFrame = 19 * 1152;
    device->CoreSoundMix::OpenDevice();
    EXPECT_EQ(device->OpenOutput(), MacSoundMix::Output::Null);

    PlayerSound* sound = stage->play->player.GetPlayerSound();
    int completions = 0;
    for (int waits = 0; waits < 600 && completions == 0; ++waits) {
        completions += sound->DeliverSoundCompletions();
        if (completions == 0) device->WaitNullBytes(device->NullBytesRendered() + MacSoundMix::kBufferBytes, 1000);
    }
    EXPECT_GE(completions, 1);
    const Frames wav = HeardWhenDone(globals, stage, wavPath);
    // The last start played on to the end: the two end together.
    const long base = LastLoud(wav) - LastLoud(reference);
    ASSERT_GE(LastLoud(reference), startFrame);
    ASSERT_GE(base + startFrame, 0);
    const Frames tail(reference.begin() + 2 * startFrame, reference.end());
    EXPECT_LE(WorstDifference(wav, base + startFrame, tail, 0), 2);
}

// A reset ends what the old content left playing: a sound it loaded stops with the player's
// levels, as a hidden sound level goes with them.
TEST(SoundLoadHttpTest, AResetStopsTheSoundsScriptLoaded) {
    Server server;
    QUENTH_START_PEER(server.nginx.Start());
    const std::string wavPath = WavPath("reset");
    auto globals = OpenNullDevice(wavPath);
    auto stage = std::make_unique<Stage>(server.nginx.url(""));
    StartLongTone(*stage, server);
    // The two-second tone plays for some buffers, then the player resets.
    ExpectQuietAfter(globals, stage, wavPath, [&] { stage->play->player.ResetPlayer(false); });
}

// The player goes while a loaded sound plays and a streaming one still arrives, the mixer pulling
// all along: nothing of either is heard after, and nothing freed is read (ASan in debug builds).
TEST(SoundLoadHttpTest, APlayerGoesWhileItsSoundsPlayAndArrive) {
    Server server;
    QUENTH_START_PEER(server.nginx.Start());
    const std::string wavPath = WavPath("shutdown");
    auto globals = OpenNullDevice(wavPath);
    auto stage = std::make_unique<Stage>(server.nginx.url(""));
    StartLongTone(*stage, server);
    stage->play->Run("", Set("t", New("Sound", {})) +
                             Method("t", "loadSound", {Quote(server.nginx.url("/slow/long.mp3")), "true"}) + "pop\n");
    stage->play->player.StepMovieLoads(100);
    ASSERT_TRUE(stage->play->player.MovieLoadsPending());
    ExpectQuietAfter(globals, stage, wavPath, [&] { stage.reset(); });
}

TEST(SoundLoadHttpTest, MissingAndUnreadableFilesAnswerOnLoadFalse) {
    Server server;
    QUENTH_START_PEER(server.nginx.Start());
    // What arrived of a page is counted; a missing file brings nothing.
    const struct {
        const char* path;
        const char* heard;
    } cases[] = {{"/missing.mp3", "onLoad false 0/undefined undefined"},
                 {"/page.html", "onLoad false 26/26 undefined"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        Stage stage(server.nginx.url(""));
        EXPECT_EQ(stage.RunAndLoad(TracingSound(true) + Method("s", "loadSound", {Quote(server.nginx.url(c.path))}) +
                                   "pop\n"),
                  Lines{c.heard});
    }
}

// A loaded file's version 1 block and version 2 tag reach onID3 and id3, version 2 over version 1.
TEST(SoundLoadHttpTest, ALoadedFilesTagsReachId3) {
    Server server;
    std::vector<uint8_t> file = ReadFile(std::string(SDOACTIONS_TEST_DATA) + "/id3/v23.id3");
    const std::vector<uint8_t> tone = ReadFile((server.www.Path() / "tone.mp3").string());
    file.insert(file.end(), tone.begin(), tone.begin() + 1000);
    std::vector<uint8_t> v1(128, 0);
    const std::string title = "TAGOld title";
    std::copy(title.begin(), title.end(), v1.begin());
    std::copy_n("Old album", 9, v1.begin() + 63);
    v1[126] = 9;  // track, the comment being 28 bytes
    v1[127] = 17;
    file.insert(file.end(), v1.begin(), v1.end());
    std::ofstream(server.www.Path() / "tagged.mp3", std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    QUENTH_START_PEER(server.nginx.Start());
    Stage stage(server.nginx.url(""));
    std::string tags = "push \"id3\"\n";
    for (const char* name : {"songname", "album", "track", "genre", "TPE1"})
        tags += Str(" ") + "add2\n" + Get(std::string("this.id3.") + name) + "add2\n";
    const std::string onId3 = SetMember("s", "onID3", "defineFunction \"\" idEnd\n" + tags + "trace\nidEnd:\n");
    const Lines heard = stage.RunAndLoad(TracingSound(false) + onId3 +
                                         Method("s", "loadSound", {Quote(server.nginx.url("/tagged.mp3"))}) + "pop\n");
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0], "id3 Stra\xc3\x9f"
                        "e \xf0\x9f\x8e\xb5 \xe2\x99\xaa \xc3\x85lbum 3/12 17 Zo\xc3\xab \xc3\x9cnder");
    EXPECT_EQ(heard[1].rfind("onLoad true " + std::to_string(file.size()) + "/" + std::to_string(file.size()), 0), 0u)
        << heard[1];
}

// A second loadSound frees the sound of the first while the mixer plays it: the mixer must let go of
// it first (it read the freed data before).
TEST(SoundLoadHttpTest, ASoundLoadedAgainStopsTheSoundItReplaces) {
    Server server;
    QUENTH_START_PEER(server.nginx.Start());
    const std::string wavPath = WavPath("replaced");
    auto globals = OpenNullDevice(wavPath);
    MacSoundMix* device = globals->Device();
    auto stage = std::make_unique<Stage>(server.nginx.url(""));
    {
        // Nothing is heard before the sound is replaced.
        SoundLockHold hold(device);
        EXPECT_EQ(stage->RunAndLoad(TracingSound(false) +
                                    Method("s", "loadSound", {Quote(server.nginx.url("/tone.mp3")), "true"}) + "pop\n"),
                  (Lines{"onLoad true 5329/5329 444"}));
        EXPECT_EQ(stage->RunAndLoad(Method("s", "loadSound", {Quote(server.nginx.url("/missing.mp3"))}) + "pop\n"),
                  (Lines{"onLoad false 0/undefined undefined"}));
    }
    device->WaitNullBytes(device->NullBytesRendered() + 8 * MacSoundMix::kBufferBytes, 5000);
    const Frames wav = HeardWhenDone(globals, stage, wavPath);
    EXPECT_GE(wav.size(), 2u * 4 * kBufferFrames);
    EXPECT_EQ(Loud(wav), -1);
}

// A loaded sound belongs to its hidden level: stop silences it even once the target clip the
// Sound was made for is gone.
TEST(SoundLoadHttpTest, AStopReachesALoadedSoundWhoseTargetIsGone) {
    Server server;
    QUENTH_START_PEER(server.nginx.Start());
    const std::string wavPath = WavPath("targetgone");
    auto globals = OpenNullDevice(wavPath);
    MacSoundMix* device = globals->Device();
    auto stage = std::make_unique<Stage>(server.nginx.url(""));
    {
        // Nothing is heard before the stop.
        SoundLockHold hold(device);
        stage->play->Run("", Method("_root", "createEmptyMovieClip", {"\"c\"", "1"}) + "pop\n");
        EXPECT_EQ(stage->RunAndLoad(Set("s", New("Sound", {"\"c\""})) +
                                    Method("s", "loadSound", {Quote(server.nginx.url("/tone.mp3")), "true"}) + "pop\n"),
                  Lines{});
        stage->play->Run("", Method("c", "removeMovieClip", {}) + "pop\n" + Method("s", "stop", {}) + "pop\n");
        EXPECT_EQ(stage->play->Object("c"), nullptr);
    }
    device->WaitNullBytes(device->NullBytesRendered() + 8 * MacSoundMix::kBufferBytes, 5000);
    const Frames wav = HeardWhenDone(globals, stage, wavPath);
    EXPECT_GE(wav.size(), 2u * 4 * kBufferFrames);
    EXPECT_EQ(Loud(wav), -1);
}

}  // namespace

namespace {

// A loaded sound plays from a hidden level of the player's level table, numbered by the player's
// count of sound loads: content can neither name nor unload it; the next load of the object
// replaces it, and a reset unloads it.
TEST(SoundLoadHttpTest, ALoadedSoundPlaysFromAHiddenLevelContentCannotReach) {
    Server server;
    QUENTH_START_PEER(server.nginx.Start());
    Stage stage(server.nginx.url(""));
    CorePlayer& player = stage.play->player;
    const std::string load = Method("s", "loadSound", {Quote(server.nginx.url("/tone.mp3"))}) + "pop\n";
    const Lines loaded{"onLoad true 5329/5329 444"};
    ASSERT_EQ(stage.RunAndLoad(TracingSound(false) + load), loaded);
    ScriptPlayer* first = player.FindHiddenLevel(ScriptPlayer::kSoundLevel, 1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->RootObject(), nullptr);
    EXPECT_EQ(player.FindLevel(1), nullptr);

    // _level1 and unloadMovieNum(1) are content's level 1, of which there is none.
    EXPECT_EQ(stage.play->Run("", Trace(Get("_level1") + "typeOf\n") + "push \"\" \"_level1\"\ngetURL2 0\n"),
              Lines{"undefined"});
    player.DoURLRequests(0);
    EXPECT_EQ(player.FindHiddenLevel(ScriptPlayer::kSoundLevel, 1), first);
    const std::string duration = Trace(Method("_global.kept", "getDuration", {}));
    EXPECT_EQ(stage.play->Run("", SetMember("_global", "kept", Get("s")) + duration), Lines{"444"});
    // Its settings are the level movie's.
    stage.play->Run("", Method("s", "setVolume", {"40"}) + "pop\n");
    EXPECT_EQ(first->GetSoundSettings().xform.volume, 40);

    ASSERT_EQ(stage.RunAndLoad(load), loaded);
    EXPECT_EQ(player.FindHiddenLevel(ScriptPlayer::kSoundLevel, 1), nullptr);
    ASSERT_NE(player.FindHiddenLevel(ScriptPlayer::kSoundLevel, 2), nullptr);
    player.ResetPlayer(true);
    EXPECT_EQ(player.FindHiddenLevel(ScriptPlayer::kSoundLevel, 2), nullptr);
    EXPECT_EQ(stage.play->Run("", duration), Lines{"undefined"});
}

}  // namespace

// A Sound object script let go of while its load runs hears the load's end.
TEST(SoundLoadHttpTest, ASoundScriptLetGoOfHearsItsLoad) {
    constexpr int kRounds = 2000;
    Server server;
    QUENTH_START_PEER(server.nginx.Start());
    Stage stage(server.nginx.url(""));
    ScriptHeap& heap = stage.play->in().Heap();
    heap.SetMinCollectBytes(2048);
    const size_t collectionsBefore = heap.Collections();
    const std::string churn = "push 0\nstoreRegister 1\npop\nround:\n" + New("Object", {}) +
                              "pop\npush reg:1\nincrement\nstoreRegister 1\npush " + std::to_string(kRounds) +
                              "\nless2\nif round\n";
    const Lines traced =
        stage.RunAndLoad(TracingSound(false) + Method("s", "loadSound", {Quote(server.nginx.url("/tone.mp3"))}) +
                         "pop\n" + Set("s", "push undefined\n") + churn);
    EXPECT_GE(heap.Collections(), collectionsBefore + 3);
    ASSERT_EQ(traced.size(), 1u);
    EXPECT_EQ(traced[0].rfind("onLoad true ", 0), 0u) << traced[0];
}
