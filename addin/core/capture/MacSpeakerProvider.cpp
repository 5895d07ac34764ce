#include "core/capture/MacSpeakerProvider.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "core/capture/Speaker.h"
#include "platform/PlayerTrace.h"
#include "platform/osx/sound/MacAudioDeviceManager.h"

TAudioDeviceId MacSpeakerProvider::OutputDevice() {
    return OutputDeviceOfUid(MacAudioDeviceManager::GetOutputDevice());
}

TAudioDeviceId MacSpeakerProvider::OutputDeviceOfUid(const std::string& uid) {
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
    m_feed.MakeStaging(m_speaker, kStagingFrames, m_bytesPerFrame);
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
    m_feed.Drain(m_speaker);
}

void MacSpeakerProvider::Close() { Stop(true); }

void MacSpeakerProvider::Queue(SpeakerBuffer* buffer) { m_feed.Queue(buffer); }

TAudioStatus MacSpeakerProvider::Render(std::byte* out, size_t frames) {
    auto* to = reinterpret_cast<uint8_t*>(out);
    const size_t bytes = frames * size_t(m_bytesPerFrame);
    if (m_paused) PlayerTrace("Speaker paused, play silence of size %d\n", int(frames));
    const size_t missing = m_paused ? bytes : m_feed.Fill(m_speaker, to, bytes);
    if (missing > 0) std::memset(to + (bytes - missing), 0, missing);
    return kAudioOk;
}
