// A speaker plays received G.711 speech on a private PulseAudio daemon and follows the output
// device manager: the user's choice moves its stream to the other sink, where the sink's monitor
// hears the tone; a new default sink takes it at the next heartbeat.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "audiodevices/PulseAudioDeviceSystem.h"
#include "audiodevices/testing/PulseDaemon.h"
#include "codecs/g711/G711.h"
#include "core/capture/CaptureAudioOutputs.h"
#include "core/capture/Speaker.h"
#include "core/video/TCMessage.h"
#include "platform/osx/sound/MacAudioDeviceManager.h"

namespace {

class Player final : public AudioDevicePlayer {
public:
    std::string DefaultAudioSetting() override { return setting; }
    void StoreDefaultAudioSetting(const std::string& uid) override { setting = uid; }
    void DispatchAudioOutputChange(const char* reason) override { events.push_back(reason); }
    std::string setting;
    std::vector<std::string> events;
};

// The sink the daemon plays the client's stream on: pactl's short list of sink inputs names the
// sink by index; the sink's name by pactl's short list of sinks.
std::string SinkOfOurStream(CPulseDaemon& daemon) {
    const auto inputs = daemon.pactl({"list", "short", "sink-inputs"});
    const auto sinks = daemon.pactl({"list", "short", "sinks"});
    std::istringstream in(inputs.output);
    std::string index;
    std::string sink;
    if (!(in >> index >> sink)) return "";
    std::istringstream list(sinks.output);
    std::string line;
    while (std::getline(list, line)) {
        std::istringstream fields(line);
        std::string id;
        std::string name;
        fields >> id >> name;
        if (id == sink) return name;
    }
    return "";
}

}  // namespace

TEST(SpeakerOnPulseAudio, TheSoundMovesToTheChosenAndToANewDefaultSink) {
    CPulseDaemon daemon({"module-null-sink sink_name=speakers", "module-null-sink sink_name=headset"});
    std::string error;
    ASSERT_TRUE(daemon.start(&error)) << error;
    ASSERT_EQ(daemon.pactl({"set-default-sink", "speakers"}).exit_code, 0);
    IAudioDeviceSystem::install(std::make_shared<CPulseAudioDeviceSystem>());
    // The heartbeat compares the device list once a period of the manager's clock; the test moves
    // its own clock on by a period before each heartbeat, so every heartbeat compares.
    int32_t ticks = 0;
    auto* manager = new MacAudioDeviceManager([&ticks] { return ticks; });
    AudioDeviceManager::Install(manager);
    CaptureAudioOutputs outputs;
    manager->SetOutputs(&outputs);
    Player player;
    {
        const std::vector<std::string> names = manager->GetDeviceNames(&player);
        ASSERT_EQ(names.size(), 2u);
        EXPECT_EQ(player.setting, "speakers");
        Speaker speaker;
        std::atomic<bool> playing{true};
        // 10 ms G.711 packets of a 1 kHz tone, at the pace of real time.
        std::thread feed([&] {
            uint32_t stamp = 0;
            auto next = std::chrono::steady_clock::now();
            for (int64_t n = 0; playing; n += 80) {
                std::vector<uint8_t> payload(81);
                payload[0] = 0x82;
                for (int i = 0; i < 80; ++i) {
                    payload[size_t(1 + i)] =
                        linearToUlaw(int16_t(8000 * std::sin(2 * std::numbers::pi * 1000 * double(n + i) / 8000)));
                }
                speaker.PlayMessage(TCMessage::Create(TCMessage::kTypeAudio, stamp, 1, payload.data(), 81));
                stamp += 10;
                next += std::chrono::milliseconds(10);
                std::this_thread::sleep_until(next);
            }
        });
        EXPECT_TRUE(pollUntil([&] { return SinkOfOurStream(daemon) == "speakers"; }, std::chrono::seconds(20)));

        // The user's choice: the speaker's stream moves to the headset.
        player.setting = "headset";
        manager->HandleAudioDeviceSelection(&player);
        EXPECT_EQ(player.events, std::vector<std::string>{"userSelection"});
        EXPECT_TRUE(pollUntil([&] { return SinkOfOurStream(daemon) == "headset"; }, std::chrono::seconds(20)));
        // What the headset's monitor records is the tone.
        const auto recorded = daemon.directory() / "headset.raw";
        const pid_t record = daemon.startTool(
            {"parec", "--device=headset.monitor", "--format=s16le", "--rate=8000", "--channels=1", "--raw"},
            "/dev/null", recorded);
        ASSERT_GT(record, 0);
        EXPECT_TRUE(pollUntil(
            [&] { return std::filesystem::exists(recorded) && std::filesystem::file_size(recorded) > 8000 * 2 * 2; },
            std::chrono::seconds(30)));
        daemon.endTool(record);
        std::ifstream in(recorded, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<int16_t> samples(bytes.size() / 2);
        std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
        int crossings = 0;
        double squares = 0;
        const size_t from = samples.size() / 2;
        for (size_t i = from + 1; i < samples.size(); ++i) {
            if (samples[i - 1] < 0 && samples[i] >= 0) ++crossings;
            squares += double(samples[i]) * samples[i];
        }
        const double seconds = double(samples.size() - from) / 8000;
        EXPECT_NEAR(crossings / seconds, 1000, 30);
        EXPECT_GT(std::sqrt(squares / double(samples.size() - from)), 1000);

        // A new default sink: the next heartbeat moves the sound there.
        ASSERT_EQ(daemon.pactl({"load-module", "module-null-sink", "sink_name=usb"}).exit_code, 0);
        ASSERT_EQ(daemon.pactl({"set-default-sink", "usb"}).exit_code, 0);
        EXPECT_TRUE(pollUntil(
            [&] {
                ticks += MacAudioDeviceManager::kListPollMs;
                manager->HandleAudioDeviceChange(&player);
                return SinkOfOurStream(daemon) == "usb";
            },
            std::chrono::seconds(30)));
        EXPECT_EQ(player.setting, "usb");
        playing = false;
        feed.join();
    }
    AudioDeviceManager::Install(nullptr);
    IAudioDeviceSystem::install(nullptr);
}
