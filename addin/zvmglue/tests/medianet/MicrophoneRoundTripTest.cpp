// A script publishes its microphone to nginx's RTMP module (free loopback port) and plays the same
// stream back through a second stream with no buffer, on a private PulseAudio daemon: a tone
// played into the microphone's source crosses the server and comes out of the speakers, whose
// monitor hears it. ffmpeg, a second viewer of the stream, decodes the same tone.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "PumpStreams.h"
#include "ScriptRunner.h"
#include "audiodevices/PulseAudioDeviceSystem.h"
#include "audiodevices/testing/PulseDaemon.h"
#include "audiodevices/testing/ToneMeasure.h"
#include "core/capture/MicrophoneManager.h"
#include "core/capture/SpeakerManager.h"
#include "testpeers/nginxrtmpserver.h"
#include "testpeers/peerstatus.h"
#include "testpeers/spawnprocess.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/medianet/ScriptConnection.h"

using namespace quenth::testpeers;

namespace {

constexpr int kFeedRate = 48000;
constexpr int kFeedSeconds = 120;
constexpr int kHeardRate = 8000;
constexpr int kRecordedSeconds = 4;
constexpr int kMeasuredSeconds = 2;
constexpr int32_t kStepMs = 10;

// Publishes the microphone as "mic" and, once the server took it, plays "mic" back on a second
// connection. `settings` are script lines run on the microphone first.
std::string RoundTripScript(const std::string& url, const std::string& codec, const std::string& settings) {
    return "import zorvel.net.NetConnection;\n"
           "import zorvel.net.NetStream;\n"
           "import zorvel.media.Microphone;\n"
           "import zorvel.events.NetStatusEvent;\n"
           "var connection: NetConnection = new NetConnection();\n"
           "var publisher: NetStream = null;\n"
           "var player: NetStream = null;\n"
           "var viewer: NetConnection = new NetConnection();\n"
           "var microphone: Microphone = Microphone.getMicrophone();\n"
           "microphone.codec = '" +
           codec +
           "';\n"
           "microphone.setSilenceLevel(0);\n" +
           settings +
           "function onPlayerStatus(e: NetStatusEvent): void { trace('player', e.info.code); }\n"
           "function onPublisherStatus(e: NetStatusEvent): void {\n"
           "    trace('publisher', e.info.code);\n"
           "    if (e.info.code != 'NetStream.Publish.Start') return;\n"
           "    viewer.addEventListener(NetStatusEvent.NET_STATUS, onViewerStatus);\n"
           "    viewer.connect('" +
           url +
           "');\n"
           "}\n"
           "function onViewerStatus(e: NetStatusEvent): void {\n"
           "    if (e.info.code != 'NetConnection.Connect.Success') return;\n"
           "    player = new NetStream(viewer);\n"
           "    player.addEventListener(NetStatusEvent.NET_STATUS, onPlayerStatus);\n"
           "    player.bufferTime = 0;\n"
           "    player.play('mic');\n"
           "}\n"
           "function onConnectionStatus(e: NetStatusEvent): void {\n"
           "    if (e.info.code != 'NetConnection.Connect.Success') return;\n"
           "    publisher = new NetStream(connection);\n"
           "    publisher.addEventListener(NetStatusEvent.NET_STATUS, onPublisherStatus);\n"
           "    publisher.attachAudio(microphone);\n"
           "    publisher.publish('mic');\n"
           "}\n"
           "connection.addEventListener(NetStatusEvent.NET_STATUS, onConnectionStatus);\n"
           "connection.connect('" +
           url + "');\n";
}

bool Has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The tone's pitch, without gaps, at a clear level.
void ExpectTone(const std::vector<int16_t>& all, double toneHz, const char* who) {
    SCOPED_TRACE(who);
    ASSERT_GE(all.size(), size_t(kHeardRate) * kMeasuredSeconds);
    const std::vector<int16_t> s(all.end() - ptrdiff_t(kHeardRate * kMeasuredSeconds), all.end());
    EXPECT_NEAR(audiotesting::DominantHz(s, kHeardRate, toneHz / 2, toneHz * 1.5), toneHz, toneHz * 0.01);
    EXPECT_EQ(audiotesting::QuietWindows(s, kHeardRate, 500), 0);
    EXPECT_GT(audiotesting::Rms(s), 1000.0);
}

struct RoundTrip {
    const char* codec;
    const char* settings;
    // ffmpeg's decoder when its default one does not fit.
    const char* decoder;
    double toneHz;
};

// The speech codec (decoded on arrival), G.711 and Speex (through the jitter buffer): the tone on
// the speakers' monitor and in ffmpeg's decoding of the published stream.
TEST(MicrophoneRoundTripOverNginx, TheMicrophonesToneComesBackThroughASecondStream) {
    // Speex's denoiser and voice activity detection, on by default, take a steady tone for noise
    // (libspeex itself gives it back some 50 dB down): both are off for it. ffmpeg's own Speex
    // decoder reads only the first frame of a packet. Speex's pitch search reaches down to periods
    // of 17 samples of its 8 kHz band: a 1 kHz tone (8 samples) at times comes out of it at 800 Hz
    // for seconds; a 400 Hz one (20 samples) keeps its pitch.
    const RoundTrip trips[] = {
        {"pcmu", "", nullptr, 1000},
        {"nellymoser", "", nullptr, 1000},
        {"speex", "microphone.noiseSuppressionLevel = 0;\nmicrophone.enableVAD = false;\n", "libspeex", 400},
        {"speex",
         "microphone.noiseSuppressionLevel = 0;\nmicrophone.enableVAD = false;\nmicrophone.framesPerPacket = 1;\n",
         "libspeex", 400},
    };
    for (const RoundTrip& trip : trips) {
        SCOPED_TRACE(std::string(trip.codec) + " " + trip.settings);
        CPulseDaemon daemon({"module-null-sink sink_name=speakers", "module-null-sink sink_name=micfeed",
                             "module-remap-source master=micfeed.monitor source_name=mic"});
        std::string error;
        ASSERT_TRUE(daemon.start(&error)) << error;
        daemon.pactl({"set-default-sink", "speakers"});
        daemon.pactl({"set-default-source", "mic"});
        IAudioDeviceSystem::install(std::make_shared<CPulseAudioDeviceSystem>());
        struct Restore {
            ~Restore() {
                MicrophoneManager::Install(nullptr);
                IAudioDeviceSystem::install(nullptr);
            }
        } restore;
        NginxRtmpServer server(NginxRtmpOptions{});
        QUENTH_START_PEER(server.Start());
        const auto tone = daemon.directory() / "tone.raw";
        {
            std::vector<int16_t> samples(size_t(kFeedRate) * kFeedSeconds);
            for (size_t i = 0; i < samples.size(); ++i) {
                samples[i] =
                    int16_t(std::lround(8000 * std::sin(2 * std::numbers::pi * trip.toneHz * double(i) / kFeedRate)));
            }
            std::ofstream out(tone, std::ios::binary);
            out.write(reinterpret_cast<const char*>(samples.data()), std::streamsize(samples.size() * 2));
        }
        // A feed with room for a loaded machine's pauses, which would cut gaps into the tone.
        const pid_t feed = daemon.startTool({"pacat", "--device=micfeed", "--format=s16le", "--rate=48000",
                                             "--channels=1", "--raw", "--latency-msec=200"},
                                            tone, daemon.directory() / "pacat.log");
        ASSERT_GT(feed, 0);
        const auto recorded = daemon.directory() / "speakers.raw";
        const auto viewed = daemon.directory() / "ffmpeg.raw";
        pid_t viewer = -1;
        bool sounded = false;
        bool heard = false;
        ScriptRunOptions options;
        options.remote = true;
        options.collectBetween = false;
        options.after = [&](PlayerZvmCore* core) {
            auto pumpUntil = [&](auto finished) { return PumpStreamsUntil(core, kStepMs, finished); };
            // Only the played-back stream has a speaker: the microphone itself does not play locally.
            sounded = pumpUntil([] { return !SpeakerManager::Get().AllSilent(); });
            if (!sounded) return;
            const pid_t record = daemon.startTool(
                {"parec", "--device=speakers.monitor", "--format=s16le", "--rate=8000", "--channels=1", "--raw"},
                "/dev/null", recorded);
            ASSERT_GT(record, 0);
            std::vector<std::string> command{"/usr/bin/ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin"};
            if (trip.decoder != nullptr) command.insert(command.end(), {"-c:a", trip.decoder});
            command.insert(command.end(), {"-i", server.Url("live", "mic"), "-t", std::to_string(kRecordedSeconds),
                                           "-f", "s16le", "-ac", "1", "-ar", std::to_string(kHeardRate), "-"});
            std::string error;
            viewer = SpawnProcess(command, daemon.directory(), {}, viewed, daemon.directory() / "ffmpeg.err", &error);
            ASSERT_GT(viewer, 0) << error;
            heard = pumpUntil([&] {
                std::error_code ignored;
                const auto size = std::filesystem::file_size(recorded, ignored);
                return !ignored && size >= size_t(kHeardRate) * 2 * kRecordedSeconds && HasExited(viewer);
            });
            daemon.endTool(record);
        };
        ScriptRun result = RunPrograms({RoundTripScript(server.Url("live"), trip.codec, trip.settings)}, options);
        daemon.endTool(feed);
        const int viewerStatus = viewer > 0 ? ReapProcessGroup(viewer) : -1;
        ASSERT_TRUE(result.booted);
        EXPECT_EQ(result.uncaught, 0);
        EXPECT_TRUE(Has(result.lines, "publisher NetStream.Publish.Start")) << ::testing::PrintToString(result.lines);
        EXPECT_TRUE(Has(result.lines, "player NetStream.Play.Start")) << ::testing::PrintToString(result.lines);
        ASSERT_TRUE(sounded) << ::testing::PrintToString(result.lines);
        ASSERT_TRUE(heard);
        ExpectTone(audiotesting::ReadS16(recorded), trip.toneHz, "speakers");
        EXPECT_TRUE(WIFEXITED(viewerStatus) && WEXITSTATUS(viewerStatus) == 0) << viewerStatus;
        ExpectTone(audiotesting::ReadS16(viewed), trip.toneHz, "ffmpeg");
    }
}

}  // namespace
