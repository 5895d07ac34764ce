// A microphone's codec settings and the encoding of its frames into audio messages.
#include <speex/speex.h>
#include <speex/speex_preprocess.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <utility>

#include "codecs/g711/G711.h"
#include "codecs/speech/SpeechCodec.h"
#include "core/PlayerHost/CoreGlobals.h"
#include "core/capture/Microphone.h"
#include "core/capture/MicrophoneInstance.h"
#include "core/video/TCMessage.h"
#include "platform/PlayerTrace.h"

namespace {

constexpr int32_t kSpeechBase8k = 0x52;
constexpr int32_t kSpeechBase16k = 0x42;
constexpr int32_t kSpeechBase = 0x62;
constexpr int32_t kSpeexBase = 0xB2;
constexpr int32_t kAlawBase = 0x72;
constexpr int32_t kUlawBase = 0x82;
constexpr int32_t kAacBase = 0xA2;
constexpr int32_t kMostFramesPerPacket = 8;
constexpr int32_t kMostQuality = 10;
// Below this mean square a Speex frame is digital silence.
constexpr double kSilentMeanSquare = 3.0;
// The assertion a format the microphone never encodes (PCM, ADPCM) logs.
constexpr int32_t kUnencodedFormatAssertLine = 3302;

}  // namespace

std::string Microphone::codec() const {
    std::lock_guard<std::mutex> hold(m_formatLock);
    switch (m_codec) {
    case Codec::kSpeex: return "speex";
    case Codec::kAlaw: return "pcma";
    case Codec::kUlaw: return "pcmu";
    case Codec::kAac: return "aac";
    case Codec::kSpeech: break;
    }
    return "nellymoser";
}

void Microphone::DestroySpeechEncoderLocked() {
    if (m_speechEncoder != nullptr) destroySpeechEncoder(&m_speechEncoder);
    m_speechEncoder = nullptr;
}

void Microphone::SetRate(int32_t khz) {
    int32_t rate = 44;
    int32_t bits = 14;
    if (khz <= 5) {
        rate = 5;
        bits = 2;
    } else if (khz <= 8) {
        rate = 8;
        bits = 0;
    } else if (khz <= 11) {
        rate = 11;
        bits = 6;
    } else if (khz <= 16) {
        rate = 16;
        bits = 0;
    } else if (khz <= 22) {
        rate = 22;
        bits = 10;
    }
    int32_t base = rate == 8 ? kSpeechBase8k : rate == 16 ? kSpeechBase16k : kSpeechBase;
    {
        std::lock_guard<std::mutex> hold(m_encoderLock);
        DestroySpeechEncoderLocked();
    }
    std::lock_guard<std::mutex> hold(m_formatLock);
    switch (m_codec) {
    case Codec::kSpeex:
        rate = 16;
        base = kSpeexBase;
        break;
    case Codec::kAlaw:
    case Codec::kUlaw:
        rate = 8;
        bits = 0;
        base = m_codec == Codec::kUlaw ? kUlawBase : kAlawBase;
        break;
    case Codec::kAac: base = kAacBase; break;
    case Codec::kSpeech: break;
    }
    m_rate = rate;
    m_pendingFormat = base | bits;
}

bool Microphone::SetCodec(const std::string& name) {
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    Codec codec;
    if (lower == "speex") {
        codec = Codec::kSpeex;
    } else if (lower == "nellymoser") {
        codec = Codec::kSpeech;
    } else if (lower == "pcma") {
        codec = Codec::kAlaw;
    } else if (lower == "pcmu") {
        codec = Codec::kUlaw;
    } else if (lower == "aac") {
        codec = Codec::kAac;
    } else {
        return true;
    }
    int32_t rate;
    {
        std::lock_guard<std::mutex> hold(m_formatLock);
        if (codec == m_codec) return false;
        m_codec = codec;
        rate = m_rate;
    }
    SetRate(rate);
    return false;
}

void Microphone::SetFramesPerPacket(int32_t frames) {
    std::lock_guard<std::mutex> hold(m_formatLock);
    int32_t base;
    switch (m_codec) {
    case Codec::kSpeex: base = kSpeexBase; break;
    case Codec::kAlaw: base = kAlawBase; break;
    case Codec::kUlaw: base = kUlawBase; break;
    default: return;
    }
    m_framesPerPacket = std::clamp(frames, 1, kMostFramesPerPacket);
    m_pendingFormat = base;
    PlayerTrace("Speex\\G.711 frames per packet: %d\n", m_framesPerPacket);
}

void Microphone::SetEncodeQuality(int32_t quality) {
    std::lock_guard<std::mutex> hold(m_formatLock);
    if (m_codec != Codec::kSpeex) return;
    m_encodeQuality = std::clamp(quality, 0, kMostQuality);
    PlayerTrace("Speex quality: %d\n", m_encodeQuality);
}

void Microphone::SetNoiseSuppressionLevel(int32_t level) {
    std::lock_guard<std::mutex> hold(m_formatLock);
    if (m_codec != Codec::kSpeex) return;
    m_noiseSuppression = std::min(level, 0);
    PlayerTrace("Speex noise suppression: %d\n", m_noiseSuppression);
}

void Microphone::SetEnableVAD(bool on) {
    std::lock_guard<std::mutex> hold(m_formatLock);
    if (m_codec != Codec::kSpeex) return;
    m_vad = on;
    PlayerTrace("Speex VAD: %d\n", on ? 1 : 0);
}

void Microphone::DestroySpeex() {
    if (m_speexEncoder != nullptr) speex_encoder_destroy(m_speexEncoder);
    if (m_speexPreprocess != nullptr) speex_preprocess_state_destroy(m_speexPreprocess);
    m_speexEncoder = nullptr;
    m_speexPreprocess = nullptr;
    m_speexRate = 0;
}

void Microphone::EncodeAndSend(uint32_t timestamp) {
    // A paused recording takes no sound, and none while its file is still being made.
    if (CoreGlobals::IsRecordingPaused()) return;
    if (const CoreGlobals* globals = CoreGlobals::Instance()) {
        if (globals->offlineRecordingsPending.load() > 0 && !globals->offlineRecordingActive.load()) {
            PlayerTrace("discarding audio : file init wait\n");
            return;
        }
    }
    TCMessage* message = nullptr;
    switch (soundformat::Codec(m_format.formatByte)) {
    case soundformat::kPcm:
    case soundformat::kAdpcm: ReportAssertFailure("microphone.cpp", kUnencodedFormatAssertLine); return;
    case soundformat::kSpeech16k:
    case soundformat::kSpeech8k:
    case soundformat::kSpeech: message = EncodeSpeech(); break;
    case soundformat::kAlaw:
    case soundformat::kUlaw: message = EncodeG711(); break;
    case soundformat::kSpeex: message = EncodeSpeex(); break;
    case soundformat::kAac: message = EncodeAac(timestamp); break;
    default: message = TCMessage::Create(TCMessage::kTypeAudio, timestamp, 0, nullptr, 0); break;
    }
    m_samplesEncoded += m_format.samplesPerFrame;
    if (message == nullptr) return;
    message->SetTimestamp(timestamp);
    SendMessage(message, timestamp);
}

TCMessage* Microphone::EncodeSpeech() {
    const int32_t blocks = m_frameBytes / 2 / kSpeechFrameSamples;
    TCMessage* message = TCMessage::Create(TCMessage::kTypeAudio, 0, 0, nullptr, 0);
    if (message == nullptr) return nullptr;
    if (!message->Resize(uint32_t(1 + blocks * kSpeechFrameBytes))) {
        DeleteMessage(message);
        return nullptr;
    }
    uint8_t* payload = message->Payload();
    payload[0] = uint8_t(m_format.formatByte);
    auto* samples = reinterpret_cast<int16_t*>(m_captureBuffer.data());
    std::lock_guard<std::mutex> hold(m_encoderLock);
    if (m_speechEncoder == nullptr && createSpeechEncoder(&m_speechEncoder) != kSpeechOk) m_speechEncoder = nullptr;
    for (int32_t b = 0; b < blocks; ++b) {
        SpeechCodecRequest request{};
        request.samples = samples + b * kSpeechFrameSamples;
        request.stream = payload + 1 + b * kSpeechFrameBytes;
        request.streamSize = kSpeechFrameBytes;
        if (m_speechEncoder == nullptr || encodeSpeechFrame(m_speechEncoder, &request) != kSpeechOk) {
            ZORVEL_ASSERT_FAILED();
        }
    }
    return message;
}

TCMessage* Microphone::EncodeG711() {
    int32_t byte;
    {
        std::lock_guard<std::mutex> hold(m_formatLock);
        if (m_pendingFormat >= 0) {
            PlayerTrace("Format changed while encoding.\n");
            return nullptr;
        }
        byte = m_format.formatByte;
    }
    const int32_t n = m_frameBytes / 2;
    std::vector<uint8_t> payload(size_t(1 + n));
    payload[0] = uint8_t(byte);
    const auto* samples = reinterpret_cast<const int16_t*>(m_captureBuffer.data());
    const bool alaw = soundformat::Codec(byte) == soundformat::kAlaw;
    for (int32_t i = 0; i < n; ++i) payload[size_t(1 + i)] = alaw ? linearToAlaw(samples[i]) : linearToUlaw(samples[i]);
    return TCMessage::Create(TCMessage::kTypeAudio, 0, 0, payload.data(), uint32_t(payload.size()));
}

TCMessage* Microphone::EncodeSpeex() {
    int32_t frames;
    int32_t noise;
    {
        std::lock_guard<std::mutex> hold(m_formatLock);
        if (m_pendingFormat >= 0) {
            PlayerTrace("Format changed while encoding.\n");
            return nullptr;
        }
        const int32_t wanted = m_rate * 1000;
        int quality = m_encodeQuality;
        // A wideband encoder whose quality changes mid-stream drifts away from what decoders make
        // of its bits (the sound grows until it clips): a new quality starts a new encoder.
        if (m_speexEncoder != nullptr && (m_speexRate != wanted || m_speexQuality != quality)) DestroySpeex();
        int vad = m_vad ? 1 : 0;
        if (m_speexEncoder == nullptr) {
            m_speexEncoder = speex_encoder_init(m_rate == 8 ? &speex_nb_mode : &speex_wb_mode);
            if (m_speexEncoder == nullptr) return nullptr;
            speex_encoder_ctl(m_speexEncoder, SPEEX_SET_QUALITY, &quality);
            speex_encoder_ctl(m_speexEncoder, SPEEX_SET_VAD, &vad);
            m_speexQuality = quality;
            int frameSize = 0;
            int samplingRate = 0;
            speex_encoder_ctl(m_speexEncoder, SPEEX_GET_FRAME_SIZE, &frameSize);
            speex_encoder_ctl(m_speexEncoder, SPEEX_GET_SAMPLING_RATE, &samplingRate);
            m_speexFrame = frameSize;
            m_speexRate = samplingRate;
            m_speexPreprocess = speex_preprocess_state_init(frameSize, samplingRate);
            if (m_speexPreprocess != nullptr) {
                int on = 1;
                int level = m_noiseSuppression;
                speex_preprocess_ctl(m_speexPreprocess, SPEEX_PREPROCESS_SET_DENOISE, &on);
                speex_preprocess_ctl(m_speexPreprocess, SPEEX_PREPROCESS_SET_DEREVERB, &on);
                speex_preprocess_ctl(m_speexPreprocess, SPEEX_PREPROCESS_SET_NOISE_SUPPRESS, &level);
            }
        }
        // Settings changed since the last packet apply to this one.
        int level = m_noiseSuppression;
        int current = 0;
        speex_encoder_ctl(m_speexEncoder, SPEEX_GET_VAD, &current);
        if (current != vad) speex_encoder_ctl(m_speexEncoder, SPEEX_SET_VAD, &vad);

        if (m_speexPreprocess != nullptr) {
            speex_preprocess_ctl(m_speexPreprocess, SPEEX_PREPROCESS_SET_NOISE_SUPPRESS, &level);
        }
        frames = m_framesPerPacket;
        noise = m_noiseSuppression;
    }
    SpeexBits bits;
    speex_bits_init(&bits);
    auto* samples = reinterpret_cast<int16_t*>(m_captureBuffer.data());
    const int32_t total = m_frameBytes / 2;
    for (int32_t f = 0; f < frames && (f + 1) * m_speexFrame <= total; ++f) {
        int16_t* frame = samples + f * m_speexFrame;
        if (noise < 0 && m_speexPreprocess != nullptr) speex_preprocess_run(m_speexPreprocess, frame);
        double squares = 0;
        for (int32_t i = 0; i < m_speexFrame; ++i) squares += double(frame[i]) * frame[i];
        if (squares / m_speexFrame < kSilentMeanSquare) {
            for (int32_t i = 0; i < m_speexFrame; ++i) frame[i] = m_comfortNoise[size_t(i % kComfortNoiseSamples)];
        }
        speex_encode_int(m_speexEncoder, frame, &bits);
    }
    // The terminator ends the packet: decoders that read frames until the bits run out would
    // otherwise take the last byte's padding for a frame.
    speex_bits_insert_terminator(&bits);
    const int bytes = speex_bits_nbytes(&bits);
    std::vector<uint8_t> payload(size_t(1 + bytes));
    payload[0] = uint8_t(m_format.formatByte);
    speex_bits_write(&bits, reinterpret_cast<char*>(payload.data() + 1), bytes);
    speex_bits_destroy(&bits);
    return TCMessage::Create(TCMessage::kTypeAudio, 0, 0, payload.data(), uint32_t(payload.size()));
}

void Microphone::EncodeFrameForTesting(const int16_t* samples, uint32_t timestamp) {
    {
        std::lock_guard<std::mutex> hold(m_formatLock);
        if (m_pendingFormat >= 0) ApplyFormatByte(std::exchange(m_pendingFormat, -1));
    }
    m_frameBytes = m_format.FrameBytes();
    m_captureBuffer.assign(size_t(m_frameBytes + 12), 0);
    std::memcpy(m_captureBuffer.data(), samples, size_t(m_frameBytes));
    EncodeAndSend(timestamp);
}
