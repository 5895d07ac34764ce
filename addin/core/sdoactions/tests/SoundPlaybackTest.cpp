// Movies that play sounds, heard through the process-wide mixer's null device, which writes what it
// pulled into a WAV file that libavformat reads back: an MP3 sound attached and started by a Sound
// object against ffmpeg's decoding of the same file, a timeline's PCM event sound and its PCM stream.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "MoviePlay.h"
#include "NativeCalls.h"
#include "NullDeviceSound.h"
#include "core/PlayerHost/CoreGlobals.h"
#include "core/Security/SecurityContext.h"
#include "core/mp3decoder/Mp3Decoder.h"
#include "core/player/PlayerSound.h"
#include "core/sdoactions/testing/CorePlayerHooksEnvironment.h"
#include "core/splay/DwzTags.h"
#include "platform/osx/sound/MacSoundMix.h"

namespace {

using namespace NativeCalls;
using namespace nulldevicesound;

std::vector<uint8_t> Bytes(const Frames& frames) {
    std::vector<uint8_t> out;
    for (int16_t s : frames) {
        out.push_back(static_cast<uint8_t>(s & 0xFF));
        out.push_back(static_cast<uint8_t>((s >> 8) & 0xFF));
    }
    return out;
}

// A pattern no two frames of which are alike: frame f of a sound, counted from 1.
Frames Pattern(int frames, int salt) {
    Frames out;
    for (int f = 1; f <= frames; ++f) {
        out.push_back(static_cast<int16_t>(f * 3 + salt));
        out.push_back(static_cast<int16_t>(-(f * 5 % 30000) - salt));
    }
    return out;
}

constexpr uint8_t kPcmStereo44 = 0x3F;  // little-endian PCM, 44100 Hz, 16-bit, stereo
constexpr uint8_t kMp3Stereo44 = 0x2F;

// A movie played whole into the null device's file.
struct Heard {
    std::vector<std::string> traced;
    Frames wav;
    int completions = 0;
};

class SoundPlaybackTest : public ::testing::Test {
protected:
    void SetUp() override {
        wavPath = (std::filesystem::temp_directory_path() /
                   ("sdoactions_sound_" + std::to_string(::getpid()) + "_" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".wav"))
                      .string();
        context.url = "http://example.org/movie.dwz";
    }
    void TearDown() override { std::filesystem::remove(wavPath); }

    // Loads the movie and walks `frames` frames with the device held (so that the timeline's
    // blocks are all queued before the first is heard), runs the script, then lets the device pull
    // until `wantFrames` frames past the start were heard and the completions wanted came.
    Heard Play(const std::vector<uint8_t>& movie, int frames, const std::string& script, int wantFrames,
               int wantCompletions) {
        Heard heard;
        auto globals = std::make_unique<NullDeviceGlobals>(wavPath);
        MacSoundMix* device = globals->Device();
        device->CoreSoundMix::OpenDevice();
        EXPECT_EQ(device->OpenOutput(), MacSoundMix::Output::Null);
        std::unique_ptr<MoviePlay> play;
        {
            SoundLockHold hold(device);
            play = std::make_unique<MoviePlay>(movie);
            play->in().SetSecurityContext(&context, &context);
            for (int i = 1; i < frames; ++i) play->Advance();
            if (beforeScript) beforeScript(*play);
            if (!script.empty()) heard.traced = play->Run("", script);
            if (afterScript) afterScript(*play);
            play->trace.lines.clear();
        }
        PlayerSound* sound = play->player.GetPlayerSound();
        const uint64_t want = device->NullBytesRendered() + 4ull * wantFrames + 4ull * 4 * kBufferFrames;
        // Each pull is an event to wait for; the mixer's completions reach the script between them.
        for (int waits = 0; waits < 600; ++waits) {
            heard.completions += sound->DeliverSoundCompletions();
            if (device->NullBytesRendered() >= want && heard.completions >= wantCompletions) break;
            device->WaitNullBytes(device->NullBytesRendered() + MacSoundMix::kBufferBytes, 1000);
        }
        // A few more buffers: a completion delivered twice would show now.
        device->WaitNullBytes(device->NullBytesRendered() + 4 * MacSoundMix::kBufferBytes, 2000);
        heard.completions += sound->DeliverSoundCompletions();
        if (afterSounds) afterSounds(*play);
        for (const std::string& line : play->trace.lines) heard.traced.push_back(line);
        globals->ShutDownMixer();
        play.reset();
        globals.reset();
        int rate = 0;
        heard.wav = Decode(wavPath, &rate);
        EXPECT_EQ(rate, 44100);
        return heard;
    }

    std::string wavPath;
    SecurityContext context;
    // Run beside the script, with the device held, and once the completions came.
    std::function<void(MoviePlay&)> beforeScript;
    std::function<void(MoviePlay&)> afterScript;
    std::function<void(MoviePlay&)> afterSounds;
};

// The first frame of `wav` where `expected[from ...]` is heard, 8 frames alike; -1 when never.
long Find(const Frames& wav, const Frames& expected, size_t from) {
    for (size_t at = 0; at + 16 <= wav.size(); at += 2) {
        bool alike = true;
        for (size_t k = 0; k < 16 && alike; ++k) alike = wav[at + k] == expected[2 * from + k];
        if (alike) return static_cast<long>(at / 2) - static_cast<long>(from);
    }
    return -1;
}

TEST_F(SoundPlaybackTest, AnAttachedMp3IsHeardAsFfmpegDecodesItAndCompletesOnce) {
    const std::string mp3Path = std::string(SDOACTIONS_TEST_DATA) + "/sound/tone440.mp3";
    int rate = 0;
    const Frames reference = Decode(mp3Path, &rate);
    ASSERT_EQ(rate, 44100);
    ASSERT_GT(reference.size(), 2u * 17000);
    const int frames = static_cast<int>(reference.size() / 2);

    DwzWriter movie(8, SRECT{0, 8000, 0, 6000}, 12 << 8);
    movie.DefineSound(1, kMp3Stereo44, static_cast<uint32_t>(frames), ReadFile(mp3Path));
    movie.ExportAssets({{1, "tone"}});
    movie.ShowFrame();
    const std::string onComplete = SetMember("s", "onSoundComplete",
                                             "defineFunction \"\" olEnd\npush \"complete \"\n" +
                                                 Method("s", "getPosition", {}) + "add2\ntrace\nolEnd:\n");
    const std::string script = Set("s", New("Sound", {})) + Method("s", "attachSound", {"\"tone\""}) + "pop\n" +
                               onComplete + Trace(Method("s", "getDuration", {})) + Method("s", "start", {}) + "pop\n";
    Heard heard = Play(movie.Finish(false), 1, script, frames, 1);
    // The duration, and at the end the position, of the whole sound.
    const std::string ms = std::to_string(std::lround(frames * 1000.0 / 44100));
    EXPECT_EQ(heard.traced, (std::vector<std::string>{ms, "complete " + ms}));
    EXPECT_EQ(heard.completions, 1);

    // Aligned on the first loud frame, every sample within the two decoders' 2 LSB.
    const long base = Loud(heard.wav) - Loud(reference);
    ASSERT_GE(Loud(reference), 0);
    ASSERT_GE(base, 0);
    ASSERT_LE(static_cast<size_t>(base + frames) * 2, heard.wav.size());
    for (long i = 0; i < 2 * base; ++i) ASSERT_EQ(heard.wav[i], 0) << i;
    EXPECT_LE(WorstDifference(heard.wav, base, reference, 0), 2);
    for (size_t i = 2 * (base + frames); i < heard.wav.size(); ++i) ASSERT_EQ(heard.wav[i], 0) << i;
}

TEST_F(SoundPlaybackTest, ATimelinesEventSoundAndItsStreamAreHeardInOrder) {
    struct Case {
        const char* name;
        bool stream;
    };
    for (const Case& c : {Case{"event", false}, Case{"stream", true}}) {
        SCOPED_TRACE(c.name);
        constexpr int kBlockFrames = 3675;  // 44100 / 12
        constexpr int kBlocks = 4;
        const Frames expected = Pattern(c.stream ? kBlockFrames * kBlocks : 9000, c.stream ? 11 : 7);
        const int frames = static_cast<int>(expected.size() / 2);
        DwzWriter movie(8, SRECT{0, 8000, 0, 6000}, 12 << 8);
        if (c.stream) {
            movie.SoundStreamHead2(kPcmStereo44, kBlockFrames);
            for (int b = 0; b < kBlocks; ++b) {
                const Frames block(expected.begin() + 2 * b * kBlockFrames,
                                   expected.begin() + 2 * (b + 1) * kBlockFrames);
                movie.SoundStreamBlock(Bytes(block));
                movie.ShowFrame();
            }
        } else {
            movie.DefineSound(2, kPcmStereo44, static_cast<uint32_t>(frames), Bytes(expected));
            movie.StartSound(2);
            movie.ShowFrame();
        }
        Heard heard = Play(movie.Finish(false), c.stream ? kBlocks : 1, "", frames, 0);
        // A stream fades in over its first buffer: it is found past that.
        const size_t from = c.stream ? kBufferFrames : 0;
        const long base = Find(heard.wav, expected, from);
        ASSERT_GE(base, 0);
        ASSERT_LE(static_cast<size_t>(base + frames) * 2, heard.wav.size());
        for (size_t i = 2 * from; i < expected.size(); ++i) ASSERT_EQ(heard.wav[2 * base + i], expected[i]) << i;
        if (c.stream) {
            EXPECT_EQ(heard.wav[2 * base], 0);
        } else {
            for (long i = 0; i < 2 * base; ++i) ASSERT_EQ(heard.wav[i], 0) << i;
        }
        for (size_t i = 2 * (base + frames); i < heard.wav.size(); ++i) ASSERT_EQ(heard.wav[i], 0) << i;
        EXPECT_EQ(heard.completions, 0);
    }
}

// The same MP3 as a timeline's stream, one frame of it per block: the decoder's state carries from
// block to block, so what is heard is ffmpeg's decoding of the whole file.
TEST_F(SoundPlaybackTest, AnMp3StreamIsHeardAsFfmpegDecodesIt) {
    const std::string mp3Path = std::string(SDOACTIONS_TEST_DATA) + "/sound/tone440.mp3";
    int rate = 0;
    const Frames reference = Decode(mp3Path, &rate);
    const std::vector<uint8_t> mp3 = ReadFile(mp3Path);
    constexpr uint16_t kFrameSamples = 1152;
    DwzWriter movie(8, SRECT{0, 8000, 0, 6000}, 38 << 8);
    movie.SoundStreamHead2(kMp3Stereo44, kFrameSamples);
    int blocks = 0;
    for (size_t at = 0; at + 4 <= mp3.size();) {
        int bits = 0, samples = 0, frameRate = 0, channels = 0;
        ASSERT_TRUE(ParseMP3FrameHeader(mp3.data() + at, &bits, &samples, &frameRate, &channels)) << at;
        const size_t length = std::min(mp3.size() - at, static_cast<size_t>(bits / 8));
        movie.SoundStreamBlockMp3(static_cast<uint16_t>(samples), 0,
                                  std::vector<uint8_t>(mp3.begin() + at, mp3.begin() + at + length));
        movie.ShowFrame();
        at += length;
        ++blocks;
    }
    const int frames = static_cast<int>(reference.size() / 2);
    ASSERT_EQ(blocks * kFrameSamples, frames);
    Heard heard = Play(movie.Finish(false), blocks, "", frames, 0);
    // The encoder's delay puts the first loud frame past the stream's fade-in over its first buffer.
    ASSERT_GT(Loud(reference), kBufferFrames);
    const long base = Loud(heard.wav) - Loud(reference);
    ASSERT_GE(base, 0);
    ASSERT_LE(static_cast<size_t>(base + frames) * 2, heard.wav.size());
    EXPECT_LE(WorstDifference(heard.wav, base, reference, kBufferFrames), 2);
    for (size_t i = 2 * (base + frames); i < heard.wav.size(); ++i) ASSERT_EQ(heard.wav[i], 0) << i;
}

}  // namespace

// A Sound object script let go of while two of its starts play hears the end of each and goes
// after the last, while the Sound objects script makes and drops, with what their natives copy
// and add, are collected.
TEST_F(SoundPlaybackTest, ASoundScriptLetGoOfHearsEveryStartEndWhileDroppedSoundsAreCollected) {
    constexpr int kRounds = 1500;
    constexpr int kFrames = 6000;
    constexpr int kHeld = 500;
    DwzWriter movie(8, SRECT{0, 8000, 0, 6000}, 12 << 8);
    movie.DefineSound(1, kPcmStereo44, kFrames, Bytes(Pattern(kFrames, 5)));
    movie.ExportAssets({{1, "tone"}});
    movie.ShowFrame();
    std::string script = Set("s", New("Sound", {})) + Method("s", "attachSound", {"\"tone\""}) + "pop\n";
    script += SetMember("s", "onSoundComplete", "defineFunction \"\" ocEnd\npush \"complete\"\ntrace\nocEnd:\n");
    // Only the last start's channel lets go of the object when it goes; the first still names it.
    script += Method("s", "start", {}) + "pop\n" + Method("s", "start", {}) + "pop\n";
    // What the object holds shows whether it went.
    script += SetMember("s", "held", "push 0\ninitArray\n") + "push 0\nstoreRegister 2\npop\nfill:\n" +
              Method("s.held", "push", {"@" + New("Object", {})}) +
              "pop\npush reg:2\nincrement\nstoreRegister 2\npush " + std::to_string(kHeld) + "\nless2\nif fill\n";
    script += Set("s", "push undefined\n");
    const std::string round = Set("o", New("Sound", {})) + Method("o", "attachSound", {"\"tone\""}) + "pop\n" +
                              Method("o", "setTransform", {"@push \"ll\" 50 \"rr\" 50 2\ninitObject\n"}) + "pop\n" +
                              Method("o", "getTransform", {}) + "pop\n" + Get("o.duration") + "pop\n";
    script += "push 0\nstoreRegister 1\npop\nround:\n" + round +
              "push \"g\" reg:1\nadd2\npop\npush reg:1\nincrement\nstoreRegister 1\npush " + std::to_string(kRounds) +
              "\nless2\nif round\n";
    size_t objectsBefore = 0;
    size_t collectionsBefore = 0;
    beforeScript = [&](MoviePlay& m) {
        m.in().Heap().SetMinCollectBytes(2048);
        objectsBefore = m.in().Heap().ObjectCount();
        collectionsBefore = m.in().Heap().Collections();
    };
    // A block run between frames; an end the sounds report while it runs is heard too.
    const auto runKeepingTrace = [](MoviePlay& m, const std::string& source) {
        std::vector<std::string> traced = m.trace.lines;
        const std::vector<std::string> lines = m.Run("", source);
        traced.insert(traced.end(), lines.begin(), lines.end());
        m.trace.lines = traced;
    };
    // The objects alive after the next collection, made by blocks of one garbage object each.
    const auto liveObjects = [&](MoviePlay& m) {
        const ScriptHeap& heap = m.in().Heap();
        for (const size_t collections = heap.Collections(); heap.Collections() == collections;)
            runKeepingTrace(m, New("Object", {}) + "pop\n");
        return heap.ObjectCount();
    };
    size_t playingObjects = 0;
    afterScript = [&](MoviePlay& m) {
        const ScriptHeap& heap = m.in().Heap();
        EXPECT_GE(heap.Collections(), collectionsBefore + 3);
        // Kept for good, each round would leave its Sound object and five more.
        EXPECT_LT(heap.ObjectCount() - objectsBefore, static_cast<size_t>(kRounds));
        playingObjects = liveObjects(m);
    };
    // Both ends told, the object goes with what it holds. The collection also reads the words the
    // thread's stack and registers still hold, which may name it for a while: more script runs
    // between the tries.
    afterSounds = [&](MoviePlay& m) {
        constexpr int kTries = 8;
        size_t live = liveObjects(m);
        for (int i = 1; i < kTries && live + kHeld >= playingObjects; ++i) {
            runKeepingTrace(m, "defineFunction \"g\" gEnd\npush 1\npop\ngEnd:\npush 0 \"g\"\ncallFunction\npop\n");
            live = liveObjects(m);
        }
        EXPECT_GT(playingObjects, live + kHeld);
    };
    const Heard heard = Play(movie.Finish(false), 1, script, 2 * kFrames, 2);
    EXPECT_EQ(heard.traced, (std::vector<std::string>{"complete", "complete"}));
    EXPECT_EQ(heard.completions, 2);
}
