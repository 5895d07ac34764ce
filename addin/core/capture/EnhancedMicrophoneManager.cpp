#include "core/capture/EnhancedMicrophoneManager.h"

#include "core/capture/EnhancedAudioEngine.h"
#include "core/capture/MacSpeakerProvider.h"
#include "core/capture/Microphone.h"
#include "core/capture/MicrophoneEnh.h"
#include "core/capture/MicrophoneInstance.h"
#include "core/capture/MicrophoneManager.h"
#include "core/capture/SpeakerManager.h"
#include "platform/PlayerTrace.h"

namespace {

// The defaults given at each start: full duplex, the short echo path, non-linear processing and
// noise suppression on, automatic gain off.
EchoCancellingEngine::Options DefaultOptions() { return EchoCancellingEngine::Options{}; }

}  // namespace

EnhancedMicrophoneManager& EnhancedMicrophoneManager::Get() {
    static EnhancedMicrophoneManager manager;
    return manager;
}

EnhancedMicrophoneManager::EnhancedMicrophoneManager() : m_options(DefaultOptions()) {}

EnhancedMicrophoneManager::~EnhancedMicrophoneManager() {
    PlayerTrace("EnhancedMicrophoneManager::StopEnhancedAudio()\n");
    if (m_engine) m_engine->Stop();
    m_engine.reset();
}

bool EnhancedMicrophoneManager::StartEnhancedAudio() {
    PlayerTrace("EnhancedMicrophoneManager::StartEnhancedAudio()\n");
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (!m_names) m_names = std::make_unique<EnhancedDeviceNames>();
    if (!m_useEnhanced) return false;
    if (!m_engine) m_engine = std::make_unique<EnhancedAudioEngine>(m_names.get());
    if (!m_engine->IsRunning()) {
        m_engine->SetSettings(m_options);
        if (!m_engine->Start()) return false;
    }
    PlayerTrace("Enhanced input device: %s\n", m_engine->GetInputDeviceName().c_str());
    return true;
}

void EnhancedMicrophoneManager::StopEnhancedAudio() {
    PlayerTrace("EnhancedMicrophoneManager::StopEnhancedAudio()\n");
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (m_engine) m_engine->Stop();
    if (m_names) m_names->Forget();
}

EnhancedDeviceNames* EnhancedMicrophoneManager::deviceNames() {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return m_names.get();
}

EnhancedAudioEngine* EnhancedMicrophoneManager::engine() {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return m_engine.get();
}

bool EnhancedMicrophoneManager::IsEngineRunning() {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return m_engine && m_engine->IsRunning();
}

bool EnhancedMicrophoneManager::IsEnhanced() {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return m_useEnhanced;
}

void EnhancedMicrophoneManager::SetUseEnhanced(bool enhanced) {
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        if (m_useEnhanced == enhanced) return;
        PlayerTrace("EnhancedMicrophoneManager::SetUseEnhanced(%d)\n", enhanced ? 1 : 0);
        m_useEnhanced = enhanced;
    }
    MicrophoneInstanceManager::ForEach([](MicrophoneInstanceManager& instances) { instances.CloseAll(); });
    SpeakerManager& speakers = SpeakerManager::Get();
    speakers.DestroySpeakerProviders();
    StopEnhancedAudio();
    StartEnhancedAudio();
    speakers.CreateSpeakerProviders();
}

MicrophoneProvider* EnhancedMicrophoneManager::CreateMicrophoneProvider(Microphone* microphone) {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (!m_settingsMonitor && StartEnhancedAudio()) {
        if (m_enhancedProvider != nullptr) {
            // The microphone that held it should have given it back.
            ZORVEL_ASSERT_FAILED();
        } else {
            m_enhancedProvider = new EnhMicrophoneProvider(microphone);
            m_enhancedChanged.notify_all();
        }
        PlayerTrace("Creating Enhanced Microphone, idx: %d\n", microphone->index());
        return m_enhancedProvider;
    }
    MicrophoneManager* manager = microphone->manager();
    return manager != nullptr ? manager->CreateProvider(microphone) : nullptr;
}

void EnhancedMicrophoneManager::DestroyMicrophoneProvider(MicrophoneProvider** provider) {
    if (provider == nullptr || *provider == nullptr) return;
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    const bool enhanced = (*provider)->IsEnhanced();
    if (enhanced && *provider != m_enhancedProvider) {
        // Already destroyed by the other microphone it was handed to: only let go.
        *provider = nullptr;
        return;
    }
    PlayerTrace("Destroy microphone provider, idx: %d\n", (*provider)->microphone()->index());
    (*provider)->Destroy();
    if (enhanced) {
        m_enhancedProvider = nullptr;
        m_enhancedChanged.notify_all();
    }
    *provider = nullptr;
}

Microphone* EnhancedMicrophoneManager::EnhancedMicrophone() {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return m_enhancedProvider != nullptr ? m_enhancedProvider->microphone() : nullptr;
}

bool EnhancedMicrophoneManager::WaitForEnhancedMicrophone(const Microphone* microphone,
                                                          std::chrono::milliseconds timeout) {
    std::unique_lock<std::recursive_mutex> hold(m_lock);
    return m_enhancedChanged.wait_for(hold, timeout, [&] {
        return (m_enhancedProvider != nullptr ? m_enhancedProvider->microphone() : nullptr) == microphone;
    });
}

SpeakerProvider* EnhancedMicrophoneManager::CreateSpeakerProvider(Speaker* speaker) {
    if (StartEnhancedAudio()) {
        PlayerTrace("Creating Enhanced Speaker\n");
        return new EnhSpeakerProvider(speaker);
    }
    PlayerTrace("Creating Non-Enhanced Speaker\n");
    return new MacSpeakerProvider(speaker);
}

void EnhancedMicrophoneManager::SetEngineOptions(const EchoCancellingEngine::Options& options) {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    m_options = options;
    if (m_engine) m_engine->SetSettings(options);
}

EchoCancellingEngine::Options EnhancedMicrophoneManager::EngineOptions() {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return m_options;
}

void EnhancedMicrophoneManager::SetSettingsMonitor(bool on) {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    m_settingsMonitor = on;
}

bool EnhancedMicrophoneManager::settingsMonitor() {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return m_settingsMonitor;
}
