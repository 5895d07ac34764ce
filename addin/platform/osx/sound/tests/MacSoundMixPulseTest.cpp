// The output device through a private PulseAudio daemon: a tone the mixer fills arrives on the
// null sink's monitor at its frequency and level; with no server the device falls back to the
// null device, or stays closed when PulseAudio was required.
#include "ToneRig.h"
#include "audiodevices/testing/PulseDaemon.h"
#include "platform/osx/sound/MacSoundMix.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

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
