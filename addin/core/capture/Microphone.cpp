#include "core/capture/Microphone.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

#include "core/PlayerHost/CoreGlobals.h"
#include "core/capture/EnhancedMicrophoneManager.h"
#include "core/capture/MicrophoneAacEncoder.h"
#include "core/capture/MicrophoneInstance.h"
#include "core/capture/MicrophoneManager.h"
#include "core/capture/MicrophoneProvider.h"
#include "core/capture/SpeakerManager.h"
#include "core/sndmix/CoreSoundMix.h"
#include "core/video/TCMessage.h"
#include "platform/PlatformClock.h"
#include "platform/PlayerTrace.h"

namespace {

constexpr double kDefaultSilenceLevel = 10;
constexpr int32_t kDefaultSilenceTimeoutMs = 2000;
constexpr int32_t kNoDataSleepMs = 10;
constexpr int32_t kGuardOffsetPastFrame = 8;
constexpr int32_t kCaptureSlack = 12;
// The assertion a damaged capture buffer guard logs.
constexpr int32_t kGuardAssertLine = 4030;
constexpr double kEchoDamping = 0.5;

void WriteGuard(std::vector<uint8_t>& buffer, int32_t frameBytes) {
    const uint32_t guard = Microphone::kGuardValue;
    std::memcpy(buffer.data() + frameBytes + kGuardOffsetPastFrame, &guard, sizeof guard);
}

}  // namespace

Microphone::Microphone(MicrophoneManager* manager, int32_t index, int32_t gain, bool echoSuppression)
    : m_manager(manager), m_index(index), m_useEchoSuppression(echoSuppression) {
    if (index == kStageIndex) {
        m_name = "StageMicrophone";
    } else if (manager == nullptr || !manager->GetDeviceName(index, &m_name)) {
        m_name.clear();
    }
    m_silenceLevel = kDefaultSilenceLevel;
    m_silenceTimeout = kDefaultSilenceTimeoutMs;
    // Quiet noise for Speex frames of digital silence: -2 to 2.
    m_comfortNoise.resize(kComfortNoiseSamples);
    uint32_t state = uint32_t(GetTickMillis()) | 1u;
    for (int16_t& sample : m_comfortNoise) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        sample = int16_t(int16_t(state) % 3);
    }
    SetGain(gain < 1 ? 0 : gain);
    SetRate(11);
    m_lastGoodFormat = m_pendingFormat;
    SetRate(8);
    m_format.SetFormat(m_pendingFormat, 0, true, m_framesPerPacket, m_rate);
    PlayerTrace("Created Microphone: %#lx, idx: %d, %s\n", (unsigned long)(uintptr_t)this, m_index, m_name.c_str());
}

Microphone::~Microphone() {
    {
        std::lock_guard<std::mutex> hold(m_instanceLock);
        ZORVEL_ASSERT(m_instances.empty());
    }
    m_thread.Stop(kStopTimeoutMs);
    Close();
    if (m_sequenceHeader != nullptr) DeleteMessage(std::exchange(m_sequenceHeader, nullptr));
    {
        std::lock_guard<std::mutex> hold(m_encoderLock);
        DestroySpeechEncoderLocked();
    }
    DestroySpeex();
    PlayerTrace("Destroy Microphone: %#lx, idx: %d\n", (unsigned long)(uintptr_t)this, m_index);
}

bool Microphone::OutputKnownSilent() {
    CoreGlobals* globals = CoreGlobals::Instance();
    CoreSoundMix* mixer = globals != nullptr ? globals->GetSoundMix() : nullptr;
    if (mixer != nullptr && mixer->IsDeviceOpen()) return false;
    return SpeakerManager::Get().AllSilent();
}

void Microphone::SetGain(double gain) {
    if (gain < 0.001) {
        m_gain = 0;
        m_gainFactor = 0;
        return;
    }
    m_gain = std::min(gain, 100.0);
    m_gainFactor = float(std::pow(10.0, m_gain / 50 - 1));
}

void Microphone::SetSilenceLevel(double level, int32_t timeoutMs) {
    m_silenceLevel = std::clamp(level, 0.0, 100.0);
    if (timeoutMs == -1) {
        m_silenceTimeout = kDefaultSilenceTimeoutMs;
    } else {
        m_silenceTimeout = std::max(timeoutMs, 0);
    }
}

void Microphone::SetUseEchoSuppression(bool on, bool fromScript) {
    if (fromScript) {
        m_useEchoSuppression = on;
        m_followEchoSetting = false;
    } else if (m_followEchoSetting) {
        m_useEchoSuppression = on;
    }
}

int32_t Microphone::GetActivityLevel() const {
    const float activity = m_activity;
    if (activity < 0) return -1;
    // The scale of the provider the last frame came through; full activity without one is the
    // device's.
    const int32_t levelScale = m_levelScale;
    const int32_t scale = levelScale > 0 ? levelScale : 16384;
    return std::min(100, int32_t(activity * 100 / float(scale)));
}

int32_t Microphone::GetCaptureSampleRate() const {
    const int32_t byte = m_format.formatByte;
    switch (soundformat::Codec(byte)) {
    case soundformat::kSpeech16k: return 16000;
    case soundformat::kSpeech8k:
    case soundformat::kAlaw:
    case soundformat::kUlaw: return 8000;
    case soundformat::kSpeex: return m_rate < 9 ? 8000 : 16000;
    case soundformat::kAac: return std::max(kAacLowestRate, soundformat::RateOfIndex(soundformat::RateIndex(byte)));
    default: return soundformat::RateOfIndex(soundformat::RateIndex(byte));
    }
}

int32_t Microphone::pendingFormat() const {
    std::lock_guard<std::mutex> hold(m_formatLock);
    return m_pendingFormat;
}

SoundFrameFormat Microphone::soundFormat() const {
    std::lock_guard<std::mutex> hold(m_formatLock);
    return m_format;
}

void Microphone::AddInstance(MicrophoneInstance* instance) {
    std::lock_guard<std::mutex> hold(m_instanceLock);
    m_instances.insert(m_instances.begin(), instance);
}

void Microphone::RemoveInstance(MicrophoneInstance* instance) {
    std::lock_guard<std::mutex> hold(m_instanceLock);
    m_instances.erase(std::remove(m_instances.begin(), m_instances.end(), instance), m_instances.end());
}

void Microphone::DetachInstances() {
    std::vector<MicrophoneInstance*> instances;
    {
        std::lock_guard<std::mutex> hold(m_instanceLock);
        instances = m_instances;
    }
    for (MicrophoneInstance* instance : instances) {
        instance->ClearStreams();
        instance->Close();
    }
}

bool Microphone::HasConsumers() {
    std::lock_guard<std::mutex> hold(m_instanceLock);
    return std::any_of(m_instances.begin(), m_instances.end(), [](MicrophoneInstance* instance) {
        return !instance->closed() && (instance->holdsDelivery() || instance->ConsumerCount() > 0 ||
                                       (instance->sampleDataListeners() && !instance->refused()));
    });
}

void Microphone::SyncThreadState(bool removing) {
    int32_t consumers = 0;
    bool sampleData = false;
    {
        std::lock_guard<std::mutex> hold(m_instanceLock);
        for (MicrophoneInstance* instance : m_instances) {
            // One held through a privacy change counts as a consumer until the change is applied.
            consumers += std::max(instance->ConsumerCount(), instance->holdsDelivery() && !instance->closed() ? 1 : 0);
            if (instance->sampleDataListeners() && !instance->closed() && !instance->refused()) {
                ++consumers;
                sampleData = true;
            }
        }
    }
    if (sampleData != m_sampleDataOn) {
        std::lock_guard<std::mutex> hold(m_sampleDataLock);
        m_sampleDataOn = sampleData;
        m_sampleData.clear();
        m_capturedSamples = 0;
    }
    PlayerTrace("Microphone::SyncThreadState(): %#lx, removing: %d, idx: %d, consumers: %d\n",
                (unsigned long)(uintptr_t)this, removing ? 1 : 0, m_index, consumers);
    const bool needed = removing ? consumers > 1 : consumers > 0;
    if (needed && !m_thread.IsRunning()) {
        // A thread that ended by itself (a failed device) leaves a stop request behind: wait for
        // it to be gone before starting again.
        m_thread.Stop(kStopTimeoutMs);
        m_thread.Start(&Microphone::CaptureThreadEntry, this, 0, nullptr);
    } else if (!needed && m_thread.IsRunning()) {
        m_thread.Stop(kStopTimeoutMs);
    }
}

void Microphone::MarkActivityPending() {
    std::lock_guard<std::mutex> hold(m_instanceLock);
    for (MicrophoneInstance* instance : m_instances) instance->MarkActivityPending();
}

void Microphone::ApplyFormatByte(int32_t byte) {
    m_format.SetFormat(byte, 0, true, m_framesPerPacket, m_rate);
    // The rate the opened format captures at.
    switch (soundformat::Codec(byte)) {
    case soundformat::kSpeech16k: m_rate = 16; break;
    case soundformat::kSpeech8k:
    case soundformat::kAlaw:
    case soundformat::kUlaw: m_rate = 8; break;
    case soundformat::kSpeex: m_rate = m_rate > 8 ? 16 : 8; break;
    case soundformat::kAac:
        // The frame-size rule leaves AAC at none after a reset, which would never open: a frame is
        // what the encoder takes.
        m_format.samplesPerFrame = kAacFrameSamples;
        m_rate = GetCaptureSampleRate() / 1000;
        break;
    default: m_rate = soundformat::RateOfIndex(soundformat::RateIndex(byte)) / 1000; break;
    }
}

void Microphone::GiveUpEnhanced() {
    DetachInstances();
    m_thread.Stop(kStopTimeoutMs);
}

bool Microphone::Open() {
    if (m_provider == nullptr) {
        EnhancedMicrophoneManager& enhanced = EnhancedMicrophoneManager::Get();
        if (enhanced.IsEnhanced() && !enhanced.settingsMonitor()) {
            Microphone* holder = enhanced.EnhancedMicrophone();
            if (holder != nullptr && holder != this) holder->GiveUpEnhanced();
        }
        m_provider = enhanced.CreateMicrophoneProvider(this);
    }
    if (m_provider == nullptr) return false;
    m_levelScale = m_provider->LevelScale();
    AllocateCaptureBuffer();
    if (m_frameBytes > 0 && m_provider->OpenImpl(m_frameBytes)) {
        PlayerTrace("Microphone::Open(): Sucees, rate: %i\n", m_rate);
        return true;
    }
    Close();
    PlayerTrace("Microphone::Open(): Failed to open microphone\n");
    return false;
}

void Microphone::AllocateCaptureBuffer() {
    m_frameBytes = m_format.FrameBytes();
    m_captureBuffer.assign(size_t(m_frameBytes + kCaptureSlack), 0);
    WriteGuard(m_captureBuffer, m_frameBytes);
}

void Microphone::AppendIncomingAudio(const uint8_t*, int32_t, int32_t) {}

void Microphone::Close() {
    if (m_provider != nullptr) {
        m_provider->Close();
        EnhancedMicrophoneManager::Get().DestroyMicrophoneProvider(&m_provider);
    }
    m_hasOrigin = false;
    m_captureBuffer.clear();
    m_frameBytes = 0;
}

bool Microphone::ReadSamples(uint8_t* buffer, bool* gotData, bool* noVoice) {
    *gotData = false;
    *noVoice = false;
    if (m_provider == nullptr) return false;
    return m_provider->ReadSamples(buffer, gotData, noVoice);
}

bool Microphone::OpenPendingFormat() {
    std::lock_guard<std::mutex> hold(m_formatLock);
    if (m_pendingFormat >= 0) ApplyFormatByte(m_pendingFormat);
    bool opened = Open();
    if (opened) {
        if (m_pendingFormat >= 0) m_lastGoodFormat = m_pendingFormat;
    } else if (m_lastGoodFormat >= 0) {
        ApplyFormatByte(m_lastGoodFormat);
        opened = Open();
    }
    m_pendingFormat = -1;
    return opened;
}

bool Microphone::ProviderKindChanged() {
    // The stage's microphone always keeps the platform's provider.
    if (m_provider == nullptr || IsStage()) return false;
    EnhancedMicrophoneManager& enhanced = EnhancedMicrophoneManager::Get();
    return !enhanced.settingsMonitor() && m_provider->IsEnhanced() != enhanced.IsEnhanced();
}

bool Microphone::GuardIntact() const {
    uint32_t guard = 0;
    std::memcpy(&guard, m_captureBuffer.data() + m_frameBytes + kGuardOffsetPastFrame, sizeof guard);
    return guard == kGuardValue;
}

void Microphone::CaptureThreadEntry(void* self) { static_cast<Microphone*>(self)->CaptureThread(); }

void Microphone::CaptureThread() {
    if (!OpenPendingFormat()) {
        m_activity = -1;
        return;
    }
    m_silent = true;
    m_quietStarted = false;
    bool gotData = false;
    bool noVoice = false;
    bool reading = ReadSamples(m_captureBuffer.data(), &gotData, &noVoice);
    while (reading && !m_thread.IsStopRequested()) {
        if (!GuardIntact()) {
            ReportAssertFailure("microphone.cpp", kGuardAssertLine);
            WriteGuard(m_captureBuffer, m_frameBytes);
        }
        if (ProviderKindChanged()) {
            // Enhanced audio was switched: reopen with a provider of the other kind.
            if (!HasConsumers()) break;
            Close();
            if (!OpenPendingFormat()) break;
            reading = ReadSamples(m_captureBuffer.data(), &gotData, &noVoice);
            continue;
        }
        if (!gotData) {
            if (IsStage() && !m_silent) m_lastTimestamp = std::max(m_lastTimestamp.load(), uint32_t(GetTickMillis()));
            reading = ReadSamples(m_captureBuffer.data(), &gotData, &noVoice);
            if (!gotData && reading) std::this_thread::sleep_for(std::chrono::milliseconds(kNoDataSleepMs));
            continue;
        }
        bool reopen = false;
        {
            std::lock_guard<std::mutex> hold(m_formatLock);
            reopen = m_pendingFormat >= 0;
        }
        if (reopen) {
            Close();
            if (!OpenPendingFormat()) break;
            reading = ReadSamples(m_captureBuffer.data(), &gotData, &noVoice);
            continue;
        }
        if (ProcessFrame(noVoice)) EncodeAndSend(m_lastTimestamp);
        reading = ReadSamples(m_captureBuffer.data(), &gotData, &noVoice);
    }
    Close();
    m_activity = -1;
}

bool Microphone::ProcessFrame(bool noVoice) {
    const bool enhanced = m_provider != nullptr && m_provider->IsEnhanced();
    double damping = 1.0;
    if (m_useEchoSuppression && !enhanced && !OutputKnownSilent()) damping = kEchoDamping;
    if (enhanced) m_voiceDetected = noVoice ? 0 : 1;
    auto* samples = reinterpret_cast<int16_t*>(m_captureBuffer.data());
    const int32_t n = m_frameBytes / 2;
    if (n <= 0) return false;
    const double scale = double(m_gainFactor) * damping;
    double sum = 0;
    for (int32_t i = 0; i < n; ++i) {
        const double v = std::clamp(std::trunc(samples[i] * scale), -32768.0, 32767.0);
        samples[i] = int16_t(v);
        sum += std::fabs(v);
    }
    const double mean = sum / n;
    m_activity = float(mean / damping);

    // Time stamps follow the samples while they keep up with the clock.
    const uint32_t tick = uint32_t(GetTickMillis());
    uint32_t last = std::max(m_lastTimestamp.load(), tick);
    const int32_t timingRate = soundformat::Codec(m_format.formatByte) == soundformat::kAac
                                   ? GetCaptureSampleRate()
                                   : soundformat::TimingRate(m_format.formatByte);
    if (m_hasOrigin) {
        const uint32_t byRate = m_origin + uint32_t(m_samplesSinceOrigin * 1000 / timingRate);
        if (byRate > last)
            last = byRate;
        else
            m_hasOrigin = false;
    }
    if (!m_hasOrigin) {
        m_hasOrigin = true;
        m_origin = last;
        m_samplesSinceOrigin = 0;
    }
    m_lastTimestamp = last;
    m_samplesSinceOrigin += n;

    const double threshold = m_provider != nullptr ? m_silenceLevel * m_provider->LevelScale() / 100 : 0;
    const int32_t now = GetTickMillis();
    if (mean >= threshold || IsStage()) {
        m_quietStarted = false;
        if (m_silent) {
            m_silent = false;
            MarkActivityPending();
        }
    } else if (!m_silent) {
        if (!m_quietStarted) {
            m_quietStarted = true;
            m_quietSince = now;
        } else if (now - m_quietSince >= m_silenceTimeout) {
            m_silent = true;
            MarkActivityPending();
            SendMessage(TCMessage::Create(TCMessage::kTypeAudio, m_lastTimestamp, 0, nullptr, 0), m_lastTimestamp);
        }
    }
    AppendSampleData(m_silent, m_captureBuffer.data(), m_frameBytes);
    if (m_silent) {
        m_hasOrigin = false;
        return false;
    }
    return true;
}

void Microphone::AppendSampleData(bool silent, const uint8_t* data, int32_t bytes) {
    if (!m_sampleDataOn) return;
    std::lock_guard<std::mutex> hold(m_sampleDataLock);
    if (!m_sampleDataOn) return;
    const size_t samples = size_t(bytes) / 2;
    // The position counts every captured sample; silent frames are not kept.
    m_capturedSamples += int64_t(samples);
    if (silent) return;
    // A script that does not take its data holds at most this much; later frames are dropped.
    if ((m_sampleData.size() + samples) * 2 > size_t(kMaxSampleDataBytes)) return;
    const size_t at = m_sampleData.size();
    m_sampleData.resize(at + samples);
    std::memcpy(m_sampleData.data() + at, data, samples * 2);
}

bool Microphone::TakeSampleData(std::vector<float>* samples, double* position) {
    std::lock_guard<std::mutex> hold(m_sampleDataLock);
    if (!m_sampleDataOn || m_sampleData.empty()) return false;
    samples->resize(m_sampleData.size());
    for (size_t i = 0; i < m_sampleData.size(); ++i) (*samples)[i] = float(m_sampleData[i]) / 32768.0f;
    *position = double(m_capturedSamples - int64_t(m_sampleData.size()));
    m_sampleData.clear();
    return true;
}

void Microphone::SendMessage(TCMessage* message, uint32_t timestamp, bool sequenceHeader) {
    if (message == nullptr) return;
    std::lock_guard<std::mutex> hold(m_instanceLock);
    // A stream that attaches later needs the codec's header before its first data, or its viewers
    // cannot decode; a message of another format ends that header's use.
    if (sequenceHeader) {
        if (m_sequenceHeader != nullptr) DeleteMessage(m_sequenceHeader);
        m_sequenceHeader = message->Clone();
    } else if (m_sequenceHeader != nullptr && message->Length() > 0 &&
               message->PayloadByte(0) != m_sequenceHeader->PayloadByte(0)) {
        DeleteMessage(std::exchange(m_sequenceHeader, nullptr));
    }
    std::vector<MicrophoneInstance*> takers;
    for (MicrophoneInstance* instance : m_instances) {
        if (!instance->closed() && (instance->holdsDelivery() || instance->ConsumerCount() > 0)) {
            takers.push_back(instance);
        }
    }
    for (size_t i = 0; i < takers.size(); ++i) {
        // The last one takes the message itself.
        TCMessage* copy = i + 1 < takers.size() ? message->Clone() : std::exchange(message, nullptr);
        takers[i]->Deliver(copy, timestamp);
    }
    if (message != nullptr) DeleteMessage(message);
}

void Microphone::WithSequenceHeader(const std::function<void(TCMessage*)>& link) {
    std::lock_guard<std::mutex> hold(m_instanceLock);
    link(m_sequenceHeader != nullptr ? m_sequenceHeader->Clone() : nullptr);
}
