// A legacy movie plays a stream with sound, served by nginx on a free loopback port, and a clip it
// is attached to with attachAudio shapes that sound by its own settings: what the mixer's null
// device heard is ffmpeg's decoding of the same file at the volume of the clip playing it (the
// player's own where none does).
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "LegacyStreamService.h"
#include "MoviePlay.h"
#include "NativeCalls.h"
#include "NullDeviceSound.h"
#include "core/Security/SecurityContext.h"
#include "testpeers/nginxfolderserver.h"
#include "testpeers/peerstatus.h"
#include "testpeers/runprogram.h"
#include "testpeers/tempdirectory.h"

namespace {

using namespace NativeCalls;
using namespace nulldevicesound;
using namespace std::chrono_literals;
using Lines = std::vector<std::string>;
namespace fs = std::filesystem;

constexpr const char* kFfmpeg = "/usr/bin/ffmpeg";
constexpr int kRate = 44100;

std::string Str(const std::string& text) { return "push \"" + text + "\"\n"; }

// `seconds` of a 440 Hz tone, 16-bit stereo PCM, in the runtime's container as `name`.zlv
// (ffmpeg's FLV with the runtime's signature); the FLV itself stays beside it for the reference.
void WriteTone(const fs::path& folder, const std::string& name, int seconds) {
    const fs::path made = folder / (name + ".flv");
    const quenth::testpeers::ProgramResult result =
        quenth::testpeers::RunProgram({kFfmpeg, "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                       "aevalsrc=0.7*sin(2*PI*440*t):s=44100:d=" + std::to_string(seconds), "-ac", "2",
                                       "-c:a", "pcm_s16le", "-f", "flv", made.string()},
                                      60s);
    ASSERT_EQ(result.exit_code, 0) << result.Describe();
    std::vector<uint8_t> bytes = ReadFile(made.string());
    ASSERT_GT(bytes.size(), 9u);
    bytes[0] = 'Z';
    std::ofstream(folder / (name + ".zlv"), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Where in `heard` the reference starts: the offset near the first loud frames at which a
// stretch from frame `from` of the reference on matches best.
long Align(const Frames& heard, const Frames& expected, long from) {
    const long heardFrames = long(heard.size() / 2), span = 500;
    const long guess = Loud(heard) - Loud(expected);
    long best = -1, bestError = -1;
    for (long base = std::max(0L, guess - 4000); base <= guess + 4000; ++base) {
        if (base + from + span > heardFrames) break;
        long error = 0;
        for (long i = 2 * from; i < 2 * (from + span) && (bestError < 0 || error < bestError); ++i)
            error += std::abs(heard[size_t(2 * base + i)] - expected[size_t(i)]);
        if (bestError < 0 || error < bestError) best = base, bestError = error;
    }
    return best;
}

TEST(LegacyStreamAudio, AClipTheStreamIsAttachedToPlaysItsSoundAtTheClipsVolume) {
    quenth::testpeers::TempDirectory www("legacy-stream-audio-www");
    WriteTone(www.Path(), "tone", 1);
    WriteTone(www.Path(), "long", 4);
    if (HasFatalFailure()) return;
    quenth::testpeers::NginxFolderServer nginx("nginx-legacy-stream-audio", www.Path());
    QUENTH_START_PEER(nginx.Start());
    int rate = 0;
    const Frames tone = Decode((www.Path() / "tone.flv").string(), &rate);
    ASSERT_EQ(rate, kRate);
    ASSERT_GE(Loud(tone), 0);
    const Frames longTone = Decode((www.Path() / "long.flv").string(), &rate);

    // Clips "a" (volume 40) and "b" (volume 25) under the root; what the script does with the
    // stream before it plays (or, for the long tone, once it plays); the volume it is heard at
    // (from then on).
    struct Case {
        const char* name;
        std::string attach;
        int volume;
        bool whilePlaying = false;
    };
    const std::string toA = Method("_root.a", "attachAudio", {"@" + Get("_root.ns")}) + "pop\n";
    const Case cases[] = {
        {"attached to a", toA, 40},
        {"moved from a to b", toA + Method("_root.b", "attachAudio", {"@" + Get("_root.ns")}) + "pop\n", 25},
        {"let go by a", toA + Method("_root.a", "attachAudio", {"null"}) + "pop\n", 100},
        {"never attached", "", 100},
        {"a plain object changes nothing", toA + Method("_root.a", "attachAudio", {"@" + New("Object", {})}) + "pop\n",
         40},
        {"attached while it plays", toA, 40, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string wavPath =
            (fs::temp_directory_path() / ("sdoactions_streamaudio_" + std::to_string(::getpid()) + ".wav")).string();
        auto globals = std::make_unique<NullDeviceGlobals>(wavPath);
        MacSoundMix* device = globals->Device();
        device->CoreSoundMix::OpenDevice();
        ASSERT_EQ(device->OpenOutput(), MacSoundMix::Output::Null);
        long attachedAt = 0;
        {
            DwzWriter writer(8, SRECT{0, 3200, 0, 2400}, 15 << 8);
            writer.ShowFrame();
            MoviePlay m(writer.Finish(false));
            m.movie().SetURL(nginx.url("/movie.dwz").c_str());
            SecurityContext context;
            context.url = nginx.url("/movie.dwz");
            m.in().SetSecurityContext(&context, &context);
            std::string script;
            for (const char* clip : {"a", "b"})
                script += Method("_root", "createEmptyMovieClip",
                                 {"\"" + std::string(clip) + "\"", clip[0] == 'a' ? "1" : "2"}) +
                          "pop\n";
            script += Set("sa", New("Sound", {"@" + Get("_root.a")})) + Method("sa", "setVolume", {"40"}) + "pop\n";
            script += Set("sb", New("Sound", {"@" + Get("_root.b")})) + Method("sb", "setVolume", {"25"}) + "pop\n";
            script += SetMember("_root", "nc", New("NetConnection", {}));
            script += Method("_root.nc", "connect", {"null"}) + "pop\n";
            script += SetMember("_root", "ns", New("NetStream", {"@" + Get("_root.nc")}));
            script += SetMember("_root.ns", "onStatus",
                                "defineFunction \"\" \"info\" stEnd\n" + Str("ns ") + Get("info.code") +
                                    "add2\ntrace\nstEnd:\n");
            if (!c.whilePlaying) script += c.attach;
            script += Method("_root.ns", "play", {c.whilePlaying ? "\"long.zlv\"" : "\"tone.zlv\""}) + "pop\n";
            m.Run("", script);
            if (c.whilePlaying) {
                const bool playing = ServiceStreamsUntil(m, [](const Lines& lines) {
                    return std::find(lines.begin(), lines.end(), "ns NetStream.Buffer.Full") != lines.end();
                });
                ASSERT_TRUE(playing);
                m.Run("", c.attach);
                // What the device queued before the attach may still be heard at the old volume.
                attachedAt = long(device->NullBytesRendered() / 4) + 4 * kBufferFrames;
            }
            // The stream's clock follows what the device heard, so the stop comes once it was all
            // played; a few buffers more are heard after it.
            const bool stopped = ServiceStreamsUntil(m, [](const Lines& lines) {
                return std::find(lines.begin(), lines.end(), "ns NetStream.Play.Stop") != lines.end();
            });
            ASSERT_TRUE(stopped) << ::testing::PrintToString(m.trace.lines);
            device->WaitNullBytes(device->NullBytesRendered() + 4ull * 4 * kBufferFrames, 10000);
            globals->ShutDownMixer();
        }
        globals.reset();
        const Frames heard = Decode(wavPath, &rate);
        fs::remove(wavPath);
        Frames expected = c.whilePlaying ? longTone : tone;
        for (int16_t& sample : expected) sample = static_cast<int16_t>(sample * c.volume / 100);
        // From a tenth of a second in (the sound fades in), or from the attach, to its end.
        const long guess = Loud(heard) - Loud(expected);
        const long from = std::max<long>(kRate / 10, attachedAt - guess);
        const long frames = long(expected.size() / 2);
        if (c.whilePlaying) ASSERT_LT(from + kRate, frames) << "the attach came too late to hear a second of it";
        const long base = Align(heard, expected, from);
        ASSERT_GE(base, 0);
        ASSERT_LE(size_t(base + frames) * 2, heard.size());
        EXPECT_LE(WorstDifference(heard, base, expected, size_t(from)), 2);
    }
}

}  // namespace
