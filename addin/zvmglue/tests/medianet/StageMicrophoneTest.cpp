// A script plays a 1 kHz tone through the process's mixer, whose device is a private PulseAudio
// daemon's sink, and publishes the stage's microphone to nginx's RTMP module (free loopback port):
// an outside ffmpeg viewer decodes what the stream carries and hears the tone the player played.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "PumpStreams.h"
#include "ScriptRunner.h"
#include "audiodevices/PulseAudioDeviceSystem.h"
#include "audiodevices/testing/PulseDaemon.h"
#include "audiodevices/testing/ToneMeasure.h"
#include "core/CoreFileSystem.h"
#include "core/PlayerHost/CoreGlobals.h"
#include "core/capture/MicrophoneManager.h"
#include "platform/osx/sound/MacSoundMix.h"
#include "testpeers/nginxrtmpserver.h"
#include "testpeers/peerstatus.h"
#include "testpeers/runprogram.h"
#include "zvmglue/host/PlayerZvmCore.h"

using namespace quenth::testpeers;
using namespace std::chrono_literals;

namespace {

constexpr const char* kFfmpeg = "/usr/bin/ffmpeg";
constexpr double kToneHz = 1000;
constexpr int kHeardRate = 44100;
constexpr int kHeardSeconds = 2;
constexpr int32_t kStepMs = 10;

// The process's globals with the mixer on the daemon's default sink.
class PulseMixGlobals final : public CoreGlobals {
public:
    PulseMixGlobals() : m_maker(s_hooks.makeSoundMix) {
        s_hooks.makeSoundMix = [](PlatformCriticalSection* lock) -> CoreSoundMix* {
            return MacSoundMix::Create(lock, MacSoundMix::Output::PulseAudio);
        };
        SetInstance(this);
    }
    ~PulseMixGlobals() override {
        if (CoreSoundMix* mix = ExistingSoundMix()) mix->Shutdown();
        SetInstance(nullptr);
        s_hooks.makeSoundMix = m_maker;
    }
    PulseMixGlobals(const PulseMixGlobals&) = delete;
    PulseMixGlobals& operator=(const PulseMixGlobals&) = delete;

protected:
    void StartPlatform() override {}
    void StopPlatform() override {}
    std::unique_ptr<CoreFileSystem> NewFileSystem() override { return nullptr; }

private:
    CoreSoundMix* (*m_maker)(PlatformCriticalSection*);
};

// One second of the tone (a whole number of periods) looped, and the stage published as "stage".
std::string StageScript(const std::string& url) {
    return "import zorvel.net.NetConnection;\n"
           "import zorvel.net.NetStream;\n"
           "import zorvel.media.Microphone;\n"
           "import zorvel.media.Sound;\n"
           "import zorvel.media.SoundChannel;\n"
           "import zorvel.utils.ByteArray;\n"
           "import zorvel.events.NetStatusEvent;\n"
           "var tone: ByteArray = new ByteArray();\n"
           "for (var i: int = 0; i < 44100; i++) {\n"
           "    var v: Number = 0.5 * Math.sin(2 * Math.PI * 1000 * i / 44100);\n"
           "    tone.writeFloat(v); tone.writeFloat(v);\n"
           "}\n"
           "tone.position = 0;\n"
           "var sound: Sound = new Sound();\n"
           "sound.loadPCMFromByteArray(tone, 44100, 'float', true, 44100);\n"
           "var channel: SoundChannel = sound.play(0, 1000);\n"
           "var stage: Microphone = Microphone.getMicrophone(-2);\n"
           "var again: Microphone = Microphone.getMicrophone(-2);\n"
           "trace('stage', stage.name, stage.index, stage.rate, stage.codec, again != stage, again.index);\n"
           "stage.addEventListener('activity', function(e: Object): void { trace('stage activity', e.activating); });\n"
           "again.addEventListener('activity', function(e: Object): void { trace('again activity', e.activating); });\n"
           "var connection: NetConnection = new NetConnection();\n"
           "var publisher: NetStream = null;\n"
           "function onPublisherStatus(e: NetStatusEvent): void { trace('publisher', e.info.code); }\n"
           "function onConnectionStatus(e: NetStatusEvent): void {\n"
           "    if (e.info.code != 'NetConnection.Connect.Success') return;\n"
           "    publisher = new NetStream(connection);\n"
           "    publisher.addEventListener(NetStatusEvent.NET_STATUS, onPublisherStatus);\n"
           "    publisher.attachAudio(stage);\n"
           "    publisher.publish('stage');\n"
           "}\n"
           "connection.addEventListener(NetStatusEvent.NET_STATUS, onConnectionStatus);\n"
           "connection.connect('" +
           url + "');\n";
}

bool Has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(StageMicrophoneOverNginx, AnOutsideViewerHearsTheToneThePlayerPlays) {
    CPulseDaemon daemon({"module-null-sink sink_name=speakers"});
    std::string error;
    ASSERT_TRUE(daemon.start(&error)) << error;
    daemon.pactl({"set-default-sink", "speakers"});
    IAudioDeviceSystem::install(std::make_shared<CPulseAudioDeviceSystem>());
    // Off the stack: the render thread takes the globals' sound lock while the collector scans
    // this thread's stack.
    auto globals = std::make_unique<PulseMixGlobals>();
    struct Restore {
        ~Restore() {
            MicrophoneManager::Install(nullptr);
            IAudioDeviceSystem::install(nullptr);
        }
    } restore;
    NginxRtmpServer server(NginxRtmpOptions{});
    QUENTH_START_PEER(server.Start());
    const auto heard = daemon.directory() / "heard.s16";

    bool published = false;
    ProgramResult viewer;
    ScriptRunOptions options;
    options.remote = true;
    options.collectBetween = false;
    options.after = [&](PlayerZvmCore* core) {
        published =
            PumpStreamsUntil(core, kStepMs, [] { return Has(CurrentLines(), "publisher NetStream.Publish.Start"); });
        if (!published) return;
        std::atomic<bool> done{false};
        std::thread run([&] {
            viewer = RunProgram({kFfmpeg, "-hide_banner", "-loglevel", "info", "-nostats", "-y", "-i",
                                 server.Url("live", "stage"), "-map", "0:a:0", "-t", std::to_string(kHeardSeconds),
                                 "-f", "s16le", "-ac", "1", "-ar", std::to_string(kHeardRate), heard.string()},
                                60s);
            done = true;
        });
        // The stage's messages go out from the stream's steps until the viewer heard enough.
        EXPECT_TRUE(PumpStreamsUntil(core, kStepMs, [&] { return done.load(); }));
        run.join();
        if (CoreSoundMix* mix = globals->ExistingSoundMix()) mix->StopAllSounds();
    };
    ScriptRun result = RunPrograms({StageScript(server.Url("live"))}, options);
    ASSERT_TRUE(result.booted);
    EXPECT_EQ(result.uncaught, 0);
    EXPECT_TRUE(Has(result.lines, "stage StageMicrophone -2 44 nellymoser true -2"))
        << ::testing::PrintToString(result.lines);
    ASSERT_TRUE(published) << ::testing::PrintToString(result.lines);
    // The capture woke the microphone: each stage object hears its own instance, once.
    for (const char* line : {"stage activity true", "again activity true"})
        EXPECT_EQ(std::count(result.lines.begin(), result.lines.end(), line), 1)
            << ::testing::PrintToString(result.lines);
    ASSERT_EQ(viewer.exit_code, 0) << viewer.Describe();
    EXPECT_NE(viewer.errors.find("Audio: nellymoser"), std::string::npos) << viewer.errors;
    EXPECT_NE(viewer.errors.find("44100 Hz"), std::string::npos) << viewer.errors;

    const std::vector<int16_t> samples = audiotesting::ReadS16(heard);
    ASSERT_GE(samples.size(), size_t(kHeardRate) * kHeardSeconds * 9 / 10);
    // The first half second may hold the stream's start; the rest is the tone, without gaps.
    const std::vector<int16_t> tail(samples.begin() + kHeardRate / 2, samples.end());
    EXPECT_NEAR(audiotesting::DominantHz(tail, kHeardRate, 500, 1500), kToneHz, kToneHz * 0.01);
    EXPECT_EQ(audiotesting::QuietWindows(tail, kHeardRate, 1000), 0);
    EXPECT_GT(audiotesting::Rms(tail), 4000.0);
}

}  // namespace
