#include "core/capture/MacAudioInput.h"

#include <chrono>
#include <cstring>

#include "core/capture/Microphone.h"
#include "platform/PlayerTrace.h"

namespace {

constexpr unsigned kCaptureBits = 16;

}  // namespace

MacMicrophoneManager::MacMicrophoneManager() : m_system(IAudioDeviceSystem::get()) {
    if (m_system != nullptr)
        m_listener = m_system->addDeviceListListener([changed = m_devicesChanged] { *changed = true; });
}

MacMicrophoneManager::~MacMicrophoneManager() {
    if (m_system != nullptr && m_listener != 0) m_system->removeDefaultDeviceListener(m_listener);
}

std::vector<TAudioDeviceInfo> MacMicrophoneManager::InputDevices() {
    std::vector<TAudioDeviceInfo> all;
    std::vector<TAudioDeviceInfo> inputs;
    if (IAudioDeviceSystem::get()->listDevices(all) != kAudioOk || all.empty()) {
        PlayerTrace("No devices\n");
        return inputs;
    }
    for (const TAudioDeviceInfo& device : all) {
        if (device.inputChannels.value_or(0) > 0) inputs.push_back(device);
    }
    return inputs;
}

int32_t MacMicrophoneManager::GetDefaultIndex() {
    TAudioDeviceId id = kNoAudioDevice;
    if (IAudioDeviceSystem::get()->defaultDevice(TAudioScope::kInput, id) != kAudioOk) return 0;
    const std::vector<TAudioDeviceInfo> inputs = InputDevices();
    for (size_t i = 0; i < inputs.size(); ++i) {
        if (inputs[i].id == id) return int32_t(i);
    }
    return 0;
}

bool MacMicrophoneManager::GetDeviceName(int32_t index, std::string* name) {
    const std::vector<TAudioDeviceInfo> inputs = InputDevices();
    if (index < 0 || size_t(index) >= inputs.size() || !inputs[size_t(index)].name) return false;
    *name = *inputs[size_t(index)].name;
    return true;
}

int32_t MacMicrophoneManager::GetDeviceCount() { return int32_t(InputDevices().size()); }

MicrophoneProvider* MacMicrophoneManager::CreateProvider(Microphone* microphone) {
    PlayerTrace("Creating Non-Enhanced Microphone, idx: %d\n", microphone->index());
    return new MacMicrophoneProvider(microphone);
}

MacMicrophoneProvider::MacMicrophoneProvider(Microphone* microphone)
    : MicrophoneProvider(microphone), m_system(IAudioDeviceSystem::get()) {}

MacMicrophoneProvider::~MacMicrophoneProvider() { Close(); }

bool MacMicrophoneProvider::OpenImpl(int32_t frameBytes) {
    Close();
    m_frameBytes = frameBytes;
    PlayerTrace("Microphone index: %d\n", m_microphone->index() + 1);
    const std::vector<TAudioDeviceInfo> inputs = MacMicrophoneManager::InputDevices();
    TAudioDeviceId device = kNoAudioDevice;
    const int32_t index = m_microphone->index();
    if (index >= 0 && size_t(index) < inputs.size()) {
        device = inputs[size_t(index)].id;
    } else if (m_system->defaultDevice(TAudioScope::kInput, device) != kAudioOk) {
        device = kNoAudioDevice;
    }
    PlayerTrace("Using capture device: %u\n", device);
    std::unique_ptr<IAudioInputStream> stream;
    TAudioStatus status = m_system->openInput(device, stream);
    if (status != kAudioOk || !stream) {
        PlayerTrace("Failed to set capture device\n");
        return false;
    }
    const TAudioStreamFormat format{double(m_microphone->GetCaptureSampleRate()), 1, kCaptureBits, false};
    PlayerTrace("Requested capture format: Rate: %d, Channels: 1, Bits: 16\n", int(format.sampleRate));
    if ((status = stream->setFormat(format)) != kAudioOk) {
        PlayerTrace("Failed to set capture format: %d\n", status);
        return false;
    }
    if ((status = stream->setCaptureCallback([this](TAudioStatus s, const std::byte* data, size_t frames) {
            OnCapture(s, data, frames);
        })) != kAudioOk) {
        PlayerTrace("Failed to set capture callback: %d\n", status);
        return false;
    }
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_captured.clear();
        m_failed = false;
    }
    if ((status = stream->start()) != kAudioOk) {
        PlayerTrace("Failed to start capture\n");
        return false;
    }
    m_stream = std::move(stream);
    PlayerTrace("Core Audio capture opened\n");
    return true;
}

void MacMicrophoneProvider::Close() {
    if (!m_stream) return;
    PlayerTrace("Closing Core Audio capture\n");
    // Once stop returns the callback runs no more.
    m_stream->stop();
    m_stream.reset();
    std::lock_guard<std::mutex> hold(m_lock);
    m_captured.clear();
}

void MacMicrophoneProvider::OnCapture(TAudioStatus status, const std::byte* data, size_t frames) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (status != kAudioOk) {
        PlayerTrace("Capture problem: %d, frames: %d\n", status, int(frames));
        m_failed = true;
        m_arrived.notify_all();
        return;
    }
    const size_t bytes = frames * (kCaptureBits / 8);
    const size_t most = kMostFramesHeld * size_t(m_frameBytes);
    const auto* from = reinterpret_cast<const uint8_t*>(data);
    m_captured.insert(m_captured.end(), from, from + bytes);
    if (m_captured.size() > most) m_captured.erase(m_captured.begin(), m_captured.end() - ptrdiff_t(most));
    if (m_captured.size() >= size_t(m_frameBytes)) m_arrived.notify_all();
}

bool MacMicrophoneProvider::ReadSamples(uint8_t* buffer, bool* gotData, bool* noVoice) {
    *noVoice = false;
    *gotData = false;
    std::unique_lock<std::mutex> hold(m_lock);
    m_arrived.wait_for(hold, std::chrono::milliseconds(kReadWaitMs), [&] {
        return m_failed || m_captured.size() >= size_t(m_frameBytes) || m_microphone->IsStopRequested();
    });
    if (m_failed) {
        // The device went (or the system ended the stream): the capture ends here.
        PlayerTrace("Capture device lost; closing the microphone\n");
        return false;
    }
    if (m_frameBytes > 0 && m_captured.size() >= size_t(m_frameBytes)) {
        std::memcpy(buffer, m_captured.data(), size_t(m_frameBytes));
        m_captured.erase(m_captured.begin(), m_captured.begin() + m_frameBytes);
        *gotData = true;
    }
    return !m_microphone->IsStopRequested();
}
