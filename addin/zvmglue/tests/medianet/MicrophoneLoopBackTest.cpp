// A script turns on its microphone's local playback on a private PulseAudio daemon: a 1 kHz tone
// played into the microphone's source comes out of the speakers, whose monitor hears it.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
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
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/medianet/ScriptConnection.h"

using namespace std::chrono_literals;

namespace {

constexpr int kFeedRate = 48000;
constexpr double kToneHz = 1000;
constexpr int kFeedSeconds = 60;
constexpr int kHeardRate = 8000;
constexpr int kRecordedSeconds = 3;
constexpr int kMeasuredSeconds = 2;
constexpr int32_t kStepMs = 10;

const char* kScript = "import zorvel.media.Microphone;\n"
                      "var m: Microphone = Microphone.getMicrophone();\n"
                      "m.codec = 'pcmu';\n"
                      "m.setSilenceLevel(0);\n"
                      "m.setLoopBack(true);\n"
                      "m.setLoopBack(true);\n"
                      "trace('on');\n";

TEST(MicrophoneLoopBack, TheMicrophonesToneComesOutOfTheSpeakers) {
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
    const auto tone = daemon.directory() / "tone.raw";
    {
        std::vector<int16_t> samples(size_t(kFeedRate) * kFeedSeconds);
        for (size_t i = 0; i < samples.size(); ++i) {
            samples[i] = int16_t(std::lround(8000 * std::sin(2 * std::numbers::pi * kToneHz * double(i) / kFeedRate)));
        }
        std::ofstream out(tone, std::ios::binary);
        out.write(reinterpret_cast<const char*>(samples.data()), std::streamsize(samples.size() * 2));
    }
    const pid_t feed = daemon.startTool(
        {"pacat", "--device=micfeed", "--format=s16le", "--rate=48000", "--channels=1", "--raw", "--latency-msec=20"},
        tone, daemon.directory() / "pacat.log");
    ASSERT_GT(feed, 0);
    const auto recorded = daemon.directory() / "speakers.raw";
    bool sounded = false;
    bool heard = false;
    ScriptRunOptions options;
    options.collectBetween = false;
    options.after = [&](PlayerZvmCore* core) {
        auto pumpUntil = [&](auto finished) { return PumpStreamsUntil(core, kStepMs, finished); };
        sounded = pumpUntil([] { return !SpeakerManager::Get().AllSilent(); });
        if (!sounded) return;
        const pid_t record = daemon.startTool(
            {"parec", "--device=speakers.monitor", "--format=s16le", "--rate=8000", "--channels=1", "--raw"},
            "/dev/null", recorded);
        ASSERT_GT(record, 0);
        heard = pumpUntil([&] {
            std::error_code ignored;
            const auto size = std::filesystem::file_size(recorded, ignored);
            return !ignored && size >= size_t(kHeardRate) * 2 * kRecordedSeconds;
        });
        daemon.endTool(record);
    };
    ScriptRun result = RunPrograms({kScript}, options);
    daemon.endTool(feed);
    ASSERT_TRUE(result.booted);
    EXPECT_EQ(result.uncaught, 0);
    EXPECT_EQ(result.lines, (std::vector<std::string>{"on"}));
    ASSERT_TRUE(sounded);
    ASSERT_TRUE(heard);

    const std::vector<int16_t> all = audiotesting::ReadS16(recorded);
    ASSERT_GE(all.size(), size_t(kHeardRate) * kMeasuredSeconds);
    const std::vector<int16_t> s(all.end() - ptrdiff_t(kHeardRate * kMeasuredSeconds), all.end());
    // The dominant frequency, and no quiet 10 ms window (no gap).
    EXPECT_NEAR(audiotesting::DominantHz(s, kHeardRate, 500, 1500), kToneHz, kToneHz * 0.01);
    EXPECT_EQ(audiotesting::QuietWindows(s, kHeardRate, 500), 0);
    // The tone went in at 8000 (an RMS near 5660); a loud copy comes out.
    EXPECT_GT(audiotesting::Rms(s), 3000.0);
}

}  // namespace
