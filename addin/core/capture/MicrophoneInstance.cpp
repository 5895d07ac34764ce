#include "core/capture/MicrophoneInstance.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "codecs/speech/SpeechCodec.h"
#include "core/video/NetStream.h"
#include "core/video/TCMessage.h"

namespace {

constexpr int32_t kAudioChannel = 0;
// A step that comes late sends at most this many frames (about half a second); older sound is
// skipped rather than sent in a burst.
constexpr int64_t kMostFramesAStep = 16;

}  // namespace

void MicrophoneInstance::EncoderRelease::operator()(SpeechCodecHandle* handle) const { destroySpeechEncoder(&handle); }

MicrophoneInstance::MicrophoneInstance(std::string name, int32_t index) : m_name(std::move(name)), m_index(index) {}

MicrophoneInstance::~MicrophoneInstance() {
    for (auto& link : m_links) {
        if (link->stream != nullptr && link->stream->microphoneLink == this) link->stream->microphoneLink = nullptr;
    }
}

int16_t MicrophoneInstance::ToneSample(int64_t n) {
    const double phase = 2 * std::numbers::pi * kToneHz * double(n % kRate) / kRate;
    return int16_t(std::lround(kToneAmplitude * std::sin(phase)));
}

MicrophoneInstance::StreamLink* MicrophoneInstance::Find(const NetStream* stream) {
    for (auto& link : m_links) {
        if (link->stream == stream) return link.get();
    }
    return nullptr;
}

bool MicrophoneInstance::IsLinkedTo(const NetStream* stream) const {
    return std::any_of(m_links.begin(), m_links.end(), [&](const auto& link) { return link->stream == stream; });
}

void MicrophoneInstance::Link(NetStream* stream) {
    if (stream == nullptr || Find(stream) != nullptr) return;
    SpeechCodecHandle* encoder = nullptr;
    if (createSpeechEncoder(&encoder) != kSpeechOk) return;
    auto link = std::make_unique<StreamLink>();
    link->stream = stream;
    link->encoder.reset(encoder);
    m_links.push_back(std::move(link));
}

void MicrophoneInstance::Unlink(NetStream* stream) {
    m_links.erase(
        std::remove_if(m_links.begin(), m_links.end(), [&](const auto& link) { return link->stream == stream; }),
        m_links.end());
}

void MicrophoneInstance::CaptureDue(NetStream* stream) {
    StreamLink* link = Find(stream);
    if (link == nullptr) return;
    const int64_t now = stream->Now();
    if (link->startMs < 0) {
        link->startMs = now;
        link->startStamp = stream->publishClock.Now(int32_t(now));
        link->samplesSent = 0;
    }
    const int64_t due = (now - link->startMs) * kRate / 1000;
    int64_t frames = (due - link->samplesSent) / kSpeechFrameSamples;
    if (frames > kMostFramesAStep) {
        link->samplesSent += (frames - kMostFramesAStep) * kSpeechFrameSamples;
        frames = kMostFramesAStep;
    }
    int16_t samples[kSpeechFrameSamples];
    uint8_t body[1 + kSpeechFrameBytes];
    for (int64_t f = 0; f < frames; ++f) {
        for (int32_t i = 0; i < kSpeechFrameSamples; ++i) samples[i] = ToneSample(link->samplesSent + i);
        SpeechCodecRequest request{};
        request.samples = samples;
        request.stream = body + 1;
        request.streamSize = kSpeechFrameBytes;
        if (encodeSpeechFrame(link->encoder.get(), &request) != kSpeechOk) return;
        body[0] = kSoundFlags;
        const uint32_t stamp = uint32_t(link->startStamp + link->samplesSent * 1000 / kRate);
        link->samplesSent += kSpeechFrameSamples;
        TCMessage* message = TCMessage::Create(TCMessage::kTypeAudio, stamp, stream->streamId, body, sizeof body);
        if (message == nullptr) return;
        stream->Distribute(message, kAudioChannel, true);
        stream->UpdatePublishTime(false);
    }
}

MicrophoneInstanceManager::MicrophoneInstanceManager() {
    m_microphones.push_back(std::make_unique<MicrophoneInstance>(kSyntheticName, 0));
}

std::vector<std::string> MicrophoneInstanceManager::Names() const {
    std::vector<std::string> names;
    for (const auto& microphone : m_microphones) names.push_back(microphone->name());
    return names;
}

MicrophoneInstance* MicrophoneInstanceManager::GetInstance(int32_t index) {
    if (index < 0 || size_t(index) >= m_microphones.size()) return nullptr;
    return m_microphones[size_t(index)].get();
}
