// The output device choice on the scripted device system: the first use selects the system
// default and stores it, the user's choice moves the outputs once, a device that goes or a new
// default moves them at the next heartbeat, and the last device going closes them.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "audiodevices/testing/ScriptedAudioDevices.h"
#include "platform/PlatformClock.h"
#include "platform/PlayerTrace.h"
#include "platform/osx/sound/AudioDeviceManager.h"
#include "platform/osx/sound/MacAudioDeviceManager.h"

namespace {

std::atomic<uint64_t> g_micros{1'000'000};
uint64_t Clock() { return g_micros; }

class Player final : public AudioDevicePlayer {
public:
    std::string DefaultAudioSetting() override { return setting; }
    void StoreDefaultAudioSetting(const std::string& uid) override {
        setting = uid;
        ++stores;
    }
    void DispatchAudioOutputChange(const char* reason) override { events.push_back(reason); }
    std::string setting;
    int stores = 0;
    std::vector<std::string> events;
};

class Outputs final : public AudioOutputs {
public:
    void CloseOutputs() override { calls.push_back("close"); }
    void ReopenOutputs() override { calls.push_back("reopen"); }
    std::vector<std::string> calls;
};

class Listener final : public AudioOutputListener {
public:
    void OnAudioOutputChange(bool byDeviceChange) override { calls.push_back(byDeviceChange); }
    std::vector<bool> calls;
};

class OutputChoice : public ::testing::Test {
protected:
    OutputChoice() {
        SetMonotonicSourceForTesting(&Clock);
        devices->addDevice(CScriptedAudioDevices::output(1, "First"));
        devices->addDevice(CScriptedAudioDevices::output(2, "Second"));
        devices->addDevice(CScriptedAudioDevices::input(3, "Microphone"));
        devices->addDevice(CScriptedAudioDevices::output(4, "Third"));
        devices->changeDefault(TAudioScope::kOutput, 2);
        IAudioDeviceSystem::install(devices);
        manager = new MacAudioDeviceManager();
        AudioDeviceManager::Install(manager);
        manager->SetOutputs(&outputs);
        manager->AddListener(&listener);
    }
    ~OutputChoice() override {
        AudioDeviceManager::Install(nullptr);
        IAudioDeviceSystem::install(nullptr);
        MacAudioDeviceManager::SelectOutputDevice("");
        SetMonotonicSourceForTesting(nullptr);
    }
    // A player heartbeat, a second after the last: the device list is looked at again.
    void Heartbeat() {
        g_micros += 1'000'000;
        manager->HandleAudioDeviceChange(&player);
    }
    std::string Uid(int index) { return manager->GetDeviceUid(index).value_or("?"); }
    std::shared_ptr<CScriptedAudioDevices> devices = std::make_shared<CScriptedAudioDevices>();
    MacAudioDeviceManager* manager;
    Player player;
    Outputs outputs;
    Listener listener;
};

}  // namespace

TEST_F(OutputChoice, TheFirstUseSelectsTheSystemDefaultAndOnlyOutputsAreListed) {
    EXPECT_EQ(manager->GetDeviceNames(&player), (std::vector<std::string>{"First", "Second", "Third"}));
    EXPECT_EQ(manager->GetSelectedIndex(), 1);
    EXPECT_EQ(player.setting, Uid(1));
    EXPECT_EQ(MacAudioDeviceManager::GetOutputDevice(), Uid(1));
    EXPECT_EQ(manager->GetSelectedOutputDevice(), 2u);
    EXPECT_EQ(manager->GetSelectedDeviceName(), "Second");
    EXPECT_EQ(manager->GetDeviceName(-1), std::nullopt);
    EXPECT_EQ(manager->GetDeviceUid(3), std::nullopt);
    EXPECT_EQ(manager->FindDevice(""), -1);
    EXPECT_TRUE(player.events.empty());
}

TEST_F(OutputChoice, TheUsersChoiceMovesTheOutputsOnceAndTheSameChoiceDoesNothing) {
    manager->GetDeviceNames(&player);
    outputs.calls.clear();
    player.setting = Uid(1);
    manager->HandleAudioDeviceSelection(&player);
    EXPECT_TRUE(player.events.empty());
    EXPECT_TRUE(outputs.calls.empty());
    EXPECT_TRUE(listener.calls.empty());
    player.setting = Uid(2);
    manager->HandleAudioDeviceSelection(&player);
    EXPECT_EQ(player.events, std::vector<std::string>{"userSelection"});
    EXPECT_EQ(outputs.calls, std::vector<std::string>{"reopen"});
    EXPECT_EQ(listener.calls, std::vector<bool>{false});
    EXPECT_EQ(manager->GetSelectedIndex(), 2);
    EXPECT_EQ(MacAudioDeviceManager::GetOutputDevice(), Uid(2));
    // A choice no longer present falls back to the system default, which is stored.
    player.setting = "gone";
    manager->HandleAudioDeviceSelection(&player);
    EXPECT_EQ(player.setting, Uid(1));
    EXPECT_EQ(manager->GetSelectedIndex(), 1);
}

TEST_F(OutputChoice, DeviceChangesAreFollowedOnePerHeartbeat) {
    manager->GetDeviceNames(&player);
    player.setting = Uid(2);
    manager->HandleAudioDeviceSelection(&player);
    const std::string third = Uid(2);
    player.events.clear();
    outputs.calls.clear();
    listener.calls.clear();

    // The selected device goes: the next heartbeat selects the default and stores it.
    devices->removeDevice(4);
    Heartbeat();
    EXPECT_EQ(player.events, std::vector<std::string>{"deviceChange"});
    EXPECT_EQ(player.setting, manager->GetDeviceUid(1).value_or("?"));
    EXPECT_EQ(manager->GetSelectedDeviceName(), "Second");
    EXPECT_EQ(listener.calls, std::vector<bool>{true});
    EXPECT_EQ(outputs.calls, std::vector<std::string>{"reopen"});

    // A new device made the default: the output moves to it though the selection is present,
    // one change per heartbeat.
    devices->addDevice(CScriptedAudioDevices::output(5, "Headphones"));
    devices->changeDefault(TAudioScope::kOutput, 5);
    player.events.clear();
    Heartbeat();
    EXPECT_EQ(manager->GetSelectedDeviceName(), "Headphones");
    EXPECT_EQ(MacAudioDeviceManager::GetOutputDevice(), player.setting);
    EXPECT_EQ(player.events.size(), 1u);

    // The last device goes: the choice is empty and the outputs close.
    devices->removeDevice(1);
    devices->removeDevice(2);
    devices->removeDevice(5);
    outputs.calls.clear();
    Heartbeat();
    Heartbeat();
    EXPECT_EQ(player.setting, "");
    EXPECT_EQ(outputs.calls.back(), "close");
    EXPECT_TRUE(manager->GetDeviceNames(&player).empty());
    EXPECT_EQ(MacAudioDeviceManager::GetOutputDevice(), "");

    // A device that comes back is selected at the next heartbeat.
    devices->addDevice(CScriptedAudioDevices::output(6, "Returned"));
    devices->changeDefault(TAudioScope::kOutput, 6);
    Heartbeat();
    EXPECT_EQ(manager->GetSelectedDeviceName(), "Returned");
    EXPECT_EQ(player.setting, manager->GetDeviceUid(0).value_or("?"));
    (void)third;
}

// Each output device read into the list is logged with its record, and a changed list with the
// ids it now holds; devices without outputs are skipped with their own line.
TEST_F(OutputChoice, TheListReadAndItsChangesAreLogged) {
    struct TraceLines {
        TraceLines() {
            SetPlayerTraceObserver([this](const char* line) { lines += line; });
        }
        ~TraceLines() { SetPlayerTraceObserver(nullptr); }
        std::string lines;
    } trace;
    manager->GetDeviceNames(&player);
    for (const std::string& line :
         {"[ ] Audio Device ID: 1\n-- Generic Name: First\n-- Device UID: " + Uid(0) + "\n-- Has Data Source: 0\n",
          std::string("[*] Audio Device ID: 2\n-- Generic Name: Second\n"),
          std::string("AudioObjectGetPropertyDataSize failed for device id 3! error=0\n")}) {
        EXPECT_NE(trace.lines.find(line), std::string::npos) << line << "\n---\n" << trace.lines;
    }
    trace.lines.clear();
    devices->removeDevice(1);
    Heartbeat();
    EXPECT_NE(trace.lines.find("Audio Output Device ID: 2\nAudio Output Device ID: 4\n"
                               "OnDeviceNumberChanged: Audio Output device list has changed!\n"),
              std::string::npos)
        << trace.lines;
}

// A registration ends with whichever side goes first: a listener that goes leaves its manager, a
// manager that goes lets its listeners go (each told), and a listener registered again moves.
TEST_F(OutputChoice, ARegistrationEndsWithWhicheverSideGoesFirst) {
    struct Told final : public AudioOutputListener {
        void OnAudioOutputChange(bool) override { ++changes; }
        void OnAudioDeviceManagerGone() override { ++gone; }
        int changes = 0;
        int gone = 0;
    };
    manager->GetDeviceNames(&player);
    {
        Told brief;
        manager->AddListener(&brief);
        manager->AddListener(&brief);
        EXPECT_TRUE(brief.registered());
    }
    // The listener that went is not told (it would be a freed object).
    player.setting = Uid(2);
    manager->HandleAudioDeviceSelection(&player);
    EXPECT_EQ(listener.calls, std::vector<bool>{false});

    Told moving;
    manager->AddListener(&moving);
    auto* other = new MacAudioDeviceManager();
    other->AddListener(&moving);
    player.setting = Uid(1);
    manager->HandleAudioDeviceSelection(&player);
    EXPECT_EQ(moving.changes, 0);
    other->Destroy();
    EXPECT_EQ(moving.gone, 1);
    EXPECT_FALSE(moving.registered());

    // The process's manager replaced: its listeners are let go and told.
    AudioDeviceManager::Install(new MacAudioDeviceManager());
    EXPECT_FALSE(listener.registered());
    manager = static_cast<MacAudioDeviceManager*>(AudioDeviceManager::Get());
    manager->RemoveListener(&listener);
    manager->RemoveListener(nullptr);
}
