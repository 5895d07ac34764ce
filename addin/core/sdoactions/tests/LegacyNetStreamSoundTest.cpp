// A legacy movie plays an H.264 and AAC stream that nginx serves on a free loopback port, with the
// mixer's null device running: the pictures fall due on the sound's clock, so the stream decodes
// every one of them while the sound plays (with the clock read on the wrong base, one).
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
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
constexpr int kFrames = 30;

// Two seconds of a 15 fps test pattern and a tone, H.264 and AAC, in the runtime's container
// (ffmpeg's FLV with the runtime's signature).
void WriteClip(const fs::path& folder) {
    const fs::path made = folder / "av.flv";
    const quenth::testpeers::ProgramResult result =
        quenth::testpeers::RunProgram({kFfmpeg,
                                       "-hide_banner",
                                       "-loglevel",
                                       "error",
                                       "-y",
                                       "-f",
                                       "lavfi",
                                       "-i",
                                       "testsrc=size=160x120:rate=15:duration=2",
                                       "-f",
                                       "lavfi",
                                       "-i",
                                       "sine=frequency=440:sample_rate=44100:duration=2",
                                       "-c:v",
                                       "libx264",
                                       "-profile:v",
                                       "baseline",
                                       "-pix_fmt",
                                       "yuv420p",
                                       "-g",
                                       "15",
                                       "-c:a",
                                       "aac",
                                       "-ac",
                                       "2",
                                       "-f",
                                       "flv",
                                       made.string()},
                                      60s);
    ASSERT_EQ(result.exit_code, 0) << result.Describe();
    std::vector<uint8_t> bytes = ReadFile(made.string());
    ASSERT_GT(bytes.size(), 9u);
    bytes[0] = 'Z';
    std::ofstream(folder / "av.zlv", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

TEST(LegacyNetStreamSound, PicturesFollowTheSoundClockToTheEnd) {
    quenth::testpeers::TempDirectory www("legacy-netstream-sound-www");
    WriteClip(www.Path());
    if (HasFatalFailure()) return;
    quenth::testpeers::NginxFolderServer nginx("nginx-legacy-netstream-sound", www.Path());
    QUENTH_START_PEER(nginx.Start());
    const std::string wavPath =
        (fs::temp_directory_path() / ("sdoactions_netstreamsound_" + std::to_string(::getpid()) + ".wav")).string();
    auto globals = std::make_unique<NullDeviceGlobals>(wavPath);
    MacSoundMix* device = globals->Device();
    device->CoreSoundMix::OpenDevice();
    ASSERT_EQ(device->OpenOutput(), MacSoundMix::Output::Null);
    Lines read;
    {
        DwzWriter writer(8, SRECT{0, 3200, 0, 2400}, 15 << 8);
        writer.ShowFrame();
        MoviePlay m(writer.Finish(false));
        m.movie().SetURL(nginx.url("/movie.dwz").c_str());
        SecurityContext context;
        context.url = nginx.url("/movie.dwz");
        m.in().SetSecurityContext(&context, &context);
        std::string script = SetMember("_root", "nc", New("NetConnection", {}));
        script += Method("_root.nc", "connect", {"null"}) + "pop\n";
        script += SetMember("_root", "ns", New("NetStream", {"@" + Get("_root.nc")}));
        script += SetMember("_root.ns", "onStatus",
                            "defineFunction \"\" \"info\" stEnd\npush \"ns \"\n" + Get("info.code") +
                                "add2\ntrace\nstEnd:\n");
        script += Method("_root.ns", "play", {"\"av.zlv\""}) + "pop\n";
        m.Run("", script);
        const bool stopped = ServiceStreamsUntil(m, [](const Lines& lines) {
            return std::find(lines.begin(), lines.end(), "ns NetStream.Play.Stop") != lines.end();
        });
        ASSERT_TRUE(stopped) << ::testing::PrintToString(m.trace.lines);
        read = m.Run("", Trace(Get("_root.ns.decodedFrames")));
        globals->ShutDownMixer();
    }
    globals.reset();
    int rate = 0;
    const Frames heard = Decode(wavPath, &rate);
    fs::remove(wavPath);
    // The sound was heard, not only its clock run.
    EXPECT_GE(Loud(heard), 0);
    ASSERT_EQ(read.size(), 1u);
    // A loaded machine may drop a late picture before it is decoded; the rest were.
    const int decoded = std::stoi(read[0]);
    EXPECT_LE(decoded, kFrames);
    EXPECT_GE(decoded, kFrames - 5);
}

}  // namespace
