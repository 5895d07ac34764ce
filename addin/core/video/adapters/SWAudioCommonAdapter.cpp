#include "core/video/adapters/SWAudioCommonAdapter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/PlayerTrace.h"

namespace {

constexpr const char* kSourceFile = "core/video/adapters/SWAudioCommonAdapter";
constexpr int32_t kAssertMessageInHand = 1;
constexpr uint8_t kTypeAudioCodecChange = 11;
constexpr int32_t kDefaultMessageFrames = 88200;

int32_t RateCode(int32_t rate) {
    switch (rate) {
    case 5512: return 0;
    case 11025: return 1;
    case 22050: return 2;
    default: return 3;
    }
}

// Linear interpolation of `frames` frames of 16-bit samples to `out` frames, in place.
void StretchSamples(int16_t* samples, int32_t frames, int32_t out, int32_t channels) {
    if (frames <= 0 || out <= frames) return;
    const std::vector<int16_t> in(samples, samples + static_cast<size_t>(frames) * channels);
    for (int32_t k = 0; k < out; ++k) {
        const double position = static_cast<double>(k) * (frames - 1) / std::max(out - 1, 1);
        const int32_t i = static_cast<int32_t>(position);
        const double f = position - i;
        const int32_t j = std::min(i + 1, frames - 1);
        for (int32_t c = 0; c < channels; ++c)
            samples[static_cast<size_t>(k) * channels + c] = static_cast<int16_t>(std::lrint(
                in[static_cast<size_t>(i) * channels + c] * (1 - f) + in[static_cast<size_t>(j) * channels + c] * f));
    }
}

}  // namespace

SWAudioCommonAdapter::SWAudioCommonAdapter(CorePlayer* owner) { m_set.Init(owner); }

SWAudioCommonAdapter::~SWAudioCommonAdapter() { m_set.Destroy(); }

bool SWAudioCommonAdapter::Converted() const {
    const uint32_t codec = m_soundFormat & 0xf0;
    return codec == kSoundCodecSpeech16k || codec == kSoundCodecSpeech8k || codec == kSoundCodecSpeech ||
           codec == kSoundCodecAlaw || codec == kSoundCodecUlaw || codec == kSoundCodecSpeex;
}

bool SWAudioCommonAdapter::Stretched() const { return Converted() && (m_soundFormat & 0xf0) != kSoundCodecSpeech; }

bool SWAudioCommonAdapter::Open(StreamDescription* description, AudioFormat* output, int32_t) {
    AudioFormat own;
    return description != nullptr &&
           OpenAudio(*description, static_cast<uint8_t>(description->audioCodec), output != nullptr ? output : &own);
}

bool SWAudioCommonAdapter::CanSwitchCodec(const StreamDescription* description, const AudioFormat*) {
    if (description == nullptr || m_busy) return false;
    AudioFormat output;
    return OpenAudio(*description, static_cast<uint8_t>(description->audioCodec), &output);
}

bool SWAudioCommonAdapter::OpenAudio(const StreamDescription& format, uint8_t soundFormat, AudioFormat* output) {
    if (format.decodePath != StreamDescription::kPathQueued) return false;
    m_format = format;
    m_soundFormat = soundFormat;
    const uint32_t codec = soundFormat & 0xf0;
    int32_t rate = SoundRate(soundFormat);
    int16_t channels = static_cast<int16_t>((soundFormat & kSoundStereo) != 0 ? 2 : 1);
    int16_t bytes = static_cast<int16_t>((soundFormat & kSound16Bit) != 0 ? 2 : 1);
    switch (codec) {
    case kSoundCodecSpeech16k: rate = 22050, channels = 1, bytes = 2; break;
    case kSoundCodecSpeech8k:
    case kSoundCodecAlaw:
    case kSoundCodecUlaw: rate = 11025, channels = 1, bytes = 2; break;
    case kSoundCodecSpeech: channels = 1, bytes = 2; break;
    case kSoundCodecSpeex: rate = 22050, channels = 1, bytes = 2; break;
    case kSoundCodecAAC: rate = 44100, channels = 2, bytes = 2; break;
    default:
        if (codec != kSoundCodecPCM && codec != kSoundCodecPCMLittleEndian) bytes = 2;
        break;
    }
    m_output.rate = static_cast<uint32_t>(rate);
    m_output.channels = static_cast<uint8_t>(channels);
    m_output.bytesPerSample = static_cast<uint8_t>(bytes);
    m_output.audioDecoderKind = kDecoderKindSoftware;
    m_frameBytes = channels * bytes;
    m_decompressor = m_set.Get(codec, true);
    if (Converted() && m_buffer.size() < static_cast<size_t>(kBufferBytes)) m_buffer.assign(kBufferBytes, 0);
    m_firstBlock = true;
    *output = m_output;
    return m_decompressor != nullptr;
}

void SWAudioCommonAdapter::DropMessage() {
    m_message.clear();
    m_busy = false;
    m_available = m_handedOut = 0;
    m_producedFrames = 0;
}

bool SWAudioCommonAdapter::QueueSample(MediaSample* sample, bool) {
    if (sample == nullptr || !Take(*sample)) return false;
    sample->Release();
    return true;
}

bool SWAudioCommonAdapter::Take(const MediaSample& message) {
    if (m_busy || m_decompressor == nullptr) return false;
    if (message.type == kTypeAudioCodecChange) return true;
    if (message.payload == nullptr || message.length < 2) return true;
    if ((m_soundFormat & 0xf0) == kSoundCodecAAC) {
        const bool header = message.payload[1] == 0;
        if (!m_aacHeaderSeen && !header) return true;  // raw frames before any header: dropped
        if (header) m_aacHeaderSeen = true;
    }
    if (!m_message.empty()) ReportAssertFailure(kSourceFile, kAssertMessageInHand);
    m_message.assign(message.payload + 1, message.payload + message.length);
    m_messageTime = message.timestamp;
    const int32_t rate = Converted() ? m_output.rate : SoundRate(m_soundFormat);
    m_block = CompressedSoundData{};
    m_block.format = (m_soundFormat & 0xf3) | (static_cast<uint32_t>(RateCode(rate)) << kSoundRateShift);
    m_block.data = m_message.data();
    m_block.length = static_cast<int32_t>(m_message.size());
    m_block.ComputeSampleCount();
    m_decompressor->Setup(&m_block, m_firstBlock, true);
    m_firstBlock = false;
    m_producedFrames = 0;
    m_available = m_handedOut = 0;
    m_busy = true;
    return true;
}

void SWAudioCommonAdapter::ReadAudio(AudioReadRequest* request) { GetSamples(request); }

bool SWAudioCommonAdapter::GetSamples(AudioReadRequest* request) {
    request->delivered = 0;
    if (!m_busy || m_firstBlock || request->buffer == nullptr) return false;
    if (Converted()) {
        if (m_available == 0) {
            // The whole message into the buffer, leaving room for the stretch.
            const int32_t room = static_cast<int32_t>(m_buffer.size()) / m_frameBytes;
            const int32_t limit = Stretched() ? static_cast<int32_t>(room / kStretch) : room;
            int32_t frames = 0;
            for (;;) {
                const int32_t made =
                    m_decompressor->Decompress(m_buffer.data() + frames * m_frameBytes, std::min(limit - frames, 4096));
                if (made <= 0) break;
                frames += made;
                if (frames >= limit) {
                    // More than the buffer holds: the message is dropped without output.
                    if (m_decompressor->Decompress(nullptr, 1) > 0) {
                        DropMessage();
                        return true;
                    }
                    break;
                }
            }
            if (frames == 0) {
                DropMessage();
                return true;
            }
            int32_t out = frames;
            if (Stretched()) {
                out = static_cast<int32_t>(frames * kStretch);
                StretchSamples(reinterpret_cast<int16_t*>(m_buffer.data()), frames, out, m_output.channels);
            }
            m_available = out * m_frameBytes;
            m_handedOut = 0;
        }
        const int32_t n = std::min(m_available - m_handedOut, request->wanted - request->wanted % m_frameBytes);
        std::memcpy(request->buffer, m_buffer.data() + m_handedOut, static_cast<size_t>(n));
        request->delivered = n;
        request->timeMs = m_messageTime;
        m_handedOut += n;
        if (m_handedOut >= m_available) DropMessage();
        return true;
    }
    const int64_t total =
        m_block.computedSamples > 0 ? static_cast<int64_t>(m_block.computedSamples) : kDefaultMessageFrames;
    const int32_t want = static_cast<int32_t>(
        std::max<int64_t>(std::min<int64_t>(total - m_producedFrames, request->wanted / m_frameBytes), 0));
    const int32_t made = want > 0 ? m_decompressor->Decompress(request->buffer, want) : 0;
    if (made > 0) {
        request->delivered = made * m_frameBytes;
        request->timeMs = static_cast<int32_t>(m_messageTime + m_producedFrames * 1000 / m_output.rate);
        m_producedFrames += made;
        return true;
    }
    DropMessage();
    return false;
}

void SWAudioCommonAdapter::Seek(int32_t) {
    if (m_decompressor == nullptr) return;
    DropMessage();
    if ((m_soundFormat & 0xf0) != kSoundCodecAAC) m_firstBlock = true;
}

void SWAudioCommonAdapter::EndOfData() {
    if (m_format.listener != nullptr) m_format.listener->OnEndOfData(kSampleAudio);
}
