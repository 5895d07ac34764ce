#pragma once
// The speaker and microphone providers of enhanced audio: a speaker is an output channel of the
// enhanced-audio engine that the engine pulls on its thread; a microphone reads the engine's
// cleaned capture through an input channel on the chosen input device.

#include <atomic>
#include <cstdint>
#include <vector>

#include "core/capture/EnhancedAudioEngine.h"
#include "core/capture/MicrophoneProvider.h"
#include "core/capture/SpeakerFeed.h"
#include "core/capture/SpeakerProvider.h"

// The engine's parameters for a sound-format byte.
EngineParams EngineParamsOfFormat(int32_t formatByte);

class EnhSpeakerProvider final : public SpeakerProvider, public EngineOutputCallback {
public:
    explicit EnhSpeakerProvider(Speaker* speaker);
    ~EnhSpeakerProvider() override;

    bool Open() override;
    void Stop(bool flush) override;
    void Close() override;
    void Pause() override;
    void Resume() override;
    bool IsPaused() const override { return m_paused; }
    void Queue(SpeakerBuffer* buffer) override { m_feed.Queue(buffer); }
    bool IsEnhanced() const override { return true; }

    int32_t Pull(uint8_t* to, int32_t frames) override;

    const EngineParams& params() const { return m_params; }
    bool HasChannel() const { return m_output != nullptr; }
    int32_t StagingFrames() const;

private:
    void ReleaseChannel();

    std::atomic<bool> m_paused{false};
    EngineParams m_params;
    EnhancedAudioEngine::Channel* m_output = nullptr;
    EnhancedAudioEngine* m_engine = nullptr;  // the engine of m_output
    std::atomic<int32_t> m_bytesPerFrame{2};
    SpeakerFeed m_feed;
};

class EnhMicrophoneProvider final : public MicrophoneProvider {
public:
    static constexpr int32_t kLevelScale = 4096;
    static constexpr int32_t kNoDataSleepMs = 1;

    explicit EnhMicrophoneProvider(Microphone* microphone);
    ~EnhMicrophoneProvider() override;

    bool ReadSamples(uint8_t* buffer, bool* gotData, bool* noVoice) override;
    bool OpenImpl(int32_t readBytes) override;
    void Close() override;
    int32_t LevelScale() const override { return kLevelScale; }
    bool IsEnhanced() const override { return true; }

    // The parameters of the engine's input channel.
    EngineParams channelParams() const;
    // The engine's input device that a microphone name picks (empty: none).
    static std::string MatchInputDevice(const std::string& name, const std::vector<std::string>& devices);

private:
    EngineParams WantedParams() const;

    int32_t m_readBytes = 0;
    std::vector<uint8_t> m_buffer;
    int32_t m_filled = 0;
    EnhancedAudioEngine::Channel* m_input = nullptr;
    EnhancedAudioEngine* m_engine = nullptr;  // the engine of m_input
};
