// A clip given the microphone with attachAudio plays the microphone's sound through the
// microphone's loop-back speaker, on a private PulseAudio daemon: a 1 kHz tone fed into the
// microphone's source comes out of the speakers at the clip's volume, and stops once the clip lets
// the microphone go or goes itself; a second clip plays it beside the first.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "LegacyCode.h"
#include "MoviePlay.h"
#include "audiodevices/PulseAudioDeviceSystem.h"
#include "audiodevices/testing/PulseDaemon.h"
#include "audiodevices/testing/ToneMeasure.h"
#include "core/capture/MicrophoneManager.h"
#include "core/capture/SpeakerManager.h"

using namespace legacycode;
using namespace std::chrono_literals;

namespace {

constexpr int kFeedRate = 48000;
constexpr double kToneHz = 1000;
constexpr int kFeedSeconds = 120;
constexpr int kHeardRate = 8000;
constexpr int kRecordedSeconds = 3;
constexpr int kMeasuredSeconds = 2;

// Steps the player until `done` holds; the bound only turns a lost sound into a failure.
template <typename Done>
bool StepUntil(MoviePlay& m, Done done) {
    return pollUntil(
        [&] {
            m.player.ServiceIdleClients();
            return done();
        },
        20s);
}

TEST(LegacyMicrophoneLoopBack, AClipPlaysTheMicrophoneAtItsVolumeUntilItLetsGoOrGoes) {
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
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = int16_t(std::lround(8000 * std::sin(2 * std::numbers::pi * kToneHz * double(i) / kFeedRate)));
        std::ofstream out(tone, std::ios::binary);
        out.write(reinterpret_cast<const char*>(samples.data()), std::streamsize(samples.size() * 2));
    }
    const pid_t feed = daemon.startTool(
        {"pacat", "--device=micfeed", "--format=s16le", "--rate=48000", "--channels=1", "--raw", "--latency-msec=20"},
        tone, daemon.directory() / "pacat.log");
    ASSERT_GT(feed, 0);

    // The last seconds the speakers' monitor heard: the tone at its pitch without a gap; its level.
    int recordings = 0;
    auto measure = [&](MoviePlay& m, double* level) {
        const auto recorded = daemon.directory() / ("speakers" + std::to_string(++recordings) + ".raw");
        const pid_t record = daemon.startTool(
            {"parec", "--device=speakers.monitor", "--format=s16le", "--rate=8000", "--channels=1", "--raw"},
            "/dev/null", recorded);
        ASSERT_GT(record, 0);
        const bool heard = StepUntil(m, [&] {
            std::error_code ignored;
            const auto size = std::filesystem::file_size(recorded, ignored);
            return !ignored && size >= size_t(kHeardRate) * 2 * kRecordedSeconds;
        });
        daemon.endTool(record);
        ASSERT_TRUE(heard);
        const std::vector<int16_t> all = audiotesting::ReadS16(recorded);
        ASSERT_GE(all.size(), size_t(kHeardRate) * kMeasuredSeconds);
        const std::vector<int16_t> s(all.end() - ptrdiff_t(kHeardRate * kMeasuredSeconds), all.end());
        EXPECT_NEAR(audiotesting::DominantHz(s, kHeardRate, 500, 1500), kToneHz, kToneHz * 0.01);
        EXPECT_EQ(audiotesting::QuietWindows(s, kHeardRate, 100), 0);
        *level = audiotesting::Rms(s);
    };

    DwzWriter writer(8, SRECT{0, 3200, 0, 2400}, 15 << 8);
    writer.ShowFrame();
    MoviePlay m(writer.Finish(false));
    const std::string attach = CallMethod("_root", "createEmptyMovieClip", {Str("a"), Num(1)}) + "pop\n" +
                               Var("s", New("Sound", {Get("_root.a")})) + CallMethod("s", "setVolume", {Num(40)}) +
                               "pop\n" + CallMethod("_root.a", "attachAudio", {CallMethod("Microphone", "get", {})}) +
                               "pop\n";
    m.Run("", attach);
    ASSERT_TRUE(StepUntil(m, [] { return !SpeakerManager::Get().AllSilent(); }));
    double level = 0;
    measure(m, &level);
    // The tone went in at 8000 (an RMS near 5660); the default codec's round trip gives it back
    // near 1540 at full volume (script's own microphone does the same): 40 % of that.
    EXPECT_NEAR(level, 0.4 * 1541, 0.4 * 1541 * 0.1);
    // A second clip plays the same microphone beside the first; when it goes, the first plays on
    // at its own volume.
    m.Run("", CallMethod("_root", "createEmptyMovieClip", {Str("b"), Num(2)}) + "pop\n" +
                  CallMethod("_root.b", "attachAudio", {CallMethod("Microphone", "get", {})}) + "pop\n");
    m.player.ServiceIdleClients();
    m.Run("", CallMethod("_root.b", "removeMovieClip", {}) + "pop\n");
    m.player.ServiceIdleClients();
    EXPECT_FALSE(SpeakerManager::Get().AllSilent());
    measure(m, &level);
    EXPECT_NEAR(level, 0.4 * 1541, 0.4 * 1541 * 0.1);
    // Once the clip lets go, or went, the microphone plays no more.
    m.Run("", CallMethod("_root.a", "attachAudio", {"push null\n"}) + "pop\n");
    m.player.ServiceIdleClients();
    EXPECT_TRUE(SpeakerManager::Get().AllSilent());
    m.Run("", CallMethod("_root.a", "attachAudio", {CallMethod("Microphone", "get", {})}) + "pop\n");
    ASSERT_TRUE(StepUntil(m, [] { return !SpeakerManager::Get().AllSilent(); }));
    m.Run("", CallMethod("_root.a", "removeMovieClip", {}) + "pop\n");
    m.player.ServiceIdleClients();
    EXPECT_TRUE(SpeakerManager::Get().AllSilent());
    daemon.endTool(feed);
}

}  // namespace
