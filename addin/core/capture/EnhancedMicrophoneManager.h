#pragma once
// Enhanced (echo-cancelled) audio for the process: owns the enhanced-audio engine, starts and
// stops it, and chooses each microphone's and speaker's provider: the engine's while enhanced
// audio is on, the platform's otherwise. One microphone at a time holds the enhanced provider.
// While the privacy panel monitors the default microphone (the settings-monitor flag), every
// microphone gets the platform's provider.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "core/capture/EchoCancellingEngine.h"
#include "core/capture/EnhancedDeviceNames.h"

class EnhancedAudioEngine;
class Microphone;
class MicrophoneProvider;
class Speaker;
class SpeakerProvider;

class EnhancedMicrophoneManager {
public:
    static EnhancedMicrophoneManager& Get();

    EnhancedMicrophoneManager();
    ~EnhancedMicrophoneManager();
    EnhancedMicrophoneManager(const EnhancedMicrophoneManager&) = delete;
    EnhancedMicrophoneManager& operator=(const EnhancedMicrophoneManager&) = delete;

    // True when the engine runs (made or restarted here while enhanced audio is on).
    bool StartEnhancedAudio();
    // The engine stops; it is kept for the next start.
    void StopEnhancedAudio();
    bool IsEngineRunning();
    bool IsEnhanced();
    // Switches enhanced audio: every player's microphone instances end, every speaker gets a
    // provider of the new kind.
    void SetUseEnhanced(bool enhanced);

    MicrophoneProvider* CreateMicrophoneProvider(Microphone* microphone);
    void DestroyMicrophoneProvider(MicrophoneProvider** provider);
    SpeakerProvider* CreateSpeakerProvider(Speaker* speaker);
    // The microphone that holds the enhanced provider (null: none).
    Microphone* EnhancedMicrophone();
    // Waits until `microphone` holds the enhanced provider (null: until none does); false when
    // that did not happen within `timeout`. The hand-over between microphones runs on their
    // capture threads.
    bool WaitForEnhancedMicrophone(const Microphone* microphone, std::chrono::milliseconds timeout);

    // The echo canceller's options (the script's enhanced options).
    void SetEngineOptions(const EchoCancellingEngine::Options& options);
    EchoCancellingEngine::Options EngineOptions();

    void SetSettingsMonitor(bool on);
    bool settingsMonitor();

    // The engine's output device names, made at the first start.
    EnhancedDeviceNames* deviceNames();
    // The engine while it exists (the enhanced providers' channels).
    EnhancedAudioEngine* engine();
    void Lock() { m_lock.lock(); }
    void Unlock() { m_lock.unlock(); }

private:
    std::recursive_mutex m_lock;
    // What the engine asks of the output device; made at the first start, outlives the engine.
    std::unique_ptr<EnhancedDeviceNames> m_names;   // guarded by m_lock
    std::unique_ptr<EnhancedAudioEngine> m_engine;  // guarded by m_lock
    EchoCancellingEngine::Options m_options;
    bool m_useEnhanced = false;
    MicrophoneProvider* m_enhancedProvider = nullptr;  // not owned
    std::condition_variable_any m_enhancedChanged;     // m_enhancedProvider changed
    bool m_settingsMonitor = false;
};
