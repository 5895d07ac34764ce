#include "platformplayer/recorder/AacRecordingEncoder.h"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
}

namespace {

constexpr int kMaxChannels = 14;
constexpr int kMaxObjectType = 32;

int SamplingFrequencyIndex(int rate) {
    // The lower bounds of each index's band, highest first.
    static constexpr int kBounds[] = {92017, 75132, 55426, 46009, 37566, 27713, 23004, 18783, 13856, 11502, 9391};
    int index = 0;
    for (int bound : kBounds) {
        if (rate >= bound) return index;
        ++index;
    }
    return index;
}

}  // namespace

int AacRecordingEncoder::BuildAudioSpecificConfig(uint8_t* buffer, int bufferLength, int objectType, int sampleRate,
                                                  int channels) {
    if (buffer == nullptr || bufferLength <= 0) return 0;
    std::memset(buffer, 0, static_cast<size_t>(bufferLength));
    if (bufferLength <= 4 || objectType < 0 || objectType >= kMaxObjectType || sampleRate <= 0 || channels <= 0 ||
        channels > kMaxChannels) {
        return 0;
    }
    const int index = SamplingFrequencyIndex(sampleRate);
    buffer[0] = static_cast<uint8_t>(objectType * 8 + (index >> 1));
    buffer[1] = static_cast<uint8_t>((index & 1) * 128 + (channels & 15) * 8);
    return 2;
}

std::unique_ptr<AacRecordingEncoder> AacRecordingEncoder::Open(int channels, int bitsPerSample, int sampleRate,
                                                               uint8_t* configBuffer, int* configLength) {
    const int length = configLength != nullptr ? *configLength : 0;
    const int built = BuildAudioSpecificConfig(configBuffer, length, kObjectTypeLowComplexity, sampleRate, channels);
    if (configLength != nullptr) *configLength = built;
    if (built == 0 || bitsPerSample != 16) return nullptr;
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (codec == nullptr) return nullptr;
    std::unique_ptr<AacRecordingEncoder> encoder(new AacRecordingEncoder());
    encoder->m_channels = channels;
    AVCodecContext* context = avcodec_alloc_context3(codec);
    encoder->m_context = context;
    encoder->m_frame = av_frame_alloc();
    encoder->m_packet = av_packet_alloc();
    if (context == nullptr || encoder->m_frame == nullptr || encoder->m_packet == nullptr) return nullptr;
    context->sample_fmt = AV_SAMPLE_FMT_FLTP;
    context->sample_rate = sampleRate;
    context->profile = FF_PROFILE_AAC_LOW;
    context->time_base = AVRational{1, sampleRate};
    av_channel_layout_default(&context->ch_layout, channels);
    // The config goes into the recording's headers, not in front of every frame.
    context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(context, codec, nullptr) < 0 || context->frame_size != kSamplesPerFrame) return nullptr;
    AVFrame* frame = encoder->m_frame;
    frame->format = AV_SAMPLE_FMT_FLTP;
    frame->sample_rate = sampleRate;
    frame->nb_samples = kSamplesPerFrame;
    if (av_channel_layout_copy(&frame->ch_layout, &context->ch_layout) < 0 || av_frame_get_buffer(frame, 0) < 0) {
        return nullptr;
    }
    return encoder;
}

AacRecordingEncoder::~AacRecordingEncoder() {
    av_packet_free(&m_packet);
    av_frame_free(&m_frame);
    avcodec_free_context(&m_context);
}

std::vector<uint8_t> AacRecordingEncoder::EncoderExtradata() const {
    if (m_context->extradata == nullptr) return {};
    return {m_context->extradata, m_context->extradata + m_context->extradata_size};
}

bool AacRecordingEncoder::PutSamples(const uint8_t* bytes, size_t length) {
    const size_t frameBytes = 2 * static_cast<size_t>(m_channels);
    if (m_finished || length % frameBytes != 0) return false;
    if (av_frame_make_writable(m_frame) < 0) return false;
    const size_t count = length / frameBytes;
    for (size_t i = 0; i < count; ++i) {
        for (int c = 0; c < m_channels; ++c) {
            int16_t sample = 0;
            std::memcpy(&sample, bytes + i * frameBytes + 2 * static_cast<size_t>(c), 2);
            reinterpret_cast<float*>(m_frame->data[c])[m_pending] = sample / 32768.0f;
        }
        if (++m_pending == kSamplesPerFrame) {
            if (!EncodeFrame(false)) return false;
            if (av_frame_make_writable(m_frame) < 0) return false;
        }
    }
    return true;
}

bool AacRecordingEncoder::EncodeFrame(bool flushing) {
    if (!flushing) {
        m_frame->pts = m_nextPts;
        m_nextPts += kSamplesPerFrame;
        m_pending = 0;
    }
    if (avcodec_send_frame(m_context, flushing ? nullptr : m_frame) < 0) return false;
    return Drain();
}

bool AacRecordingEncoder::Drain() {
    for (;;) {
        const int result = avcodec_receive_packet(m_context, m_packet);
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return true;
        if (result < 0) return false;
        m_output.emplace_back(m_packet->data, m_packet->data + m_packet->size);
        av_packet_unref(m_packet);
    }
}

bool AacRecordingEncoder::Finish() {
    if (m_finished) return true;
    if (m_pending > 0) {
        if (av_frame_make_writable(m_frame) < 0) return false;
        for (int c = 0; c < m_channels; ++c) {
            float* plane = reinterpret_cast<float*>(m_frame->data[c]);
            std::memset(plane + m_pending, 0, sizeof(float) * static_cast<size_t>(kSamplesPerFrame - m_pending));
        }
        if (!EncodeFrame(false)) return false;
    }
    m_finished = true;
    return EncodeFrame(true);
}

int AacRecordingEncoder::Available() const { return m_output.empty() ? 0 : static_cast<int>(m_output.front().size()); }

bool AacRecordingEncoder::Take(uint8_t* buffer, int length) {
    if (m_output.empty() || length < static_cast<int>(m_output.front().size())) return false;
    std::memcpy(buffer, m_output.front().data(), m_output.front().size());
    m_output.pop_front();
    return true;
}
