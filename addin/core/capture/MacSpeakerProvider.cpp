#include "core/capture/MacSpeakerProvider.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "core/capture/Speaker.h"
#include "platform/PlayerTrace.h"
#include "platform/osx/sound/MacAudioDeviceManager.h"

namespace {

constexpr int32_t kStagingFrames = 1024;

}  // namespace

TAudioDeviceId MacSpeakerProvider::OutputDevice() {
    const std::string uid = MacAudioDeviceManager::GetOutputDevice();
    if (uid.empty()) return kNoAudioDevice;
    std::vector<TAudioDeviceInfo> devices;
    if (IAudioDeviceSystem::get()->listDevices(devices) != kAudioOk) return kNoAudioDevice;
    for (const TAudioDeviceInfo& device : devices) {
        if (device.uid == uid && device.outputStreams.value_or(0) > 0) return device.id;
    }
    return kNoAudioDevice;
}

MacSpeakerProvider::MacSpeakerProvider(Speaker* speaker) : SpeakerProvider(speaker) {}

MacSpeakerProvider::~MacSpeakerProvider() { Stop(true); }

bool MacSpeakerProvider::Open() {
    const int32_t byte = m_speaker->formatByte();
    if (m_stream && byte == m_openFormat) return true;
    Stop(true);
    auto system = IAudioDeviceSystem::get();
    TAudioDeviceId device = OutputDevice();
    if (device == kNoAudioDevice && system->defaultDevice(TAudioScope::kOutput, device) != kAudioOk) {
        PlayerTrace("Failed to find speaker\n");
        return false;
    }
    std::unique_ptr<IAudioOutputStream> stream;
    if (system->openOutput(device, stream) != kAudioOk || !stream) {
        PlayerTrace("Failed to open speaker\n");
        return false;
    }
    // Decompressors give 16-bit samples whatever the message's sample size.
    const TAudioStreamFormat format{double(m_speaker->GetSampleRate()), unsigned(soundformat::Channels(byte)), 16,
                                    false};
    m_bytesPerFrame = int32_t(format.bytesPerFrame());
    TAudioStatus status = stream->setFormat(format);
    if (status != kAudioOk) {
        PlayerTrace("Cannot set speaker format: %d\n", status);
        return false;
    }
    if (stream->setRenderCallback([this](std::byte* out, size_t frames) { return Render(out, frames); }) != kAudioOk) {
        PlayerTrace("Failed to set speaker callback\n");
        return false;
    }
    m_staging = std::make_unique<SpeakerBuffer>(kStagingFrames * m_bytesPerFrame);
    m_staging->owner = m_speaker;
    if (stream->start() != kAudioOk) {
        PlayerTrace("Failed to start audio playback\n");
        return false;
    }
    m_stream = std::move(stream);
    m_openFormat = byte;
    PlayerTrace("Core audio playback successfully opened\n");
    return true;
}

void MacSpeakerProvider::Stop(bool) {
    if (m_stream) {
        PlayerTrace("Stopping audio playback\n");
        // Once stop returns, the render callback runs no more.
        m_stream->stop();
        m_stream.reset();
    }
    m_openFormat = -1;
    std::deque<SpeakerBuffer*> queued;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        queued.swap(m_queue);
    }
    for (SpeakerBuffer* buffer : queued) m_speaker->BufferPlayed(buffer);
}

void MacSpeakerProvider::Close() { Stop(true); }

void MacSpeakerProvider::Queue(SpeakerBuffer* buffer) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_queue.push_back(buffer);
}

TAudioStatus MacSpeakerProvider::Render(std::byte* out, size_t frames) {
    auto* to = reinterpret_cast<uint8_t*>(out);
    size_t missing = frames * size_t(m_bytesPerFrame);
    if (m_paused) {
        std::memset(to, 0, missing);
        return kAudioOk;
    }
    while (missing > 0) {
        SpeakerBuffer* source = nullptr;
        if (m_speaker->UsesJitterBuffer()) {
            if (m_staging->readOffset >= m_staging->bytes && m_speaker->DecodeFromJitterBuffer(m_staging.get()) <= 0) {
                break;
            }
            source = m_staging.get();
        } else {
            std::lock_guard<std::mutex> hold(m_lock);
            if (!m_queue.empty()) source = m_queue.front();
        }
        if (source == nullptr) break;
        const size_t n = std::min(missing, size_t(std::max(0, source->bytes - source->readOffset)));
        std::memcpy(to, source->data.data() + source->readOffset, n);
        to += n;
        missing -= n;
        source->readOffset += int32_t(n);
        if (source->readOffset >= source->bytes) {
            if (source != m_staging.get()) {
                {
                    std::lock_guard<std::mutex> hold(m_lock);
                    if (!m_queue.empty() && m_queue.front() == source) m_queue.pop_front();
                }
                m_speaker->BufferPlayed(source);
            } else {
                // The staging frame's time leaves the buffered time as it is heard.
                m_speaker->BufferPlayed(source);
            }
        }
    }
    if (missing > 0) std::memset(to, 0, missing);
    return kAudioOk;
}
