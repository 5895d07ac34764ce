#include "core/capture/MicrophoneEnh.h"

#include <strings.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "core/capture/EnhancedMicrophoneManager.h"
#include "core/capture/MacSpeakerProvider.h"
#include "core/capture/Microphone.h"
#include "core/capture/Speaker.h"
#include "platform/PlayerTrace.h"

EngineParams EngineParamsOfFormat(int32_t byte) {
    EngineParams params;
    params.channels = soundformat::Channels(byte);
    switch (soundformat::Codec(byte)) {
    case soundformat::kSpeech16k:
    case soundformat::kSpeex: params.rateCode = 4; break;
    case soundformat::kSpeech8k:
    case soundformat::kAlaw:
    case soundformat::kUlaw: params.rateCode = 2; break;
    default: {
        static constexpr int32_t kCodes[] = {1, 3, 5, 8};
        params.rateCode = kCodes[soundformat::RateIndex(byte)];
        break;
    }
    }
    return params;
}

namespace {

// What the enhanced providers' assertions name: a missing output channel, output parameters
// refused, no input device of the microphone's name, input parameters refused.
constexpr const char* kAssertFile = "microphoneEnh.cpp";
constexpr int kNoOutputChannelLine = 194;
constexpr int kOutputParamsLine = 220;
constexpr int kNoInputDeviceLine = 540;
constexpr int kInputParamsLine = 426;

// Decompressors give 16-bit samples whatever the message's sample size.
int32_t BytesPerFrame(const EngineParams& params) { return params.channels * 2; }

}  // namespace

EnhSpeakerProvider::EnhSpeakerProvider(Speaker* speaker) : SpeakerProvider(speaker) {}

EnhSpeakerProvider::~EnhSpeakerProvider() {
    PlayerTrace("EnhSpeakerProvider::Close(): %#lx\n", (unsigned long)(uintptr_t)this);
    Stop(true);
    ReleaseChannel();
}

int32_t EnhSpeakerProvider::StagingFrames() const {
    SpeakerBuffer* staging = m_feed.staging();
    return staging != nullptr ? int32_t(staging->data.size()) / BytesPerFrame(m_params) : 0;
}

bool EnhSpeakerProvider::Open() {
    EnhancedMicrophoneManager& manager = EnhancedMicrophoneManager::Get();
    EnhancedAudioEngine* engine = manager.engine();
    if (engine == nullptr) return true;
    const EngineParams params = EngineParamsOfFormat(m_speaker->formatByte());
    if (m_output == nullptr) {
        PlayerTrace("Opening SPIRIT output: %d\n", params.rateCode);
        // The engine may pull as soon as the channel is registered: what it pulls from first.
        const int32_t rate = EnhancedAudioEngine::RateOfCode(params.rateCode);
        int32_t frames = MacSpeakerProvider::kStagingFrames;
        if (rate > 0 && int64_t(frames) * 1000 / rate <= 19) frames = rate / 50;
        m_feed.MakeStaging(m_speaker, frames, BytesPerFrame(params));
        m_params = params;
        m_bytesPerFrame = BytesPerFrame(params);
        manager.Lock();
        m_output = engine->RegisterOutputChannel(EnhancedAudioEngine::kOutputChannelType, params, this);
        manager.Unlock();
        if (m_output == nullptr) {
            ReportAssertFailure(kAssertFile, kNoOutputChannelLine);
            m_feed.DropStaging();
            return true;
        }
        m_engine = engine;
    } else if (params.channels != m_params.channels || params.rateCode != m_params.rateCode) {
        PlayerTrace("SPIRIT output changed: %d\n", params.rateCode);
        if (m_engine->SetParams(m_output, params)) {
            m_params = params;
            m_bytesPerFrame = BytesPerFrame(params);
        } else {
            ReportAssertFailure(kAssertFile, kOutputParamsLine);
        }
    }
    return true;
}

void EnhSpeakerProvider::Stop(bool) {
    PlayerTrace("EnhSpeakerProvider::Stop(): %#lx\n", (unsigned long)(uintptr_t)this);
    m_paused = false;
    m_feed.Drain(m_speaker);
}

void EnhSpeakerProvider::ReleaseChannel() {
    if (m_output != nullptr && EnhancedMicrophoneManager::Get().engine() == m_engine && m_engine != nullptr) {
        m_engine->DetachPull(m_output);
        m_engine->DeleteChannel(m_output);
    }
    m_output = nullptr;
    m_engine = nullptr;
    m_feed.DropStaging();
}

void EnhSpeakerProvider::Close() {
    PlayerTrace("EnhSpeakerProvider::Close(): %#lx\n", (unsigned long)(uintptr_t)this);
    Stop(true);
    ReleaseChannel();
}

void EnhSpeakerProvider::Pause() {
    PlayerTrace("Pausing enhanced speaker\n");
    m_paused = true;
}

void EnhSpeakerProvider::Resume() {
    PlayerTrace("Resuming enhanced speaker\n");
    m_paused = false;
}

int32_t EnhSpeakerProvider::Pull(uint8_t* to, int32_t frames) {
    const size_t bytes = size_t(frames) * size_t(m_bytesPerFrame.load());
    if (m_paused) {
        std::memset(to, 0, bytes);
        return frames;
    }
    bool starved = false;
    const size_t missing = m_feed.Fill(m_speaker, to, bytes, &starved);
    if (starved) PlayerTrace("Not enough samples, adding silence bytes %d\n", int(missing));
    if (missing > 0) std::memset(to + (bytes - missing), 0, missing);
    return frames;
}

EnhMicrophoneProvider::EnhMicrophoneProvider(Microphone* microphone) : MicrophoneProvider(microphone) {}

EnhMicrophoneProvider::~EnhMicrophoneProvider() { Close(); }

std::string EnhMicrophoneProvider::MatchInputDevice(const std::string& name, const std::vector<std::string>& devices) {
    for (const std::string& device : devices) {
        if (strcasecmp(device.c_str(), name.c_str()) == 0) return device;
    }
    // An empty name is inside every name: the first device.
    for (const std::string& device : devices) {
        if (device.find(name) != std::string::npos) return device;
    }
    // Names here are UTF-8 already; the shorter one decides how much is compared.
    for (const std::string& device : devices) {
        const size_t n = std::min(device.size(), name.size());
        if (n > 0 && strncasecmp(device.c_str(), name.c_str(), n) == 0) return device;
    }
    return std::string();
}

EngineParams EnhMicrophoneProvider::channelParams() const {
    return m_engine != nullptr ? m_engine->Params(m_input) : EngineParams{};
}

EngineParams EnhMicrophoneProvider::WantedParams() const {
    EngineParams params = EngineParamsOfFormat(m_microphone->captureFormatByte());
    // Speex is captured at 8 kHz for the narrowband rate, as the encoder takes it.
    if (m_microphone->GetCaptureSampleRate() == 8000) params.rateCode = 2;
    params.channels = 1;
    return params;
}

bool EnhMicrophoneProvider::OpenImpl(int32_t readBytes) {
    EnhancedAudioEngine* engine = EnhancedMicrophoneManager::Get().engine();
    if (engine != nullptr) {
        const std::string device =
            MatchInputDevice(m_microphone->name(), engine->EnumInputDeviceNames(EnhancedAudioEngine::kMostDeviceNames));
        if (device.empty()) ReportAssertFailure(kAssertFile, kNoInputDeviceLine);
        engine->SetInputDeviceName(device);
        const EngineParams params = WantedParams();
        if (m_input != nullptr) {
            engine->SetParams(m_input, params);
        } else {
            m_input = engine->RegisterInputChannel(EnhancedAudioEngine::kInputChannelType, params);
            m_engine = engine;
            PlayerTrace("EnhMicrophoneProvider::OpenImpl(): Creating input channel\n");
        }
        PlayerTrace("EnhMicrophoneProvider::OpenImpl(): Setting channel params for %s, rate: %d, buffer size: %d\n",
                    engine->GetInputDeviceName().c_str(), params.rateCode, readBytes);
    }
    m_buffer.assign(size_t(std::max(0, readBytes)) * 2 + 32, 0);
    m_readBytes = std::max(0, readBytes);
    m_filled = 0;
    return true;
}

void EnhMicrophoneProvider::Close() {
    if (m_input != nullptr && m_engine != nullptr) m_engine->DeleteChannel(m_input);
    m_input = nullptr;
    m_engine = nullptr;
    m_buffer.clear();
    m_buffer.shrink_to_fit();
    m_filled = 0;
}

bool EnhMicrophoneProvider::ReadSamples(uint8_t* dst, bool* gotData, bool* noVoice) {
    *gotData = false;
    *noVoice = false;
    if (m_microphone->IsStopRequested()) return false;
    EnhancedAudioEngine* engine = EnhancedMicrophoneManager::Get().engine();
    if (engine == nullptr || engine != m_engine || m_input == nullptr || m_readBytes <= 0) return true;
    const EngineParams current = engine->Params(m_input);
    const EngineParams wanted = WantedParams();
    if (current.rateCode != wanted.rateCode) {
        if (!engine->SetParams(m_input, wanted)) ReportAssertFailure(kAssertFile, kInputParamsLine);
        PlayerTrace("Received incorrect capture rate: %d, resetting to %i\n", current.rateCode, wanted.rateCode);
        return true;
    }
    constexpr int32_t kBytesPerFrame = 2;
    bool voice = true;
    const int32_t frames = engine->ReadInput(m_input, m_buffer.data() + m_filled, m_readBytes / kBytesPerFrame, &voice);
    if (frames > 0) m_filled += frames * kBytesPerFrame;
    if (m_filled >= m_readBytes) {
        std::memcpy(dst, m_buffer.data(), size_t(m_readBytes));
        std::memmove(m_buffer.data(), m_buffer.data() + m_readBytes, size_t(m_filled - m_readBytes));
        m_filled -= m_readBytes;
        *gotData = true;
        *noVoice = !voice;
        return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kNoDataSleepMs));
    return true;
}
