// A script stream's sound is heard: a stream on a connection to null plays a tone nginx serves on
// a free loopback port, and the mixer's null device, writing what it plays to a WAV file, hears
// the tone at the level ffmpeg wrote it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ScriptRunner.h"
#include "WavLevel.h"
#include "platform/osx/sound/testing/NullDeviceGlobals.h"
#include "testpeers/nginxfolderserver.h"
#include "testpeers/peerstatus.h"
#include "testpeers/runprogram.h"
#include "testpeers/tempdirectory.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/medianet/ScriptConnection.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* kFfmpeg = "/usr/bin/ffmpeg";
constexpr int32_t kStepMs = 10;
// The tone's amplitude as ffmpeg writes it (0.7 of full scale).
constexpr int kToneLevel = 22937;

// A second of a 440 Hz tone, 16-bit stereo PCM, in the runtime's container as tone.zlv (ffmpeg's
// FLV with the runtime's signature). Both channels are generated: ffmpeg's mono-to-stereo upmix
// would write the tone 3 dB down.
void WriteTone(const fs::path& folder) {
    const fs::path made = folder / "tone.flv";
    const quenth::testpeers::ProgramResult result =
        quenth::testpeers::RunProgram({kFfmpeg, "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                       "aevalsrc=0.7*sin(2*PI*440*t)|0.7*sin(2*PI*440*t):s=44100:d=1", "-c:a",
                                       "pcm_s16le", "-f", "flv", made.string()},
                                      60s);
    ASSERT_EQ(result.exit_code, 0) << result.Describe();
    std::ifstream in(made, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 9u);
    bytes[0] = 'Z';
    std::ofstream(folder / "tone.zlv", std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

TEST(NetStreamSound, AScriptStreamsSoundIsHeard) {
    quenth::testpeers::TempDirectory www("netstream-sound");
    WriteTone(www.Path());
    if (HasFatalFailure()) return;
    quenth::testpeers::NginxFolderServer server("nginx-netstream-sound", www.Path());
    QUENTH_START_PEER(server.Start());
    const fs::path wav = fs::temp_directory_path() / ("zvmglue_netstream_sound_" + std::to_string(::getpid()) + ".wav");
    // Off the stack: the device's thread writes the globals' sound lock while the collector scans.
    auto globals = std::make_unique<macsoundtesting::NullDeviceGlobals>(wav.string());

    const std::string script =
        "import zorvel.net.NetConnection;\n"
        "import zorvel.net.NetStream;\n"
        "import zorvel.events.NetStatusEvent;\n"
        "var connection: NetConnection = new NetConnection();\n"
        "connection.connect(null);\n"
        "var stream: NetStream = new NetStream(connection);\n"
        "stream.addEventListener(NetStatusEvent.NET_STATUS, function(e: NetStatusEvent): void {\n"
        "    trace(e.info.code);\n"
        "});\n"
        "stream.play('" +
        server.url("/") + "tone.zlv');\n";
    ScriptRunOptions options;
    options.remote = true;
    options.collectBetween = false;
    options.after = [&](PlayerZvmCore* core) {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        for (;;) {
            const std::vector<std::string> lines = CurrentLines();
            if (std::find(lines.begin(), lines.end(), "NetStream.Play.Stop") != lines.end()) break;
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << ::testing::PrintToString(lines);
                break;
            }
            const uint64_t seen = StreamActivityCount();
            DeliverStreamNotices(core);
            WaitForStreamActivityAfter(seen, kStepMs);
        }
        CloseStreamConnections(core);
        // The device's thread reads the collector's heap: it stops before the heap goes.
        globals->ShutDownMixer();
    };
    ScriptRun run = RunPrograms({script}, options);
    globals->ShutDownMixer();
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    const int loudest = LoudestSample(wav);
    fs::remove(wav);
    std::printf("the tone written at %d was heard at %d\n", kToneLevel, loudest);
    // Silence before: the stream's sound had no security context to play in, so it was dropped.
    EXPECT_GE(loudest, kToneLevel - 2) << ::testing::PrintToString(run.lines);
    EXPECT_LE(loudest, kToneLevel + 2);
}

}  // namespace
