#include "core/capture/StageMicrophone.h"

#include <cstring>

#include "core/PlayerHost/CoreGlobals.h"
#include "core/capture/MicrophoneManager.h"
#include "core/capture/MicrophoneProvider.h"
#include "core/capture/SoundFormatByte.h"
#include "platform/PlayerTrace.h"

StageMicrophone::StageMicrophone(MicrophoneManager* manager) : Microphone(manager, kStageIndex, kGain, false) {
    // The base made an 8 kHz format, which the mixer's output never has: the stage's own rate
    // rule gives the format it starts with.
    SetRate(rate());
    m_lastGoodFormat = m_pendingFormat;
    m_format.SetFormat(m_pendingFormat, 0, true, framesPerPacket(), m_rate);
}

StageMicrophone::~StageMicrophone() {
    // The thread calls this object's operations: it ends while they exist.
    StopCapture();
    Close();
}

void StageMicrophone::SetRate(int32_t khz) {
    if (khz != 11 && khz != 22 && khz != 44) khz = 44;
    Microphone::SetRate(khz);
}

bool StageMicrophone::Open() {
    // Called with the format lock held. The platform's provider gives the activity scale; it is
    // never opened, and never the echo-cancelling one, which the device microphone holds.
    if (m_provider == nullptr && m_manager != nullptr) m_provider = m_manager->CreateProvider(this);
    AllocateCaptureBuffer();
    m_gainFactor = 1.0f;
    if (m_frameBytes <= 0) {
        Close();
        PlayerTrace("Microphone::Open(): Failed to open microphone\n");
        return false;
    }
    {
        std::lock_guard<std::mutex> hold(m_queueLock);
        m_queueFrameBytes = m_frameBytes;
        m_queue.assign(size_t(kQueueFrames) * size_t(m_frameBytes), 0);
        m_queueFill = 0;
        m_queueRate = m_rate;
    }
    if (m_manager != nullptr) m_manager->TapMixer(true);
    PlayerTrace("Microphone::Open(): Sucees, rate: %i\n", m_rate);
    return true;
}

void StageMicrophone::Close() {
    // Untapped first: once the mixer lets go, no buffer arrives any more.
    if (m_manager != nullptr) m_manager->TapMixer(false);
    {
        std::lock_guard<std::mutex> hold(m_queueLock);
        m_queueRate = 0;
        m_queueFill = 0;
    }
    Microphone::Close();
}

bool StageMicrophone::ReadSamples(uint8_t* buffer, bool* gotData, bool* noVoice) {
    *gotData = false;
    *noVoice = false;
    if (IsStopRequested()) return false;
    if (const CoreGlobals* globals = CoreGlobals::Instance()) {
        if (globals->offlineRecordingsPending.load() > 0 && !globals->offlineRecordingActive.load()) {
            PlayerTrace("discarding audio : file init wait\n");
            return true;
        }
    }
    // A paused recording takes no sound: the stage's sound of the pause is dropped.
    const bool paused = CoreGlobals::IsRecordingPaused();
    std::lock_guard<std::mutex> hold(m_queueLock);
    const int32_t frame = m_queueFrameBytes;
    if (frame <= 0 || frame > m_frameBytes || m_queueFill <= frame) return true;
    if (!paused) std::memcpy(buffer, m_queue.data(), size_t(frame));
    std::memmove(m_queue.data(), m_queue.data() + frame, size_t(m_queueFill - frame));
    m_queueFill -= frame;
    *gotData = !paused;
    return true;
}

void StageMicrophone::AppendIncomingAudio(const uint8_t* data, int32_t bytes, int32_t formatByte) {
    if (data == nullptr || bytes <= 0) return;
    std::lock_guard<std::mutex> hold(m_queueLock);
    if (m_queueRate != 11 && m_queueRate != 22 && m_queueRate != 44) return;
    const int32_t rate = soundformat::RateOfIndex(soundformat::RateIndex(formatByte)) / 1000;
    if (rate != m_queueRate || !soundformat::Is16Bit(formatByte)) {
        PlayerTrace("SM:  AppendIncomingAudio() Format not OK\n");
        return;
    }
    const int32_t room = int32_t(m_queue.size()) - m_queueFill;
    if (!soundformat::IsStereo(formatByte)) {
        const int32_t take = bytes & ~1;
        if (take > room) {
            PlayerTrace("SM:  AppendIncomingAudio() buffer overflow, ignoring %d bytes of sound\n", bytes);
            return;
        }
        std::memcpy(m_queue.data() + m_queueFill, data, size_t(take));
        m_queueFill += take;
        return;
    }
    const int32_t frames = bytes / 4;
    if (frames * 2 > room) {
        PlayerTrace("SM2:  AppendIncomingAudio() buffer overflow, ignoring %d bytes of sound\n", bytes);
        return;
    }
    uint8_t* out = m_queue.data() + m_queueFill;
    for (int32_t i = 0; i < frames; ++i) std::memcpy(out + 2 * i, data + 4 * i, 2);
    m_queueFill += frames * 2;
}

int32_t StageMicrophone::queuedBytes() {
    std::lock_guard<std::mutex> hold(m_queueLock);
    return m_queueFill;
}

bool StageMicrophone::listening() {
    std::lock_guard<std::mutex> hold(m_queueLock);
    return m_queueRate != 0;
}
