// A compiled script sets its microphone to AAC and publishes it on nginx's RTMP module (free
// loopback port); an outside ffmpeg viewer reads the live stream as AAC and hears the device's tone
// at its pitch and level, also on a stream that started publishing the microphone later.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "PumpStreams.h"
#include "ScriptRunner.h"
#include "audiodevices/SyntheticAudioDevices.h"
#include "core/capture/Microphone.h"
#include "core/capture/MicrophoneAacEncoder.h"
#include "core/capture/MicrophoneInstance.h"
#include "core/capture/MicrophoneManager.h"
#include "core/video/TCMessage.h"
#include "platformplayer/offline/MicrophoneAacInstall.h"
#include "testpeers/nginxrtmpserver.h"
#include "testpeers/peerstatus.h"
#include "testpeers/runprogram.h"
#include "testpeers/tempdirectory.h"
#include "zsc/codegen/ScriptCompiler.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/medianet/CameraGlue.h"
#include "zvmglue/medianet/ScriptConnection.h"

using namespace quenth::testpeers;
using namespace std::chrono_literals;

namespace {

constexpr const char* kFfmpeg = "/usr/bin/ffmpeg";
constexpr int kHeardRate = 44100;
constexpr int kHeardSeconds = 2;
constexpr int32_t kStepMs = 10;

// The microphone publishes as "mic"; publishLate() has a stream of a second connection publish it
// as "late".
std::string PublisherScript(const std::string& url) {
    return "import zorvel.net.NetConnection;\n"
           "import zorvel.net.NetStream;\n"
           "import zorvel.media.Microphone;\n"
           "import zorvel.events.NetStatusEvent;\n"
           "var connection: NetConnection = new NetConnection();\n"
           "var publisher: NetStream = null;\n"
           "var late: NetStream = null;\n"
           "var microphone: Microphone = Microphone.getMicrophone();\n"
           "microphone.codec = 'AAC';\n"
           "microphone.rate = 44;\n"
           "microphone.setSilenceLevel(0);\n"
           "trace('microphone', microphone.codec, microphone.rate);\n"
           "function onPublisherStatus(e: NetStatusEvent): void { trace('publisher', e.info.code); }\n"
           "function onLateStatus(e: NetStatusEvent): void { trace('late', e.info.code); }\n"
           "function onConnectionStatus(e: NetStatusEvent): void {\n"
           "    if (e.info.code != 'NetConnection.Connect.Success') return;\n"
           "    publisher = new NetStream(connection);\n"
           "    publisher.addEventListener(NetStatusEvent.NET_STATUS, onPublisherStatus);\n"
           "    publisher.attachAudio(microphone);\n"
           "    publisher.publish('mic');\n"
           "}\n"
           "var lateConnection: NetConnection = new NetConnection();\n"
           "function onLateConnectionStatus(e: NetStatusEvent): void {\n"
           "    if (e.info.code != 'NetConnection.Connect.Success') return;\n"
           "    late = new NetStream(lateConnection);\n"
           "    late.addEventListener(NetStatusEvent.NET_STATUS, onLateStatus);\n"
           "    late.attachAudio(microphone);\n"
           "    late.publish('late');\n"
           "}\n"
           "function publishLate(): void {\n"
           "    lateConnection.addEventListener(NetStatusEvent.NET_STATUS, onLateConnectionStatus);\n"
           "    lateConnection.connect('" +
           url +
           "');\n"
           "}\n"
           "connection.addEventListener(NetStatusEvent.NET_STATUS, onConnectionStatus);\n"
           "connection.connect('" +
           url + "');\n";
}

bool Has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// What the viewer wrote: the device's tone at its pitch and level. The pitch from the rising zero
// crossings (interpolated), the level as RMS, past the decoder's first frames.
void ExpectTheTone(const std::filesystem::path& heard) {
    std::ifstream sound(heard, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(sound)), std::istreambuf_iterator<char>());
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    ASSERT_GE(samples.size(), size_t(kHeardRate) * kHeardSeconds * 9 / 10);
    const size_t start = size_t(kHeardRate) / 10;
    double first = -1;
    double last = -1;
    int crossings = 0;
    double squares = 0;
    for (size_t i = start + 1; i < samples.size(); ++i) {
        squares += double(samples[i]) * samples[i];
        if (samples[i - 1] < 0 && samples[i] >= 0) {
            const double at = double(i - 1) + double(-samples[i - 1]) / double(samples[i] - samples[i - 1]);
            if (first < 0)
                first = at;
            else
                ++crossings;
            last = at;
        }
    }
    ASSERT_GT(crossings, 0);
    EXPECT_NEAR(crossings * kHeardRate / (last - first), CSyntheticAudioDevices::kToneHz,
                CSyntheticAudioDevices::kToneHz * 0.01);
    const double rms = std::sqrt(squares / double(samples.size() - start - 1));
    const double toneRms = CSyntheticAudioDevices::kToneAmplitude * 32767 / std::sqrt(2.0);
    EXPECT_NEAR(20 * std::log10(rms / toneRms), 0, 1.0) << rms << " against " << toneRms;
}

// An outside ffmpeg viewer of the live stream: kHeardSeconds of its first audio track into `heard`.
ProgramResult View(const NginxRtmpServer& server, const std::string& stream, const std::filesystem::path& heard) {
    return RunProgram({kFfmpeg, "-hide_banner", "-loglevel", "info", "-nostats", "-y", "-i", server.Url("live", stream),
                       "-map", "0:a:0", "-t", std::to_string(kHeardSeconds), "-f", "s16le", "-ac", "1", "-ar",
                       std::to_string(kHeardRate), heard.string()},
                      60s);
}

// Whether the microphone's encoder has made its sequence header (the default device's instance).
bool HasSequenceHeader(PlayerZvmCore* core) {
    MicrophoneInstance* instance = PlayerMicrophones(core)->GetInstance(-1);
    Microphone* microphone = instance != nullptr ? instance->microphone() : nullptr;
    bool has = false;
    if (microphone != nullptr) {
        microphone->WithSequenceHeader([&](TCMessage* header) {
            has = header != nullptr;
            if (header != nullptr) header->Delete();
        });
    }
    return has;
}

void RunBlock(PlayerZvmCore* core, const std::string& source) {
    const CompileResult block = compileSources({{"block.zs", source}});
    ASSERT_FALSE(block.abc.empty()) << block.errorText();
    core->RunActionBlock(block.abc.data(), static_cast<int32_t>(block.abc.size()));
}

// The script publishes its AAC microphone; the viewer watches that stream, or ("late") a second
// stream that attached the microphone once its encoder had sent its header on the first: it hears
// the tone as AAC all the same.
void PublishAndView(bool late) {
    IAudioDeviceSystem::install(std::make_shared<CSyntheticAudioDevices>());
    InstallMicrophoneAacEncoder();
    struct Restore {
        ~Restore() {
            MicrophoneAacEncoder::InstallFactory(nullptr);
            MicrophoneManager::Install(nullptr);
            IAudioDeviceSystem::install(nullptr);
        }
    } restore;
    NginxRtmpServer server(NginxRtmpOptions{});
    QUENTH_START_PEER(server.Start());
    TempDirectory folder("aac-microphone");
    const auto heard = folder.Path() / "heard.s16";

    ProgramResult viewer;
    std::atomic<bool> done{false};
    std::thread run;
    ScriptRunOptions runOptions;
    runOptions.remote = true;
    runOptions.collectBetween = false;
    runOptions.after = [&](PlayerZvmCore* core) {
        auto pumpUntil = [&](auto finished) { return PumpStreamsUntil(core, kStepMs, finished); };
        ASSERT_TRUE(pumpUntil([&] { return Has(CurrentLines(), "publisher NetStream.Publish.Start"); }))
            << ::testing::PrintToString(CurrentLines());
        if (late) {
            ASSERT_TRUE(pumpUntil([&] { return HasSequenceHeader(core); }));
            RunBlock(core, "publishLate();\n");
            ASSERT_TRUE(pumpUntil([&] { return Has(CurrentLines(), "late NetStream.Publish.Start"); }))
                << ::testing::PrintToString(CurrentLines());
        }
        run = std::thread([&] {
            viewer = View(server, late ? "late" : "mic", heard);
            done = true;
        });
        EXPECT_TRUE(pumpUntil([&] { return done.load(); }));
        run.join();
    };
    ScriptRun result = RunPrograms({PublisherScript(server.Url("live"))}, runOptions);
    if (run.joinable()) run.join();

    ASSERT_TRUE(result.booted);
    EXPECT_EQ(result.uncaught, 0);
    EXPECT_TRUE(Has(result.lines, "microphone aac 44")) << ::testing::PrintToString(result.lines);
    ASSERT_EQ(viewer.exit_code, 0) << viewer.Describe();
    EXPECT_NE(viewer.errors.find("Audio: aac (LC)"), std::string::npos) << viewer.errors;
    EXPECT_NE(viewer.errors.find("44100 Hz, mono"), std::string::npos) << viewer.errors;

    ExpectTheTone(heard);
}

TEST(NetStreamAacMicrophoneOverNginx, AnOutsideViewerHearsTheAacMicrophonesTone) { PublishAndView(false); }

TEST(NetStreamAacMicrophoneOverNginx, AStreamThatPublishesLaterIsHeardAsAacToo) { PublishAndView(true); }

}  // namespace
