// AAC messages of a microphone: a sequence header with the encoder's configuration once per
// encoder (and again to each stream that attaches later), then the encoder's payloads.
#include <algorithm>
#include <atomic>
#include <vector>

#include "core/capture/Microphone.h"
#include "core/capture/MicrophoneAacEncoder.h"
#include "core/video/TCMessage.h"
#include "platform/PlayerTrace.h"

namespace {

std::atomic<MicrophoneAacEncoder::Factory> g_factory{nullptr};

constexpr int kAacValueC = 0;
constexpr int kAacValueD = 14;
constexpr int kMostConfigBytes = 8;
constexpr uint8_t kSequenceHeader = 0;
constexpr uint8_t kRawData = 1;

}  // namespace

void MicrophoneAacEncoder::InstallFactory(Factory factory) { g_factory = factory; }

std::unique_ptr<MicrophoneAacEncoder> MicrophoneAacEncoder::Create(int channels, int bitsPerSample, int valueC,
                                                                   int valueD, int sampleRate, uint8_t* configBuffer,
                                                                   int* configLength) {
    const Factory factory = g_factory;
    if (factory == nullptr) {
        if (configLength != nullptr) *configLength = 0;
        return nullptr;
    }
    return factory(channels, bitsPerSample, valueC, valueD, sampleRate, configBuffer, configLength);
}

void Microphone::ResetAacEncoder() {
    m_aacEncoder.reset();
    m_aacRate = 0;
    m_aacFailedRate = 0;
}

TCMessage* Microphone::EncodeAac(uint32_t timestamp) {
    const int32_t byte = m_format.formatByte;
    const int32_t rate = GetCaptureSampleRate();
    // The configuration carries the rate: a microphone whose rate changed needs a new encoder
    // and a new sequence header, or the peer would play the new samples at the old rate.
    if (m_aacEncoder != nullptr && m_aacRate != rate) ResetAacEncoder();
    if (m_aacEncoder == nullptr) {
        if (m_aacFailedRate == rate) return nullptr;
        uint8_t config[kMostConfigBytes] = {};
        int configLength = kMostConfigBytes;
        m_aacEncoder = MicrophoneAacEncoder::Create(soundformat::Channels(byte), soundformat::Is16Bit(byte) ? 16 : 8,
                                                    kAacValueC, kAacValueD, rate, config, &configLength);
        if (m_aacEncoder == nullptr) {
            PlayerTrace("Microphone: no AAC encoder at %d Hz; nothing is sent\n", rate);
            m_aacFailedRate = rate;
            return nullptr;
        }
        m_aacRate = rate;
        std::vector<uint8_t> header{uint8_t(byte), kSequenceHeader};
        header.insert(header.end(), config, config + std::clamp(configLength, 0, kMostConfigBytes));
        SendMessage(TCMessage::Create(TCMessage::kTypeAudio, timestamp, 0, header.data(), uint32_t(header.size())),
                    timestamp, true);
    }
    if (!m_aacEncoder->PutSamples(m_captureBuffer.data(), size_t(m_frameBytes))) {
        ZORVEL_ASSERT_FAILED();
        return nullptr;
    }
    // The encoder holds its first frames back; an empty message here would tell the peers the
    // microphone fell silent, so nothing is sent until it yields. When it yields more than one
    // payload, all but the last go out at once.
    TCMessage* last = nullptr;
    for (int n = m_aacEncoder->Available(); n > 0; n = m_aacEncoder->Available()) {
        std::vector<uint8_t> payload(size_t(n) + 2);
        payload[0] = uint8_t(byte);
        payload[1] = kRawData;
        if (!m_aacEncoder->Take(payload.data() + 2, n)) break;
        if (last != nullptr) SendMessage(last, timestamp);
        last = TCMessage::Create(TCMessage::kTypeAudio, timestamp, 0, payload.data(), uint32_t(payload.size()));
    }
    return last;
}
