#include "core/capture/SpeechResampler.h"

#include <algorithm>

#include "core/capture/SoundFormatByte.h"
#include "core/sndcodec/CoreSoundDecompressor.h"
#include "core/sndcodec/SoundDecompressorSet.h"
#include "core/video/TCMessage.h"
#include "platform/PlayerTrace.h"

namespace {

// Decoding asks for this many samples a call: a Speex packet gives one 20 ms frame a call.
constexpr int32_t kDecodeChunk = 320;
// More than any one message of speech holds (a 16 MB message of G.711 is far beyond it).
constexpr int32_t kMostSamples = 1 << 22;

bool IsSpeech(int codec) {
    using namespace soundformat;
    return codec == kSpeech8k || codec == kSpeech16k || codec == kAlaw || codec == kUlaw || codec == kSpeex;
}

}  // namespace

void StretchSamples(int16_t* s, int32_t n, int32_t m) {
    if (s == nullptr || n < 1 || m < 1 || m < n) {
        ZORVEL_ASSERT_FAILED();
        return;
    }
    s[m - 1] = s[n - 1];
    for (int32_t i = m - 2; i >= 2; --i) {
        const double x = double(i) * n / m;
        const int32_t k = int32_t(x);
        // The last input sample has no right neighbour: it is held.
        const int32_t next = std::min(k + 1, n - 1);
        s[i] = int16_t(s[k] + int32_t((x - k) * (s[next] - s[k])));
    }
}

void SpeechResampler::Init(CorePlayer* player) { m_player = player; }

void SpeechResampler::Destroy() {
    delete m_decompressor;
    m_decompressor = nullptr;
    m_codec = 0xFFFFFFFFu;
}

bool SpeechResampler::Process(TCMessage* message, TCMessage** resampled) {
    *resampled = nullptr;
    if (message == nullptr || message->Length() < 2) return false;
    const int32_t byte = message->PayloadByte(0);
    const int codec = soundformat::Codec(byte);
    if (!IsSpeech(codec)) return false;
    const uint32_t codecBits = uint32_t(byte) & kSoundCodecMask;
    if (m_decompressor == nullptr || codecBits != m_codec) {
        delete m_decompressor;
        m_decompressor = CreateCoreSoundDecompressor(codecBits, m_player);
        m_codec = codecBits;
    }
    const bool wide = codec == soundformat::kSpeech16k || codec == soundformat::kSpeex;
    const uint32_t time = message->Timestamp();
    const uint32_t streamId = message->StreamId();
    const int32_t bytes = int32_t(message->Length()) - 1;
    SoundFrameFormat frame;
    frame.SetFormat(byte, bytes, true, 2, 16);
    m_block = CompressedSoundData{};
    m_block.format = uint32_t(byte);
    m_block.data = message->Payload() + 1;
    m_block.length = bytes;
    m_block.sampleCount = std::max(frame.samplesPerFrame, 1);
    int32_t out = 0;
    if (m_decompressor != nullptr) {
        m_decompressor->Setup(&m_block, false, false);
        const bool blocks = codec == soundformat::kSpeech8k || codec == soundformat::kSpeech16k;
        if (blocks) {
            // Each 64-byte block's 256 samples become 352.
            const int32_t count = bytes / kSpeechBlockBytes;
            m_samples.assign(size_t(count) * kStretchedBlockSamples, 0);
            for (int32_t b = 0; b < count; ++b) {
                int16_t* at = m_samples.data() + out;
                const int32_t decoded = m_decompressor->Decompress(at, kSpeechBlockSamples);
                if (decoded <= 0) break;
                const int32_t stretched = decoded * kStretchedBlockSamples / kSpeechBlockSamples;
                StretchSamples(at, decoded, stretched);
                out += stretched;
            }
        } else {
            int32_t decoded = 0;
            m_samples.clear();
            while (decoded < kMostSamples) {
                m_samples.resize(size_t(decoded) + kDecodeChunk);
                const int32_t n = m_decompressor->Decompress(m_samples.data() + decoded, kDecodeChunk);
                if (n <= 0) break;
                decoded += n;
            }
            if (decoded > 0) {
                out = int32_t(int64_t(decoded) * (wide ? 22050 : 11025) / (wide ? 16000 : 8000));
                m_samples.resize(size_t(out));
                StretchSamples(m_samples.data(), decoded, out);
            }
        }
        m_block.data = nullptr;
        m_block.length = 0;
    }
    DeleteMessage(message);
    if (out <= 0) return true;
    std::vector<uint8_t> body(1 + size_t(out) * 2);
    body[0] = wide ? kPcm22k : kPcm11k;
    for (int32_t i = 0; i < out; ++i) {
        const auto sample = uint16_t(m_samples[size_t(i)]);
        body[1 + size_t(i) * 2] = uint8_t(sample & 0xFF);
        body[2 + size_t(i) * 2] = uint8_t(sample >> 8);
    }
    *resampled = TCMessage::Create(TCMessage::kTypeAudio, time, streamId, body.data(), uint32_t(body.size()));
    return true;
}
