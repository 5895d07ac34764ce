#pragma once
// The enhanced-audio engine: one audio thread ("tAudioThread") that captures the chosen input
// device and plays the mix of its output channels on the selected output device, at the echo
// canceller's rate, takes what was played out of what was captured (EchoCancellingEngine), and
// hands the cleaned capture to its input channels. Each channel has its own rate and channel
// count; the engine converts. Channels are registered, changed and deleted from any thread; an
// output channel's pull runs on the audio thread with no engine lock held.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "audiodevices/AudioDeviceSystem.h"
#include "core/capture/EchoCancellingEngine.h"
#include "platform/TSafeThread.h"

// A channel's parameters: {3, rate code, channel count}.
class EnhancedDeviceNames;

struct EngineParams {
    int32_t kind = 3;
    int32_t rateCode = 5;
    int32_t channels = 1;
    bool operator==(const EngineParams&) const = default;
};

// An output channel's source, pulled on the engine's thread.
class EngineOutputCallback {
public:
    virtual ~EngineOutputCallback() = default;
    // Fills `frames` frames of 16-bit samples of the channel's format into `to`; the frames given.
    virtual int32_t Pull(uint8_t* to, int32_t frames) = 0;
    virtual void Notify() {}
};

class EnhancedAudioEngine {
public:
    static constexpr int32_t kOutputChannelType = 0x20000;
    static constexpr int32_t kInputChannelType = 0x10000;
    static constexpr int32_t kMostDeviceNames = 32;
    static constexpr int32_t kDeviceNameBytes = 256;
    // Cleaned capture an input channel keeps when nobody reads it, in ms.
    static constexpr int32_t kMostInputMs = 1000;
    // Mixed output queued ahead of the device, in frames of 20 ms.
    static constexpr size_t kMostQueuedFrames = 6;
    static constexpr int32_t kStopTimeoutMs = 2000;

    // The rate of a rate code (0 for none).
    static int32_t RateOfCode(int32_t code);

    struct Channel;

    // The output plays on the device `names` gives (the default one without).
    explicit EnhancedAudioEngine(EnhancedDeviceNames* names = nullptr);
    ~EnhancedAudioEngine();
    EnhancedAudioEngine(const EnhancedAudioEngine&) = delete;
    EnhancedAudioEngine& operator=(const EnhancedAudioEngine&) = delete;

    // Null for a type or parameters the engine does not take.
    Channel* RegisterOutputChannel(int32_t type, const EngineParams& params, EngineOutputCallback* callback);
    Channel* RegisterInputChannel(int32_t type, const EngineParams& params);
    bool SetParams(Channel* channel, const EngineParams& params);
    EngineParams Params(Channel* channel);
    // Up to `frames` mono frames of the cleaned capture; `voice` is cleared when they hold none.
    int32_t ReadInput(Channel* channel, uint8_t* to, int32_t frames, bool* voice);
    // The channel's pull is not called again once this returns.
    void DetachPull(Channel* channel);
    void DeleteChannel(Channel* channel);

    // The system audio control: the input devices by name and the one captured.
    std::vector<std::string> EnumInputDeviceNames(int32_t most);
    void SetInputDeviceName(const std::string& name);
    std::string GetInputDeviceName();

    // The speech enhancement: options, start and stop of the audio thread.
    void SetSettings(const EchoCancellingEngine::Options& options);
    EchoCancellingEngine::Options settings();
    bool Start();
    void Stop();
    bool IsRunning() const;

private:
    EnhancedDeviceNames* m_names;
    static void ThreadEntry(void* self);
    void Run();
    void OpenInput();
    void OpenOutput();
    void CloseDevices();
    void PullOutputs(std::vector<int16_t>* mix);
    void DeliverInput(const std::vector<int16_t>& cleaned, bool voice);
    void OnCapture(TAudioStatus status, const std::byte* data, size_t frames);
    TAudioStatus Render(std::byte* out, size_t frames);
    void WaitNotPulling(std::unique_lock<std::mutex>& hold, Channel* channel);

    static constexpr int32_t kThreadKind = 117;
    TSafeThread m_thread{kThreadKind};

    // Channels, settings and the input device name.
    std::mutex m_lock;
    std::condition_variable m_pulled;
    std::vector<std::unique_ptr<Channel>> m_channels;
    Channel* m_pulling = nullptr;
    std::string m_inputName;
    int32_t m_inputGeneration = 0;
    EchoCancellingEngine::Options m_options;
    int32_t m_optionsGeneration = 0;

    // The devices' sides: captured near end, mixed output to play, and what was played.
    std::mutex m_ioLock;
    std::condition_variable m_captured;
    std::deque<int16_t> m_near;
    std::deque<int16_t> m_play;
    std::deque<int16_t> m_played;

    // The audio thread's own.
    std::unique_ptr<IAudioInputStream> m_input;
    std::unique_ptr<IAudioOutputStream> m_output;
    int32_t m_openedGeneration = -1;
};
