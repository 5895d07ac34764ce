// The output device through a private PulseAudio daemon: a tone the mixer fills arrives on the
// null sink's monitor at its frequency and level; with no server the device falls back to the
// null device, or stays closed when PulseAudio was required.
#include "ToneRig.h"
#include "audiodevices/testing/PulseDaemon.h"
#include "platform/PlayerTrace.h"
#include "platform/osx/sound/MacAudioDeviceManager.h"
#include "platform/osx/sound/MacSoundMix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

namespace {
namespace fs = std::filesystem;

std::vector<int16_t> ReadSamples(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> samples(bytes.size() / 4 * 2);
    if (!samples.empty()) std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

TEST(MacSoundMixPulseTest, AToneArrivesOnTheSinkMonitorAtItsFrequencyAndLevel) {
    CPulseDaemon daemon{{"module-null-sink sink_name=speakers rate=44100 channels=2"}};
    std::string error;
    ASSERT_TRUE(daemon.start(&error)) << error;
    const fs::path recording = daemon.directory() / "speakers.raw";
    pid_t parec = daemon.startTool(
        {"parec", "--raw", "--format=s16le", "--rate=44100", "--channels=2", "-d", "speakers.monitor"}, {}, recording);
    ASSERT_GE(parec, 0);

    // The tone through a channel of the mixer and the device.
    ToneRig rig(MacSoundMix::Output::PulseAudio);
    ASSERT_TRUE(rig.Play());
    EXPECT_EQ(rig.device->OpenOutput(), MacSoundMix::Output::PulseAudio);

    // Half a second of tone after its first sample on the monitor.
    constexpr size_t kFrames = 22050;
    std::vector<int16_t> samples;
    size_t start = 0;
    bool heard = pollUntil(
        [&] {
            samples = ReadSamples(recording);
            for (start = 0; start < samples.size() / 2 && samples[2 * start] == 0; ++start) {
            }
            return samples.size() / 2 >= start + 1024 + kFrames;
        },
        std::chrono::seconds(60));
    const int fills = rig.fills.Fills();
    rig.device->ShutdownDevice();
    daemon.endTool(parec);
    ASSERT_TRUE(heard) << samples.size() / 2 << " frames recorded";
    const int16_t* tone = samples.data() + 2 * (start + 1024);
    auto m = MeasureTone(tone, kFrames);
    EXPECT_NEAR(m.hz, 1000, 10);
    EXPECT_NEAR(m.rms, 8000 / std::sqrt(2.0), 8000 / std::sqrt(2.0) * 0.05);
    for (size_t i = 0; i < kFrames; ++i) ASSERT_EQ(tone[2 * i], tone[2 * i + 1]) << i;
    EXPECT_GT(fills, 10);
}

// The first tone frames heard on `monitor` while the rig plays; empty when none arrived.
std::vector<int16_t> HearOn(CPulseDaemon& daemon, const std::string& monitor, ToneRig& rig, size_t frames) {
    const fs::path recording = daemon.directory() / (monitor + ".raw");
    fs::remove(recording);
    pid_t parec = daemon.startTool({"parec", "--raw", "--format=s16le", "--rate=44100", "--channels=2", "-d", monitor},
                                   {}, recording);
    if (parec < 0) return {};
    std::vector<int16_t> samples;
    size_t start = 0;
    const bool heard = pollUntil(
        [&] {
            samples = ReadSamples(recording);
            for (start = 0; start < samples.size() / 2 && samples[2 * start] == 0; ++start) {
            }
            return samples.size() / 2 >= start + 1024 + frames;
        },
        std::chrono::seconds(60));
    rig.device->ShutdownDevice();
    daemon.endTool(parec);
    if (!heard) return {};
    return {samples.begin() + 2 * (start + 1024), samples.begin() + 2 * (start + 1024 + frames)};
}

TEST(MacSoundMixPulseTest, TheChosenOutputDevicePlaysAndARefusedChoiceFallsBackToTheDefault) {
    CPulseDaemon daemon{{"module-null-sink sink_name=speakers rate=44100 channels=2",
                         "module-null-sink sink_name=headphones rate=44100 channels=2"}};
    std::string error;
    ASSERT_TRUE(daemon.start(&error)) << error;
    struct Case {
        const char* chosen;
        const char* playsOn;
        bool logged;
    };
    const Case cases[] = {
        {"", "speakers", false},
        {"headphones", "headphones", false},
        {"nowhere", "speakers", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen);
        std::vector<std::string> lines;
        std::mutex linesLock;
        SetPlayerTraceObserver([&](const char* line) {
            std::lock_guard<std::mutex> hold(linesLock);
            lines.emplace_back(line);
        });
        MacAudioDeviceManager::SelectOutputDevice(c.chosen);
        ToneRig rig(MacSoundMix::Output::PulseAudio);
        const bool played = rig.Play();
        MacAudioDeviceManager::SelectOutputDevice("");
        ASSERT_TRUE(played);
        EXPECT_EQ(rig.device->OpenDeviceName(), c.playsOn);
        std::vector<int16_t> tone = HearOn(daemon, std::string(c.playsOn) + ".monitor", rig, 4410);
        SetPlayerTraceObserver(nullptr);
        ASSERT_FALSE(tone.empty()) << "nothing heard on " << c.playsOn;
        EXPECT_NEAR(MeasureTone(tone.data(), 4410).hz, 1000, 10);
        std::lock_guard<std::mutex> hold(linesLock);
        const bool logged = std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
            return line.rfind("MacSoundMix: Failed to select audio output device!? error=", 0) == 0;
        });
        EXPECT_EQ(logged, c.logged);
    }
}

TEST(MacSoundMixPulseTest, WithNoServerTheDeviceFallsBackToTheNullDeviceOrStaysClosed) {
    CPulseDaemon daemon({});  // never started: its socket does not exist
    {
        // A failed open leaves the device closed and stops the sound.
        ToneRig rig(MacSoundMix::Output::PulseAudio);
        EXPECT_FALSE(rig.Play());
        EXPECT_FALSE(rig.device->IsDeviceOpen());
        EXPECT_EQ(rig.device->Head(), nullptr);
    }
    ToneRig rig(MacSoundMix::Output::Automatic);
    ASSERT_TRUE(rig.Play());
    EXPECT_EQ(rig.device->OpenOutput(), MacSoundMix::Output::Null);
    EXPECT_TRUE(rig.device->WaitNullBytes(3 * 4096, 60000));
}
}  // namespace
