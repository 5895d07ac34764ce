#pragma once
// The platform's output devices on the application's audio device layer (on PulseAudio the sinks,
// named by their sink names as UIDs), its default output and the followers of both: the
// default's listener counts a change; the device list is compared at most once a second from the
// heartbeat, since the layer reports no list changes. The clock that paces the comparison is the
// player's tick clock; tests give their own to decide when a heartbeat compares.
//
// The static choice is what the mixer's output opens on; the manager sets it with every
// selection (tests may set it directly).

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "audiodevices/AudioDeviceSystem.h"
#include "platform/osx/sound/AudioDeviceManager.h"

class MacAudioDeviceManager final : public AudioDeviceManager {
public:
    static constexpr int32_t kMostDevices = 64;
    static constexpr int32_t kListPollMs = 1000;

    using TClock = std::function<int32_t()>;

    MacAudioDeviceManager();
    explicit MacAudioDeviceManager(TClock clock);
    ~MacAudioDeviceManager() override;

    int32_t GetDeviceCount() override;
    std::optional<std::string> GetDeviceName(int32_t index) override;
    std::optional<std::string> GetDeviceUid(int32_t index) override;
    int32_t GetDefaultDeviceIndex() override;
    int32_t FindDevice(const std::string& uid) override;
    void Refresh() override;
    // The selected device's id, or the system default's while nothing is selected.
    TAudioDeviceId GetSelectedOutputDevice();

    // The chosen output device's UID; empty for the system's default. Any thread.
    static std::string GetOutputDevice();
    static void SelectOutputDevice(std::string device);

protected:
    void PollDevices() override;

private:
    struct Device {
        TAudioDeviceId id = kNoAudioDevice;
        std::string name;
        std::string uid;
        bool hasDataSource = false;
        std::string dataSourceName;
    };
    void Rebuild();
    std::vector<TAudioDeviceId> OutputIds();

    TClock m_clock;
    std::shared_ptr<IAudioDeviceSystem> m_system;
    uint64_t m_defaultListener = 0;
    std::vector<Device> m_devices;
    int32_t m_defaultIndex = 0;
    std::vector<TAudioDeviceId> m_outputIds;
    int32_t m_lastPoll = 0;
    bool m_polled = false;
};
