// The enhanced providers and their manager over a scripted device system: the speaker's output
// channel follows its format, an empty pull gives silence, microphone names pick the engine's
// input device, a wrong capture rate is corrected at the cost of one read, and the manager's
// choices (switching, the settings monitor).
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "audiodevices/testing/ScriptedAudioDevices.h"
#include "core/capture/EnhancedAudioEngine.h"
#include "core/capture/EnhancedDeviceNames.h"
#include "core/capture/EnhancedMicrophoneManager.h"
#include "core/capture/MacAudioInput.h"
#include "core/capture/Microphone.h"
#include "core/capture/MicrophoneEnh.h"
#include "core/capture/MicrophoneManager.h"
#include "core/capture/Speaker.h"
#include "core/video/TCMessage.h"
#include "platform/PlayerTrace.h"
#include "platform/osx/sound/MacAudioDeviceManager.h"

namespace {

std::atomic<int32_t> g_changedLines{0};
std::atomic<int32_t> g_openedLines{0};

class EnhancedAudio : public ::testing::Test {
protected:
    void SetUp() override {
        devices = std::make_shared<CScriptedAudioDevices>();
        devices->addDevice(CScriptedAudioDevices::output(1, "Speakers"));
        devices->addDevice(CScriptedAudioDevices::input(2, "Headset (USB)"));
        devices->changeDefault(TAudioScope::kInput, 2);
        IAudioDeviceSystem::install(devices);
        MicrophoneManager::Install(new MacMicrophoneManager());
        EnhancedMicrophoneManager::Get().SetUseEnhanced(true);
        ASSERT_TRUE(EnhancedMicrophoneManager::Get().IsEngineRunning());
    }
    void TearDown() override {
        EnhancedMicrophoneManager::Get().SetUseEnhanced(false);
        SetPlayerTraceObserver(nullptr);
        MicrophoneManager::Install(nullptr);
        IAudioDeviceSystem::install(nullptr);
    }
    std::shared_ptr<CScriptedAudioDevices> devices;
};

}  // namespace

TEST_F(EnhancedAudio, TheSpeakersChannelFollowsItsFormatAndAnEmptyPullIsSilence) {
    EnhSpeakerProvider* provider = nullptr;
    Speaker speaker([&](Speaker* s) { return provider = new EnhSpeakerProvider(s); });
    ASSERT_NE(provider, nullptr);
    SetPlayerTraceObserver([](const char* line) {
        if (std::strstr(line, "SPIRIT output changed: 8") != nullptr) ++g_changedLines;
        if (std::strstr(line, "Opening SPIRIT output") != nullptr) ++g_openedLines;
    });
    // Mono 8 kHz speech, then stereo 16-bit 44.1 kHz PCM.
    std::vector<uint8_t> speech(65, 0);
    speech[0] = 0x52;
    speaker.PlayMessage(TCMessage::Create(TCMessage::kTypeAudio, 0, 1, speech.data(), uint32_t(speech.size())));
    ASSERT_TRUE(provider->HasChannel());
    EXPECT_EQ(provider->params(), (EngineParams{3, 2, 1}));
    EXPECT_EQ(provider->StagingFrames(), 1024);
    std::vector<uint8_t> pcm(1 + 4 * 441, 0);
    pcm[0] = 0x3F;
    speaker.PlayMessage(TCMessage::Create(TCMessage::kTypeAudio, 40, 1, pcm.data(), uint32_t(pcm.size())));
    EXPECT_EQ(provider->params(), (EngineParams{3, 8, 2}));
    // The speaker's format change stops it with a flush, which closes the channel: the new format
    // gets a channel of its own.
    EXPECT_EQ(g_changedLines, 0);
    EXPECT_EQ(g_openedLines, 2);

    speaker.Stop(true);
    provider->Open();
    std::vector<uint8_t> out(256 * 4, 0x55);
    EXPECT_EQ(provider->Pull(out.data(), 256), 256);
    EXPECT_EQ(out, std::vector<uint8_t>(256 * 4, 0));
}

TEST_F(EnhancedAudio, ThePullPlaysTheQueueInOrderPausesWithZerosAndStopHandsBuffersBack) {
    EnhSpeakerProvider* provider = nullptr;
    Speaker speaker([&](Speaker* s) { return provider = new EnhSpeakerProvider(s); });
    ASSERT_NE(provider, nullptr);
    std::vector<std::string> silenceLines;
    std::mutex linesLock;
    SetPlayerTraceObserver([&](const char* line) {
        if (std::strstr(line, "Not enough samples") == nullptr) return;
        std::lock_guard<std::mutex> hold(linesLock);
        silenceLines.emplace_back(line);
    });
    auto buffer = [&](std::vector<uint8_t> bytes) {
        auto made = std::make_unique<SpeakerBuffer>(int32_t(bytes.size()));
        made->owner = &speaker;
        made->done = false;
        made->data = bytes;
        made->bytes = int32_t(bytes.size());
        return made;
    };
    // No channel is registered, so only these pulls read the queue (mono 16-bit frames).
    auto first = buffer({1, 2, 3, 4});
    auto second = buffer({5, 6});
    provider->Queue(first.get());
    provider->Queue(second.get());
    std::vector<uint8_t> out(8, 0x55);
    EXPECT_EQ(provider->Pull(out.data(), 2), 2);
    EXPECT_EQ(out, (std::vector<uint8_t>{1, 2, 3, 4, 0x55, 0x55, 0x55, 0x55}));
    EXPECT_TRUE(first->done);
    EXPECT_FALSE(second->done);
    {
        std::lock_guard<std::mutex> hold(linesLock);
        EXPECT_TRUE(silenceLines.empty());
    }
    // The rest of the queue, then silence for what is still missing, the line giving its bytes.
    EXPECT_EQ(provider->Pull(out.data(), 4), 4);
    EXPECT_EQ(out, (std::vector<uint8_t>{5, 6, 0, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(second->done);
    {
        std::lock_guard<std::mutex> hold(linesLock);
        ASSERT_EQ(silenceLines.size(), 1u);
        EXPECT_STREQ(silenceLines[0].c_str(), "Not enough samples, adding silence bytes 6\n");
    }

    // Paused: zeros, and the queue is kept for later.
    auto third = buffer({7, 8});
    provider->Queue(third.get());
    provider->Pause();
    ASSERT_TRUE(provider->IsPaused());
    std::fill(out.begin(), out.end(), 0x55);
    EXPECT_EQ(provider->Pull(out.data(), 4), 4);
    EXPECT_EQ(out, std::vector<uint8_t>(8, 0));
    EXPECT_FALSE(third->done);
    // Stop unpauses and hands every queued buffer back without playing it.
    provider->Stop(true);
    EXPECT_FALSE(provider->IsPaused());
    EXPECT_TRUE(third->done);
    EXPECT_EQ(provider->Pull(out.data(), 1), 1);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 0);
}

TEST(EnhancedMicrophoneNames, TheEngineDeviceIsPickedByNameInThreePasses) {
    const std::vector<std::string> devices{"Built-in Input", "Headset (USB) #2", "HEADSET (usb)", "Webcam Mic"};
    struct Case {
        const char* name;
        const char* picked;
    } cases[] = {
        {"headset (USB)", "HEADSET (usb)"},   // the same name in another case first
        {"(USB) #2", "Headset (USB) #2"},     // then a name inside a longer one
        {"webcam microphone", "Webcam Mic"},  // then the shorter name's length
        {"Line In", ""},
        {"", "Built-in Input"},  // an empty name is inside the first name
    };
    for (const Case& c : cases) EXPECT_EQ(EnhMicrophoneProvider::MatchInputDevice(c.name, devices), c.picked) << c.name;
}

TEST_F(EnhancedAudio, AWrongCaptureRateCostsOneReadAndIsCorrected) {
    Microphone microphone(MicrophoneManager::Get(), 0, 50, false);
    EnhancedMicrophoneManager& manager = EnhancedMicrophoneManager::Get();
    MicrophoneProvider* provider = manager.CreateMicrophoneProvider(&microphone);
    ASSERT_TRUE(provider->IsEnhanced());
    EXPECT_EQ(manager.EnhancedMicrophone(), &microphone);
    ASSERT_TRUE(provider->OpenImpl(512));
    EXPECT_EQ(manager.engine()->GetInputDeviceName(), "Headset (USB)");

    auto* enhanced = static_cast<EnhMicrophoneProvider*>(provider);
    EXPECT_EQ(enhanced->channelParams().rateCode, 2);

    // The microphone moves from the 8 kHz speech codec to 16 kHz Speex.
    microphone.SetCodec("speex");
    microphone.SetRate(16);
    const std::vector<int16_t> silence(4096, 0);
    microphone.EncodeFrameForTesting(silence.data(), 0);
    ASSERT_EQ(microphone.GetCaptureSampleRate(), 16000);
    std::vector<uint8_t> frame(512);
    bool got = true;
    bool noVoice = true;
    EXPECT_TRUE(provider->ReadSamples(frame.data(), &got, &noVoice));
    EXPECT_FALSE(got);
    EXPECT_EQ(enhanced->channelParams().rateCode, 4);
    manager.DestroyMicrophoneProvider(&provider);
    EXPECT_EQ(provider, nullptr);
    EXPECT_EQ(manager.EnhancedMicrophone(), nullptr);
}

TEST_F(EnhancedAudio, TheManagersChoices) {
    EnhancedMicrophoneManager& manager = EnhancedMicrophoneManager::Get();
    Microphone microphone(MicrophoneManager::Get(), 0, 50, false);
    // The same value again rebuilds nothing: the engine keeps running.
    manager.SetUseEnhanced(true);
    EXPECT_TRUE(manager.IsEngineRunning());
    // While the privacy panel monitors the microphone, the platform's provider.
    manager.SetSettingsMonitor(true);
    MicrophoneProvider* provider = manager.CreateMicrophoneProvider(&microphone);
    EXPECT_FALSE(provider->IsEnhanced());
    manager.DestroyMicrophoneProvider(&provider);
    manager.SetSettingsMonitor(false);
    // Off: the engine stops and speakers get the platform's providers.
    manager.SetUseEnhanced(false);
    EXPECT_FALSE(manager.IsEngineRunning());
    provider = manager.CreateMicrophoneProvider(&microphone);
    EXPECT_FALSE(provider->IsEnhanced());
    manager.DestroyMicrophoneProvider(&provider);
    SpeakerProvider* speakerProvider = nullptr;
    {
        Speaker speaker([&](Speaker* s) { return speakerProvider = manager.CreateSpeakerProvider(s); });
        EXPECT_FALSE(speakerProvider->IsEnhanced());
    }
    manager.SetUseEnhanced(true);
    {
        Speaker speaker([&](Speaker* s) { return speakerProvider = manager.CreateSpeakerProvider(s); });
        EXPECT_TRUE(speakerProvider->IsEnhanced());
    }
}

namespace {

class SettingPlayer final : public AudioDevicePlayer {
public:
    std::string DefaultAudioSetting() override { return setting; }
    void StoreDefaultAudioSetting(const std::string& uid) override { setting = uid; }
    void DispatchAudioOutputChange(const char*) override {}
    std::string setting;
};

}  // namespace

// The engine's output names are asked of the process's manager once and kept until the user's
// choice changes them; when the manager is replaced they go with it and the next request asks
// the new one; names that go first leave their manager.
TEST(EnhancedDeviceNamesTest, NamesAreKeptUntilTheChoiceChangesOrTheManagerGoes) {
    auto devices = std::make_shared<CScriptedAudioDevices>();
    devices->addDevice(CScriptedAudioDevices::output(1, "Speakers"));
    devices->addDevice(CScriptedAudioDevices::output(4, "Headphones"));
    devices->changeDefault(TAudioScope::kOutput, 1);
    IAudioDeviceSystem::install(devices);
    auto* manager = new MacAudioDeviceManager();
    AudioDeviceManager::Install(manager);
    SettingPlayer player;
    manager->GetDeviceNames(&player);
    {
        EnhancedDeviceNames names;
        EXPECT_FALSE(names.registered());
        EXPECT_EQ(names.SelectedOutputDeviceName(), "Speakers");
        EXPECT_EQ(names.SelectedOutputDeviceUid(), manager->GetDeviceUid(0));
        EXPECT_EQ(names.SelectedOutputDeviceDataSourceName(), std::nullopt);
        EXPECT_TRUE(names.registered());
        player.setting = manager->GetDeviceUid(1).value_or("");
        manager->HandleAudioDeviceSelection(&player);
        EXPECT_EQ(names.SelectedOutputDeviceName(), "Headphones");

        AudioDeviceManager::Install(new MacAudioDeviceManager());
        EXPECT_FALSE(names.registered());
        // The new manager has no selection until a player synchronises it.
        EXPECT_EQ(names.SelectedOutputDeviceName(), std::nullopt);
        EXPECT_TRUE(names.registered());
        // Its first synchronisation takes the system default.
        AudioDeviceManager::Get()->GetDeviceNames(&player);
        names.Forget();
        EXPECT_EQ(names.SelectedOutputDeviceName(), "Speakers");
    }
    // The names went first: the manager holds nothing of them when it is told of a change.
    player.setting = AudioDeviceManager::Get()->GetDeviceUid(0).value_or("");
    AudioDeviceManager::Get()->HandleAudioDeviceSelection(&player);
    AudioDeviceManager::Install(nullptr);
    MacAudioDeviceManager::SelectOutputDevice("");
    IAudioDeviceSystem::install(nullptr);
}
