#include "mediasdk/codec/avdecoders/AacDecoder.h"

#include "codecs/aac/AacDecoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace mediasdk {

namespace {
// Room for one frame of two channels at twice the core rate, as 32-bit floats.
constexpr size_t kFrameBytes = 2 * 2048 * 4;
}  // namespace

struct AacDecoder::Engine {
    ::AacDecoder decoder;
};

AacDecoder::AacDecoder() : m_pcm(kFrameBytes) {}

AacDecoder::~AacDecoder() = default;

bool AacDecoder::open(const uint8_t* config, int32_t size) {
    m_engine = std::make_unique<Engine>();
    ::AacDecoder* decoder = &m_engine->decoder;
    m_configured = false;
    const AacDecoderParams params{6, kOutputChannels, 1, 0};
    if (decoder->SetParams(&params) != 0 || config == nullptr || size <= 0) return false;
    m_config.assign(config, config + size);
    AacStreamConfig stream;
    stream.configData = m_config.data();
    stream.configLength = size;
    if (decoder->CheckConfig(&stream) != 0 || decoder->SetConfig(&stream) != 0) return false;
    const AacStreamFormat format{2, stream.objectType, stream.sampleRate, stream.channelConfig};
    if (decoder->SetFormat(&format) != 0) return false;
    m_frameRate = stream.sampleRate;
    m_frameChannels = std::max<int32_t>(stream.channelConfig, 1);
    m_configured = true;
    return true;
}

bool AacDecoder::configure(const uint8_t* config, int32_t size) {
    // Transport streams repeat the configuration with each access unit: the same one again keeps
    // the decoder's overlap, else every frame would start from silence.
    if (m_configured && !m_failed && config != nullptr && size > 0 && size_t(size) == m_config.size() &&
        std::memcmp(config, m_config.data(), m_config.size()) == 0)
        return true;
    m_failed = !open(config, size);
    m_output.clear();
    m_outputRead = 0;
    return !m_failed;
}

void AacDecoder::flush() {
    // The decoder's overlap and the resampler's ring would blend the old position into the new.
    if (m_configured) open(m_config.data(), static_cast<int32_t>(m_config.size()));
    m_resampler = WindowedSincResampler();
    m_output.clear();
    m_outputRead = 0;
    m_blockPending = false;
}

void AacDecoder::setFormat(const AudioInputBlock&, int32_t) { m_blockPending = true; }

void AacDecoder::resample(const float* samples, int32_t frames, int32_t channels, int32_t rate) {
    if (frames <= 0 || channels <= 0 || rate <= 0) return;
    m_stereo.resize(size_t(frames) * 2);
    for (int32_t i = 0; i < frames; ++i) {
        // Mono plays on both sides.
        m_stereo[2 * size_t(i)] = samples[size_t(i) * size_t(channels)] / 32768.0f;
        m_stereo[2 * size_t(i) + 1] = samples[size_t(i) * size_t(channels) + (channels > 1 ? 1 : 0)] / 32768.0f;
    }
    m_resampler.convertToOutput(m_stereo.data(), frames, rate, &m_resampled, &m_output);
}

void AacDecoder::decodeBlock() {
    m_blockPending = false;
    // What was handed out already is dropped before the new block's output is added.
    m_output.erase(m_output.begin(), m_output.begin() + long(m_outputRead * kOutputChannels));
    m_outputRead = 0;
    if (!m_configured || m_data == nullptr || m_block.length <= 0) return;
    AacInputBuffer input{m_data, 0, m_block.length, m_block.length};
    AacFrameInfo frame;
    ::AacDecoder& decoder = m_engine->decoder;
    AacOutputBuffer output{m_pcm.data(), 0, 0, static_cast<int32_t>(m_pcm.size())};
    AacPcmInfo info;
    if (decoder.ParseFrame(&input, &frame) != 0 || decoder.DecodeFrame(&output, &info) != 0 || info.channels <= 0 ||
        info.sampleRate <= 0) {
        // A damaged frame still lasts its length: played as nothing, it would stop the sound's
        // clock, and the pictures behind it would wait for a time that never comes.
        ++m_damagedFrames;
        if (m_frameRate <= 0) return;
        m_frame.assign(size_t(m_frameSamples) * size_t(m_frameChannels), 0.0f);
        resample(m_frame.data(), m_frameSamples, m_frameChannels, m_frameRate);
        return;
    }
    m_frameSamples = std::max(info.samples, 0);
    m_frameChannels = info.channels;
    m_frameRate = info.sampleRate;
    // The decoder's first frame overlaps silence and writes nothing; it still lasts its length.
    const size_t reported = size_t(std::max(info.samples, 0)) * size_t(info.channels);
    const size_t written = std::min(size_t(output.used) / sizeof(float), reported);
    m_frame.assign(reported, 0.0f);
    std::memcpy(m_frame.data(), m_pcm.data(), written * sizeof(float));
    resample(m_frame.data(), info.samples, info.channels, info.sampleRate);
}

int32_t AacDecoder::decode(void* destination, int32_t frames) {
    if (m_blockPending) decodeBlock();
    const size_t available = m_output.size() / kOutputChannels - m_outputRead;
    const size_t n = std::min(available, size_t(std::max(frames, 0)));
    if (destination != nullptr && n > 0)
        std::memcpy(destination, m_output.data() + m_outputRead * kOutputChannels,
                    n * kOutputChannels * sizeof(int16_t));
    m_outputRead += n;
    return int32_t(n);
}

}  // namespace mediasdk
