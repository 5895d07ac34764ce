// A script plays a live stream with no buffer from nginx's RTMP module (free loopback port) while
// ffmpeg publishes a 1 kHz tone in G.711 to it: the stream's audio goes through a speaker with its
// jitter buffer onto a private PulseAudio daemon's speakers, whose monitor hears the tone.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "PumpStreams.h"
#include "ScriptRunner.h"
#include "audiodevices/PulseAudioDeviceSystem.h"
#include "audiodevices/testing/PulseDaemon.h"
#include "core/capture/SpeakerManager.h"
#include "testpeers/nginxrtmpserver.h"
#include "testpeers/peerstatus.h"
#include "testpeers/spawnprocess.h"
#include "testpeers/tempdirectory.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/medianet/ScriptConnection.h"

using namespace quenth::testpeers;
using namespace std::chrono_literals;

namespace {

constexpr const char* kFfmpeg = "/usr/bin/ffmpeg";
constexpr double kToneHz = 1000;
constexpr int kHeardRate = 8000;
// The monitor is recorded this long once the stream plays; the last seconds are measured.
constexpr int kRecordedSeconds = 4;
constexpr int kMeasuredSeconds = 2;
constexpr int32_t kStepMs = 10;

std::string PlayerScript(const std::string& url) {
    return "import zorvel.net.NetConnection;\n"
           "import zorvel.net.NetStream;\n"
           "import zorvel.events.NetStatusEvent;\n"
           "var connection: NetConnection = new NetConnection();\n"
           "var player: NetStream = null;\n"
           "function onPlayerStatus(e: NetStatusEvent): void { trace('player', e.info.code); }\n"
           "function onConnectionStatus(e: NetStatusEvent): void {\n"
           "    if (e.info.code != 'NetConnection.Connect.Success') return;\n"
           "    player = new NetStream(connection);\n"
           "    player.addEventListener(NetStatusEvent.NET_STATUS, onPlayerStatus);\n"
           "    player.bufferTime = 0;\n"
           "    player.play('tone');\n"
           "}\n"
           "connection.addEventListener(NetStatusEvent.NET_STATUS, onConnectionStatus);\n"
           "connection.connect('" +
           url + "');\n";
}

bool Has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(NetStreamSpeakerOverNginx, AZeroBufferStreamsToneIsHeardThroughASpeaker) {
    CPulseDaemon daemon({"module-null-sink sink_name=speakers"});
    std::string error;
    ASSERT_TRUE(daemon.start(&error)) << error;
    IAudioDeviceSystem::install(std::make_shared<CPulseAudioDeviceSystem>());
    struct Restore {
        ~Restore() { IAudioDeviceSystem::install(nullptr); }
    } restore;
    NginxRtmpServer server(NginxRtmpOptions{});
    QUENTH_START_PEER(server.Start());
    TempDirectory folder("stream-speaker");
    const pid_t publisher =
        SpawnProcess({kFfmpeg, "-hide_banner", "-loglevel", "error", "-re", "-f", "lavfi", "-i",
                      "sine=frequency=1000:sample_rate=8000:duration=300", "-c:a", "pcm_alaw", "-ac", "1", "-f", "flv",
                      server.Url("live", "tone")},
                     folder.Path(), "", folder.Path() / "publisher.out", folder.Path() / "publisher.err", &error);
    ASSERT_GT(publisher, 0) << error;
    const auto recorded = daemon.directory() / "speakers.raw";

    bool speakerSounded = false;
    bool heardEnough = false;
    ScriptRunOptions runOptions;
    runOptions.remote = true;
    runOptions.collectBetween = false;
    runOptions.after = [&](PlayerZvmCore* core) {
        auto pumpUntil = [&](auto finished) { return PumpStreamsUntil(core, kStepMs, finished); };
        // A speaker sounds once the publisher's audio reaches it (the mixer is no speaker).
        speakerSounded = pumpUntil([&] { return !SpeakerManager::Get().AllSilent(); });
        ASSERT_TRUE(speakerSounded) << ::testing::PrintToString(CurrentLines());
        const pid_t record = daemon.startTool(
            {"parec", "--device=speakers.monitor", "--format=s16le", "--rate=8000", "--channels=1", "--raw"},
            "/dev/null", recorded);
        ASSERT_GT(record, 0);
        heardEnough = pumpUntil([&] {
            std::error_code ignored;
            return std::filesystem::file_size(recorded, ignored) >= size_t(kHeardRate) * 2 * kRecordedSeconds &&
                   !ignored;
        });
        daemon.endTool(record);
    };
    ScriptRun result = RunPrograms({PlayerScript(server.Url("live"))}, runOptions);
    ReapProcessGroup(publisher);

    ASSERT_TRUE(result.booted);
    EXPECT_EQ(result.uncaught, 0);
    EXPECT_TRUE(Has(result.lines, "player NetStream.Play.Start")) << ::testing::PrintToString(result.lines);
    EXPECT_TRUE(speakerSounded);
    ASSERT_TRUE(heardEnough);

    std::ifstream in(recorded, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> all(bytes.size() / 2);
    std::memcpy(all.data(), bytes.data(), all.size() * 2);
    ASSERT_GE(all.size(), size_t(kHeardRate) * kMeasuredSeconds);
    const std::vector<int16_t> s(all.end() - ptrdiff_t(kHeardRate * kMeasuredSeconds), all.end());
    double first = -1;
    double last = -1;
    int crossings = 0;
    double squares = 0;
    for (size_t i = 1; i < s.size(); ++i) {
        squares += double(s[i]) * s[i];
        if (s[i - 1] < 0 && s[i] >= 0) {
            const double at = double(i - 1) + double(-s[i - 1]) / double(s[i] - s[i - 1]);
            if (first < 0)
                first = at;
            else
                ++crossings;
            last = at;
        }
    }
    ASSERT_GT(crossings, 0);
    EXPECT_NEAR(crossings * kHeardRate / (last - first), kToneHz, kToneHz * 0.01);
    // ffmpeg's sine is an eighth of full scale: 4096, an RMS near 2900.
    EXPECT_GT(std::sqrt(squares / double(s.size())), 2000.0);
}

}  // namespace
