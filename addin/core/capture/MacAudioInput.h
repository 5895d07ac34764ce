#pragma once
// The platform's microphones, on the application's audio device layer: the input devices it
// lists (sources other than monitors on PulseAudio), their names and the default, and a provider
// that captures one of them at the microphone's rate, mono 16-bit.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "audiodevices/AudioDeviceSystem.h"
#include "core/capture/MicrophoneManager.h"
#include "core/capture/MicrophoneProvider.h"

class MacMicrophoneProvider final : public MicrophoneProvider {
public:
    static constexpr int32_t kLevelScale = 16384;
    // How long a read waits for a frame before it reports none.
    static constexpr int32_t kReadWaitMs = 20;
    // Captured sound beyond this many frames is dropped, oldest first.
    static constexpr size_t kMostFramesHeld = 64;

    explicit MacMicrophoneProvider(Microphone* microphone);
    ~MacMicrophoneProvider() override;

    bool ReadSamples(uint8_t* buffer, bool* gotData, bool* noVoice) override;
    bool OpenImpl(int32_t frameBytes) override;
    void Close() override;
    int32_t LevelScale() const override { return kLevelScale; }

private:
    void OnCapture(TAudioStatus status, const std::byte* data, size_t frames);

    std::shared_ptr<IAudioDeviceSystem> m_system;
    std::unique_ptr<IAudioInputStream> m_stream;
    int32_t m_frameBytes = 0;
    std::mutex m_lock;
    std::condition_variable m_arrived;
    std::vector<uint8_t> m_captured;  // guarded by m_lock
    bool m_failed = false;            // guarded by m_lock
};

class MacMicrophoneManager final : public MicrophoneManager {
public:
    // Listens to the device system's list of devices from now until destruction.
    MacMicrophoneManager();
    ~MacMicrophoneManager() override;
    bool TakeDevicesChanged() override { return m_devicesChanged->exchange(false); }
    int32_t GetDefaultIndex() override;
    bool GetDeviceName(int32_t index, std::string* name) override;
    int32_t GetDeviceCount() override;
    MicrophoneProvider* CreateProvider(Microphone* microphone) override;

    // The input devices in the system's order.
    static std::vector<TAudioDeviceInfo> InputDevices();

private:
    std::shared_ptr<IAudioDeviceSystem> m_system;
    uint64_t m_listener = 0;
    // Set on the device system's thread; shared with its listener, which may outlive a call.
    std::shared_ptr<std::atomic<bool>> m_devicesChanged = std::make_shared<std::atomic<bool>>(false);
};
